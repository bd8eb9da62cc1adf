/*
 * Reads tables, columns, unique keys and views from information_schema, and finds the reserved
 * words by having the server prepare probes. ListTables and ReadTableFacts serve a whole schema
 * with a few queries, joined by the position of each table in the list; OneTableFacts does the
 * same for one table with a query for each kind of fact. Both ways go through MariaDBColumnFacts,
 * AppendUniqueKeys, MariaDBViewRefusal and AddViewKey, so a change in one of these reaches both. A
 * view gets a key only after its refusal came out empty.
 */
#include "host/db/engines/MariaDBClient.h"

#include "check/NameRules.h"
#include "check/SQLLexer.h"
#include "host/db/engines/CatalogSupport.h"
#include "text/TextUtil.h"

#include <QSqlError>
#include <QSqlQuery>

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <set>
#include <utility>

// The order is a contract with MariaDBColumnFacts, which reads these fields by position from 0.
// ReadTableFacts selects TABLE_NAME before them for the grouping, so the grouped rows have to
// arrive without it.
const char kMariaDBColumnFields[] = "COLUMN_NAME, IS_NULLABLE, DATA_TYPE, IS_GENERATED, EXTRA";

// Needs all five fields of kMariaDBColumnFields. A row of id, NO, int, NEVER, auto_increment
// becomes a column id that is not nullable, not generated and assigned by the server.
TColumnFacts MariaDBColumnFacts(const std::vector<std::string>& row) {
  const std::string type = Lower(row[2]);
  TColumnFacts column{row[0], row[1] == "YES", type == "float" || type == "double"};
  // VIRTUAL and PERSISTENT (STORED) columns alike; EXTRA lists the column's flags in words.
  column.generated = row[3] == "ALWAYS";
  // One value can hold several flags, and their case varies, so each is searched for in the
  // lowered text instead of being compared with the whole.
  const std::string extra = Lower(row[4]);
  column.assigned = extra.find("auto_increment") != std::string::npos;
  column.invisible = extra.find("invisible") != std::string::npos;
  return column;
}

// An empty result means that the view can be written to. An empty isUpdatable stands for a missing
// row, which the callers pass on as such; that and any value but YES refuse insert, update and
// delete with the same words.
std::string MariaDBViewRefusal(const std::string& view, const std::string& isUpdatable) {
  if (isUpdatable == "YES") return {};
  // A user without the SHOW VIEW privilege sees no row of the view there.
  const std::string words =
      isUpdatable.empty() ? "information_schema.VIEWS shows no row of it, so whether it is updatable cannot be read"
                          : "information_schema.VIEWS gives it IS_UPDATABLE = " + isUpdatable;
  return RefusalText(EngineTraits(TEngineId::MariaDB), view, {{"insert", words}, {"update", words}, {"delete", words}});
}

// Gives the view a key only when the columns flagged as key are proved to be the whole primary key
// of a single base table. Every doubt on the way returns early and leaves the view without one.
// The view's schema and name must be filled in before the call.
void TMariaDBClient::AddViewKey(TCatalogSession& session, TTableFacts& view, const std::string& definition) const {
  std::vector<std::string> key;
  try {
    key = ViewKeyColumns(session.Database(), view.schema, view.name, session.Timeouts());
  } catch (const EEngineFailure& e) {
    session.Raise(e);
  }
  if (key.empty()) return;
  // The flag marks every primary key column the view shows, so a view that leaves one out would
  // pass for keyed by the rest. The base tables its definition could name (every name in it,
  // which can only widen the net) must be one, with as many primary key columns as are shown.
  std::set<std::string> names;
  // Keywords, aliases and column names land in the set too. They matter only if a table has such a
  // name, and then the count of tables found rises and the view goes without a key. The set keeps
  // a repeated name from being bound twice.
  for (const TSQLToken& t : TokenizeSQL(definition, true))
    if ((t.kind == TSQLToken::Word || t.kind == TSQLToken::QuotedName) && !t.text.empty()) names.insert(t.text);
  if (names.empty()) return;
  QString marks;
  QVariantList values;
  for (const std::string& n : names) values << QString::fromStdString(n);
  // Three names give "?, ?, ?", one mark for each entry of values, so the names are bound and
  // never become part of the SQL text.
  for (std::size_t i = 0; i < names.size(); ++i) marks += i ? ", ?" : "?";
  // Each lookup pinned by equalities of its own: information_schema opens every table of every
  // database that its conditions do not pin down (a join's are not), and waits on the locks
  // other sessions hold there.
  std::vector<std::pair<std::string, std::string>> found;
  // The definition's names are tried as schemas first, so a base table is found only if the name
  // of its database is among them as well.
  for (const auto& schema : session.Rows("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME IN (" +
                                            marks + ")",
                                        values)) {
    // The schema's mark comes before those of the names, so its value goes first. The list is
    // built anew for each schema, as values is needed unchanged for the next.
    QVariantList inSchema{QString::fromStdString(schema[0])};
    inSchema += values;
    for (auto& row : session.Rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"
                                 " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED') AND TABLE_NAME IN (" +
                                     marks + ")",
                                 inSchema))
      found.emplace_back(schema[0], std::move(row[0]));
  }
  // With none found there is nothing to compare with, for example when the view reads another
  // view; with two or more, the key could belong to either.
  if (found.size() != 1) return;
  const TCatalogRows bases = session.Rows(
      "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ?"
      " AND TABLE_NAME = ? AND INDEX_NAME = 'PRIMARY'",
      {QString::fromStdString(found[0].first), QString::fromStdString(found[0].second)});
  // STATISTICS has one row for each column of an index, so the count is the width of the primary
  // key. If the table's key is (a, b) and the view shows only a, 2 stands against 1 and the view
  // gets no key.
  if (bases.size() != 1 || bases[0][0] != std::to_string(key.size())) return;
  // A primary key's columns never hold NULL.
  const std::unordered_set<std::string> notNull(key.begin(), key.end());
  SetViewKey(view, key, {key, {}, true}, notNull);
}

// Names of the current database come bare and those of the system schemas as schema.table. Without
// a current database DATABASE() is NULL, the comparison matches nothing, and the first query adds
// no names.
std::vector<std::string> TMariaDBClient::TableNames(TCatalogSession& session, bool systemTables) const {
  std::vector<std::string> names;
  for (const auto& row : session.Rows("SELECT TABLE_NAME FROM information_schema.TABLES"
                                     " WHERE TABLE_SCHEMA = DATABASE()"
                                     " AND TABLE_TYPE IN ('BASE TABLE', 'VIEW', 'SYSTEM VERSIONED')",
                                     {}))
    names.push_back(row[0]);
  if (systemTables) {
    for (const auto& row : session.Rows("SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES"
                                       " WHERE TABLE_SCHEMA IN ('information_schema', 'mysql',"
                                       " 'performance_schema', 'sys')",
                                       {}))
      names.push_back(row[0] + "." + row[1]);
  }
  return names;
}

const char* TMariaDBClient::SchemaExistsSQL() const {
  return "SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?";
}

// The condition and its values belong together: a query that takes in filter.sql has to bind
// filter.values at that place. An empty schema means the current database and binds nothing.
TTableFilter TMariaDBClient::TableFilter(const std::string& schema, bool) const {
  return {schema.empty() ? QString("TABLE_SCHEMA = DATABASE()") : QString("TABLE_SCHEMA = ?"),
          schema.empty() ? QVariantList() : QVariantList{QString::fromStdString(schema)}};
}

std::vector<TListedTable> TMariaDBClient::ListTables(TCatalogSession& session, const std::string& schema,
    const TTableFilter& filter, bool views) const {
  std::vector<TListedTable> tables;
  for (auto& row : session.Rows("SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE = 'VIEW' FROM information_schema.TABLES"
                               " WHERE " +
                                   filter.sql +
                                   (views ? " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED', 'VIEW')"
                                          : " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED')"),
                               filter.values)) {
    // The text is qualified only when the caller named a schema: orders in the schema shop is
    // listed as shop.orders, else as orders. The bare name goes in as the key, by which
    // ReadTableFacts finds a view's row again.
    std::string text = schema.empty() ? row[1] : row[0] + "." + row[1];
    tables.push_back({{row[0], row[1], std::move(text), row[2] == "1"}, row[1], false});
  }
  return tables;
}

// Entry i of listed, tables, columns and keys is the same table. The caller must have set name,
// schema and view in each of the facts, because they are read here and not filled.
void TMariaDBClient::ReadTableFacts(TCatalogSession& session, const TTableFilter& filter,
                                    const std::vector<TListedTable>& listed,
                                    const std::unordered_map<std::string, std::size_t>& index,
                                    std::vector<TCatalogTableFacts>& tables) const {
  const bool anyView = std::any_of(listed.begin(), listed.end(), [](const TListedTable& t) { return t.table.view; });
  // information_schema sorts names without case; the grouping needs each table's rows together.
  const std::vector<TCatalogRows> columns = GroupByTable(
      session.Rows(QString("SELECT TABLE_NAME, ") + kMariaDBColumnFields + " FROM information_schema.COLUMNS WHERE " +
                      filter.sql + " ORDER BY CAST(TABLE_NAME AS BINARY), ORDINAL_POSITION",
                  filter.values),
      index, listed.size());
  // INDEX_NAME <> 'PRIMARY' is 0 for the primary key, which sorts it first. The index name then
  // keeps the rows of one key together, and SEQ_IN_INDEX puts its columns in key order.
  const std::vector<TCatalogRows> keys =
      GroupByTable(session.Rows("SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME, INDEX_NAME = 'PRIMARY'"
                               " FROM information_schema.STATISTICS WHERE " +
                                   filter.sql +
                                   " AND NON_UNIQUE = 0 ORDER BY CAST(TABLE_NAME AS BINARY),"
                                   " INDEX_NAME <> 'PRIMARY', INDEX_NAME, SEQ_IN_INDEX",
                               filter.values),
                   index, listed.size());
  // IS_UPDATABLE and the definition of each view.
  std::unordered_map<std::string, std::pair<std::string, std::string>> viewUpdatable;
  // The name alone is enough as the map's key, since the filter holds the query to one schema.
  if (anyView)
    for (auto& row : session.Rows(
             "SELECT TABLE_NAME, IS_UPDATABLE, VIEW_DEFINITION FROM information_schema.VIEWS WHERE " + filter.sql,
             filter.values))
      viewUpdatable[row[0]] = {row[1], row[2]};
  for (std::size_t i = 0; i < listed.size(); ++i) {
    TTableFacts& facts = tables[i].facts;
    for (const auto& row : columns[i]) facts.columns.push_back(MariaDBColumnFacts(row));
    // The primary key's rows come first, marked in their last column.
    AppendUniqueKeys(keys[i], facts);
    if (!facts.view) continue;
    const auto found = viewUpdatable.find(listed[i].key);
    facts.viewRefusal =
        MariaDBViewRefusal(facts.name, found == viewUpdatable.end() ? std::string() : found->second.first);
    // An empty refusal means that IS_UPDATABLE was YES, so the row was found and the iterator can
    // be followed. This relies on RefusalText giving some words for every refusal.
    if (facts.viewRefusal.empty()) AddViewKey(session, facts, found->second.second);
  }
}

bool TMariaDBClient::HasTable(const TRowsQuery& rows, const TTableRef& ref, const std::string&) const {
  // information_schema compares names without case; the engine here does not.
  const std::string where = " AND TABLE_NAME = ? AND CAST(TABLE_NAME AS BINARY) = CAST(? AS BINARY)";
  // The table's name is bound twice, once for each comparison. With a table orders, a search for
  // Orders passes the first and fails the second, and the count is 0. Views count as well, since
  // TABLE_TYPE is not asked.
  const TRows found =
      ref.schema.empty()
          ? rows("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()" + where,
                 {ref.table, ref.table})
          : rows("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?" + where,
                 {ref.schema, ref.table, ref.table});
  return !found.empty() && found[0][0] != "0";
}

namespace {
// What MariaDB 10.11 answers below, for when no server can be asked.
const char* const kMariaDBWords =
    "ACCESSIBLE ADD ALL ALTER ANALYZE AND AS ASC ASENSITIVE BEFORE BETWEEN BIGINT BINARY BLOB BOTH BY CALL "
    "CASCADE CASE CHANGE CHAR CHARACTER CHECK COLLATE COLUMN CONDITION CONSTRAINT CONTINUE CONVERT CREATE CROSS "
    "CURRENT_DATE CURRENT_ROLE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER CURSOR DATABASES DAY_HOUR "
    "DAY_MICROSECOND DAY_MINUTE DAY_SECOND DEC DECIMAL DECLARE DEFAULT DELAYED DELETE DELETE_DOMAIN_ID DESC "
    "DESCRIBE DETERMINISTIC DISTINCT DISTINCTROW DIV DOUBLE DO_DOMAIN_IDS DROP DUAL EACH ELSE ELSEIF ENCLOSED "
    "ESCAPED EXCEPT EXISTS EXIT EXPLAIN FALSE FETCH FLOAT FLOAT4 FLOAT8 FOR FORCE FOREIGN FROM FULLTEXT GRANT "
    "GROUP HAVING HIGH_PRIORITY HOUR_MICROSECOND HOUR_MINUTE HOUR_SECOND IF IGNORE IGNORE_DOMAIN_IDS IN INDEX "
    "INFILE INNER INOUT INSENSITIVE INSERT INT INT1 INT2 INT3 INT4 INT8 INTEGER INTERSECT INTERVAL INTO IS "
    "ITERATE JOIN KEY KEYS KILL LEADING LEAVE LEFT LIKE LIMIT LINEAR LINES LOAD LOCALTIME LOCALTIMESTAMP LOCK "
    "LONG LONGBLOB LONGTEXT LOOP LOW_PRIORITY MASTER_DEMOTE_TO_REPLICA MASTER_DEMOTE_TO_SLAVE "
    "MASTER_SSL_VERIFY_SERVER_CERT MATCH MAXVALUE MEDIUMBLOB MEDIUMINT MEDIUMTEXT MIDDLEINT MINUTE_MICROSECOND "
    "MINUTE_SECOND MOD MODIFIES NATURAL NOT NO_WRITE_TO_BINLOG NULL NUMERIC OFFSET ON OPTIMIZE OPTIONALLY OR "
    "ORDER OUT OUTER OUTFILE OVER PAGE_CHECKSUM PARSE_VCOL_EXPR PARTITION PORTION PRECISION PRIMARY PROCEDURE "
    "PURGE RANGE READ READS READ_WRITE REAL RECURSIVE REFERENCES REF_SYSTEM_ID REGEXP RELEASE RENAME REPEAT "
    "REPLACE REQUIRE RESIGNAL RESTRICT RETURN RETURNING REVOKE RIGHT RLIKE ROWS ROW_NUMBER SCHEMAS "
    "SECOND_MICROSECOND SELECT SENSITIVE SEPARATOR SET SHOW SIGNAL SMALLINT SPATIAL SPECIFIC SQL SQLEXCEPTION "
    "SQLSTATE SQLWARNING SQL_BIG_RESULT SQL_BUFFER_RESULT SQL_CACHE SQL_CALC_FOUND_ROWS SQL_NO_CACHE "
    "SQL_SMALL_RESULT SSL STARTING STATS_AUTO_RECALC STATS_PERSISTENT STATS_SAMPLE_PAGES STRAIGHT_JOIN TABLE "
    "TERMINATED THEN TINYBLOB TINYINT TINYTEXT TO TRAILING TRIGGER TRUE UNDO UNION UNIQUE UNLOCK UNSIGNED UPDATE "
    "USAGE USE USING UTC_DATE UTC_TIME UTC_TIMESTAMP VALUES VARBINARY VARCHAR VARCHARACTER VARYING WHEN WHERE "
    "WHILE WITH WRITE XOR YEAR_MONTH ZEROFILL";
}  // namespace

// MariaDB lists its keywords without telling which are reserved, and which are depends on its
// version and sql_mode: its parser, asked to prepare (never run) the probes, tells. An UPDATE and
// a SELECT are enough there: no word fails in an INSERT's column list alone.
std::vector<std::string> TMariaDBClient::ReservedWords(TCatalogSession* session) const {
  // Without a session there is no parser to ask, so the built-in list answers.
  if (!session) return SplitWords(kMariaDBWords);
  const TCatalogRows mode = session->Rows("SELECT VERSION(), @@SESSION.sql_mode", {});
  // Version and mode decide which words are reserved, so both are in the key: an answer found
  // under one mode must not serve another.
  const std::string key = mode.empty() ? std::string() : mode[0][0] + "|" + mode[0][1];
  return AskedOnce("MariaDB", key, [&] {
    std::vector<std::string> reserved;
    for (const auto& row : session->Rows("SELECT WORD FROM information_schema.KEYWORDS", {})) {
      const std::string& word = row[0];
      if (!IsPlainName(word)) continue;  // operators such as && are listed too
      // One refusal is enough to make a word reserved. The break after it saves the second probe
      // and keeps the word from being listed twice.
      for (const char* shape : {kProbeShapes[2], kProbeShapes[3]}) {
        std::string failure;
        bool refused = false;
        {
          // The inner block ends the query before session->Fail is called, so its statement is no
          // longer open on the connection by then.
          QSqlQuery query(session->Database());
          if (!query.prepare(QString::fromStdString(ProbeText(shape, word)))) {
            const QSqlError error = query.lastError();
            const QString code = error.nativeErrorCode();
            // A parse error is the one answer that marks the word. Any other error of the server,
            // such as an unknown table, comes after the parser has taken the word as a name.
            refused = code == QString::number(ER_PARSE_ERROR);  // no such table is fine
            if (code == QString::number(CR_SERVER_GONE_ERROR) || code == QString::number(CR_SERVER_LOST) ||
                code.isEmpty())
              failure = Simplified(error.text().toStdString());
          }
        }
        // A lost connection says nothing about the word. Passed over, it would make this word and
        // those after it look unreserved.
        if (!failure.empty()) session->Fail(failure);
        if (refused) {
          reserved.push_back(word);
          break;
        }
      }
    }
    return Sorted(std::move(reserved));
  });
}
// Returns false and leaves facts untouched when there is no such table or view. Columns and keys
// are appended, so facts should come in empty.
bool TMariaDBClient::OneTableFacts(TCatalogSession& session, const TTableRef& ref, TTableFacts& facts) const {
  const QString schema = ref.schema.empty() ? QString("DATABASE()") : QString("?");
  QVariantList values;
  if (!ref.schema.empty()) values << QString::fromStdString(ref.schema);
  // With a schema three values are bound, without one two. Every query below uses the same where
  // and therefore the same values in the same order.
  values << QString::fromStdString(ref.table) << QString::fromStdString(ref.table);
  // information_schema compares names without case; table names here do not.
  const QString where =
      " WHERE TABLE_SCHEMA = " + schema + " AND TABLE_NAME = ? AND CAST(TABLE_NAME AS BINARY) = CAST(? AS BINARY)";
  const TCatalogRows table =
      session.Rows("SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE = 'VIEW' FROM information_schema.TABLES" + where,
                  values);
  if (table.empty()) return false;
  // Taken from the catalog rather than from ref, so that an empty ref.schema becomes the name of
  // the current database. AddViewKey needs schema and name further down.
  facts.schema = table[0][0];
  facts.name = table[0][1];
  facts.view = table[0][2] == "1";
  for (const auto& row : session.Rows(QString("SELECT ") + kMariaDBColumnFields + " FROM information_schema.COLUMNS" +
                                         where + " ORDER BY ORDINAL_POSITION",
                                     values))
    facts.columns.push_back(MariaDBColumnFacts(row));
  // The same order as in ReadTableFacts, primary key first and columns in key order, but without
  // TABLE_NAME, as there is one table and nothing to group.
  AppendUniqueKeys(
      session.Rows("SELECT INDEX_NAME, COLUMN_NAME, INDEX_NAME = 'PRIMARY' FROM information_schema.STATISTICS" + where +
                       " AND NON_UNIQUE = 0 ORDER BY INDEX_NAME <> 'PRIMARY', INDEX_NAME, SEQ_IN_INDEX",
                   values),
      facts);
  if (facts.view) {
    const TCatalogRows view =
        session.Rows("SELECT IS_UPDATABLE, VIEW_DEFINITION FROM information_schema.VIEWS" + where, values);
    facts.viewRefusal = MariaDBViewRefusal(facts.name, view.empty() ? std::string() : view[0][0]);
    // view[0] is read only after an empty refusal, which a missing row does not give.
    if (facts.viewRefusal.empty()) AddViewKey(session, facts, view[0][1]);
  }
  return true;
}
