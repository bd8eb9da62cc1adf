#pragma once
// What the private test servers share: running a server's tools as its own user, and
// signalling a server by its pid and waiting for it to go.
#include <QStringList>

#include <functional>
#include <string>

class QSqlDatabase;

namespace kovrel::testservers {

// Runs a program to its end, as `user` when the test runs as root and a user is given (servers
// must not run as root); its output, both channels, goes to `output`.
bool RunAs(const QString& user, const QStringList& command, std::string& output, int timeoutMs = 120000);

// The process is gone, or a zombie that nobody reaps.
bool IsGone(long pid);

// Sends `signal` to the process and, with `children`, to every process it started: a
// PostgreSQL session is a process of its own beside the postmaster.
void SignalServer(long pid, int signal, bool children);

// Sends `signal` (continuing the server and, with `children`, its sessions, should a test have
// stopped them), waits for the process to go, and kills it after `waitSeconds`. False when it
// had to be killed.
bool StopPid(long pid, int signal, bool children, int waitSeconds = 30);

// Opens `folder` to every user and, when the test runs as root, hands it and `inner` to
// `account`, whom the server runs as. Empty when done, else why not.
std::string HandFolderTo(const QString& folder, const std::string& inner, const std::string& account);

// The end of a server's log, for saying why it did not start; empty when it cannot be read.
std::string LogTail(const std::string& path);

// SQL on a connection of its own, made with `driver` and set up by `configure`, that is closed
// again at once.
bool ExecOnce(const QString& driver, const std::function<void(QSqlDatabase&)>& configure, const std::string& sql,
              std::string* error);

}  // namespace kovrel::testservers
