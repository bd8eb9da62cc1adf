#pragma once
// A MariaDB server of one test's own, on a unix socket in its own temporary folder, that the
// test may stop or suspend without disturbing the servers other tests share.
#include <QTemporaryDir>

#include <string>

class TPrivateMariaDB {
public:
  // Starts the server; on failure Running() is false and WhyNot() says why.
  TPrivateMariaDB();
  ~TPrivateMariaDB();

  bool Running() const { return running_; }
  std::string WhyNot() const { return whyNot_; }
  std::string Socket() const { return socket_; }
  // Who logs in over the socket without a password: root, or the user the test runs as.
  std::string User() const { return user_; }

  // The server's pid, from its own pid file (or as started); 0 when it is not running.
  long Pid() const;
  // Shutdown by the server's pid; returns once it has gone.
  bool Stop();
  // SIGSTOP: the server keeps its socket but answers nothing, as a server that hangs. Resume
  // (and the destructor) let it run again.
  void Suspend();
  void Resume();

  // SQL as `User()`, on a connection of its own that is closed again at once.
  bool Exec(const std::string& sql, std::string* error = nullptr);

private:
  QTemporaryDir folder_;
  std::string data_, socket_, pidFile_, log_, user_, whyNot_;
  long startedPid_ = 0;
  bool running_ = false;
};
