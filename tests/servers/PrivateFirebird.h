#pragma once
// A Firebird server of one test's own, on a loopback port of its own with its own security
// database and SYSDBA password, that the test may stop or suspend without disturbing the
// server other tests share. tests/servers/servers.sh sets it up as it does the shared one.
#include <QTemporaryDir>

#include <string>

class TPrivateFirebird {
public:
  // Starts the server; on failure Running() is false and WhyNot() says why.
  TPrivateFirebird();
  ~TPrivateFirebird();

  bool Running() const { return running_; }
  std::string WhyNot() const { return whyNot_; }
  // What a connection names for the database `name` of this server: host/port:path.
  std::string Target(const std::string& name) const;
  // SYSDBA's password on this server, which a connection reads from ISC_PASSWORD.
  std::string Secret() const { return secret_; }

  // The server's pid as started; 0 when it is not running.
  long Pid() const;
  // Shutdown by the server's pid; returns once it has gone.
  bool Stop();
  // SIGSTOP: the server keeps its port but answers nothing, as a server that hangs. Resume
  // (and the destructor) let it run again.
  void Suspend();
  void Resume();

  // A new database `name` on the server, as SYSDBA; false with the engine's message.
  bool CreateDatabase(const std::string& name, std::string* error = nullptr);
  // SQL as SYSDBA on the database `name`, on a connection of its own that is closed at once.
  bool Exec(const std::string& name, const std::string& sql, std::string* error = nullptr);

private:
  QTemporaryDir state_;
  std::string host_, folder_, secret_, whyNot_;
  long pid_ = 0;
  bool running_ = false;
};
