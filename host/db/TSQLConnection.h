#pragma once
// A connection to one database through Qt SQL: SQLite, PostgreSQL, MariaDB or Firebird.
#include "check/Wording.h"
#include "host/classes/TComponent.h"
#include "host/classes/TStrings.h"
#include "host/db/EDatabaseError.h"
#include "host/db/engines/EngineTraits.h"
#include "host/db/engines/TEngineClient.h"

#include <QSqlDatabase>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TSQLConnection : public TComponent {
  Q_OBJECT
  // The DriverName of a row of the engine table: "SQLite", "PostgreSQL" or "MariaDB".
  Q_PROPERTY(QString DriverName READ QDriverName WRITE SetQDriverName)
  // A file for SQLite, a database name for the servers. A relative SQLite file is taken from
  // the folder of the module that holds the connection: the first owner up the owner chain
  // that carries the dynamic property "ModuleFolder" (a QString) names it; without one, from
  // the current directory. The file must exist: reading metadata never creates a database.
  Q_PROPERTY(QString Database READ QDatabase WRITE SetQDatabase)
  Q_PROPERTY(QString HostName READ QHostName WRITE SetQHostName)
  Q_PROPERTY(int Port READ Port WRITE SetPort)
  Q_PROPERTY(QString UserName READ QUserName WRITE SetQUserName)
  // Driver options as KEY=VALUE lines, such as UNIX_SOCKET=/run/mysqld/mysqld.sock. A password
  // never goes here (it would be saved with the module): PostgreSQL takes it from PGPASSWORD,
  // the password file (PGPASSFILE, ~/.pgpass or passfile=…); MariaDB from its option file
  // (MYSQL_READ_DEFAULT_FILE=… and MYSQL_READ_DEFAULT_GROUP=…, by default ~/.my.cnf; read by
  // this class, since Qt's driver takes neither option, and ignored when anyone may write it);
  // or the login prompt supplies it.
  // CONNECT_TIMEOUT=s, STATEMENT_TIMEOUT=s and LOCK_TIMEOUT=s set the limits of every metadata
  // round trip on each engine (defaults 5, 5 and 3 seconds).
  Q_PROPERTY(QStringList Params READ QParams WRITE SetQParams)

public:
  using TEngine = TEngineId;

  Q_INVOKABLE explicit TSQLConnection(TComponent* owner = nullptr);
  ~TSQLConnection() override;

  std::string DriverName() const { return driverName_; }
  void SetDriverName(const std::string& name);
  std::string Database() const { return database_; }
  // The SQLite file that Database names, as the rule above reads a relative one; cleaned.
  QString DatabaseFilePath() const;
  // The folder of the module that holds the connection, as the rule above finds it; empty
  // when no owner names one.
  QString ModuleFolder() const;
  // A database name or host that carries a password or other secret (a URI or key=value
  // connection string, as libpq reads it) is an EDatabaseError, and the old value stays.
  void SetDatabase(const std::string& database);
  std::string HostName() const { return hostName_; }
  void SetHostName(const std::string& host);
  int Port() const { return port_; }
  void SetPort(int port);
  std::string UserName() const { return userName_; }
  void SetUserName(const std::string& user);
  std::vector<std::string> Params() const { return params_; }
  // A password among them is an EDatabaseError, and the old Params stay.
  void SetParams(const std::vector<std::string>& params);

  // The open connection; opened on first use. Failing to open is an EDatabaseError that
  // leaves the connection closed.
  QSqlDatabase& Connection();
  void Open();
  void Close();
  bool Connected() const;
  // After a failed statement: closes the connection when the server no longer answers on it,
  // so that the next use opens it again instead of failing for the rest of the session.
  void CloseIfLost();
  // Throws the EDatabaseError for a failed native call: "<what> on connection <name>: <why>",
  // naming the limit that was hit; closes the connection when its server no longer answers.
  [[noreturn]] void RaiseFailure(const std::string& what, const EEngineFailure& failure);
  // The limits every round trip keeps, as Params set them when the connection opened.
  const TTimeouts& Timeouts() const { return timeouts_; }
  // Which opening of the connection this is; it changes whenever the connection closes, so that
  // what was read on one opening is never taken for what another would read.
  std::uint64_t Session() const { return session_; }

  // The connection's tables and views in name order; with systemTables also the system tables.
  void GetTableNames(TStrings* list, bool systemTables);
  // What the engine puts around identifiers: " for SQLite and PostgreSQL, ` for MariaDB.
  std::string QuoteString() const;
  // The key columns of a table as ChooseKey takes them (the primary key in key order, or else a
  // unique key of NOT NULL columns), as the database names them; empty for a table with neither.
  std::vector<std::string> KeyFields(const std::string& tableName);

  // The name used in messages: the component's name, or its driver and database.
  std::string DisplayName() const;
  // Where the connection's messages (and the check's findings on its tables) are shown; set
  // before anything else by a program that is not the designer.
  TWording Wording() const { return wording_; }
  void SetWording(TWording wording) { wording_ = wording; }
  // Whether a password that the login prompt gave outlives the connection's closing, so that the
  // designer logs in again after a hang-up; the command line keeps none.
  void SetKeepPasswordAfterClose(bool keep) { keepPassword_ = keep; }

  // The engine behind DriverName (in any case), its row of the engine table and its client; an
  // unknown driver is an EDatabaseError.
  TEngine Engine() const;
  const TEngineTraits& Traits() const;
  const TEngineClient& Client() const;
  // The DriverName values whose Qt driver this machine has: SQLite, PostgreSQL, MariaDB, in
  // that order, leaving out those that are not installed.
  static std::vector<std::string> AvailableDrivers();
  // "<what> on connection <DisplayName>: <driver text>", with any password taken out and the
  // credentials of a connection string that it quotes masked.
  std::string FailureMessage(const std::string& what, const std::string& driverText) const;

  // Asked for a password when the driver's own sources supplied none that worked. Returns
  // false when the user cancelled. The password is kept in memory for the session only.
  using TLoginPrompt = std::function<bool(const TSQLConnection& connection, std::string& password)>;
  static TLoginPrompt SetLoginPrompt(TLoginPrompt prompt);

private:
  // Opens the connection with `password`, asking the login prompt again while the server
  // refuses it; a failure is an EDatabaseError that leaves the connection closed. Whatever the
  // outcome, `password` is wiped: only sessionPassword_ keeps one that worked.
  void LogIn(const TEngineClient& client, const QString& qtDriver, const QString& databaseName, const QStringList& options,
             const std::string& userName, std::string& password);
  // Checks the client library and sets the session's limits; the failure, if any.
  std::optional<EEngineFailure> SetUpSession(const TEngineClient& client);
  // "the connect limit of <n> s (<where it is set>) was reached"
  std::string ConnectLimitReached() const;

  QString QDriverName() const { return QString::fromStdString(driverName_); }
  void SetQDriverName(const QString& v) { SetDriverName(v.toStdString()); }
  QString QDatabase() const { return QString::fromStdString(database_); }
  void SetQDatabase(const QString& v) { SetDatabase(v.toStdString()); }
  QString QHostName() const { return QString::fromStdString(hostName_); }
  void SetQHostName(const QString& v) { SetHostName(v.toStdString()); }
  QString QUserName() const { return QString::fromStdString(userName_); }
  void SetQUserName(const QString& v) { SetUserName(v.toStdString()); }
  QStringList QParams() const;
  void SetQParams(const QStringList& v);

  std::string driverName_ = "SQLite";
  std::string database_;
  std::string hostName_;
  int port_ = 0;
  std::string userName_;
  std::vector<std::string> params_;
  // Only ever in memory, for this session: what the login prompt or an option file gave.
  std::string sessionPassword_;
  TTimeouts timeouts_;
  TWording wording_ = TWording::Designer;
  bool keepPassword_ = true;
  std::uint64_t session_ = 0;
  QString connectionName_;
  QSqlDatabase db_;
};
