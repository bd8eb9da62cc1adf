#pragma once
// What each engine's catalog rows tell of a table: the columns of ours that its queries select
// and the facts read from their rows.
#include "host/db/engines/CatalogTypes.h"

#include <QString>

#include <string>
#include <vector>

// ---- SQLite ----
// Columns from pragma_table_xinfo rows (kSQLiteColumnFields) in column order, the primary key,
// then the unique indexes from rows (index, over an expression, column) in index then column order.
extern const char kSQLiteColumnFields[];
void AddSQLiteFacts(const TCatalogRows& columns, bool withoutRowid, const TCatalogRows& uniqueIndexes,
                    TTableFacts& facts);

// ---- PostgreSQL ----
// One column from a row of the catalog: kPostgreSQLColumnFields over pg_attribute a and pg_type t.
extern const char kPostgreSQLColumnFields[];
TColumnFacts PostgreSQLColumnFacts(const std::vector<std::string>& row);
// The refusal that the view's relkind and pg_relation_is_updatable(oid, true) tell; the latter
// counts INSTEAD OF triggers and DO INSTEAD rules as the engine's own views do.
std::string PostgreSQLViewRefusal(const std::string& view, const std::string& relkind, const std::string& updatable);
// The unique keys of each view's one base table, from the dependencies of the view's _RETURN
// rule; `views` is the condition on r.ev_class that picks the views. Rows (view oid, index,
// column, primary, NOT NULL, the view has a column of that name), grouped by view.
QString PostgreSQLViewKeysSQL(const QString& views);
// The key from one view's rows of PostgreSQLViewKeysSQL, the view oid taken off: the base's
// chosen key, when the view shows all its columns under their own names.
void AddPostgreSQLViewKey(const TCatalogRows& rows, TTableFacts& view);

// ---- MariaDB ----
// One column from a row of information_schema.COLUMNS: kMariaDBColumnFields.
extern const char kMariaDBColumnFields[];
TColumnFacts MariaDBColumnFacts(const std::vector<std::string>& row);
// The refusal that information_schema.VIEWS.IS_UPDATABLE tells.
std::string MariaDBViewRefusal(const std::string& view, const std::string& isUpdatable);
