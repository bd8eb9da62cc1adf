#include "host/db/StatementCheck.h"

#include "check/NameRules.h"
#include "check/SQLLexer.h"
#include "host/db/EDatabaseError.h"
#include "host/db/SQLCatalog.h"
#include "text/TextUtil.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

using TEngine = TSQLConnection::TEngine;

TSQLDialect EngineDialect(TEngine engine) { return EngineTraits(engine).dialect; }

const char* EngineTitle(TEngine engine) { return EngineDialect(engine).title; }

std::vector<TStatementParameter> StatementParameters(std::string_view text, TEngine engine) {
  return StatementParameters(text, EngineDialect(engine));
}

// ---- reserved words ------------------------------------------------------------------------------

namespace {

// Each word is tried unquoted as a column name in the places where the generator puts one; a
// word the parser refuses in any of them is reserved for the check. `table` stands for a table
// that holds the word as a column, `w` for the word.
const char* const kProbeShapes[] = {
    "INSERT INTO kovrel_probe (a, w, b) VALUES (1, 2, 3)",
    "INSERT INTO kovrel_probe (w, a) VALUES (1, 2)",
    "UPDATE kovrel_probe SET w = 1, a = 2, w = 3 WHERE w = 1 AND a = 2 AND w = 3",
    "SELECT w, a, w FROM kovrel_probe WHERE w = 1 AND a = 1",
};

std::string ProbeText(const char* shape, std::string_view word) {
  std::string sql;
  for (const char* c = shape; *c; ++c) {
    if (*c == 'w' && (c == shape || !IsWordPart(static_cast<unsigned char>(c[-1]))) &&
        !IsWordPart(static_cast<unsigned char>(c[1])))
      sql += word;
    else
      sql += *c;
  }
  return sql;
}

std::vector<std::string> Sorted(std::vector<std::string> words) {
  for (std::string& w : words) w = Upper(std::move(w));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// SQLite takes most of its keywords as names where no keyword fits; its own parser, on a
// private in-memory database, tells which it does not.
std::vector<std::string> SQLiteReservedWords() {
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

// What PostgreSQL 15 and MariaDB 10.11 answer below, for when no server can be asked.
const char* const kPostgreSQLWords =
    "ALL ANALYSE ANALYZE AND ANY ARRAY AS ASC ASYMMETRIC AUTHORIZATION BINARY BOTH CASE CAST CHECK COLLATE "
    "COLLATION COLUMN CONCURRENTLY CONSTRAINT CREATE CROSS CURRENT_CATALOG CURRENT_DATE CURRENT_ROLE "
    "CURRENT_SCHEMA CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER DEFAULT DEFERRABLE DESC DISTINCT DO ELSE END "
    "EXCEPT FALSE FETCH FOR FOREIGN FREEZE FROM FULL GRANT GROUP HAVING ILIKE IN INITIALLY INNER INTERSECT INTO "
    "IS ISNULL JOIN LATERAL LEADING LEFT LIKE LIMIT LOCALTIME LOCALTIMESTAMP NATURAL NOT NOTNULL NULL OFFSET ON "
    "ONLY OR ORDER OUTER OVERLAPS PLACING PRIMARY REFERENCES RETURNING RIGHT SELECT SESSION_USER SIMILAR SOME "
    "SYMMETRIC TABLE TABLESAMPLE THEN TO TRAILING TRUE UNION UNIQUE USER USING VARIADIC VERBOSE WHEN WHERE "
    "WINDOW WITH";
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

std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return words;
}

// Reserved (R) and type or function names (T) are what the parser refuses as a column name;
// unreserved words and column-name words (U, C) it takes.
std::vector<std::string> PostgreSQLReservedWords(TSQLConnection& connection) {
  std::vector<std::string> words;
  for (auto& row : CatalogRows(connection, connection.Connection(),
                               "SELECT word FROM pg_catalog.pg_get_keywords() WHERE catcode IN ('R', 'T')", {},
                               "Reading the reserved words failed"))
    words.push_back(std::move(row[0]));
  return Sorted(std::move(words));
}

// MariaDB lists its keywords without telling which are reserved, and which are depends on its
// version and sql_mode: its parser, asked to prepare (never run) the probes, tells. An UPDATE and
// a SELECT are enough there: no word fails in an INSERT's column list alone.
std::vector<std::string> MariaDBReservedWords(TSQLConnection& connection) {
  const std::string what = "Reading the reserved words failed";
  QSqlDatabase& db = connection.Connection();
  const TCatalogRows mode = CatalogRows(connection, db, "SELECT VERSION(), @@SESSION.sql_mode", {}, what);
  const std::string key = mode.empty() ? std::string() : mode[0][0] + "|" + mode[0][1];
  static std::mutex lock;
  static std::map<std::string, std::vector<std::string>> answered;
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = answered.find(key);
    if (it != answered.end()) return it->second;
  }
  std::vector<std::string> reserved;
  for (const auto& row : CatalogRows(connection, db, "SELECT WORD FROM information_schema.KEYWORDS", {}, what)) {
    const std::string& word = row[0];
    if (!IsPlainName(word)) continue;  // operators such as && are listed too
    for (const char* shape : {kProbeShapes[2], kProbeShapes[3]}) {
      std::string failure;
      bool refused = false;
      {
        QSqlQuery query(db);
        if (!query.prepare(QString::fromStdString(ProbeText(shape, word)))) {
          const QSqlError error = query.lastError();
          refused = error.nativeErrorCode() == "1064";  // ER_PARSE_ERROR; no such table is fine
          const QString code = error.nativeErrorCode();
          if (code == "2006" || code == "2013" || code.isEmpty()) failure = Simplified(error.text().toStdString());
        }
      }
      if (!failure.empty()) {
        connection.CloseIfLost();
        throw EDatabaseError(connection.FailureMessage(what, failure));
      }
      if (refused) {
        reserved.push_back(word);
        break;
      }
    }
  }
  reserved = Sorted(std::move(reserved));
  std::lock_guard<std::mutex> guard(lock);
  answered[key] = reserved;
  return reserved;
}
}  // namespace

std::vector<std::string> ReservedWords(TEngine engine, TSQLConnection* connection) {
  const bool ask = connection && connection->Engine() == engine;
  switch (engine) {
    case TEngine::SQLite: return SQLiteReservedWords();
    case TEngine::PostgreSQL: return ask ? PostgreSQLReservedWords(*connection) : SplitWords(kPostgreSQLWords);
    case TEngine::MariaDB: return ask ? MariaDBReservedWords(*connection) : SplitWords(kMariaDBWords);
  }
  return {};
}

// ---- table facts ---------------------------------------------------------------------------------

namespace {

QString Quoted(const std::string& name) { return QString::fromStdString(QuoteIdentifier(name, "\"")); }

// A table text whose parts are quoted is read as the engine reads it: quoted parts exactly,
// unquoted ones folded where the engine folds them. Any other text goes the way the key fields
// are looked up.
std::vector<TTableRef> TableRefs(const std::string& text, TEngine engine) {
  const TSQLDialect dialect = EngineDialect(engine);
  const std::vector<TSQLToken> tokens = TokenizeSQL(text, dialect.backslashEscapes);
  bool quoted = false, shaped = !tokens.empty() && tokens.size() <= 3 && tokens.size() % 2 == 1;
  std::vector<std::string> parts;
  for (std::size_t i = 0; shaped && i < tokens.size(); ++i) {
    const TSQLToken& t = tokens[i];
    if (i % 2 == 1) {
      shaped = t.IsSymbol('.');
      continue;
    }
    if (t.kind == TSQLToken::QuotedName && !t.text.empty()) {
      quoted = true;
      parts.push_back(t.text);
    } else if (t.kind == TSQLToken::Word) {
      parts.push_back(dialect.unquotedFold == TNameFold::Lower ? Lower(t.text) : t.text);
    } else {
      shaped = false;
    }
  }
  if (!shaped || !quoted) return TableCandidates(text, engine);
  if (parts.size() == 1) return {{{}, parts[0]}};
  return {{parts[0], parts[1]}};
}

bool SQLiteFacts(TSQLConnection& c, QSqlDatabase& db, const TTableRef& ref, const std::string& what, TTableFacts& facts) {
  QVariantList args{QString::fromStdString(ref.table)};
  if (!ref.schema.empty()) args << QString::fromStdString(ref.schema);
  const QString from = ref.schema.empty() ? "(?)" : "(?, ?)";
  const TCatalogRows columns =
      CatalogRows(c, db, QString("SELECT ") + kSQLiteColumnFields + " FROM pragma_table_xinfo" + from + " ORDER BY cid",
                  args, what);
  if (columns.empty()) return false;
  // The table list takes no schema argument; without one, SQLite looks in temp before main.
  const TCatalogRows list =
      ref.schema.empty()
          ? CatalogRows(c, db,
                        "SELECT schema, name, wr, type FROM pragma_table_list(?)"
                        " ORDER BY schema <> 'temp', schema <> 'main'",
                        {QString::fromStdString(ref.table)}, what)
          : CatalogRows(c, db, "SELECT schema, name, wr, type FROM pragma_table_list(?) WHERE schema = ? COLLATE NOCASE", args,
                        what);
  const bool withoutRowid = !list.empty() && list[0][2] == "1";
  facts.schema = list.empty() ? ref.schema : list[0][0];
  facts.name = list.empty() ? ref.table : list[0][1];
  facts.view = !list.empty() && list[0][3] == "view";

  // Unique constraints and indexes over plain columns; a partial index is unique only among the
  // rows it covers, and an index over an expression says nothing about the columns alone.
  const QString indexInfo = ref.schema.empty() ? "pragma_index_info(il.name)" : "pragma_index_info(il.name, ?)";
  QVariantList indexArgs = args;
  if (!ref.schema.empty()) indexArgs << QString::fromStdString(ref.schema);
  const TCatalogRows indexes = CatalogRows(
      c, db,
      "SELECT il.name, ii.name IS NULL, ii.name FROM pragma_index_list" + from + " AS il JOIN " + indexInfo +
          " AS ii WHERE il.\"unique\" = 1 AND il.partial = 0 AND il.origin <> 'pk' ORDER BY il.seq DESC, ii.seqno",
      indexArgs, what);
  AddSQLiteFacts(columns, withoutRowid, indexes, facts);
  if (facts.view) AddSQLiteViewFacts(c, db, facts, what);
  return true;
}

bool PostgreSQLFacts(TSQLConnection& c, QSqlDatabase& db, const TTableRef& ref, const std::string& what,
                     TTableFacts& facts) {
  QString qualified = Quoted(ref.table);
  if (!ref.schema.empty()) qualified = Quoted(ref.schema) + "." + qualified;
  const TCatalogRows table = CatalogRows(c, db,
                                         "SELECT c.oid, n.nspname, c.relname, c.relkind IN ('v', 'm'), c.relkind,"
                                         " CASE WHEN c.relkind IN ('v', 'm')"
                                         " THEN pg_catalog.pg_relation_is_updatable(CAST(c.oid AS regclass), true) END"
                                         " FROM pg_catalog.pg_class c"
                                         " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                                         " WHERE c.oid = to_regclass(CAST(? AS text))",
                                         {qualified}, what);
  if (table.empty()) return false;
  const QString oid = QString::fromStdString(table[0][0]);
  facts.schema = table[0][1];
  facts.name = table[0][2];
  facts.view = CatalogTrue(table[0][3]);
  for (const auto& row : CatalogRows(c, db,
                                     QString("SELECT ") + kPostgreSQLColumnFields +
                                         " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid"
                                     " WHERE a.attrelid = CAST(? AS oid) AND a.attnum > 0 AND NOT a.attisdropped"
                                     " ORDER BY a.attnum",
                                     {oid}, what))
    facts.columns.push_back(PostgreSQLColumnFacts(row));
  // Key columns only (not the INCLUDE ones); no partial or expression index.
  AppendUniqueKeys(CatalogRows(c, db,
                                     "SELECT ic.relname, a.attname, i.indisprimary FROM pg_catalog.pg_index i"
                                     " JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid"
                                     " CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[])) WITH ORDINALITY AS k(attnum, ord)"
                                     " JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
                                     " WHERE i.indrelid = CAST(? AS oid) AND i.indisunique AND i.indisvalid"
                                     " AND i.indpred IS NULL AND i.indexprs IS NULL AND k.ord <= i.indnkeyatts"
                                     " ORDER BY i.indisprimary DESC, i.indexrelid, k.ord",
                                     {oid}, what),
                   facts);
  if (facts.view) {
    facts.viewRefusal = PostgreSQLViewRefusal(facts.name, table[0][4], table[0][5]);
    if (facts.viewRefusal.empty()) {
      TCatalogRows keys = CatalogRows(c, db, PostgreSQLViewKeysSQL("= CAST(? AS oid)"), {oid}, what);
      for (auto& row : keys) row.erase(row.begin());
      AddPostgreSQLViewKey(keys, facts);
    }
  }
  return true;
}

bool MariaDBFacts(TSQLConnection& c, QSqlDatabase& db, const TTableRef& ref, const std::string& what, TTableFacts& facts) {
  const QString schema = ref.schema.empty() ? QString("DATABASE()") : QString("?");
  QVariantList values;
  if (!ref.schema.empty()) values << QString::fromStdString(ref.schema);
  values << QString::fromStdString(ref.table) << QString::fromStdString(ref.table);
  // information_schema compares names without case; table names here do not.
  const QString where =
      " WHERE TABLE_SCHEMA = " + schema + " AND TABLE_NAME = ? AND CAST(TABLE_NAME AS BINARY) = CAST(? AS BINARY)";
  const TCatalogRows table =
      CatalogRows(c, db, "SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE = 'VIEW' FROM information_schema.TABLES" + where,
                  values, what);
  if (table.empty()) return false;
  facts.schema = table[0][0];
  facts.name = table[0][1];
  facts.view = table[0][2] == "1";
  for (const auto& row : CatalogRows(c, db,
                                     QString("SELECT ") + kMariaDBColumnFields + " FROM information_schema.COLUMNS" +
                                         where + " ORDER BY ORDINAL_POSITION",
                                     values, what))
    facts.columns.push_back(MariaDBColumnFacts(row));
  AppendUniqueKeys(CatalogRows(c, db,
                                     "SELECT INDEX_NAME, COLUMN_NAME, INDEX_NAME = 'PRIMARY' FROM information_schema.STATISTICS" + where +
                                         " AND NON_UNIQUE = 0 ORDER BY INDEX_NAME <> 'PRIMARY', INDEX_NAME, SEQ_IN_INDEX",
                                     values, what),
                   facts);
  if (facts.view) {
    const TCatalogRows view =
        CatalogRows(c, db, "SELECT IS_UPDATABLE, VIEW_DEFINITION FROM information_schema.VIEWS" + where, values, what);
    facts.viewRefusal = MariaDBViewRefusal(facts.name, view.empty() ? std::string() : view[0][0]);
    if (facts.viewRefusal.empty()) AddMariaDBViewKey(c, db, facts, view[0][1], what);
  }
  return true;
}
}  // namespace

TTableFacts ReadTableFacts(TSQLConnection& connection, const std::string& tableText) {
  const std::string what = "Reading the columns and keys of table " + tableText + " failed";
  if (tableText.empty()) throw EDatabaseError(connection.FailureMessage(what, "no table name given"));
  const TEngine engine = connection.Engine();
  QSqlDatabase& db = connection.Connection();
  for (const TTableRef& ref : TableRefs(tableText, engine)) {
    TTableFacts facts;
    bool found = false;
    switch (engine) {
      case TEngine::SQLite: found = SQLiteFacts(connection, db, ref, what, facts); break;
      case TEngine::PostgreSQL: found = PostgreSQLFacts(connection, db, ref, what, facts); break;
      case TEngine::MariaDB: found = MariaDBFacts(connection, db, ref, what, facts); break;
    }
    if (found) {
      facts.known = true;
      return facts;
    }
  }
  TTableFacts none;
  none.missing = true;
  return none;
}
