/*
 * Creates a throwaway PostgreSQL cluster in a temporary folder and controls its postmaster by pid.
 * The constructor runs initdb, puts a password rule ahead of the trust rules, calls Start and then
 * creates the kPasswordUser role through Exec. The data and socket paths stay fixed once chosen,
 * so Stop and Start can alternate on the same cluster. Signals that suspend, resume or stop the
 * server take in its session processes too.
 */
#include "tests/servers/PrivatePostgres.h"

#include "tests/servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>

#include <csignal>
#include <unistd.h>

using namespace kovrel::testservers;

namespace {
const QString kBin = qEnvironmentVariableIsSet("KOVREL_PGBIN") ? qEnvironmentVariable("KOVREL_PGBIN")
                                                                 : QStringLiteral("/usr/lib/postgresql/15/bin");
}  // namespace

TPrivatePostgres::TPrivatePostgres() : folder_(QDir::tempPath() + "/kh-XXXXXX") {
  if (!QFile::exists(kBin + "/initdb")) {
    whyNot_ = "PostgreSQL is not installed (" + (kBin + "/initdb").toStdString() + ")";
    return;
  }
  if (!folder_.isValid()) {
    whyNot_ = "no temporary folder for the server";
    return;
  }
  const QString root = folder_.path();
  data_ = (root + "/data").toStdString();
  socket_ = (root + "/sock").toStdString();
  log_ = (root + "/log").toStdString();
  // Only the socket folder is made here. initdb creates data_ itself, which it can do as postgres
  // because HandFolderTo also hands over the root folder.
  QDir().mkpath(QString::fromStdString(socket_));
  // The server runs as its own user, who must reach the folder and own the socket folder.
  whyNot_ = HandFolderTo(root, socket_, "postgres");
  if (!whyNot_.empty()) return;
  std::string output;
  if (!RunAs("postgres", {kBin + "/initdb", "-D", QString::fromStdString(data_), "-A", "trust", "-U", "postgres", "--no-instructions"},
           output)) {
    whyNot_ = "initdb failed: " + output;
    return;
  }
  // The password role must not fall under the trust lines that follow.
  const QString hba = QString::fromStdString(data_) + "/pg_hba.conf";
  QFile file(hba);
  if (!file.open(QIODevice::ReadOnly)) {
    whyNot_ = "cannot read pg_hba.conf";
    return;
  }
  const QByteArray rules = file.readAll();
  file.close();
  // The first matching line of pg_hba.conf decides. A local login as kovrel_pw meets the
  // scram-sha-256 line and needs its password, while postgres passes it by and reaches the trust
  // rules.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write("local all " + QByteArray(kPasswordUser) + " scram-sha-256\n" + rules) < 0) {
    whyNot_ = "cannot write pg_hba.conf";
    return;
  }
  file.close();
  if (!Start()) return;
  // Two 64-bit numbers in base 16 give at most 32 characters from 0-9 and a-f, so the secret needs
  // no escaping inside the quoted SQL literal below.
  secret_ = QString::number(QRandomGenerator::system()->generate64(), 16).toStdString() +
            QString::number(QRandomGenerator::system()->generate64(), 16).toStdString();
  std::string error;
  if (!Exec("postgres", "CREATE ROLE " + std::string(kPasswordUser) + " LOGIN PASSWORD '" + secret_ + "'", &error)) {
    whyNot_ = "creating the password role failed: " + error;
    Stop();
  }
}

TPrivatePostgres::~TPrivatePostgres() { Stop(); }

bool TPrivatePostgres::Start() {
  // data_ is still empty when the constructor gave up before choosing its paths, so there is no
  // cluster to start.
  if (data_.empty()) return false;
  std::string output;
  // With -w pg_ctl returns only when the server is ready or the 60 seconds of -t are over. That is
  // less than the default time limit of RunAs, so pg_ctl gets to report the failure itself.
  running_ = RunAs("postgres", {kBin + "/pg_ctl", "-D", QString::fromStdString(data_), "-l", QString::fromStdString(log_), "-o",
                  QString::fromStdString("-k " + socket_ + " -c listen_addresses=''"), "-w", "-t", "60", "start"},
                 output);
  if (!running_) {
    whyNot_ = "the server did not start: " + output + " " + LogTail(log_);
  }
  return running_;
}

long TPrivatePostgres::Pid() const {
  QFile file(QString::fromStdString(data_) + "/postmaster.pid");
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return file.readLine().trimmed().toLong();
}

bool TPrivatePostgres::Stop() {
  const long pid = Pid();
  running_ = false;
  // SIGINT is the server's fast shutdown: it ends every session and exits.
  return StopPid(pid, SIGINT, true);
}

void TPrivatePostgres::Suspend() { SignalServer(Pid(), SIGSTOP, true); }

void TPrivatePostgres::Resume() { SignalServer(Pid(), SIGCONT, true); }

bool TPrivatePostgres::Exec(const std::string& database, const std::string& sql, std::string* error) {
  return ExecOnce(
      "QPSQL",
      [&](QSqlDatabase& db) {
        // libpq takes a host that begins with a slash as the folder of the unix socket, not as a
        // network name.
        db.setHostName(QString::fromStdString(socket_));
        db.setDatabaseName(QString::fromStdString(database));
        db.setUserName("postgres");
      },
      sql, error);
}
