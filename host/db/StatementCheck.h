#pragma once
// The four statements of an update-SQL component checked against the dataset they are meant
// for: what the engine or the parameter binder would read differently from what the user meant,
// found before the application fails at run time.
#include "host/db/TSQLConnection.h"

#include <string>
#include <vector>

enum class TStatementKind { Insert, Modify, Delete, Refresh };
// "insert", "modify", "delete", "refresh"
const char* StatementKindName(TStatementKind kind);
// "SQLite", "PostgreSQL", "MariaDB" as a message names the engine.
const char* EngineTitle(TSQLConnection::TEngine engine);

// A note tells what the check took for granted, such as the key it compared by; it fails nothing.
enum class TSeverity { Error, Warning, Note };
// "error", "warning", "note"
const char* SeverityName(TSeverity severity);

struct TFinding {
  TStatementKind statement = TStatementKind::Insert;
  TSeverity severity = TSeverity::Error;
  std::string message;
  int line = 1;    // 1-based line of the statement's text
  int column = 1;  // 1-based byte column in that line
  // The column or table the database lacks, as the statement names it, for a finding of that;
  // empty for any other.
  std::string missing;
  // What the engine refused when it prepared the statement, rather than what the check read;
  // `placed` false when the engine named no place (line and column then stand at the start).
  bool engine = false;
  bool placed = true;
};

// What the database tells about one column of the table.
struct TColumnFacts {
  std::string name;
  bool nullable = true;
  bool floating = false;  // a binary floating-point type (real, double, float)
  // The engine computes the value and refuses one written: a generated column, or an identity
  // that is GENERATED ALWAYS.
  bool generated = false;
  // The server gives the column a value when an INSERT leaves it out: an identity, a serial or
  // other sequence default, AUTO_INCREMENT, SQLite's rowid alias.
  bool assigned = false;
  // Left out of SELECT * (MariaDB's INVISIBLE), and read and written by name like any other.
  bool invisible = false;
};

// What the database tells about the table, where a connection could be asked.
struct TTableFacts {
  bool known = false;
  // The database was asked and has no such table: every statement names a table it lacks.
  bool missing = false;
  // The table as the database names it, where it was found; its schema (or SQLite database).
  std::string schema, name;
  std::vector<TColumnFacts> columns;
  // The primary key first (when there is one), then every unique index, each in column order.
  std::vector<std::vector<std::string>> uniqueKeys;
  // The index of each unique key, one name a key; the primary key's may be empty.
  std::vector<std::string> uniqueKeyNames;
  // Whether uniqueKeys starts with the primary key.
  bool primaryKey = false;
  // A view, not a table.
  bool view = false;
  // Why the engine takes no change through the view: which of insert, update and delete it
  // refuses, in its words where it gives them. Empty for a table and a view that takes all three.
  // A view's key (in uniqueKeys) is the one its single base table gives, as the view names its
  // columns; those columns take the base's nullability, which a view's own catalog row loses.
  std::string viewRefusal;
};

// The key that statements compare by: the primary key, or else the unique key whose columns are
// all NOT NULL, the one of fewest columns and then the first by index name; none when neither.
struct TChosenKey {
  std::vector<std::string> columns;  // empty: no key
  std::string index;                 // the unique index taken in place of a primary key
  bool primary = false;
};
TChosenKey ChooseKey(const TTableFacts& facts);

struct TCheckRequest {
  // The texts as the component holds them (CR LF line breaks; LF is read too). An empty text
  // is never a finding: a component may leave a statement empty on purpose.
  std::string insertSQL, modifySQL, deleteSQL, refreshSQL;
  std::vector<std::string> fields;  // the dataset's field names, as the engine describes them
  std::vector<std::string> keys;    // the key fields
  std::string quoteString;
  TSQLConnection::TEngine engine = TSQLConnection::TEngine::SQLite;
  // Words the engine reserves; an unquoted name that is one of them is read as the keyword.
  std::vector<std::string> reservedWords;
  TTableFacts table;
};

// Pure: reads no database. Findings in statement order (insert, modify, delete, refresh), then
// in text order.
std::vector<TFinding> CheckStatements(const TCheckRequest& request);

// The words that the engine will not take as an unquoted column name, asked of the engine:
// SQLite's and MariaDB's parsers prepare (never run) probe statements with each keyword,
// PostgreSQL's pg_get_keywords() tells its reserved ones. Without a connection for PostgreSQL
// or MariaDB, the words that PostgreSQL 15 and MariaDB 10.11 give.
std::vector<std::string> ReservedWords(TSQLConnection::TEngine engine, TSQLConnection* connection);

// The table's columns and unique keys from the connection's catalog; `known` false when there is
// no such table. Bounded by the connection's limits; failures are EDatabaseError.
TTableFacts ReadTableFacts(TSQLConnection& connection, const std::string& tableText);

// Each statement that is not empty, prepared by the server and never run: what the engine
// refuses (a column or table it does not have, a syntax error) as an error finding, with the
// engine's own words and, where it tells one, the place.
std::vector<TFinding> PrepareStatements(TSQLConnection& connection, const TCheckRequest& request);
