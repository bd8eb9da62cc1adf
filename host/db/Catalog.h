#pragma once
// Catalog reads that several units of the database layer share: one bounded catalog query, and
// the ways a table text may name a table.
#include "host/db/TSQLConnection.h"

#include <QString>
#include <QVariantList>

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
