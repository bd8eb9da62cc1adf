/*
 * Gives the private test servers their shared process and SQL plumbing. RunAs runs a tool to its
 * end within a time limit, while IsGone, SignalServer and StopPid work on a bare pid through kill
 * and /proc. StopPid builds on the other two: it sends the signal, wakes a suspended server and
 * polls until the process has gone or the deadline passes. ExecOnce opens a Qt connection for a
 * single statement, under a name numbered by the atomic counter.
 */
#include "tests/servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovrel::testservers {
namespace {
std::atomic<int> connectionCounter{0};

// The fields of /proc/<pid>/stat after the command name, which may hold blanks and brackets.
QList<QByteArray> StatFields(long pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QByteArray line = stat.readAll();
  // The last bracket ends the name even if the name holds one. In "12 (a) b) S 1 0" it is the one
  // after b; close + 2 skips it and the blank, so field 0 is the state S and field 1 the parent's
  // pid 1.
  const int close = line.lastIndexOf(')');
  if (close < 0) return {};
  return line.mid(close + 2).split(' ');
}
}  // namespace

bool RunAs(const QString& user, const QStringList& command, std::string& output, int timeoutMs) {
  QStringList args = command;
  QString program = args.takeFirst();
  if (geteuid() == 0 && !user.isEmpty()) {
    // The "--" ends runuser's own options, so that flags of the program, such as -D, reach the
    // program.
    args = QStringList{"-u", user, "--", program} + args;
    program = "runuser";
  }
  QProcess process;
  process.setWorkingDirectory("/");
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  // False on a timeout and also when the program could not be started. Either way RunAs returns
  // false below, whatever the exit code says.
  const bool finished = process.waitForFinished(timeoutMs);
  if (!finished) {
    process.kill();
    process.waitForFinished(5000);
  }
  output = QString::fromLocal8Bit(process.readAll()).trimmed().toStdString();
  return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool IsGone(long pid) {
  // Signal 0 delivers nothing and only asks whether the pid can be signalled. A zombie still
  // passes this test, hence the look at its state below.
  if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0) return true;
  const QList<QByteArray> fields = StatFields(pid);
  return fields.isEmpty() || fields[0] == "Z";
}

void SignalServer(long pid, int signal, bool children) {
  if (pid <= 0) return;
  // A PostgreSQL server whose postmaster alone is stopped goes on answering on its open
  // sessions. The parent is stopped first, so that it starts no session meanwhile, and
  // continued last.
  const bool parentFirst = signal != SIGCONT;
  if (parentFirst) kill(static_cast<pid_t>(pid), signal);
  if (children) {
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
      bool number = false;
      const long child = entry.toLong(&number);
      if (!number || child == pid) continue;
      const QList<QByteArray> fields = StatFields(child);
      // Field 1 is the parent's pid, so only direct children get the signal. A process that ended
      // since the listing has no fields and is skipped.
      if (fields.size() > 1 && fields[1].toLong() == pid) kill(static_cast<pid_t>(child), signal);
    }
  }
  if (!parentFirst) kill(static_cast<pid_t>(pid), signal);
}

bool StopPid(long pid, int signal, bool children, int waitSeconds) {
  // The signal goes out before SIGCONT, so that a suspended server finds it pending as soon as it
  // wakes. A pid of 0, or one that has already gone, counts as stopped.
  if (pid <= 0 || kill(static_cast<pid_t>(pid), signal) != 0) return true;
  // A server that a test left stopped cannot act on the signal until it runs again.
  SignalServer(pid, SIGCONT, children);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (IsGone(pid)) return true;
    QThread::msleep(20);
  }
  kill(static_cast<pid_t>(pid), SIGKILL);
  return false;
}

std::string HandFolderTo(const QString& folder, const std::string& inner, const std::string& account) {
  chmod(folder.toLocal8Bit().constData(), 0755);
  // Without root the server runs as the test's own user, who created the folder, so there is
  // nothing to hand over.
  if (geteuid() != 0) return {};
  const passwd* owner = getpwnam(account.c_str());
  if (!owner) return "there is no " + account + " user to run the server as";
  if (chown(folder.toLocal8Bit().constData(), owner->pw_uid, owner->pw_gid) != 0 ||
      chown(inner.c_str(), owner->pw_uid, owner->pw_gid) != 0)
    return "cannot hand the server's folder to the " + account + " user";
  return {};
}

std::string LogTail(const std::string& path) {
  QFile log(QString::fromStdString(path));
  return log.open(QIODevice::ReadOnly) ? log.readAll().right(400).toStdString() : std::string();
}

bool ExecOnce(const QString& driver, const std::function<void(QSqlDatabase&)>& configure, const std::string& sql,
              std::string* error) {
  const QString name = QString("private-server-%1").arg(++connectionCounter);
  // The block below ends the life of db and query before removeDatabase, which Qt requires: a
  // connection still held by an object counts as in use.
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    configure(db);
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

}  // namespace kovrel::testservers
