#pragma once
// Each engine's catalog, read through SQL of ours: one bounded catalog query that the units of
// the database layer share, the ways a table text may name a table, the connection's table
// names, and the columns and keys of every table at once.
#include "host/db/StatementCheck.h"
#include "host/db/TSQLConnection.h"
#include "host/db/engines/CatalogTypes.h"

#include <QString>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

// Runs a catalog query of ours (its only question marks are the placeholders); every row's
// columns as strings. Bounded by the connection's limits; a failure is an EDatabaseError that
// starts with `what`.
TCatalogRows CatalogRows(TSQLConnection& connection, QSqlDatabase& db, const QString& sql,
                         const QVariantList& values, const std::string& what);

// The ways a table text may name a table: split at the last dot into schema and table, then as
// one name; each as written, then as the engine folds an unquoted name.
std::vector<TTableRef> TableCandidates(const std::string& text, TSQLConnection::TEngine engine);

// The connection's tables and views as the engine lists them, unsorted; with systemTables also
// the system tables.
std::vector<std::string> CatalogTableNames(TSQLConnection& connection, QSqlDatabase& db, bool systemTables,
                                           const std::string& what);

// The connection's catalog for one task, as the engines' clients read it: every failure names
// the task. Without `db` the connection opens when a query first needs it.
class TConnectionCatalog : public TCatalogSession {
public:
  TConnectionCatalog(TSQLConnection& connection, QSqlDatabase* db, const std::string& what);
  QSqlDatabase& Database() override;
  const TTimeouts& Timeouts() const override;
  TCatalogRows Rows(const QString& sql, const QVariantList& values) override;
  [[noreturn]] void Raise(const EEngineFailure& failure) override;
  [[noreturn]] void Fail(const std::string& why) override;
  TTableFacts TableFacts(const std::string& tableText) override;

private:
  TSQLConnection& c_;
  QSqlDatabase* db_;
  std::string what_;
};

// ---- every table at once -------------------------------------------------------------------------

// The tables (no system tables; views only with `views`) of the database, or of `schema`:
// PostgreSQL's schema, MariaDB's database. Without one: PostgreSQL's search path less its system
// schemas, MariaDB's current database, SQLite's main database. Names exactly as the engine stores
// them. `text` is what names the table on this connection: the name alone, or schema.name where a
// schema was given or the name alone reaches another table. In the engine's catalog order,
// unsorted.
std::vector<TCatalogTable> CatalogTables(TSQLConnection& connection, QSqlDatabase& db, const std::string& schema,
                                         const std::string& what, bool views = false);

// Whether the database has the schema (PostgreSQL), the database (MariaDB) or the attached
// database (SQLite) of this name: an empty list of its tables does not tell a misspelt one.
bool CatalogSchemaExists(TSQLConnection& connection, QSqlDatabase& db, const std::string& schema,
                         const std::string& what);

// The same tables with their columns in column order, their primary key in key order and their
// unique keys (`facts`, as ReadTableFacts tells them of one table), in a few queries for all.
// Views add a query on PostgreSQL and MariaDB, and on MariaDB a describe a view that takes
// changes: its key is known to the describe only.
std::vector<TCatalogTableFacts> CatalogTableFacts(TSQLConnection& connection, QSqlDatabase& db,
                                                  const std::string& schema, const std::string& what,
                                                  bool views = false);
