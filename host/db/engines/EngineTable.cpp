/*
 * Holds the one table of engines together with a client for each row, built on first use and kept
 * for the rest of the process. Lookups by name or id walk that table and hand out pointers or
 * references into it, and a row finds its client by its own position. The remaining methods apply
 * a row's dialect to names and ask the SQL generator for the engine's equality.
 */
#include "host/db/engines/EngineTraits.h"

#include "host/db/engines/TEngineClient.h"
#include "text/TextUtil.h"

#include <stdexcept>

// Each engine's client, made by its own source.
std::unique_ptr<TEngineClient> MakeSQLiteClient(const TEngineTraits& traits);
std::unique_ptr<TEngineClient> MakePostgreSQLClient(const TEngineTraits& traits);
std::unique_ptr<TEngineClient> MakeMariaDBClient(const TEngineTraits& traits);
std::unique_ptr<TEngineClient> MakeFirebirdClient(const TEngineTraits& traits);

namespace {
struct TEngines {
  std::vector<TEngineTraits> rows;
  std::vector<std::unique_ptr<TEngineClient>> clients;  // one for each row, in its order
};

// The static is initialised once, even when several threads call first. Code that runs while it is
// being built, such as a client's constructor, must not call back into this function.
const TEngines& Engines() {
  static const TEngines engines = [] {
    TEngines e;
    // Values are given by position in the order of TEngineTraits. A row that leaves out the last
    // one keeps " LIMIT 1"; only Firebird's replaces it.
    e.rows = {
        // id, DriverName, Qt drivers, dialect, generator, schema word, database is a file, options
        // read by libpq, client
        {TEngineId::SQLite,
         "SQLite",
         {"QSQLITE"},
         {.title = "SQLite",
          .nameQuotes = "\"`[",
          .columnNamesIgnoreCase = true,
          .tableNamesIgnoreCase = true,
          .placeholders = TPlaceholderStyle::QuestionNumbered},
         TGenEngine::SQLite,
         "attached database",
         true,
         false,
         &MakeSQLiteClient},
        {TEngineId::PostgreSQL,
         "PostgreSQL",
         {"QPSQL"},
         {.title = "PostgreSQL", .unquotedFold = TNameFold::Lower, .placeholders = TPlaceholderStyle::DollarNumbered},
         TGenEngine::PostgreSQL,
         "schema",
         false,
         true,
         &MakePostgreSQLClient},
        // Qt installs MariaDB's driver under two names; either will do.
        {TEngineId::MariaDB,
         "MariaDB",
         {"QMARIADB", "QMYSQL"},
         {.title = "MariaDB",
          .quote = "`",
          .nameQuotes = "`",
          .backslashEscapes = true,
          .doubleQuotedNameWhen = "sql_mode holds ANSI_QUOTES",
          .columnNamesIgnoreCase = true,
          .tableCaseIgnoredWhen = "lower_case_table_names is set",
          .digitName = TDigitName::NameUnlessNumber,
          .placeholders = TPlaceholderStyle::QuestionEach},
         TGenEngine::MariaDB,
         "database",
         false,
         false,
         &MakeMariaDBClient},
        // A file path opens the database embedded, in this process; host:path or host/port:path on
        // a server.
        {TEngineId::Firebird,
         "Firebird",
         {"QIBASE"},
         {.title = "Firebird", .unquotedFold = TNameFold::Upper, .placeholders = TPlaceholderStyle::QuestionEach},
         TGenEngine::Firebird,
         "schema",
         true,
         false,
         &MakeFirebirdClient,
         " ROWS 1"},
    };
    // Clients are made once the rows are complete, because each receives a reference to its row
    // and a growing vector would move the rows. Returning e keeps the references valid, since a
    // moved vector hands over its storage.
    for (const TEngineTraits& row : e.rows) e.clients.push_back(row.makeClient(row));
    return e;
  }();
  return engines;
}
}  // namespace

const std::vector<TEngineTraits>& EngineTable() { return Engines().rows; }

const TEngineTraits* FindEngine(std::string_view driverName) {
  for (const TEngineTraits& row : EngineTable())
    if (EqualIgnoringCase(driverName, row.driverName)) return &row;
  return nullptr;
}

const TEngineTraits& EngineTraits(TEngineId id) {
  // Searched by id rather than indexed by it, so the table's order can differ from the enum's.
  for (const TEngineTraits& row : EngineTable())
    if (row.id == id) return row;
  throw std::logic_error("an engine without a row in the engine table");
}

std::string DriverNameList() {
  const std::vector<TEngineTraits>& rows = EngineTable();
  std::string list;
  // With the four rows above this gives "SQLite, PostgreSQL, MariaDB or Firebird". The first
  // position is tested first, so a single row would give its name alone.
  for (std::size_t i = 0; i < rows.size(); ++i)
    list += std::string(i == 0 ? "" : i + 1 == rows.size() ? " or " : ", ") + rows[i].driverName;
  return list;
}

const TEngineClient& TEngineTraits::Client() const {
  const TEngines& engines = Engines();
  // The position comes from the row's address, so this must be called on an element of the table
  // itself, not on a copy: MariaDB's row lies at offset 2 and gets clients[2].
  return *engines.clients.at(static_cast<std::size_t>(this - engines.rows.data()));
}

std::string TEngineTraits::Quote(std::string_view name) const { return QuoteIdentifier(name, dialect.quote); }

std::string TEngineTraits::QuoteQualified(std::string_view schema, std::string_view name) const {
  // Each part is quoted by itself, so a dot inside a name stays part of that name.
  return schema.empty() ? Quote(name) : Quote(schema) + "." + Quote(name);
}

// MyTable becomes mytable for PostgreSQL and MYTABLE for Firebird.
std::string TEngineTraits::Fold(std::string_view name) const {
  switch (dialect.unquotedFold) {
    case TNameFold::Lower: return Lower(name);
    case TNameFold::Upper: return Upper(name);
    case TNameFold::None: break;
  }
  return std::string(name);
}

std::string_view TEngineTraits::NullSafeEquals() const {
  TGenOptions options;
  options.NullSafe = true;
  options.Engine = genEngine;
  // The options end with this call, so the returned view relies on GenEquals giving text that
  // outlives them.
  return GenEquals(options);
}
