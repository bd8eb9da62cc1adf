#pragma once
// One engine's client behind one interface: the engine's own client library under a Qt
// connection (QSqlDriver::handle()), so that a statement is prepared and described without being
// run and judged by the engine, not by a grammar of ours; the connect options and limits of a
// session; the catalog's answers; what a dry run must know before and after it runs.
#include "host/db/engines/EngineFailure.h"
#include "check/Wording.h"
#include "host/db/engines/EngineTraits.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TCatalogSession;
class TEngineEffects;
struct TCatalogTableFacts;
struct TListedTable;
struct TTableFilter;
struct TTableFacts;
struct TTableRef;

// The limits of one connection's round trips, in seconds.
struct TTimeouts {
  // Defaults that show a locked table or a dead server as an error quickly, yet leave a slow
  // catalog on a busy server room enough.
  int connect = 5;
  int statement = 5;
  int lock = 3;
};

struct TConnectionSettings {
  // What goes to Qt's driver as connect options, one option each.
  QStringList driverOptions;
  // MariaDB only: the option file and extra group to take a password from.
  std::string optionFile;
  std::string optionGroup;
  TTimeouts timeouts;
  // A login name of Params (Firebird's User_Name), for a connection whose UserName is empty.
  std::string userName;
  // The engine's own connect-timeout option was given, so ours is not added.
  bool connectTimeoutGiven = false;
};

// The keys Params take for the limits, on every engine (letter case ignored), in seconds.
inline constexpr const char* kConnectTimeoutKey = "CONNECT_TIMEOUT";
inline constexpr const char* kStatementTimeoutKey = "STATEMENT_TIMEOUT";
inline constexpr const char* kLockTimeoutKey = "LOCK_TIMEOUT";

// What a client is told of the connection it opens.
struct TConnectionNames {
  std::string database;  // as the Database property holds it
  QString databaseFile;  // the file that Database names, as the connection resolves it
  std::string displayName;
  // "<what> on connection <name>: <why>", as the connection words a failure.
  std::function<std::string(const std::string& what, const std::string& why)> failureMessage;
  // The server as the HostName and Port properties name it (empty, 0: none), and the limits.
  std::string hostName;
  int port = 0;
  TTimeouts timeouts;
  // "the connect limit of <n> s (<where it is set>) was reached", as a message words it.
  std::string connectLimitReached;
  // The login the connection will open with, for a client that must reach the server before Qt's
  // driver does; the password only for that call, never kept.
  std::string userName;
  const std::string* password = nullptr;
};

struct TDescribedColumn {
  std::string name;  // byte for byte as the engine describes it
  std::string type;  // the declared type where the engine gives one
};

// What the engine made of one statement that it prepared and did not run.
struct TPreparedStatement {
  bool refused = false;  // the engine would not prepare it; message holds its words
  std::string message;
  long offset = -1;  // where the engine places the fault, as a byte offset into the text; -1: nowhere
  // Asked for with classify: whether running it changes nothing that a rollback leaves behind
  // (no schema change, no end of the transaction, no file or variable written), and why not.
  bool undoable = false;
  std::string whyNot;
  // Also asked for with classify: the engine takes it as a query that changes no row (what it
  // calls may still act; that is for the catalog to tell).
  bool readOnly = false;
};

// One value of a row, as the engine gave it, so that it binds back unchanged.
struct TCell {
  enum TType { Null, Integer, Float, Text, Blob } type = Null;
  std::string bytes;  // Text and Blob; PostgreSQL gives every value as its text
  long long integer = 0;
  bool isUnsigned = false;
  double real = 0;
};

struct TRowValues {
  std::vector<std::string> names;  // as the engine names the result's columns
  std::vector<TCell> cells;
};

using TRows = std::vector<std::vector<std::string>>;

// A catalog query with text parameters in the engine's own placeholders, as a caller runs it.
using TRowsQuery = std::function<TRows(const std::string& sql, const std::vector<std::string>& params)>;

// One engine's transaction on its own handle, never committed (see TRolledBackTransaction).
class TRolledBackRun {
public:
  virtual ~TRolledBackRun() = default;
  // Runs one statement; keeps at most `keepRows` of the rows it returned. A failure that takes
  // the transaction with it clears `open`; one after which the engine ended it sets `ended`.
  virtual long long Run(const std::string& sql, const std::vector<const TCell*>& values,
                        std::vector<TRowValues>* rows, std::size_t keepRows) = 0;
  // Called once, while open.
  virtual void Rollback() = 0;

  bool open = true;
  bool ended = false;
};

class TEngineClient {
public:
  explicit TEngineClient(const TEngineTraits& traits) : traits_(traits) {}
  virtual ~TEngineClient() = default;
  TEngineClient(const TEngineClient&) = delete;
  TEngineClient& operator=(const TEngineClient&) = delete;

  const TEngineTraits& Traits() const { return traits_; }

  // ---- connecting ----
  // A Params entry (key upper-cased) that the engine's client takes for itself and that goes
  // to no driver; false for any other.
  virtual bool TakeParam(const std::string& key, const std::string& value, TConnectionSettings& settings) const;
  // Whether the engine's client takes the option `key` (upper-cased) as a secret.
  virtual bool IsSecretOption(const std::string& key) const;
  // Whether a Params key (upper-cased) is the engine's own connect limit, which ours then leaves alone.
  virtual bool IsConnectLimitParam(const std::string& key) const;
  // The keys of Params that Qt's driver or the client library reads, as they must be spelt, then
  // those TakeParam takes (in any letter case); the limits are every engine's and not among them.
  virtual std::vector<std::string> ParamKeys() const;
  // Where a password may come from for a login the server refused, as a message lists them in
  // the words of where it is shown.
  virtual std::string PasswordSources(TWording wording) const;
  // What Qt's driver gets as connect options: those of Params, then the limits that the engine
  // takes when it connects.
  virtual QStringList DriverOptions(const TConnectionSettings& settings) const = 0;
  // The database name that Qt's driver opens; may add options. One that cannot be opened leaves
  // the whole message of why in `refused`.
  virtual QString DriverDatabaseName(const TConnectionNames& connection, QStringList& options,
                                     std::string& refused) const;
  // A password from the engine's own sources that Qt's driver does not read; empty for none.
  virtual std::string StoredPassword(const TConnectionSettings& settings) const;
  // The server refused the login, so a prompt may ask for another password.
  virtual bool IsAuthenticationFailure(const QSqlError& error) const;
  // Checks once per process that the client library Qt's driver calls is the one this library
  // calls; any other answer would hand one library's handle to another's functions.
  virtual void CheckClientLibrary(QSqlDatabase& db) const = 0;
  // The limits of `timeouts`, set on the server session once after it opened.
  virtual void ApplySessionLimits(QSqlDatabase& db, const TTimeouts& timeouts) const = 0;

  // ---- one statement ----
  // Prepares `sql` (one statement) inside a read-only transaction and returns its result
  // columns. Nothing is executed. A statement that would write, or gives no rows, or is more
  // than one statement is an EEngineFailure of kind Refused.
  virtual std::vector<TDescribedColumn> Describe(QSqlDatabase& db, const std::string& sql,
                                                 const TTimeouts& timeouts) const = 0;
  // Prepares `sql`, written with the engine's own placeholders, without running it. The
  // engine's refusal is a result; a limit that was hit or a lost connection is an EEngineFailure.
  virtual TPreparedStatement Prepare(QSqlDatabase& db, const std::string& sql, bool classify,
                                     const TTimeouts& timeouts) const = 0;
  // Begins the transaction of a TRolledBackTransaction.
  virtual std::unique_ptr<TRolledBackRun> BeginRolledBack(QSqlDatabase& db, const TTimeouts& timeouts) const = 0;
  // A query with text parameters written with the engine's own placeholders; every value as
  // text (NULL as empty). Bounded by the limits.
  virtual TRows NativeRows(QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                           const TTimeouts& timeouts) const = 0;

  // ---- failures ----
  // What a failed call through Qt's driver means, by the engine's own error code (the native
  // code of its QSqlError). `started` is when the call began: a client read limit that ran out
  // and a connection that broke give the same code.
  virtual EEngineFailure DriverFailure(const std::string& nativeCode, const std::string& text,
                                       std::chrono::steady_clock::time_point started, const TTimeouts& timeouts) const;
  // The driver's words as a message tells them, on a connection to `databaseFile` where it names
  // a file.
  virtual std::string DriverWords(const std::string& text, const QString& databaseFile) const;
  // After a catalog read through Qt's driver, the failure that a warning of the engine stands
  // for, if any.
  virtual std::optional<EEngineFailure> CatalogWarning(QSqlDatabase& db, const TTimeouts& timeouts) const;
  // After a limit of ours fired where the server's own did not (NoAnswer), asks the server to
  // stop what the connection's statement still does there; tells what became of it, worded to
  // follow the failure's message; empty where there is no server.
  virtual std::string StopServerWork(QSqlDatabase& db, const TTimeouts& timeouts) const;
  // Whether the server still answers on the connection, asked within a short bound.
  virtual bool StillAnswers(QSqlDatabase& db, const TTimeouts& timeouts) const;

  // ---- the catalog ----
  // Runs a catalog query of ours (its only question marks are the placeholders); every row's
  // columns as strings; an EEngineFailure when it fails. Through Qt's driver, bounded by the
  // limits the driver was opened with.
  virtual TRows CatalogQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values,
                             const TTimeouts& timeouts) const;
  // The connection's tables and views as the engine lists them, unsorted; with systemTables also
  // the system tables.
  virtual std::vector<std::string> TableNames(TCatalogSession& session, bool systemTables) const = 0;
  // The catalog query that finds a schema (PostgreSQL), a database (MariaDB) or an attached
  // database (SQLite) by its name, the one placeholder.
  virtual const char* SchemaExistsSQL() const = 0;
  // The condition that picks the tables (no system tables; views only with `views`) of the
  // database, or of `schema`, in the queries of ListTables and ReadTableFacts.
  virtual TTableFilter TableFilter(const std::string& schema, bool views) const = 0;
  // The tables the filter picks, in the engine's catalog order (see CatalogTables).
  virtual std::vector<TListedTable> ListTables(TCatalogSession& session, const std::string& schema,
                                               const TTableFilter& filter, bool views) const = 0;
  // The columns, keys and view facts of every listed table, in a few queries for all; tables[i]
  // belongs to listed[i], whose key `index` maps back to i.
  virtual void ReadTableFacts(TCatalogSession& session, const TTableFilter& filter,
                              const std::vector<TListedTable>& listed,
                              const std::unordered_map<std::string, std::size_t>& index,
                              std::vector<TCatalogTableFacts>& tables) const = 0;

  // The words that the engine will not take as an unquoted column name, asked of the engine on
  // `session` where one is given; without, the words of the engine's version at hand.
  virtual std::vector<std::string> ReservedWords(TCatalogSession* session) const = 0;
  // The columns and unique keys of the one table that `ref` names exactly, and whether it is a
  // view; false when there is no such table.
  virtual bool OneTableFacts(TCatalogSession& session, const TTableRef& ref, TTableFacts& facts) const = 0;

  // ---- the dry run ----
  // Whether `ref` names a table, asked through `rows`; `quoted` is its text quoted part by part.
  virtual bool HasTable(const TRowsQuery& rows, const TTableRef& ref, const std::string& quoted) const = 0;
  // What the dry run's statements may do outside its transaction, as the engine's catalog tells
  // it; one for each run.
  virtual std::unique_ptr<TEngineEffects> DryRunEffects() const;

private:
  const TEngineTraits& traits_;
};

// A transaction on the engine's own handle, never committed: the destructor rolls it back if
// Rollback() did not, and the server (SQLite: its journal) rolls it back when the process dies
// or the connection drops. Qt's driver is bypassed, so it cannot commit behind its back.
class TRolledBackTransaction {
public:
  // Refuses (EEngineFailure Refused) a connection that is inside a transaction already or, on
  // SQLite, has a statement still running. A write lock held elsewhere is a LockTimeout.
  TRolledBackTransaction(const TEngineClient& client, QSqlDatabase& db, const TTimeouts& timeouts);
  ~TRolledBackTransaction();
  TRolledBackTransaction(const TRolledBackTransaction&) = delete;
  TRolledBackTransaction& operator=(const TRolledBackTransaction&) = delete;

  // Runs one statement with its placeholders bound in order (one value per entry of
  // TNativeStatement::placeholders) and gives the rows it returned, or else the rows it
  // matched. The first row returned goes to firstRow. A failed statement leaves the
  // transaction as it was before the statement, or else Ended() tells.
  long long Run(const std::string& sql, const std::vector<const TCell*>& values, TRowValues* firstRow = nullptr);
  // Rolls back now; a change the rollback could not undo (MariaDB's tables without
  // transactions) is an EEngineFailure.
  void Rollback();
  // The engine ended the transaction itself after a failed statement (a deadlock, SQLite's
  // ON CONFLICT ROLLBACK): what ran is undone, and Run refuses to go on.
  bool Ended() const;

private:
  std::unique_ptr<TRolledBackRun> run_;
};

// The driver's own words of a failed Qt call, on one line.
std::string DriverText(const QSqlError& error);
