#pragma once
// A PostgreSQL server of one test's own, on a unix socket in its own temporary folder, that the
// test may stop and start again without disturbing the servers other tests share.
#include <QTemporaryDir>

#include <string>

class TPrivatePostgres {
public:
  // Starts the server; on failure Running() is false and WhyNot() says why.
  TPrivatePostgres();
  ~TPrivatePostgres();

  bool Running() const { return running_; }
  std::string WhyNot() const { return whyNot_; }
  std::string SocketFolder() const { return socket_; }

  // The server's pid, from its own pid file; 0 when it is not running.
  long Pid() const;
  // Fast shutdown by the server's pid; returns once it has gone.
  bool Stop();
  // Starts it again on the same data and socket.
  bool Start();
  // SIGSTOP to the server and its sessions: it keeps its sockets but answers nothing, as a
  // server that hangs. Resume (and the destructor) let it run again.
  void Suspend();
  void Resume();

  // SQL as the superuser, on a connection of its own that is closed again at once.
  bool Exec(const std::string& database, const std::string& sql, std::string* error = nullptr);

  // A role that logs in with a password only, like the shared servers' kovrel_pw.
  static constexpr const char* kPasswordUser = "kovrel_pw";
  std::string PasswordSecret() const { return secret_; }

private:
  QTemporaryDir folder_;
  std::string data_, socket_, log_, secret_, whyNot_;
  bool running_ = false;
};
