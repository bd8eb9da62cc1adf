#include "host/db/SQLCatalog.h"

#include "host/db/engines/CatalogSupport.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

TCatalogRows CatalogRows(TSQLConnection& connection, QSqlDatabase& db, const QString& sql,
                         const QVariantList& values, const std::string& what) {
  try {
    return connection.Client().CatalogQuery(db, sql, values, connection.Timeouts());
  } catch (const EEngineFailure& e) {
    connection.RaiseFailure(what, e);
  }
}

std::vector<TTableRef> TableCandidates(const std::string& text, TSQLConnection::TEngine engine) {
  const TEngineTraits& traits = EngineTraits(engine);
  std::vector<TTableRef> written;
  const std::size_t dot = text.rfind('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < text.size())
    written.push_back({text.substr(0, dot), text.substr(dot + 1)});
  written.push_back({{}, text});
  std::vector<TTableRef> all = written;
  for (const TTableRef& r : written) {
    TTableRef folded{traits.Fold(r.schema), traits.Fold(r.table)};
    if (folded.schema != r.schema || folded.table != r.table) all.push_back(folded);
  }
  return all;
}

std::vector<std::string> CatalogTableNames(TSQLConnection& c, QSqlDatabase& db, bool systemTables,
                                           const std::string& what) {
  return c.Client().TableNames(c, db, systemTables, what);
}

// ---- the facts of a table ------------------------------------------------------------------------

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

TChosenKey ChooseKey(const TTableFacts& facts) {
  if (facts.primaryKey && !facts.uniqueKeys.empty() && !facts.uniqueKeys.front().empty())
    return {facts.uniqueKeys.front(), {}, true};
  std::unordered_map<std::string_view, bool> nullable;
  for (const TColumnFacts& c : facts.columns) nullable.emplace(c.name, c.nullable);
  const std::vector<std::string>* best = nullptr;
  const std::string* bestName = nullptr;
  for (std::size_t i = 0; i < facts.uniqueKeys.size(); ++i) {
    const std::vector<std::string>& key = facts.uniqueKeys[i];
    // A NULL is unlike every other NULL, so a key column that takes one does not tell rows apart.
    const bool notNull = !key.empty() && std::all_of(key.begin(), key.end(), [&](const std::string& k) {
      const auto it = nullable.find(k);
      return it != nullable.end() && !it->second;
    });
    if (!notNull) continue;
    const std::string& name = i < facts.uniqueKeyNames.size() ? facts.uniqueKeyNames[i] : key.front();
    if (!best || key.size() < best->size() || (key.size() == best->size() && name < *bestName)) {
      best = &key;
      bestName = &name;
    }
  }
  if (!best) return {};
  return {*best, *bestName, false};
}

// ---- every table at once -------------------------------------------------------------------------

std::vector<TCatalogTable> CatalogTables(TSQLConnection& c, QSqlDatabase& db, const std::string& schema,
                                         const std::string& what, bool views) {
  const TEngineClient& client = c.Client();
  std::vector<TCatalogTable> tables;
  for (TListedTable& t : client.ListTables(c, db, schema, client.TableFilter(schema, views), views, what))
    tables.push_back(std::move(t.table));
  return tables;
}

bool CatalogSchemaExists(TSQLConnection& c, QSqlDatabase& db, const std::string& schema, const std::string& what) {
  return !CatalogRows(c, db, QString::fromLatin1(c.Client().SchemaExistsSQL()), {QString::fromStdString(schema)}, what)
              .empty();
}

std::vector<TCatalogTableFacts> CatalogTableFacts(TSQLConnection& c, QSqlDatabase& db, const std::string& schema,
                                                  const std::string& what, bool views) {
  const TEngineClient& client = c.Client();
  const TTableFilter filter = client.TableFilter(schema, views);
  const std::vector<TListedTable> listed = client.ListTables(c, db, schema, filter, views, what);
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) index.emplace(listed[i].key, i);

  std::vector<TCatalogTableFacts> result(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    TCatalogTableFacts& t = result[i];
    t.table = listed[i].table;
    t.facts.known = true;
    t.facts.schema = t.table.schema;
    t.facts.name = t.table.name;
    t.facts.view = t.table.view;
  }
  client.ReadTableFacts(c, db, filter, listed, index, result, what);
  for (TCatalogTableFacts& t : result) t.key = ChooseKey(t.facts);
  return result;
}
