#pragma once
// The engine's own client library under a Qt connection (QSqlDriver::handle()): a statement
// prepared and described without being run, judged by the engine and not by a grammar of ours;
// catalog reads and session settings that never wait longer than the connection's limits.
#include "host/db/ConnectionParams.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <chrono>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TDescribedColumn {
  std::string name;  // byte for byte as the engine describes it
  std::string type;  // the declared type where the engine gives one
};

// Checks once per engine and process that the client library Qt's driver calls is the one this
// library calls; any other answer would hand one library's handle to another's functions.
void CheckClientLibrary(TSQLConnection::TEngine engine, QSqlDatabase& db);

// The limits of `timeouts`, set on the server session once after it opened.
void ApplySessionLimits(TSQLConnection::TEngine engine, QSqlDatabase& db, const TTimeouts& timeouts);

// Prepares `sql` (one statement) inside a read-only transaction and returns its result
// columns. Nothing is executed. A statement that would write, or gives no rows, or is more
// than one statement is an EEngineFailure of kind Refused.
std::vector<TDescribedColumn> DescribeQuery(TSQLConnection::TEngine engine, QSqlDatabase& db,
                                            const std::string& sql, const TTimeouts& timeouts);

// ---- what a view shows and takes, asked of the engine -------------------------------------

// One column of a view as the engine resolves it through the view: the database, table and
// column it shows; all empty for an expression.
struct TViewColumnOrigin {
  std::string name;
  std::string database, table, column;
};

// SQLite: `SELECT * FROM view` prepared (never stepped) tells each column's origin and, through
// the authorizer, every table the view reads; an INSERT, an UPDATE and a DELETE on the view
// prepared the same way tell which of them the engine refuses, in its words (empty: taken).
struct TSQLiteView {
  std::vector<TViewColumnOrigin> columns;
  std::vector<std::pair<std::string, std::string>> tablesRead;  // (database, table), each once
  std::string insertRefusal, updateRefusal, deleteRefusal;
};
TSQLiteView DescribeSQLiteView(QSqlDatabase& db, const std::string& schema, const std::string& view);

// MariaDB: the view's columns that carry the base table's PRI_KEY_FLAG in the describe of
// `SELECT * FROM view` (prepared, never executed), in view column order.
std::vector<std::string> MariaDBViewKeyColumns(QSqlDatabase& db, const std::string& schema, const std::string& view,
                                               const TTimeouts& timeouts);

// A catalog query on PostgreSQL with text parameters, every row as text; waits at most for the
// statement limit and a little more for the server's own answer.
using TRows = std::vector<std::vector<std::string>>;
TRows PostgresRows(QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                   const TTimeouts& timeouts);

// What a failed call through Qt's driver means, by the engine's own error code (the native
// code of its QSqlError): a limit the server reached, a server that no longer answers, or the
// engine's error. `started` is when the call began: a client read limit that ran out and a
// connection that broke give the same code.
EEngineFailure DriverFailure(TSQLConnection::TEngine engine, const std::string& nativeCode, const std::string& text,
                             std::chrono::steady_clock::time_point started, const TTimeouts& timeouts);

// The driver's own words of a failed Qt call, on one line.
std::string DriverText(const QSqlError& error);

// MariaDB's information_schema turns a metadata lock it could not get in time into a warning
// and leaves that table out of its rows: after a catalog read, the failure that such a warning
// stands for, if any.
std::optional<EEngineFailure> CatalogWarning(TSQLConnection::TEngine engine, QSqlDatabase& db,
                                             const TTimeouts& timeouts);

// After a limit of ours fired where the server's own did not (a failure of kind NoAnswer), asks
// the server to stop what the connection's statement still does there, before the connection is
// closed: closing it stops nothing on the server (MariaDB evaluates parts of a statement while it
// prepares it, which max_statement_time does not cover, and runs on at full CPU). MariaDB gets
// KILL QUERY of the connection's thread from a second connection with the same login, PostgreSQL
// a cancel request. Waits no longer than the connect limit and the statement limit. Tells what
// became of it, worded to follow the failure's message.
std::string StopServerWork(TSQLConnection::TEngine engine, QSqlDatabase& db, const TTimeouts& timeouts);

// Whether the server still answers on the connection, asked within a short bound.
bool StillAnswers(TSQLConnection::TEngine engine, QSqlDatabase& db, const TTimeouts& timeouts);

// ---- a component's own statements, prepared or run once ---------------------------------------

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

// Prepares `sql`, written with the engine's own placeholders, without running it; on PostgreSQL
// inside a read-only transaction (or a savepoint of the caller's) that is rolled back. The
// engine's refusal is a result; a limit that was hit or a lost connection is an EEngineFailure.
TPreparedStatement PrepareStatement(TSQLConnection::TEngine engine, QSqlDatabase& db, const std::string& sql,
                                    bool classify, const TTimeouts& timeouts);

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

// A transaction on the engine's own handle, never committed: the destructor rolls it back if
// Rollback() did not, and the server (SQLite: its journal) rolls it back when the process dies
// or the connection drops. Qt's driver is bypassed, so it cannot commit behind its back.
class TRolledBackTransaction {
public:
  // Refuses (EEngineFailure Refused) a connection that is inside a transaction already or, on
  // SQLite, has a statement still running. A write lock held elsewhere is a LockTimeout.
  TRolledBackTransaction(TSQLConnection::TEngine engine, QSqlDatabase& db, const TTimeouts& timeouts);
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
  struct TState;
  std::unique_ptr<TState> state_;
};

// A catalog query with text parameters written with the engine's own placeholders; every value
// as text (NULL as empty). Bounded by the limits.
TRows NativeRows(TSQLConnection::TEngine engine, QSqlDatabase& db, const std::string& sql,
                 const std::vector<std::string>& params, const TTimeouts& timeouts);
