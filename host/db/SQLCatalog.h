#pragma once
// Each engine's catalog, read through SQL of ours: one bounded catalog query that the units of
// the database layer share, the ways a table text may name a table, a table's key columns and
// the connection's table names.
#include "host/db/TSQLConnection.h"

#include <QString>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

using TCatalogRows = std::vector<std::vector<std::string>>;

// Runs a catalog query of ours (its only question marks are the placeholders); every row's
// columns as strings. Bounded by the connection's limits; a failure is an EDatabaseError that
// starts with `what`.
TCatalogRows CatalogRows(TSQLConnection& connection, QSqlDatabase& db, const QString& sql,
                         const QVariantList& values, const std::string& what);

struct TTableRef {
  std::string schema;  // empty: the connection's default
  std::string table;
};

// The ways a table text may name a table: split at the last dot into schema and table, then as
// one name; each as written, then as the engine folds an unquoted name.
std::vector<TTableRef> TableCandidates(const std::string& text, TSQLConnection::TEngine engine);

// The key columns of one candidate in key order, or nothing when there is no such table.
std::optional<std::vector<std::string>> CatalogKeyColumns(TSQLConnection& connection, QSqlDatabase& db,
                                                          const TTableRef& ref, const std::string& what);

// The connection's tables and views as the engine lists them, unsorted; with systemTables also
// the system tables.
std::vector<std::string> CatalogTableNames(TSQLConnection& connection, QSqlDatabase& db, bool systemTables,
                                           const std::string& what);
