#pragma once
// The engine's own client library under a Qt connection (QSqlDriver::handle()): a statement
// prepared and described without being run, judged by the engine and not by a grammar of ours;
// catalog reads and session settings that never wait longer than the connection's limits.
#include "host/db/ConnectionParams.h"

#include <QSqlDatabase>

#include <chrono>
#include <optional>
#include <string>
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

// MariaDB's information_schema turns a metadata lock it could not get in time into a warning
// and leaves that table out of its rows: after a catalog read, the failure that such a warning
// stands for, if any.
std::optional<EEngineFailure> CatalogWarning(TSQLConnection::TEngine engine, QSqlDatabase& db,
                                             const TTimeouts& timeouts);

// Whether the server still answers on the connection, asked within a short bound.
bool StillAnswers(TSQLConnection::TEngine engine, QSqlDatabase& db, const TTimeouts& timeouts);
