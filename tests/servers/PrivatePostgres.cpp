#include "tests/servers/PrivatePostgres.h"

#include "tests/servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kovrel::testservers;

namespace {
const QString kBin = qEnvironmentVariableIsSet("KOVREL_PGBIN") ? qEnvironmentVariable("KOVREL_PGBIN")
                                                                 : QStringLiteral("/usr/lib/postgresql/15/bin");
std::atomic<int> connectionCounter{0};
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
  QDir().mkpath(QString::fromStdString(socket_));
  // The server runs as its own user, who must reach the folder and own the socket folder.
  chmod(root.toLocal8Bit().constData(), 0755);
  if (geteuid() == 0) {
    const passwd* pg = getpwnam("postgres");
    if (!pg) {
      whyNot_ = "there is no postgres user to run the server as";
      return;
    }
    if (chown(root.toLocal8Bit().constData(), pg->pw_uid, pg->pw_gid) != 0 ||
        chown(socket_.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
      whyNot_ = "cannot hand the server's folder to the postgres user";
      return;
    }
  }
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
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write("local all " + QByteArray(kPasswordUser) + " scram-sha-256\n" + rules) < 0) {
    whyNot_ = "cannot write pg_hba.conf";
    return;
  }
  file.close();
  if (!Start()) return;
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
  if (data_.empty()) return false;
  std::string output;
  running_ = RunAs("postgres", {kBin + "/pg_ctl", "-D", QString::fromStdString(data_), "-l", QString::fromStdString(log_), "-o",
                  QString::fromStdString("-k " + socket_ + " -c listen_addresses=''"), "-w", "-t", "60", "start"},
                 output);
  if (!running_) {
    QFile log(QString::fromStdString(log_));
    whyNot_ = "the server did not start: " + output + " " +
              (log.open(QIODevice::ReadOnly) ? log.readAll().right(400).toStdString() : std::string());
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
  const QString name = QString("private-postgres-%1").arg(++connectionCounter);
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(QString::fromStdString(socket_));
    db.setDatabaseName(QString::fromStdString(database));
    db.setUserName("postgres");
    if (db.open()) {
      QSqlQuery query(db);
      ok = query.exec(QString::fromStdString(sql));
      if (!ok && error) *error = query.lastError().text().toStdString();
    } else if (error) {
      *error = db.lastError().text().toStdString();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}
