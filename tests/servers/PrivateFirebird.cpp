/*
 * Runs the servers script to start a Firebird server and reads back the host, folder, password and
 * pid that it leaves in an env file in the temporary folder. Everything later rests on these
 * values: signals go to the pid, and database work goes through Target() as SYSDBA. A failed start
 * leaves its reason in whyNot_. On destruction the server is stopped first, then the script's stop
 * step runs on the same folder.
 */
#include "tests/servers/PrivateFirebird.h"

#include "host/db/EDatabaseError.h"
#include "host/db/FirebirdScript.h"
#include "tests/servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>

#include <csignal>
#include <map>

using namespace kovrel::testservers;

TPrivateFirebird::TPrivateFirebird() : state_(QDir::tempPath() + "/kf-XXXXXX") {
  if (!state_.isValid()) {
    whyNot_ = "no temporary folder for the server";
    return;
  }
  std::string output;
  if (!RunAs({}, {KOVREL_SERVERS_SCRIPT, "firebird", state_.path()}, output)) {
    whyNot_ = "the Firebird server did not start: " + output;
    return;
  }
  QFile env(state_.filePath("env"));
  std::map<std::string, std::string> values;
  if (env.open(QIODevice::ReadOnly))
    while (!env.atEnd()) {
      const QByteArray line = env.readLine().trimmed();
      const int eq = line.indexOf('=');
      // Splits at the first '=', so a value may contain more of them; a line without a key is
      // skipped.
      if (eq > 0) values[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
    }
  host_ = values["KOVREL_FB_HOST"];
  folder_ = values["KOVREL_FB_FOLDER"];
  secret_ = values["KOVREL_FB_SECRET"];
  // std::stol throws on an empty string, so the leading "0" turns a missing pid into 0, while
  // "4711" is still read as 4711.
  pid_ = std::stol("0" + values["KOVREL_FB_PID"]);
  running_ = !host_.empty() && pid_ > 0 && !IsGone(pid_);
  if (!running_) whyNot_ = "the Firebird server wrote no address: " + output;
}

TPrivateFirebird::~TPrivateFirebird() {
  Stop();
  std::string output;
  RunAs({}, {KOVREL_SERVERS_SCRIPT, "stop", state_.path()}, output);
}

std::string TPrivateFirebird::Target(const std::string& name) const { return host_ + ":" + folder_ + "/" + name; }

long TPrivateFirebird::Pid() const { return IsGone(pid_) ? 0 : pid_; }

bool TPrivateFirebird::Stop() {
  // Read before pid_ is cleared, since Pid() depends on it; a second Stop() gets 0 here.
  const long pid = Pid();
  running_ = false;
  pid_ = 0;
  // SIGTERM is the server's own shutdown; it is one process, whose threads serve the sessions.
  return StopPid(pid, SIGTERM, false);
}

void TPrivateFirebird::Suspend() { SignalServer(Pid(), SIGSTOP, false); }

void TPrivateFirebird::Resume() { SignalServer(Pid(), SIGCONT, false); }

bool TPrivateFirebird::CreateDatabase(const std::string& name, std::string* error) {
  try {
    CreateFirebirdDatabase(Target(name), "SYSDBA", secret_);
    return true;
  } catch (const EDatabaseError& e) {
    if (error) *error = e.what();
    return false;
  }
}

bool TPrivateFirebird::Exec(const std::string& name, const std::string& sql, std::string* error) {
  return ExecOnce(
      "QIBASE",
      [&](QSqlDatabase& db) {
        db.setDatabaseName(QString::fromStdString(Target(name)));
        db.setUserName("SYSDBA");
        db.setPassword(QString::fromStdString(secret_));
      },
      sql, error);
}
