/*
 * Brings up a throwaway mariadbd in a fresh temporary folder and drives it by pid and unix socket.
 * The constructor does the whole start: it finds the program, prepares the folder, installs the
 * data directory, launches the server detached and pings it until it answers. A step that fails
 * leaves running_ false and its reason in whyNot_. Stop, Suspend and Resume ask Pid() afresh and
 * signal through the helpers of ServerProcess, while Exec logs in over the socket as user_.
 */
#include "tests/servers/PrivateMariaDB.h"

#include "tests/servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

using namespace kovrel::testservers;

namespace {
std::string CurrentUser() {
  const passwd* me = getpwuid(geteuid());
  return me ? me->pw_name : std::string();
}
}  // namespace

TPrivateMariaDB::TPrivateMariaDB() : folder_(QDir::tempPath() + "/km-XXXXXX") {
  QString serverProgram = QStandardPaths::findExecutable("mariadbd");
  // Given a list of folders, findExecutable searches those instead of PATH, so the server is found
  // even when the user's PATH leaves out /usr/sbin.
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
  // The data folder has to exist before HandFolderTo, whose chown as root fails on a missing path.
  QDir().mkpath(QString::fromStdString(data_));
  // As root the server runs as mysql (it changes user itself), and root logs in by the socket.
  const bool asRoot = geteuid() == 0;
  const std::string serverUser = asRoot ? "mysql" : CurrentUser();
  user_ = asRoot ? "root" : CurrentUser();
  whyNot_ = HandFolderTo(root, data_, "mysql");
  if (!whyNot_.empty()) return;
  const QString user = QString::fromStdString(serverUser);
  // The server's tools change to its user themselves, as tests/servers/servers.sh runs them.
  std::string output;
  if (!RunAs({}, {"mariadb-install-db", "--no-defaults", "--user=" + user, "--datadir=" + QString::fromStdString(data_),
                  "--tmpdir=" + root, "--auth-root-authentication-method=socket", "--skip-test-db"},
             output)) {
    // Keeps the last 400 bytes: for 1000 bytes of output the copy starts at 600, for 400 or fewer
    // at 0.
    whyNot_ = "mariadb-install-db failed: " + output.substr(output.size() > 400 ? output.size() - 400 : 0);
    return;
  }

  QProcess server;
  server.setProgram(serverProgram);
  // Its own folder for temporary files: a starting server removes every "#sql" file in its
  // temporary folder, and would take the temporary tables of the shared server from /tmp.
  server.setArguments({"--no-defaults", "--user=" + user, "--datadir=" + QString::fromStdString(data_), "--tmpdir=" + root,
                       "--socket=" + QString::fromStdString(socket_), "--skip-networking",
                       "--pid-file=" + QString::fromStdString(pidFile_), "--log-error=" + QString::fromStdString(log_)});
  server.setWorkingDirectory("/");
  server.setStandardInputFile(QProcess::nullDevice());
  server.setStandardOutputFile(QProcess::nullDevice());
  server.setStandardErrorFile(QProcess::nullDevice());
  qint64 pid = 0;
  // A detached server outlives the local QProcess object, so from here on its pid is the only
  // handle on it.
  if (!server.startDetached(&pid)) {
    whyNot_ = "mariadbd did not start";
    return;
  }
  startedPid_ = static_cast<long>(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The IsGone check ends the wait early when the server dies during its start, instead of using
  // up the 60 seconds.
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
  whyNot_ = "MariaDB did not start: " + LogTail(log_);
  Stop();
}

TPrivateMariaDB::~TPrivateMariaDB() { Stop(); }

// The pid file comes first; startedPid_ covers the time before the server has written it. A first
// line that is not a positive number is passed over in the same way, as toLong then gives 0.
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

// No children are signalled here: MariaDB's sessions are threads of the one process, so stopping
// it stops them all.
void TPrivateMariaDB::Suspend() { SignalServer(Pid(), SIGSTOP, false); }

void TPrivateMariaDB::Resume() { SignalServer(Pid(), SIGCONT, false); }

bool TPrivateMariaDB::Exec(const std::string& sql, std::string* error) {
  return ExecOnce(
      "QMARIADB",
      [this](QSqlDatabase& db) {
        db.setUserName(QString::fromStdString(user_));
        db.setConnectOptions("UNIX_SOCKET=" + QString::fromStdString(socket_) + ";MYSQL_OPT_CONNECT_TIMEOUT=10");
      },
      sql, error);
}
