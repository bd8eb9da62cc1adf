#pragma once
// What sets one database engine apart, as plain data: one row per engine in one table
// (EngineTable.cpp), and the client that talks to the engine behind it.
#include "check/SQLDialect.h"
#include "sqlgen/SQLGenerator.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TEngineClient;

// The engines a connection can name; the order of the table, not of this list, is the one the
// designer offers.
enum class TEngineId { SQLite, PostgreSQL, MariaDB, Firebird };

struct TEngineTraits {
  TEngineId id;
  const char* driverName;  // TSQLConnection's DriverName (any letter case), as modules store it
  // Qt's drivers that serve the engine, the preferred one first.
  std::vector<const char*> qtDrivers;
  // How the engine reads SQL: its title in messages, its quote (an embedded one is doubled),
  // backslash escapes, how it folds and compares unquoted names, its placeholders.
  TSQLDialect dialect;
  TGenEngine genEngine;  // whose NULL-safe equality the generator writes
  // What a qualifier before a table name is to this engine, in messages: "schema", "database".
  const char* schemaWord;
  // The Database property names a file (a file dialog picks it), not a database on a server.
  bool databaseIsFile;
  // Qt hands the driver options to libpq as part of a connection string, which libpq reads.
  bool optionsReadByLibpq;
  std::unique_ptr<TEngineClient> (*makeClient)(const TEngineTraits& traits);
  // What ends a query to keep its first row only: Firebird has no LIMIT.
  const char* firstRowOnly = " LIMIT 1";

  const TEngineClient& Client() const;
  std::string Quote(std::string_view name) const;
  // schema.name with each part quoted; the name alone without a schema.
  std::string QuoteQualified(std::string_view schema, std::string_view name) const;
  // An unquoted name as the engine stores it.
  std::string Fold(std::string_view name) const;
  // The engine's NULL-safe equality, with its spaces.
  std::string_view NullSafeEquals() const;
};

// Every engine, in the order the designer offers them.
const std::vector<TEngineTraits>& EngineTable();
// The row whose DriverName is `driverName` in any letter case; null for none.
const TEngineTraits* FindEngine(std::string_view driverName);
const TEngineTraits& EngineTraits(TEngineId id);
// "A, B or C": every DriverName, for a message that lists them.
std::string DriverNameList();
