/*
 * Runs catalog queries on one connection and gives each failure the name of the task at hand. Most
 * functions wrap the connection in a short-lived TConnectionCatalog and hand it to the engine's
 * client, which supplies what differs from engine to engine. The session adds the connection's
 * limits and the task's name to each query that goes through Rows.
 */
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
    // RaiseFailure must not return: nothing follows the catch, and Raise, declared noreturn, rests
    // on it too.
    connection.RaiseFailure(what, e);
  }
}

TConnectionCatalog::TConnectionCatalog(TSQLConnection& connection, QSqlDatabase* db, const std::string& what)
    : c_(connection), db_(db), what_(what) {}

// With a null db_ the connection is asked anew at each call, so the session keeps no handle of its
// own.
QSqlDatabase& TConnectionCatalog::Database() { return db_ ? *db_ : c_.Connection(); }

const TTimeouts& TConnectionCatalog::Timeouts() const { return c_.Timeouts(); }

TCatalogRows TConnectionCatalog::Rows(const QString& sql, const QVariantList& values) {
  return CatalogRows(c_, Database(), sql, values, what_);
}

void TConnectionCatalog::Raise(const EEngineFailure& failure) { c_.RaiseFailure(what_, failure); }

void TConnectionCatalog::Fail(const std::string& why) {
  c_.CloseIfLost();
  throw EDatabaseError(c_.FailureMessage(what_, why));
}

TTableFacts TConnectionCatalog::TableFacts(const std::string& tableText) { return ReadTableFacts(c_, tableText); }

// On an engine that folds to lower case, "Sales.Orders" gives Sales + Orders, then "Sales.Orders"
// as one name, then the lower-case form of each.
std::vector<TTableRef> TableCandidates(const std::string& text, TSQLConnection::TEngine engine) {
  const TEngineTraits& traits = EngineTraits(engine);
  std::vector<TTableRef> written;
  const std::size_t dot = text.rfind('.');
  // A dot at either end would leave an empty schema or table, so such text is read as one name
  // only.
  if (dot != std::string::npos && dot > 0 && dot + 1 < text.size())
    written.push_back({text.substr(0, dot), text.substr(dot + 1)});
  written.push_back({{}, text});
  std::vector<TTableRef> all = written;
  // Walks `written` rather than `all`, because push_back into the vector being walked would
  // invalidate the reference.
  for (const TTableRef& r : written) {
    TTableRef folded{traits.Fold(r.schema), traits.Fold(r.table)};
    // Text already in folded form adds nothing, which avoids a duplicate candidate.
    if (folded.schema != r.schema || folded.table != r.table) all.push_back(folded);
  }
  return all;
}

std::vector<std::string> CatalogTableNames(TSQLConnection& c, QSqlDatabase& db, bool systemTables,
                                           const std::string& what) {
  TConnectionCatalog session(c, &db, what);
  return c.Client().TableNames(session, systemTables);
}

// ---- every table at once -------------------------------------------------------------------------

std::vector<TCatalogTable> CatalogTables(TSQLConnection& c, QSqlDatabase& db, const std::string& schema,
                                         const std::string& what, bool views) {
  const TEngineClient& client = c.Client();
  TConnectionCatalog session(c, &db, what);
  std::vector<TCatalogTable> tables;
  for (TListedTable& t : client.ListTables(session, schema, client.TableFilter(schema, views), views))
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
  TConnectionCatalog session(c, &db, what);
  const TTableFilter filter = client.TableFilter(schema, views);
  const std::vector<TListedTable> listed = client.ListTables(session, schema, filter, views);
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) index.emplace(listed[i].key, i);

  // listed, result and the numbers in index share one order, so a key found in index leads
  // straight to its entry in result. Keep the three in step.
  std::vector<TCatalogTableFacts> result(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    TCatalogTableFacts& t = result[i];
    t.table = listed[i].table;
    t.facts.known = true;
    t.facts.schema = t.table.schema;
    t.facts.name = t.table.name;
    t.facts.view = t.table.view;
  }
  // Takes the same filter as the listing, so that both speak of the same tables.
  client.ReadTableFacts(session, filter, listed, index, result);
  // Comes last because the choice is made from the facts just read.
  for (TCatalogTableFacts& t : result) t.key = ChooseKey(t.facts);
  return result;
}
