#pragma once
// Real databases for the tests: a SQLite file, or a fresh database on the throwaway servers
// that tests/servers/servers.sh started.
#include "host/db/TSQLConnection.h"

#include <QSqlDatabase>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using TEngine = TSQLConnection::TEngine;

std::string EngineName(TEngine engine);
inline void PrintTo(TEngine engine, std::ostream* os) { *os << EngineName(engine); }

// KEY=VALUE lines of the servers' env file (environment variables of the same name win).
std::string ServerSetting(const std::string& key);

class TTestDatabase {
public:
  // A new empty database; null with the reason when the engine's server is not there.
  static std::unique_ptr<TTestDatabase> Create(TEngine engine, std::string& whyNot);
  ~TTestDatabase();

  TEngine Engine() const { return engine_; }
  // The database is on a server; false for SQLite and embedded Firebird files, on which a test
  // of what only a file does may run.
  bool OnServer() const { return engine_ != TEngine::SQLite && !(engine_ == TEngine::Firebird && secret_.empty()); }
  // Points a connection at this database, with the server's own login.
  void Configure(TSQLConnection& connection) const;
  // Runs SQL on a connection of the test's own; throws std::runtime_error on failure.
  void Exec(const std::string& sql);
  long long Scalar(const std::string& sql);
  QSqlDatabase& Admin() { return admin_; }
  // The database: SQLite and embedded Firebird the file's path, the Firebird server host/port:path.
  std::string Name() const { return name_; }
  std::string SocketFolder() const { return socket_; }
  // Identifier quoting as the engine writes it.
  std::string Q(const std::string& name) const;
  // An unquoted name as the engine stores it: PostgreSQL folds it to lower case, Firebird to
  // upper case, SQLite and MariaDB keep it as written.
  std::string Stored(const std::string& unquoted) const;
  // A login of its own that goes with the database: on PostgreSQL a role that is no superuser,
  // on MariaDB a user at localhost without a password, on Firebird a user that is no SYSDBA
  // (on the server with the run's password, which the environment holds as ISC_PASSWORD). Each of `grants` is run with every %U
  // in it replaced by the login as GRANT names it. Returns the user name to log in with.
  std::string CreateLogin(const std::vector<std::string>& grants);

private:
  TTestDatabase() = default;
  TEngine engine_ = TEngine::SQLite;
  std::string name_, socket_, user_;
  std::string serial_, secret_;  // Firebird: what names the test's files and logins, the server's password
  QString adminName_;
  QSqlDatabase admin_;
  std::unique_ptr<QTemporaryDir> folder_;
  std::vector<std::string> logins_;
};

class TKVRConnection;
class TKVRQuery;

// Module1 holding Conn1, pointed at the database, and Query1 reading through it.
struct TQueryModule {
  std::unique_ptr<TComponent> module;
  TKVRConnection* connection = nullptr;
  TKVRQuery* query = nullptr;
};
TQueryModule MakeQueryModule(const TTestDatabase& db);

// In a test or a fixture's SetUp: a new database into `target` (a std::unique_ptr<TTestDatabase>),
// or a skip (a failure when CI is set) with the reason.
#define KOVREL_REQUIRE_DATABASE_INTO(target, engine)                        \
  do {                                                                     \
    std::string kovrelWhyNot;                                              \
    (target) = TTestDatabase::Create(engine, kovrelWhyNot);                \
    if (!(target)) {                                                       \
      if (qEnvironmentVariableIsSet("CI")) FAIL() << kovrelWhyNot;         \
      GTEST_SKIP() << kovrelWhyNot;                                        \
    }                                                                      \
  } while (false)

// In a test: the database in a new variable `var`, or a skip as above.
#define KOVREL_REQUIRE_DATABASE(var, engine) \
  std::unique_ptr<TTestDatabase> var;        \
  KOVREL_REQUIRE_DATABASE_INTO(var, engine)
