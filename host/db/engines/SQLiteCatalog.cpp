#include "host/db/engines/SQLiteClient.h"

#include "host/db/engines/CatalogSupport.h"
#include "text/TextUtil.h"

#include <sqlite3.h>

#include <QSqlDatabase>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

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

void TSQLiteClient::ViewFacts(TCatalogSession& session, TTableFacts& view) const {
  TSQLiteView shape;
  try {
    shape = DescribeView(session.Database(), view.schema, view.name);
  } catch (const EEngineFailure& e) {
    session.Raise(e);
  }
  std::vector<TRefused> refused;
  for (const auto& [kind, words] :
       {std::pair{"insert", &shape.insertRefusal}, std::pair{"update", &shape.updateRefusal},
        std::pair{"delete", &shape.deleteRefusal}})
    if (!words->empty()) refused.push_back({kind, *words});
  view.viewRefusal = RefusalText(Traits(), view.name, refused);
  // A view that reads a second table (a join, a subquery) may show a base row more than once.
  if (!refused.empty() || shape.tablesRead.size() != 1) return;
  // Named, not bound: a lambda may not capture a structured binding before C++20's clang 16.
  const std::string& database = shape.tablesRead.front().first;
  const std::string& table = shape.tablesRead.front().second;
  for (const TViewColumnOrigin& column : shape.columns)
    if (!column.table.empty() && (column.table != table || column.database != database)) return;
  const TTableFacts base = session.TableFacts(Traits().Quote(database) + "." + Traits().Quote(table));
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

std::vector<std::string> TSQLiteClient::TableNames(TCatalogSession& session, bool systemTables) const {
  std::vector<std::string> names;
  for (const auto& row : session.Rows("SELECT name, name LIKE 'sqlite\\_%' ESCAPE '\\' FROM sqlite_master"
                                     " WHERE type IN ('table', 'view')",
                                     {})) {
    if (row[1] == "0" || systemTables) names.push_back(row[0]);
  }
  if (systemTables) names.push_back("sqlite_master");
  return names;
}

const char* TSQLiteClient::SchemaExistsSQL() const { return "SELECT 1 FROM pragma_database_list WHERE name = ?"; }

TTableFilter TSQLiteClient::TableFilter(const std::string& schema, bool views) const {
  // SQLite refuses to create a table whose name starts with sqlite_, in any case: those are its own.
  return {QString(views ? "t.schema = ? AND t.type IN ('table', 'view')" : "t.schema = ? AND t.type = 'table'") +
              " AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
          {schema.empty() ? QString("main") : QString::fromStdString(schema)}};
}

std::vector<TListedTable> TSQLiteClient::ListTables(TCatalogSession& session, const std::string& schema,
                                                    const TTableFilter& filter, bool) const {
  std::vector<TListedTable> tables;
  for (auto& row :
       session.Rows("SELECT t.schema, t.name, t.wr, t.type = 'view' FROM pragma_table_list AS t WHERE " + filter.sql,
                    filter.values)) {
    std::string text = schema.empty() ? row[1] : row[0] + "." + row[1];
    tables.push_back({{row[0], row[1], std::move(text), row[3] == "1"}, row[1], row[2] == "1"});
  }
  return tables;
}

void TSQLiteClient::ReadTableFacts(TCatalogSession& session, const TTableFilter& filter,
                                   const std::vector<TListedTable>& listed,
                                   const std::unordered_map<std::string, std::size_t>& index,
                                   std::vector<TCatalogTableFacts>& tables) const {
  const std::vector<TCatalogRows> columns =
      GroupByTable(session.Rows(QString("SELECT t.name, ti.") + QString(kSQLiteColumnFields).replace(", ", ", ti.") +
                                   " FROM pragma_table_list AS t"
                                   " JOIN pragma_table_xinfo(t.name, t.schema) AS ti WHERE " +
                                   filter.sql + " ORDER BY t.name, ti.cid",
                               filter.values),
                   index, listed.size());
  // As for one table: unique indexes over plain columns, no partial ones, the key apart.
  const std::vector<TCatalogRows> keys =
      GroupByTable(session.Rows("SELECT t.name, il.name, ii.name IS NULL, ii.name FROM pragma_table_list AS t"
                               " JOIN pragma_index_list(t.name, t.schema) AS il"
                               // Given t.schema, SQLite 3.40 finds no index columns at all.
                               " JOIN pragma_index_info(il.name, il.schema) AS ii WHERE " +
                                   filter.sql +
                                   " AND il.\"unique\" = 1 AND il.partial = 0 AND il.origin <> 'pk'"
                                   " ORDER BY t.name, il.seq DESC, ii.seqno",
                               filter.values),
                   index, listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    AddSQLiteFacts(columns[i], listed[i].withoutRowid, keys[i], tables[i].facts);
    if (tables[i].facts.view) ViewFacts(session, tables[i].facts);
  }
}

bool TSQLiteClient::HasTable(const TRowsQuery& rows, const TTableRef& ref, const std::string&) const {
  const TRows found = ref.schema.empty()
                          ? rows("SELECT count(*) FROM pragma_table_info(?1)", {ref.table})
                          : rows("SELECT count(*) FROM pragma_table_info(?1, ?2)", {ref.table, ref.schema});
  return !found.empty() && found[0][0] != "0";
}

// SQLite takes most of its keywords as names where no keyword fits; its own parser, on a
// private in-memory database, tells which it does not.
std::vector<std::string> TSQLiteClient::ReservedWords(TCatalogSession*) const {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> keywords;
    for (int i = 0; i < sqlite3_keyword_count(); ++i) {
      const char* name = nullptr;
      int length = 0;
      if (sqlite3_keyword_name(i, &name, &length) == SQLITE_OK && name) keywords.emplace_back(name, length);
    }
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    std::string create = "CREATE TABLE kovrel_probe (a, b";
    for (const std::string& k : keywords) create += ", \"" + k + "\"";
    create += ")";
    if (opened != SQLITE_OK || sqlite3_exec(db.get(), create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return Sorted(keywords);  // no answer: every keyword counts
    std::vector<std::string> reserved;
    for (const std::string& k : keywords) {
      for (const char* shape : kProbeShapes) {
        const std::string sql = ProbeText(shape, k);
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) {
          reserved.push_back(k);
          break;
        }
      }
    }
    return Sorted(reserved);
  }();
  return words;
}

bool TSQLiteClient::OneTableFacts(TCatalogSession& session, const TTableRef& ref, TTableFacts& facts) const {
  QVariantList args{QString::fromStdString(ref.table)};
  if (!ref.schema.empty()) args << QString::fromStdString(ref.schema);
  const QString from = ref.schema.empty() ? "(?)" : "(?, ?)";
  const TCatalogRows columns =
      session.Rows(QString("SELECT ") + kSQLiteColumnFields + " FROM pragma_table_xinfo" + from + " ORDER BY cid",
                  args);
  if (columns.empty()) return false;
  // The table list takes no schema argument; without one, SQLite looks in temp before main.
  const TCatalogRows list =
      ref.schema.empty()
          ? session.Rows(
                "SELECT schema, name, wr, type FROM pragma_table_list(?)"
                " ORDER BY schema <> 'temp', schema <> 'main'",
                {QString::fromStdString(ref.table)})
          : session.Rows("SELECT schema, name, wr, type FROM pragma_table_list(?) WHERE schema = ? COLLATE NOCASE",
                         args);
  const bool withoutRowid = !list.empty() && list[0][2] == "1";
  facts.schema = list.empty() ? ref.schema : list[0][0];
  facts.name = list.empty() ? ref.table : list[0][1];
  facts.view = !list.empty() && list[0][3] == "view";

  // Unique constraints and indexes over plain columns; a partial index is unique only among the
  // rows it covers, and an index over an expression says nothing about the columns alone.
  const QString indexInfo = ref.schema.empty() ? "pragma_index_info(il.name)" : "pragma_index_info(il.name, ?)";
  QVariantList indexArgs = args;
  if (!ref.schema.empty()) indexArgs << QString::fromStdString(ref.schema);
  const TCatalogRows indexes = session.Rows(
      "SELECT il.name, ii.name IS NULL, ii.name FROM pragma_index_list" + from + " AS il JOIN " + indexInfo +
          " AS ii WHERE il.\"unique\" = 1 AND il.partial = 0 AND il.origin <> 'pk' ORDER BY il.seq DESC, ii.seqno",
      indexArgs);
  AddSQLiteFacts(columns, withoutRowid, indexes, facts);
  if (facts.view) ViewFacts(session, facts);
  return true;
}

