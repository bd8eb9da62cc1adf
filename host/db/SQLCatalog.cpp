/*
 * Turns each engine's catalog into plain answers: whether a table exists, which columns form its
 * key, which tables there are. Every query goes through CatalogRows, which hides how the engines
 * differ in running SQL and reporting failure, and hands back rows of strings. CatalogKeyColumns
 * and CatalogTableNames pick the SQL by engine and read those strings, so booleans and numbers
 * arrive as text too. TableCandidates touches no database: it lists the possible readings of a
 * table text, in the form that CatalogKeyColumns takes.
 */
#include "host/db/SQLCatalog.h"

#include "host/db/EngineClient.h"
#include "text/TextUtil.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

// Runs a catalog query; every row's columns as strings. PostgreSQL goes through libpq itself,
// because Qt's driver would wait for ever on a server that stopped answering; the others are
// bounded by the limits their drivers were opened with, and their failures name the limit by
// the engine's error code.
TCatalogRows CatalogRows(TSQLConnection& connection, QSqlDatabase& db, const QString& sql,
                         const QVariantList& values, const std::string& what) {
  if (connection.Engine() == TSQLConnection::TEngine::PostgreSQL) {
    // Our own catalog SQL: its only question marks are the placeholders.
    std::string numbered;
    // PostgreSQL's own protocol numbers its parameters: `a = ? AND b = ?` becomes `a = $1 AND b =
    // $2`. The numbers follow the order of `values`, which must hold one value per question mark.
    int n = 0;
    for (const char c : sql.toStdString()) {
      if (c == '?') numbered += "$" + std::to_string(++n);
      else numbered += c;
    }
    std::vector<std::string> params;
    for (const QVariant& v : values) params.push_back(v.toString().toStdString());
    try {
      return PostgresRows(db, numbered, params, connection.Timeouts());
    } catch (const EEngineFailure& e) {
      // RaiseFailure has to throw: if it came back, the query would run again through the Qt path
      // below.
      connection.RaiseFailure(what, e);
    }
  }
  std::vector<std::vector<std::string>> rows;
  // A failure is kept here and raised after the block, when the QSqlQuery is already destroyed.
  std::optional<EEngineFailure> failure;
  {
    // Taken before prepare, so that time spent there counts too when DriverFailure weighs it
    // against the limits.
    const auto started = std::chrono::steady_clock::now();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok = query.prepare(sql);
    for (const QVariant& v : values) query.addBindValue(v);
    if (ok) ok = query.exec();
    if (ok) {
      const int columns = query.record().count();
      while (query.next()) {
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c) row.push_back(query.value(c).toString().toStdString());
        rows.push_back(std::move(row));
      }
      // next() gives false at the end of the rows and on an error alike. Without this check a
      // result that broke off halfway would pass for a complete one.
      ok = !query.lastError().isValid();
      if (ok) {
        try {
          // Asked straight after the rows were read, because the server keeps warnings for the
          // latest statement only.
          failure = CatalogWarning(connection.Engine(), db, connection.Timeouts());
        } catch (const EEngineFailure& e) {
          failure = e;
        }
      }
    }
    if (!ok) {
      // The code, not the driver's words, tells which limit was reached.
      const QSqlError error = query.lastError();
      failure = DriverFailure(connection.Engine(), error.nativeErrorCode().toStdString(), DriverText(error), started,
                              connection.Timeouts());
    }
  }
  if (!failure) return rows;
  connection.RaiseFailure(what, *failure);
}

std::vector<TTableRef> TableCandidates(const std::string& text, TSQLConnection::TEngine engine) {
  std::vector<TTableRef> written;
  const std::size_t dot = text.rfind('.');
  // A dot at either end splits nothing off. "a.b.c" gives {a.b, c} and then {empty, a.b.c}.
  if (dot != std::string::npos && dot > 0 && dot + 1 < text.size())
    written.push_back({text.substr(0, dot), text.substr(dot + 1)});
  written.push_back({{}, text});
  std::vector<TTableRef> all = written;
  if (engine == TSQLConnection::TEngine::PostgreSQL) {
    for (const TTableRef& r : written) {
      TTableRef folded{Lower(r.schema), Lower(r.table)};
      // Only a name that folding changes is added, so no reading comes twice: "Sales.Orders" gives
      // four candidates, "sales.orders" two. The readings as written stay in front.
      if (folded.schema != r.schema || folded.table != r.table) all.push_back(folded);
    }
  }
  return all;
}

std::optional<std::vector<std::string>> CatalogKeyColumns(TSQLConnection& c, QSqlDatabase& db, const TTableRef& ref,
                                                          const std::string& what) {
  std::vector<std::vector<std::string>> rows;
  switch (c.Engine()) {
    case TSQLConnection::TEngine::SQLite: {
      if (ref.schema.empty())
        rows = CatalogRows(c, db, "SELECT name, pk FROM pragma_table_info(?)", {QString::fromStdString(ref.table)}, what);
      else
        rows = CatalogRows(c, db, "SELECT name, pk FROM pragma_table_info(?, ?)",
                           {QString::fromStdString(ref.table), QString::fromStdString(ref.schema)}, what);
      if (rows.empty()) return std::nullopt;
      // For a table (a, b) with PRIMARY KEY (b, a) the rows are a:2 and b:1, and sorting the pairs
      // gives b, a.
      std::vector<std::pair<int, std::string>> keyed;
      for (const auto& row : rows) {
        const int position = std::atoi(row[1].c_str());
        if (position > 0) keyed.emplace_back(position, row[0]);
      }
      // The pk column numbers the key's columns; the rows come in table-column order.
      std::sort(keyed.begin(), keyed.end());
      std::vector<std::string> keys;
      for (auto& k : keyed) keys.push_back(std::move(k.second));
      return keys;
    }
    case TSQLConnection::TEngine::PostgreSQL: {
      // to_regclass parses its text like SQL, folding unquoted names and splitting at dots. Schema
      // and table are therefore quoted one by one, and the dot between them stays outside the
      // quotes.
      std::string name = QuoteIdentifier(ref.table, "\"");
      if (!ref.schema.empty()) name = QuoteIdentifier(ref.schema, "\"") + "." + name;
      const QString qualified = QString::fromStdString(name);
      rows = CatalogRows(c, db, "SELECT to_regclass(CAST(? AS text)) IS NOT NULL", {qualified}, what);
      // Existence is asked first, because the key query gives no rows both for a missing table and
      // for one without a primary key. The boolean is accepted in each of its usual text forms.
      if (rows.empty() || (rows[0][0] != "true" && rows[0][0] != "t" && rows[0][0] != "1")) return std::nullopt;
      // indkey holds the column numbers in key order, and WITH ORDINALITY keeps that order through
      // the join: an indkey of "3 1" lists column 3 before column 1.
      rows = CatalogRows(c, db,
                         "SELECT a.attname FROM pg_catalog.pg_index i"
                         " CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[])) WITH ORDINALITY AS k(attnum, ord)"
                         " JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
                         " WHERE i.indisprimary AND i.indrelid = CAST(to_regclass(CAST(? AS text)) AS oid)"
                         " ORDER BY k.ord",
                         {qualified}, what);
      break;
    }
    case TSQLConnection::TEngine::MariaDB: {
      // DATABASE() has to stand in the SQL itself; bound as a value it would be compared as plain
      // text.
      const QString schema = ref.schema.empty() ? QString("DATABASE()") : QString("?");
      QVariantList values;
      if (!ref.schema.empty()) values << QString::fromStdString(ref.schema);
      // The table name is bound twice, once for each of its two placeholders in `where`. The list
      // thus has three values with a schema and two without, in the order of the question marks.
      values << QString::fromStdString(ref.table) << QString::fromStdString(ref.table);
      // information_schema compares names without case; the engine here does not.
      const QString where = " WHERE TABLE_SCHEMA = " + schema +
                            " AND TABLE_NAME = ? AND CAST(TABLE_NAME AS BINARY) = CAST(? AS BINARY)";
      rows = CatalogRows(c, db, "SELECT TABLE_NAME FROM information_schema.TABLES" + where, values, what);
      if (rows.empty()) return std::nullopt;
      // TABLES and STATISTICS share the column names used in `where`, so the same condition and
      // values serve both queries.
      rows = CatalogRows(c, db,
                         "SELECT COLUMN_NAME FROM information_schema.STATISTICS" + where +
                             " AND INDEX_NAME = 'PRIMARY' ORDER BY SEQ_IN_INDEX",
                         values, what);
      break;
    }
  }
  std::vector<std::string> keys;
  for (auto& row : rows) keys.push_back(std::move(row[0]));
  return keys;
}

std::vector<std::string> CatalogTableNames(TSQLConnection& c, QSqlDatabase& db, bool systemTables,
                                           const std::string& what) {
  std::vector<std::string> names;
  switch (c.Engine()) {
    case TSQLConnection::TEngine::SQLite:
      // In LIKE a bare underscore matches any character. Escaped, it matches itself:
      // "sqlite_sequence" counts as a system table, "sqlitedata" does not.
      for (const auto& row : CatalogRows(c, db,
                                         "SELECT name, name LIKE 'sqlite\\_%' ESCAPE '\\' FROM sqlite_master"
                                         " WHERE type IN ('table', 'view')",
                                         {}, what)) {
        if (row[1] == "0" || systemTables) names.push_back(row[0]);
      }
      // sqlite_master does not list itself, so it is added by hand.
      if (systemTables) names.push_back("sqlite_master");
      break;
    case TSQLConnection::TEngine::PostgreSQL:
      // Temporary schemas of other sessions are left out; this session's own temporary tables pass
      // because they are visible.
      for (const auto& row : CatalogRows(c, db,
                                         "SELECT n.nspname, c.relname, pg_catalog.pg_table_is_visible(c.oid),"
                                         " n.nspname IN ('pg_catalog', 'information_schema')"
                                         " FROM pg_catalog.pg_class c"
                                         " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                                         " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')"
                                         " AND n.nspname !~ '^pg_toast'"
                                         " AND (n.nspname !~ '^pg_temp_' OR pg_catalog.pg_table_is_visible(c.oid))",
                                         {}, what)) {
        const bool visible = row[2] == "true" || row[2] == "t" || row[2] == "1";
        const bool system = row[3] == "true" || row[3] == "t" || row[3] == "1";
        if (system && !systemTables) continue;
        // A table that an unqualified name would not reach gets its schema in front, as in
        // "audit.log", a form that TableCandidates splits again.
        names.push_back(visible ? row[1] : row[0] + "." + row[1]);
      }
      break;
    case TSQLConnection::TEngine::MariaDB:
      // MariaDB gives system-versioned tables a type of their own, so 'BASE TABLE' alone would
      // miss them. Without a default database DATABASE() is NULL and nothing matches.
      for (const auto& row : CatalogRows(c, db,
                                         "SELECT TABLE_NAME FROM information_schema.TABLES"
                                         " WHERE TABLE_SCHEMA = DATABASE()"
                                         " AND TABLE_TYPE IN ('BASE TABLE', 'VIEW', 'SYSTEM VERSIONED')",
                                         {}, what))
        names.push_back(row[0]);
      if (systemTables) {
        for (const auto& row : CatalogRows(c, db,
                                           "SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES"
                                           " WHERE TABLE_SCHEMA IN ('information_schema', 'mysql',"
                                           " 'performance_schema', 'sys')",
                                           {}, what))
          names.push_back(row[0] + "." + row[1]);
      }
      break;
  }
  return names;
}
