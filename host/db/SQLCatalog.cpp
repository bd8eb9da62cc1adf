#include "host/db/SQLCatalog.h"

#include "check/SQLLexer.h"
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
#include <set>
#include <unordered_map>
#include <unordered_set>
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
      connection.RaiseFailure(what, e);
    }
  }
  std::vector<std::vector<std::string>> rows;
  std::optional<EEngineFailure> failure;
  {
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
      ok = !query.lastError().isValid();
      if (ok) {
        try {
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
  if (dot != std::string::npos && dot > 0 && dot + 1 < text.size())
    written.push_back({text.substr(0, dot), text.substr(dot + 1)});
  written.push_back({{}, text});
  std::vector<TTableRef> all = written;
  if (engine == TSQLConnection::TEngine::PostgreSQL) {
    for (const TTableRef& r : written) {
      TTableRef folded{Lower(r.schema), Lower(r.table)};
      if (folded.schema != r.schema || folded.table != r.table) all.push_back(folded);
    }
  }
  return all;
}

std::vector<std::string> CatalogTableNames(TSQLConnection& c, QSqlDatabase& db, bool systemTables,
                                           const std::string& what) {
  std::vector<std::string> names;
  switch (c.Engine()) {
    case TSQLConnection::TEngine::SQLite:
      for (const auto& row : CatalogRows(c, db,
                                         "SELECT name, name LIKE 'sqlite\\_%' ESCAPE '\\' FROM sqlite_master"
                                         " WHERE type IN ('table', 'view')",
                                         {}, what)) {
        if (row[1] == "0" || systemTables) names.push_back(row[0]);
      }
      if (systemTables) names.push_back("sqlite_master");
      break;
    case TSQLConnection::TEngine::PostgreSQL:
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
        names.push_back(visible ? row[1] : row[0] + "." + row[1]);
      }
      break;
    case TSQLConnection::TEngine::MariaDB:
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

// ---- the facts of a table ------------------------------------------------------------------------

const char kSQLiteColumnFields[] = "name, \"notnull\", type, pk, hidden";

void AddSQLiteFacts(const TCatalogRows& columns, bool withoutRowid, const TCatalogRows& uniqueIndexes,
                    TTableFacts& facts) {
  std::vector<std::pair<int, std::string>> keyed;
  for (const auto& row : columns) {
    TColumnFacts column;
    column.name = row[0];
    column.nullable = row[1] == "0";
    // The type's affinity, by the rules SQLite applies to the declared type.
    const std::string type = Upper(row[2]);
    column.floating = type.find("INT") == std::string::npos &&
                      (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
                       type.find("DOUB") != std::string::npos);
    const int position = std::atoi(row[3].c_str());
    if (position > 0) keyed.emplace_back(position, row[0]);
    // 2: VIRTUAL, 3: STORED; 1 is a virtual table's hidden column, which takes values.
    column.generated = row[4] == "2" || row[4] == "3";
    facts.columns.push_back(std::move(column));
  }
  std::sort(keyed.begin(), keyed.end());
  if (!keyed.empty()) {
    std::vector<std::string> key;
    for (auto& k : keyed) key.push_back(std::move(k.second));
    // The key of a table without rowid is NOT NULL, and so is the rowid that an INTEGER
    // PRIMARY KEY names; any other key column of a rowid table takes NULL.
    for (TColumnFacts& column : facts.columns) {
      if (std::find(key.begin(), key.end(), column.name) == key.end()) continue;
      if (withoutRowid) column.nullable = false;
    }
    if (!withoutRowid && key.size() == 1) {
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i][0] == key[0] && Upper(columns[i][2]) == "INTEGER") {
          // The rowid itself: SQLite picks a new one when an INSERT leaves it out.
          facts.columns[i].nullable = false;
          facts.columns[i].assigned = true;
        }
    }
    facts.uniqueKeys.push_back(std::move(key));
    facts.uniqueKeyNames.emplace_back();
    facts.primaryKey = true;
  }
  std::string current;
  std::vector<std::string> key;
  bool expression = false;
  auto flush = [&] {
    if (!key.empty() && !expression) {
      facts.uniqueKeys.push_back(std::move(key));
      facts.uniqueKeyNames.push_back(current);
    }
    key.clear();
    expression = false;
  };
  for (const auto& row : uniqueIndexes) {
    if (row[0] != current) {
      flush();
      current = row[0];
    }
    if (row[1] == "1") expression = true;
    else key.push_back(row[2]);
  }
  flush();
}

// real and double precision, also under a domain; a default that takes a sequence's next value
// is known by the catalog's record that the default depends on a sequence, not by its text.
const char kPostgreSQLColumnFields[] =
    "a.attname, a.attnotnull, COALESCE(NULLIF(t.typbasetype, 0), t.oid) IN (700, 701), a.attgenerated, a.attidentity,"
    " EXISTS (SELECT 1 FROM pg_catalog.pg_attrdef ad JOIN pg_catalog.pg_depend d"
    " ON d.classid = CAST('pg_catalog.pg_attrdef' AS regclass) AND d.objid = ad.oid"
    " AND d.refclassid = CAST('pg_catalog.pg_class' AS regclass)"
    " JOIN pg_catalog.pg_class s ON s.oid = d.refobjid AND s.relkind = 'S'"
    " WHERE ad.adrelid = a.attrelid AND ad.adnum = a.attnum)";

TColumnFacts PostgreSQLColumnFacts(const std::vector<std::string>& row) {
  TColumnFacts column{row[0], !CatalogTrue(row[1]), CatalogTrue(row[2])};
  // attgenerated 's' (stored; later versions add virtual ones); attidentity 'a' ALWAYS, 'd' BY DEFAULT.
  column.generated = !row[3].empty() || row[4] == "a";
  column.assigned = !row[4].empty() || CatalogTrue(row[5]);
  return column;
}

const char kMariaDBColumnFields[] = "COLUMN_NAME, IS_NULLABLE, DATA_TYPE, IS_GENERATED, EXTRA";

TColumnFacts MariaDBColumnFacts(const std::vector<std::string>& row) {
  const std::string type = Lower(row[2]);
  TColumnFacts column{row[0], row[1] == "YES", type == "float" || type == "double"};
  // VIRTUAL and PERSISTENT (STORED) columns alike; EXTRA lists the column's flags in words.
  column.generated = row[3] == "ALWAYS";
  const std::string extra = Lower(row[4]);
  column.assigned = extra.find("auto_increment") != std::string::npos;
  column.invisible = extra.find("invisible") != std::string::npos;
  return column;
}

void AppendUniqueKeys(const TCatalogRows& rows, TTableFacts& facts) {
  const std::size_t first = facts.uniqueKeys.size();
  std::string current;
  for (const auto& row : rows) {
    if (facts.uniqueKeys.size() == first || row[0] != current) {
      facts.uniqueKeys.emplace_back();
      facts.uniqueKeyNames.push_back(row[0]);
      current = row[0];
      if (facts.uniqueKeys.size() == 1 && CatalogTrue(row[2])) facts.primaryKey = true;
    }
    facts.uniqueKeys.back().push_back(row[1]);
  }
}

// ---- views ---------------------------------------------------------------------------------------

namespace {
struct TRefused {
  const char* kind;
  std::string words;
};

// "SQLite refuses insert, update and delete on view v: <its words>"; kinds that the engine
// refuses in the same words are named together.
std::string RefusalText(TSQLConnection::TEngine engine, const std::string& view, const std::vector<TRefused>& refused) {
  std::vector<std::pair<std::vector<const char*>, std::string>> groups;
  for (const TRefused& r : refused) {
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.second == r.words; });
    if (same == groups.end()) groups.push_back({{r.kind}, r.words});
    else same->first.push_back(r.kind);
  }
  const auto kinds = [](const std::vector<const char*>& k) {
    std::string text;
    for (std::size_t i = 0; i < k.size(); ++i) text += std::string(i == 0 ? "" : i + 1 == k.size() ? " and " : ", ") + k[i];
    return text;
  };
  std::string text;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    text += i == 0 ? std::string(EngineTitle(engine)) + " refuses " + kinds(groups[i].first) + " on view " + view + ": "
                   : "; " + kinds(groups[i].first) + ": ";
    text += groups[i].second;
  }
  return text;
}

// The view's key as the view names its columns; a key column NOT NULL in the base is NOT NULL
// here too, which a view's own catalog row does not say.
void SetViewKey(TTableFacts& view, std::vector<std::string> key, const TChosenKey& chosen,
                const std::unordered_set<std::string>& notNull) {
  for (TColumnFacts& column : view.columns)
    if (notNull.count(column.name)) column.nullable = false;
  view.uniqueKeys = {std::move(key)};
  view.uniqueKeyNames = {chosen.index};
  view.primaryKey = chosen.primary;
}
}  // namespace

void AddSQLiteViewFacts(TSQLConnection& c, QSqlDatabase& db, TTableFacts& view, const std::string& what) {
  TSQLiteView shape;
  try {
    shape = DescribeSQLiteView(db, view.schema, view.name);
  } catch (const EEngineFailure& e) {
    c.RaiseFailure(what, e);
  }
  std::vector<TRefused> refused;
  for (const auto& [kind, words] : {std::pair{"insert", &shape.insertRefusal}, std::pair{"update", &shape.updateRefusal},
                                    std::pair{"delete", &shape.deleteRefusal}})
    if (!words->empty()) refused.push_back({kind, *words});
  view.viewRefusal = RefusalText(TSQLConnection::TEngine::SQLite, view.name, refused);
  // A view that reads a second table (a join, a subquery) may show a base row more than once.
  if (!refused.empty() || shape.tablesRead.size() != 1) return;
  // Named, not bound: a lambda may not capture a structured binding before C++20's clang 16.
  const std::string& database = shape.tablesRead.front().first;
  const std::string& table = shape.tablesRead.front().second;
  for (const TViewColumnOrigin& column : shape.columns)
    if (!column.table.empty() && (column.table != table || column.database != database)) return;
  const TTableFacts base = ReadTableFacts(c, QuoteIdentifier(database, "\"") + "." + QuoteIdentifier(table, "\""));
  const TChosenKey chosen = ChooseKey(base);
  if (!base.known || chosen.columns.empty()) return;
  std::vector<std::string> key;
  std::unordered_set<std::string> notNull;
  for (const std::string& k : chosen.columns) {
    // By origin, so that an alias of a key column serves; SQLite compares names without case.
    const auto shown = std::find_if(shape.columns.begin(), shape.columns.end(), [&](const TViewColumnOrigin& o) {
      return o.table == table && Lower(o.column) == Lower(k);
    });
    if (shown == shape.columns.end()) return;
    key.push_back(shown->name);
    const auto fact = std::find_if(base.columns.begin(), base.columns.end(),
                                   [&](const TColumnFacts& f) { return Lower(f.name) == Lower(k); });
    if (fact != base.columns.end() && !fact->nullable) notNull.insert(shown->name);
  }
  SetViewKey(view, std::move(key), chosen, notNull);
}

std::string PostgreSQLViewRefusal(const std::string& view, const std::string& relkind, const std::string& updatable) {
  // pg_relation_is_updatable's bits: 1 << CMD_UPDATE, CMD_INSERT, CMD_DELETE.
  const int bits = std::atoi(updatable.c_str());
  const std::string words = relkind == "m" ? "a materialized view changes only by REFRESH MATERIALIZED VIEW"
                                           : "it is not automatically updatable, and no INSTEAD OF trigger or "
                                             "DO INSTEAD rule takes the change";
  std::vector<TRefused> refused;
  if (!(bits & 8)) refused.push_back({"insert", words});
  if (!(bits & 4)) refused.push_back({"update", words});
  if (!(bits & 16)) refused.push_back({"delete", words});
  return RefusalText(TSQLConnection::TEngine::PostgreSQL, view, refused);
}

QString PostgreSQLViewKeysSQL(const QString& views) {
  // Every relation the view's query names is a dependency of its _RETURN rule: one means one
  // base, a join or a subquery more.
  return "WITH bases AS (SELECT r.ev_class AS viewoid, min(d.refobjid) AS baseoid FROM pg_catalog.pg_rewrite r"
         " JOIN pg_catalog.pg_depend d ON d.classid = CAST('pg_catalog.pg_rewrite' AS regclass) AND d.objid = r.oid"
         " AND d.refclassid = CAST('pg_catalog.pg_class' AS regclass) AND d.refobjid <> r.ev_class"
         " WHERE r.rulename = '_RETURN' AND r.ev_class " + views +
         " GROUP BY r.ev_class HAVING count(DISTINCT d.refobjid) = 1)"
         " SELECT bs.viewoid, ic.relname, a.attname, i.indisprimary, a.attnotnull,"
         " EXISTS (SELECT 1 FROM pg_catalog.pg_attribute va WHERE va.attrelid = bs.viewoid AND va.attname = a.attname"
         " AND va.attnum > 0 AND NOT va.attisdropped)"
         " FROM bases bs JOIN pg_catalog.pg_class b ON b.oid = bs.baseoid AND b.relkind IN ('r', 'p')"
         " JOIN pg_catalog.pg_index i ON i.indrelid = b.oid"
         " JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid"
         " CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[])) WITH ORDINALITY AS k(attnum, ord)"
         " JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
         " WHERE i.indisunique AND i.indisvalid AND i.indpred IS NULL AND i.indexprs IS NULL AND k.ord <= i.indnkeyatts"
         " ORDER BY bs.viewoid, i.indisprimary DESC, i.indexrelid, k.ord";
}

void AddPostgreSQLViewKey(const TCatalogRows& rows, TTableFacts& view) {
  TTableFacts base;
  TCatalogRows keyRows;
  std::unordered_map<std::string, bool> shown;
  for (const auto& row : rows) {
    keyRows.push_back({row[0], row[1], row[2]});
    if (shown.emplace(row[1], CatalogTrue(row[4])).second) base.columns.push_back({row[1], !CatalogTrue(row[3])});
  }
  AppendUniqueKeys(keyRows, base);
  const TChosenKey chosen = ChooseKey(base);
  if (chosen.columns.empty()) return;
  std::unordered_set<std::string> notNull;
  for (const std::string& k : chosen.columns) {
    if (!shown[k]) return;
    for (const TColumnFacts& column : base.columns)
      if (column.name == k && !column.nullable) notNull.insert(k);
  }
  SetViewKey(view, chosen.columns, chosen, notNull);
}

std::string MariaDBViewRefusal(const std::string& view, const std::string& isUpdatable) {
  if (isUpdatable == "YES") return {};
  // A user without the SHOW VIEW privilege sees no row of the view there.
  const std::string words = isUpdatable.empty()
                                ? "information_schema.VIEWS shows no row of it, so whether it is updatable cannot be read"
                                : "information_schema.VIEWS gives it IS_UPDATABLE = " + isUpdatable;
  return RefusalText(TSQLConnection::TEngine::MariaDB, view, {{"insert", words}, {"update", words}, {"delete", words}});
}

void AddMariaDBViewKey(TSQLConnection& c, QSqlDatabase& db, TTableFacts& view, const std::string& definition,
                       const std::string& what) {
  std::vector<std::string> key;
  try {
    key = MariaDBViewKeyColumns(db, view.schema, view.name, c.Timeouts());
  } catch (const EEngineFailure& e) {
    c.RaiseFailure(what, e);
  }
  if (key.empty()) return;
  // The flag marks every primary key column the view shows, so a view that leaves one out would
  // pass for keyed by the rest. The base tables its definition could name (every name in it,
  // which can only widen the net) must be one, with as many primary key columns as are shown.
  std::set<std::string> names;
  for (const TSQLToken& t : TokenizeSQL(definition, true))
    if ((t.kind == TSQLToken::Word || t.kind == TSQLToken::QuotedName) && !t.text.empty()) names.insert(t.text);
  if (names.empty()) return;
  QString marks;
  QVariantList values;
  for (const std::string& n : names) values << QString::fromStdString(n);
  for (std::size_t i = 0; i < names.size(); ++i) marks += i ? ", ?" : "?";
  // Each lookup pinned by equalities of its own: information_schema opens every table of every
  // database that its conditions do not pin down (a join's are not), and waits on the locks
  // other sessions hold there.
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& schema : CatalogRows(c, db,
                                        "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME IN (" +
                                            marks + ")",
                                        values, what)) {
    QVariantList inSchema{QString::fromStdString(schema[0])};
    inSchema += values;
    for (auto& row : CatalogRows(c, db,
                                 "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"
                                 " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED') AND TABLE_NAME IN (" +
                                     marks + ")",
                                 inSchema, what))
      found.emplace_back(schema[0], std::move(row[0]));
  }
  if (found.size() != 1) return;
  const TCatalogRows bases = CatalogRows(c, db,
                                         "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ?"
                                         " AND TABLE_NAME = ? AND INDEX_NAME = 'PRIMARY'",
                                         {QString::fromStdString(found[0].first), QString::fromStdString(found[0].second)},
                                         what);
  if (bases.size() != 1 || bases[0][0] != std::to_string(key.size())) return;
  // A primary key's columns never hold NULL.
  const std::unordered_set<std::string> notNull(key.begin(), key.end());
  SetViewKey(view, key, {key, {}, true}, notNull);
}

// ---- every table at once -------------------------------------------------------------------------

namespace {
using TEngine = TSQLConnection::TEngine;

// The tables that the queries below read, with the values their placeholders take. The three
// queries repeat it, so that the columns and keys are read for the same tables as the list,
// and no list of names travels back to the server.
struct TTableFilter {
  QString sql;
  QVariantList values;
};

TTableFilter Filter(TEngine engine, const std::string& schema, bool views) {
  const QString given = QString::fromStdString(schema);
  switch (engine) {
    case TEngine::SQLite:
      // SQLite refuses to create a table whose name starts with sqlite_, in any case: those are its own.
      return {QString(views ? "t.schema = ? AND t.type IN ('table', 'view')" : "t.schema = ? AND t.type = 'table'") +
                  " AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
              {schema.empty() ? QString("main") : given}};
    case TEngine::PostgreSQL: {
      const QString kinds = views ? "c.relkind IN ('r', 'p', 'v', 'm')" : "c.relkind IN ('r', 'p')";
      if (!schema.empty()) return {kinds + " AND n.nspname = ?", {given}};
      return {kinds + " AND n.nspname = ANY (pg_catalog.current_schemas(false))"
                      " AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname !~ '^pg_'",
              {}};
    }
    case TEngine::MariaDB:
      return {schema.empty() ? QString("TABLE_SCHEMA = DATABASE()") : QString("TABLE_SCHEMA = ?"),
              schema.empty() ? QVariantList() : QVariantList{given}};
  }
  return {};
}

// The rows of one query grouped by the table their first column names, that column taken off.
std::vector<TCatalogRows> GroupByTable(TCatalogRows rows, const std::unordered_map<std::string, std::size_t>& index,
                                       std::size_t tables) {
  std::vector<TCatalogRows> grouped(tables);
  for (auto& row : rows) {
    const auto it = index.find(row[0]);
    if (it == index.end()) continue;  // a table created between two of the queries
    row.erase(row.begin());
    grouped[it->second].push_back(std::move(row));
  }
  return grouped;
}

// A view's relkind and what pg_relation_is_updatable tells of it, asked only of views: the
// function opens the relation it is given.
const char kPostgreSQLTables[] =
    "SELECT c.oid, n.nspname, c.relname, pg_catalog.pg_table_is_visible(c.oid), c.relkind,"
    " CASE WHEN c.relkind IN ('v', 'm') THEN pg_catalog.pg_relation_is_updatable(CAST(c.oid AS regclass), true) END"
    " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE ";

// Each table with its key for the grouping: SQLite's and MariaDB's name, PostgreSQL's oid; for
// SQLite whether it has no rowid; for a PostgreSQL view its relkind and updatable bits.
struct TListedTable {
  TCatalogTable table;
  std::string key;
  bool withoutRowid = false;
  std::string relkind, updatable;
};

std::vector<TListedTable> ListTables(TSQLConnection& c, QSqlDatabase& db, const std::string& schema,
                                     const TTableFilter& filter, bool views, const std::string& what) {
  std::vector<TListedTable> tables;
  switch (c.Engine()) {
    case TEngine::SQLite:
      for (auto& row : CatalogRows(c, db,
                                   "SELECT t.schema, t.name, t.wr, t.type = 'view' FROM pragma_table_list AS t WHERE " +
                                       filter.sql,
                                   filter.values, what)) {
        std::string text = schema.empty() ? row[1] : row[0] + "." + row[1];
        tables.push_back({{row[0], row[1], std::move(text), row[3] == "1"}, row[1], row[2] == "1"});
      }
      break;
    case TEngine::PostgreSQL:
      for (auto& row : CatalogRows(c, db, kPostgreSQLTables + filter.sql, filter.values, what)) {
        // A table that an earlier schema of the search path hides is reached through its schema only.
        std::string text = schema.empty() && CatalogTrue(row[3]) ? row[2] : row[1] + "." + row[2];
        const bool view = row[4] == "v" || row[4] == "m";
        tables.push_back({{row[1], row[2], std::move(text), view}, row[0], false, row[4], row[5]});
      }
      break;
    case TEngine::MariaDB:
      for (auto& row : CatalogRows(c, db,
                                   "SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE = 'VIEW' FROM information_schema.TABLES"
                                   " WHERE " + filter.sql +
                                       (views ? " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED', 'VIEW')"
                                              : " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED')"),
                                   filter.values, what)) {
        std::string text = schema.empty() ? row[1] : row[0] + "." + row[1];
        tables.push_back({{row[0], row[1], std::move(text), row[2] == "1"}, row[1], false});
      }
      break;
  }
  return tables;
}
}  // namespace

std::vector<TCatalogTable> CatalogTables(TSQLConnection& c, QSqlDatabase& db, const std::string& schema,
                                         const std::string& what, bool views) {
  std::vector<TCatalogTable> tables;
  for (TListedTable& t : ListTables(c, db, schema, Filter(c.Engine(), schema, views), views, what))
    tables.push_back(std::move(t.table));
  return tables;
}

bool CatalogSchemaExists(TSQLConnection& c, QSqlDatabase& db, const std::string& schema, const std::string& what) {
  const char* sql = "";
  switch (c.Engine()) {
    case TSQLConnection::TEngine::SQLite: sql = "SELECT 1 FROM pragma_database_list WHERE name = ?"; break;
    case TSQLConnection::TEngine::PostgreSQL: sql = "SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = ?"; break;
    case TSQLConnection::TEngine::MariaDB:
      sql = "SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?";
      break;
  }
  return !CatalogRows(c, db, QString::fromLatin1(sql), {QString::fromStdString(schema)}, what).empty();
}

std::vector<TCatalogTableFacts> CatalogTableFacts(TSQLConnection& c, QSqlDatabase& db, const std::string& schema,
                                                  const std::string& what, bool views) {
  // Asked once: the engine is worked out from the driver's name, and the loop below is per column.
  const TEngine engine = c.Engine();
  const TTableFilter filter = Filter(engine, schema, views);
  std::vector<TListedTable> listed = ListTables(c, db, schema, filter, views, what);
  const bool anyView = std::any_of(listed.begin(), listed.end(), [](const TListedTable& t) { return t.table.view; });
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) index.emplace(listed[i].key, i);

  std::vector<TCatalogRows> columns, keys, viewKeys;
  std::unordered_map<std::string, std::pair<std::string, std::string>> viewUpdatable;  // MariaDB: IS_UPDATABLE, definition
  switch (engine) {
    case TEngine::SQLite:
      columns = GroupByTable(CatalogRows(c, db,
                                         QString("SELECT t.name, ti.") + QString(kSQLiteColumnFields).replace(", ", ", ti.") +
                                             " FROM pragma_table_list AS t"
                                             " JOIN pragma_table_xinfo(t.name, t.schema) AS ti WHERE " +
                                             filter.sql + " ORDER BY t.name, ti.cid",
                                         filter.values, what),
                             index, listed.size());
      // As for one table: unique indexes over plain columns, no partial ones, the key apart.
      keys = GroupByTable(CatalogRows(c, db,
                                      "SELECT t.name, il.name, ii.name IS NULL, ii.name FROM pragma_table_list AS t"
                                      " JOIN pragma_index_list(t.name, t.schema) AS il"
                                      // Given t.schema, SQLite 3.40 finds no index columns at all.
                                      " JOIN pragma_index_info(il.name, il.schema) AS ii WHERE " +
                                          filter.sql +
                                          " AND il.\"unique\" = 1 AND il.partial = 0 AND il.origin <> 'pk'"
                                          " ORDER BY t.name, il.seq DESC, ii.seqno",
                                      filter.values, what),
                          index, listed.size());
      break;
    case TEngine::PostgreSQL: {
      const QString tables = "(SELECT c.oid FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n"
                             " ON n.oid = c.relnamespace WHERE " + filter.sql + ")";
      columns = GroupByTable(CatalogRows(c, db,
                                         QString("SELECT a.attrelid, ") + kPostgreSQLColumnFields +
                                             " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid"
                                             " WHERE a.attrelid IN " + tables +
                                             " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attrelid, a.attnum",
                                         filter.values, what),
                             index, listed.size());
      keys = GroupByTable(CatalogRows(c, db,
                                      "SELECT i.indrelid, ic.relname, a.attname, i.indisprimary FROM pg_catalog.pg_index i"
                                      " JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid"
                                      " CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[])) WITH ORDINALITY AS k(attnum, ord)"
                                      " JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
                                      " WHERE i.indrelid IN " + tables +
                                          " AND i.indisunique AND i.indisvalid AND i.indpred IS NULL"
                                          " AND i.indexprs IS NULL AND k.ord <= i.indnkeyatts"
                                          " ORDER BY i.indrelid, i.indisprimary DESC, i.indexrelid, k.ord",
                                      filter.values, what),
                          index, listed.size());
      if (anyView)
        viewKeys = GroupByTable(CatalogRows(c, db, PostgreSQLViewKeysSQL("IN " + tables), filter.values, what), index,
                                listed.size());
      break;
    }
    case TEngine::MariaDB:
      // information_schema sorts names without case; the grouping needs each table's rows together.
      columns = GroupByTable(CatalogRows(c, db,
                                         QString("SELECT TABLE_NAME, ") + kMariaDBColumnFields +
                                             " FROM information_schema.COLUMNS WHERE " +
                                             filter.sql + " ORDER BY CAST(TABLE_NAME AS BINARY), ORDINAL_POSITION",
                                         filter.values, what),
                             index, listed.size());
      keys = GroupByTable(CatalogRows(c, db,
                                      "SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME, INDEX_NAME = 'PRIMARY'"
                                      " FROM information_schema.STATISTICS WHERE " +
                                          filter.sql +
                                          " AND NON_UNIQUE = 0 ORDER BY CAST(TABLE_NAME AS BINARY),"
                                          " INDEX_NAME <> 'PRIMARY', INDEX_NAME, SEQ_IN_INDEX",
                                      filter.values, what),
                          index, listed.size());
      if (anyView)
        for (auto& row : CatalogRows(c, db,
                                     "SELECT TABLE_NAME, IS_UPDATABLE, VIEW_DEFINITION FROM information_schema.VIEWS WHERE " +
                                         filter.sql,
                                     filter.values, what))
          viewUpdatable[row[0]] = {row[1], row[2]};
      break;
  }

  std::vector<TCatalogTableFacts> result;
  result.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    TCatalogTableFacts t;
    t.table = std::move(listed[i].table);
    t.facts.known = true;
    t.facts.schema = t.table.schema;
    t.facts.name = t.table.name;
    if (engine == TEngine::SQLite) {
      AddSQLiteFacts(columns[i], listed[i].withoutRowid, keys[i], t.facts);
    } else {
      for (const auto& row : columns[i])
        t.facts.columns.push_back(engine == TEngine::PostgreSQL ? PostgreSQLColumnFacts(row) : MariaDBColumnFacts(row));
      // The primary key's rows come first, marked in their last column.
      AppendUniqueKeys(keys[i], t.facts);
    }
    t.facts.view = t.table.view;
    if (t.facts.view) {
      switch (engine) {
        case TEngine::SQLite: AddSQLiteViewFacts(c, db, t.facts, what); break;
        case TEngine::PostgreSQL:
          t.facts.viewRefusal = PostgreSQLViewRefusal(t.facts.name, listed[i].relkind, listed[i].updatable);
          if (t.facts.viewRefusal.empty()) AddPostgreSQLViewKey(viewKeys[i], t.facts);
          break;
        case TEngine::MariaDB: {
          const auto found = viewUpdatable.find(listed[i].key);
          t.facts.viewRefusal =
              MariaDBViewRefusal(t.facts.name, found == viewUpdatable.end() ? std::string() : found->second.first);
          if (t.facts.viewRefusal.empty()) AddMariaDBViewKey(c, db, t.facts, found->second.second, what);
          break;
        }
      }
    }
    t.key = ChooseKey(t.facts);
    result.push_back(std::move(t));
  }
  return result;
}
