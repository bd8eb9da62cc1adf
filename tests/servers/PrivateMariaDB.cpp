#include "tests/servers/PrivateMariaDB.h"

#include "tests/servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kovrel::testservers;

namespace {
std::atomic<int> connectionCounter{0};

std::string CurrentUser() {
  const passwd* me = getpwuid(geteuid());
  return me ? me->pw_name : std::string();
}
}  // namespace

TPrivateMariaDB::TPrivateMariaDB() : folder_(QDir::tempPath() + "/km-XXXXXX") {
  QString serverProgram = QStandardPaths::findExecutable("mariadbd");
  if (serverProgram.isEmpty()) serverProgram = QStandardPaths::findExecutable("mariadbd", {"/usr/sbin"});
  if (serverProgram.isEmpty()) {
    whyNot_ = "MariaDB is not installed (mariadbd)";
    return;
  }
  if (!folder_.isValid()) {
    whyNot_ = "no temporary folder for the server";
    return;
  }
  const QString root = folder_.path();
  data_ = (root + "/data").toStdString();
  socket_ = (root + "/sock").toStdString();
  pidFile_ = (root + "/pid").toStdString();
  log_ = (root + "/log").toStdString();
  QDir().mkpath(QString::fromStdString(data_));
  chmod(root.toLocal8Bit().constData(), 0755);
  // As root the server runs as mysql (it changes user itself), and root logs in by the socket.
  const bool asRoot = geteuid() == 0;
  const std::string serverUser = asRoot ? "mysql" : CurrentUser();
  user_ = asRoot ? "root" : CurrentUser();
  if (asRoot) {
    const passwd* my = getpwnam("mysql");
    if (!my) {
      whyNot_ = "there is no mysql user to run the server as";
      return;
    }
    if (chown(root.toLocal8Bit().constData(), my->pw_uid, my->pw_gid) != 0 ||
        chown(data_.c_str(), my->pw_uid, my->pw_gid) != 0) {
      whyNot_ = "cannot hand the server's folder to the mysql user";
      return;
    }
  }
  const QString user = QString::fromStdString(serverUser);
  // The server's tools change to its user themselves, as tests/servers/servers.sh runs them.
  std::string output;
  if (!RunAs({}, {"mariadb-install-db", "--no-defaults", "--user=" + user, "--datadir=" + QString::fromStdString(data_),
                  "--auth-root-authentication-method=socket", "--skip-test-db"},
             output)) {
    whyNot_ = "mariadb-install-db failed: " + output.substr(output.size() > 400 ? output.size() - 400 : 0);
    return;
  }

  QProcess server;
  server.setProgram(serverProgram);
  server.setArguments({"--no-defaults", "--user=" + user, "--datadir=" + QString::fromStdString(data_),
                       "--socket=" + QString::fromStdString(socket_), "--skip-networking",
                       "--pid-file=" + QString::fromStdString(pidFile_), "--log-error=" + QString::fromStdString(log_)});
  server.setWorkingDirectory("/");
  server.setStandardInputFile(QProcess::nullDevice());
  server.setStandardOutputFile(QProcess::nullDevice());
  server.setStandardErrorFile(QProcess::nullDevice());
  qint64 pid = 0;
  if (!server.startDetached(&pid)) {
    whyNot_ = "mariadbd did not start";
    return;
  }
  startedPid_ = static_cast<long>(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && !IsGone(startedPid_)) {
    if (RunAs({}, {"mariadb-admin", "--no-defaults", "--socket=" + QString::fromStdString(socket_), "-u",
                     QString::fromStdString(user_), "ping"},
              output, 10000) &&
        QFile::exists(QString::fromStdString(pidFile_))) {
      running_ = true;
      return;
    }
    QThread::msleep(100);
  }
  QFile log(QString::fromStdString(log_));
  whyNot_ = "MariaDB did not start: " +
            (log.open(QIODevice::ReadOnly) ? log.readAll().right(400).toStdString() : std::string());
  Stop();
}

TPrivateMariaDB::~TPrivateMariaDB() { Stop(); }

long TPrivateMariaDB::Pid() const {
  QFile file(QString::fromStdString(pidFile_));
  if (file.open(QIODevice::ReadOnly)) {
    const long pid = file.readLine().trimmed().toLong();
    if (pid > 0) return pid;
  }
  return IsGone(startedPid_) ? 0 : startedPid_;
}

bool TPrivateMariaDB::Stop() {
  const long pid = Pid();
  running_ = false;
  // SIGTERM is the server's own shutdown.
  const bool stopped = StopPid(pid, SIGTERM, false);
  startedPid_ = 0;
  return stopped;
}

void TPrivateMariaDB::Suspend() { SignalServer(Pid(), SIGSTOP, false); }

void TPrivateMariaDB::Resume() { SignalServer(Pid(), SIGCONT, false); }

bool TPrivateMariaDB::Exec(const std::string& sql, std::string* error) {
  const QString name = QString("private-mariadb-%1").arg(++connectionCounter);
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QMARIADB", name);
    db.setUserName(QString::fromStdString(user_));
    db.setConnectOptions("UNIX_SOCKET=" + QString::fromStdString(socket_) + ";MYSQL_OPT_CONNECT_TIMEOUT=10");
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
