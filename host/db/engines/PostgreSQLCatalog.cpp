/*
 * Reads PostgreSQL's system catalogs to learn which tables and views there are, what their columns
 * and unique keys look like, and whether a view takes changes. Tables are read either in bulk,
 * where ListTables finds them and ReadTableFacts fills in the details, or singly through
 * OneTableFacts. Both ways share the column field list, the helper that words a view's refusal and
 * the helper that borrows a view's key from its base table. Those helpers read rows by position,
 * so the order of a SELECT list and the row numbers used in the code must change together.
 */
#include "host/db/engines/PostgreSQLClient.h"

#include "host/db/engines/CatalogSupport.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

// real and double precision, also under a domain; a default that takes a sequence's next value
// is known by the catalog's record that the default depends on a sequence, not by its text.
const char kPostgreSQLColumnFields[] =
    "a.attname, a.attnotnull, COALESCE(NULLIF(t.typbasetype, 0), t.oid) IN (700, 701), a.attgenerated, a.attidentity,"
    " EXISTS (SELECT 1 FROM pg_catalog.pg_attrdef ad JOIN pg_catalog.pg_depend d"
    " ON d.classid = CAST('pg_catalog.pg_attrdef' AS regclass) AND d.objid = ad.oid"
    " AND d.refclassid = CAST('pg_catalog.pg_class' AS regclass)"
    " JOIN pg_catalog.pg_class s ON s.oid = d.refobjid AND s.relkind = 'S'"
    " WHERE ad.adrelid = a.attrelid AND ad.adnum = a.attnum)";

// Expects the fields in the order of kPostgreSQLColumnFields, starting with the column name. A
// query that puts a table oid in front must have it taken off before the row gets here.
TColumnFacts PostgreSQLColumnFacts(const std::vector<std::string>& row) {
  TColumnFacts column{row[0], !CatalogTrue(row[1]), CatalogTrue(row[2])};
  // attgenerated 's' (stored; later versions add virtual ones); attidentity 'a' ALWAYS, 'd' BY DEFAULT.
  column.generated = !row[3].empty() || row[4] == "a";
  // An identity column of either kind counts, and so does a sequence default. A serial column has
  // an empty attidentity but a true row[5], so it is assigned; BY DEFAULT identity is assigned but
  // not generated, and ALWAYS identity is both.
  column.assigned = !row[4].empty() || CatalogTrue(row[5]);
  return column;
}

// Turns the bit mask into a text naming the refused changes. The tests are 8 for insert, 4 for
// update and 16 for delete, so 28 refuses nothing and 12 refuses only delete. An empty mask reads
// as 0 and refuses all three. Both callers look for a key only when the text comes back empty.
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
  return RefusalText(EngineTraits(TEngineId::PostgreSQL), view, refused);
}

// The argument is an SQL fragment that follows ev_class, either "IN (subselect)" or "= CAST(? AS
// oid)", so the caller must pass the values for its placeholders. The rule also depends on the
// view itself, hence the refobjid <> ev_class test. Each row gives the view's oid, index name, key
// column, primary flag, not-null flag and whether the view has a column of that name. Rows of one
// index stay together in key order, with the primary key first.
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

// Takes the rows of PostgreSQLViewKeysSQL for one view without their leading oid: index name,
// column, primary, not null, shown. It rebuilds the base table's facts from them so that the key
// is chosen by the same ChooseKey, then gives the result to the view. With no rows there is no key
// to choose, and the view is left as it was.
void AddPostgreSQLViewKey(const TCatalogRows& rows, TTableFacts& view) {
  TTableFacts base;
  TCatalogRows keyRows;
  std::unordered_map<std::string, bool> shown;
  for (const auto& row : rows) {
    keyRows.push_back({row[0], row[1], row[2]});
    // A column that belongs to two indexes comes in two rows. With a primary key (a) and a unique
    // index (a, b), the second row for a fails to emplace, so base.columns holds a and b once
    // each.
    if (shown.emplace(row[1], CatalogTrue(row[4])).second) base.columns.push_back({row[1], !CatalogTrue(row[3])});
  }
  AppendUniqueKeys(keyRows, base);
  const TChosenKey chosen = ChooseKey(base);
  if (chosen.columns.empty()) return;
  std::unordered_set<std::string> notNull;
  for (const std::string& k : chosen.columns) {
    // One hidden column rules out the chosen key: the columns left over need not be unique, so
    // they could match several rows.
    if (!shown[k]) return;
    // Nullability has to come from the base table, because PostgreSQL does not mark a view's own
    // columns as not null.
    for (const TColumnFacts& column : base.columns)
      if (column.name == k && !column.nullable) notNull.insert(k);
  }
  SetViewKey(view, chosen.columns, chosen, notNull);
}

namespace {

// A view's relkind and what pg_relation_is_updatable tells of it, asked only of views: the
// function opens the relation it is given.
const char kPostgreSQLTables[] =
    "SELECT c.oid, n.nspname, c.relname, pg_catalog.pg_table_is_visible(c.oid), c.relkind,"
    " CASE WHEN c.relkind IN ('v', 'm') THEN pg_catalog.pg_relation_is_updatable(CAST(c.oid AS regclass), true) END"
    " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE ";
}  // namespace

std::vector<std::string> TPostgreSQLClient::TableNames(TCatalogSession& session, bool systemTables) const {
  std::vector<std::string> names;
  for (const auto& row : session.Rows("SELECT n.nspname, c.relname, pg_catalog.pg_table_is_visible(c.oid),"
                                     " n.nspname IN ('pg_catalog', 'information_schema')"
                                     " FROM pg_catalog.pg_class c"
                                     " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                                     " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')"
                                     " AND n.nspname !~ '^pg_toast'"
                                     " AND (n.nspname !~ '^pg_temp_' OR pg_catalog.pg_table_is_visible(c.oid))",
                                     {})) {
    // Rows from pg_catalog and information_schema are dropped here unless the caller asks for
    // them.
    if (CatalogTrue(row[3]) && !systemTables) continue;
    // A table the search path finds goes by its bare name, such as orders; another gets its schema
    // in front, such as archive.orders.
    names.push_back(CatalogTrue(row[2]) ? row[1] : row[0] + "." + row[1]);
  }
  return names;
}

const char* TPostgreSQLClient::SchemaExistsSQL() const {
  return "SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = ?";
}

// The condition uses the aliases c for pg_class and n for pg_namespace, so a query that embeds it
// must join both under those names. Its values must go along in the order of its question marks.
TTableFilter TPostgreSQLClient::TableFilter(const std::string& schema, bool views) const {
  const QString kinds = views ? "c.relkind IN ('r', 'p', 'v', 'm')" : "c.relkind IN ('r', 'p')";
  if (!schema.empty()) return {kinds + " AND n.nspname = ?", {QString::fromStdString(schema)}};
  // current_schemas(false) leaves out the schemas that PostgreSQL searches implicitly. The further
  // tests matter when the search path names a system schema outright, as in "public, pg_catalog".
  return {kinds + " AND n.nspname = ANY (pg_catalog.current_schemas(false))"
                  " AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname !~ '^pg_'",
          {}};
}

// Keeps the oid, relkind and updatable mask next to each name, since ReadTableFacts needs the last
// two to word a view's refusal without asking the server again.
std::vector<TListedTable> TPostgreSQLClient::ListTables(TCatalogSession& session, const std::string& schema,
    const TTableFilter& filter, bool) const {
  std::vector<TListedTable> tables;
  for (auto& row : session.Rows(kPostgreSQLTables + filter.sql, filter.values)) {
    // A table that an earlier schema of the search path hides is reached through its schema only.
    std::string text = schema.empty() && CatalogTrue(row[3]) ? row[2] : row[1] + "." + row[2];
    // Materialized views count as views here, so they too go through the refusal check later.
    const bool view = row[4] == "v" || row[4] == "m";
    tables.push_back({{row[1], row[2], std::move(text), view}, row[0], false, row[4], row[5]});
  }
  return tables;
}

// Runs one query per kind of fact for the whole list, not one per table. Entry i of tables must
// describe the same relation as entry i of listed, and its name and view flag must be set
// beforehand, as they are read here and not filled in.
void TPostgreSQLClient::ReadTableFacts(TCatalogSession& session, const TTableFilter& filter,
                                       const std::vector<TListedTable>& listed,
                                       const std::unordered_map<std::string, std::size_t>& index,
                                       std::vector<TCatalogTableFacts>& tables) const {
  const bool anyView = std::any_of(listed.begin(), listed.end(), [](const TListedTable& t) { return t.table.view; });
  // Repeats the listing's filter as a subselect. Each query below embeds it once, so filter.values
  // fits its placeholders exactly. The aliases c and n stay inside the parentheses and cannot
  // clash with the outer query.
  const QString picked =
      "(SELECT c.oid FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n"
      " ON n.oid = c.relnamespace WHERE " +
      filter.sql + ")";
  // Ordering by attnum keeps each table's columns in the order of their definition.
  const std::vector<TCatalogRows> columns =
      GroupByTable(session.Rows(QString("SELECT a.attrelid, ") + kPostgreSQLColumnFields +
                                   " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid"
                                   " WHERE a.attrelid IN " +
                                   picked + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attrelid, a.attnum",
                               filter.values),
                   index, listed.size());
  // indkey lists key columns first and INCLUDE columns after them. For an index on (a, b) INCLUDE
  // (c), indnkeyatts is 2 and c has ord 3, so it drops out; uniqueness holds for a and b only. A
  // partial index is unique only among the rows its predicate picks, and an invalid one, such as a
  // failed concurrent build leaves, proves nothing.
  const std::vector<TCatalogRows> keys =
      GroupByTable(session.Rows("SELECT i.indrelid, ic.relname, a.attname, i.indisprimary FROM pg_catalog.pg_index i"
                               " JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid"
                               " CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[])) WITH ORDINALITY AS k(attnum, ord)"
                               " JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
                               " WHERE i.indrelid IN " +
                                   picked +
                                   " AND i.indisunique AND i.indisvalid AND i.indpred IS NULL"
                                   " AND i.indexprs IS NULL AND k.ord <= i.indnkeyatts"
                                   " ORDER BY i.indrelid, i.indisprimary DESC, i.indexrelid, k.ord",
                               filter.values),
                   index, listed.size());
  // Stays empty when no view is listed. It is indexed below only for entries marked as views, so
  // that mark must agree with the one in listed.
  std::vector<TCatalogRows> viewKeys;
  if (anyView)
    viewKeys = GroupByTable(session.Rows(PostgreSQLViewKeysSQL("IN " + picked), filter.values), index,
                            listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    TTableFacts& facts = tables[i].facts;
    for (const auto& row : columns[i]) facts.columns.push_back(PostgreSQLColumnFacts(row));
    // The primary key's rows come first, marked in their last column.
    AppendUniqueKeys(keys[i], facts);
    if (!facts.view) continue;
    facts.viewRefusal = PostgreSQLViewRefusal(facts.name, listed[i].relkind, listed[i].updatable);
    // A key is of use only for a view that takes every kind of change, so a refused one gets none.
    if (facts.viewRefusal.empty()) AddPostgreSQLViewKey(viewKeys[i], facts);
  }
}

// to_regclass answers NULL for an unknown name where a cast to regclass would raise an error, so a
// missing table is an ordinary false. The name must come already quoted, or PostgreSQL folds it to
// lower case. The placeholder is written $1 because this SQL goes through TRowsQuery, not through
// a catalog session with its question marks.
bool TPostgreSQLClient::HasTable(const TRowsQuery& rows, const TTableRef&, const std::string& quoted) const {
  const TRows found = rows("SELECT to_regclass(CAST($1 AS text)) IS NOT NULL", {quoted});
  return !found.empty() && CatalogTrue(found[0][0]);
}

namespace {
// What PostgreSQL 15 answers below, for when no server can be asked.
const char* const kPostgreSQLWords =
    "ALL ANALYSE ANALYZE AND ANY ARRAY AS ASC ASYMMETRIC AUTHORIZATION BINARY BOTH CASE CAST CHECK COLLATE "
    "COLLATION COLUMN CONCURRENTLY CONSTRAINT CREATE CROSS CURRENT_CATALOG CURRENT_DATE CURRENT_ROLE "
    "CURRENT_SCHEMA CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER DEFAULT DEFERRABLE DESC DISTINCT DO ELSE END "
    "EXCEPT FALSE FETCH FOR FOREIGN FREEZE FROM FULL GRANT GROUP HAVING ILIKE IN INITIALLY INNER INTERSECT INTO "
    "IS ISNULL JOIN LATERAL LEADING LEFT LIKE LIMIT LOCALTIME LOCALTIMESTAMP NATURAL NOT NOTNULL NULL OFFSET ON "
    "ONLY OR ORDER OUTER OVERLAPS PLACING PRIMARY REFERENCES RETURNING RIGHT SELECT SESSION_USER SIMILAR SOME "
    "SYMMETRIC TABLE TABLESAMPLE THEN TO TRAILING TRUE UNION UNIQUE USER USING VARIADIC VERBOSE WHEN WHERE "
    "WINDOW WITH";
}  // namespace

// Reserved (R) and type or function names (T) are what the parser refuses as a column name;
// unreserved words and column-name words (U, C) it takes.
std::vector<std::string> TPostgreSQLClient::ReservedWords(TCatalogSession* session) const {
  // Without a session the built-in list stands in for the server's own.
  if (!session) return SplitWords(kPostgreSQLWords);
  std::vector<std::string> words;
  for (auto& row : session->Rows(
                               "SELECT word FROM pg_catalog.pg_get_keywords() WHERE catcode IN ('R', 'T')", {}))
    words.push_back(std::move(row[0]));
  return Sorted(std::move(words));
}

// Finds the same facts as the bulk path for a single relation, including its schema and name.
// Returns false, with facts untouched, when the name leads to no relation.
bool TPostgreSQLClient::OneTableFacts(TCatalogSession& session, const TTableRef& ref, TTableFacts& facts) const {
  // Quoting keeps capitals and special characters as given, since to_regclass parses its text like
  // an identifier in SQL.
  const QString qualified = QString::fromStdString(Traits().QuoteQualified(ref.schema, ref.table));
  const TCatalogRows table = session.Rows("SELECT c.oid, n.nspname, c.relname, c.relkind IN ('v', 'm'), c.relkind,"
                                         " CASE WHEN c.relkind IN ('v', 'm')"
                                         " THEN pg_catalog.pg_relation_is_updatable(CAST(c.oid AS regclass), true) END"
                                         " FROM pg_catalog.pg_class c"
                                         " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                                         " WHERE c.oid = to_regclass(CAST(? AS text))",
                                         {qualified});
  if (table.empty()) return false;
  // The name is resolved once; the queries after this go by oid, so they do not depend on the
  // search path.
  const QString oid = QString::fromStdString(table[0][0]);
  // Schema and name are taken from the catalog, so a table asked for without a schema still comes
  // back with the one it was found in.
  facts.schema = table[0][1];
  facts.name = table[0][2];
  facts.view = CatalogTrue(table[0][3]);
  for (const auto& row :
       session.Rows(QString("SELECT ") + kPostgreSQLColumnFields +
                        " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid"
                        " WHERE a.attrelid = CAST(? AS oid) AND a.attnum > 0 AND NOT a.attisdropped"
                        " ORDER BY a.attnum",
                    {oid}))
    facts.columns.push_back(PostgreSQLColumnFacts(row));
  // Key columns only (not the INCLUDE ones); no partial or expression index.
  AppendUniqueKeys(session.Rows("SELECT ic.relname, a.attname, i.indisprimary FROM pg_catalog.pg_index i"
                                " JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid"
                                " CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[])) WITH ORDINALITY AS k(attnum, ord)"
                                " JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
                                " WHERE i.indrelid = CAST(? AS oid) AND i.indisunique AND i.indisvalid"
                                " AND i.indpred IS NULL AND i.indexprs IS NULL AND k.ord <= i.indnkeyatts"
                                " ORDER BY i.indisprimary DESC, i.indexrelid, k.ord",
                                {oid}),
                   facts);
  if (facts.view) {
    facts.viewRefusal = PostgreSQLViewRefusal(facts.name, table[0][4], table[0][5]);
    if (facts.viewRefusal.empty()) {
      TCatalogRows keys = session.Rows(PostgreSQLViewKeysSQL("= CAST(? AS oid)"), {oid});
      // The query puts the view's oid first for grouping in the bulk path. It must go here, or
      // AddPostgreSQLViewKey would take the oid for the index name and shift every other field by
      // one.
      for (auto& row : keys) row.erase(row.begin());
      AddPostgreSQLViewKey(keys, facts);
    }
  }
  // True means the relation was found; a view that refuses changes or has no key still counts.
  return true;
}

