#pragma once
// What sets one database engine apart, as plain data: one row per engine in one table
// (EngineTable.cpp), and the client that talks to the engine behind it.
#include "sqlgen/SQLGenerator.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TEngineClient;

// The engines a connection can name; the order of the table, not of this list, is the one the
// designer offers.
enum class TEngineId { SQLite, PostgreSQL, MariaDB };

// How the engine writes the n-th (1-based) placeholder of a statement of ours.
enum class TPlaceholderStyle {
  NumberedQuestion,  // ?1, ?2
  Dollar,            // $1, $2
  Question,          // ?, bound in order
};

// How the engine stores a name written without quotes.
enum class TNameFolding { AsWritten, Lower, Upper };

struct TEngineTraits {
  TEngineId id;
  const char* driverName;  // TSQLConnection's DriverName (any letter case), as modules store it
  const char* title;       // the engine as messages name it
  // Qt's drivers that serve the engine, the preferred one first.
  std::vector<const char*> qtDrivers;
  const char* quote;  // what goes around an identifier; an embedded one is doubled
  TPlaceholderStyle placeholders;
  bool backslashEscapes;  // a backslash escapes the next character inside a string literal
  TNameFolding folding;
  TGenEngine genEngine;  // whose NULL-safe equality the generator writes
  // What a qualifier before a table name is to this engine, in messages: "schema", "database".
  const char* schemaWord;
  // The Database property names a file (a file dialog picks it), not a database on a server.
  bool databaseIsFile;
  // Qt hands the driver options to libpq as part of a connection string, which libpq reads.
  bool optionsReadByLibpq;
  std::unique_ptr<TEngineClient> (*makeClient)(const TEngineTraits& traits);

  const TEngineClient& Client() const;
  std::string Quote(std::string_view name) const;
  // schema.name with each part quoted; the name alone without a schema.
  std::string QuoteQualified(std::string_view schema, std::string_view name) const;
  std::string Placeholder(std::size_t n) const;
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
