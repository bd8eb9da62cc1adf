// The statement check: each fault found at its token with the right severity, honest statements
// from the generator passing clean, and on the three engines the reserved words and the table's
// columns and keys that the check reads.
#include "host/db/StatementCheck.h"

#include "host/db/StatementParams.h"
#include "text/TextUtil.h"
#include "runtime/TKVRConnection.h"
#include "sqlgen/SQLGenerator.h"
#include "tests/servers/TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
using TKind = TStatementKind;

std::string Describe(const std::vector<TFinding>& findings) {
  std::ostringstream out;
  for (const TFinding& f : findings)
    out << StatementKindName(f.statement) << ':' << f.line << ':' << f.column << ": " << SeverityName(f.severity)
        << ": " << f.message << '\n';
  return out.str();
}

std::string& Text(TCheckRequest& r, TKind kind) {
  switch (kind) {
    case TKind::Insert: return r.insertSQL;
    case TKind::Modify: return r.modifySQL;
    case TKind::Delete: return r.deleteSQL;
    case TKind::Refresh: return r.refreshSQL;
  }
  return r.insertSQL;
}

// CUSTOMER as the database tells it: ID the key, NAME nullable, PRICE floating, CODE unique.
TTableFacts CustomerFacts(const std::string& name = "CUSTOMER") {
  TTableFacts facts;
  facts.known = true;
  facts.name = name;
  facts.columns = {{.name = "ID", .nullable = false},
                   {.name = "NAME", .nullable = true},
                   {.name = "CITY", .nullable = false},
                   {.name = "PRICE", .nullable = false, .floating = true},
                   {.name = "CODE", .nullable = false}};
  facts.uniqueKeys = {{"ID"}, {"CODE"}};
  facts.primaryKey = true;
  return facts;
}

// CUSTOMER as PostgreSQL holds it when created with unquoted names: every column folded to
// lower case, keyed by id.
TTableFacts FoldedCustomerFacts(const std::string& name) {
  TTableFacts f = CustomerFacts(name);
  for (TColumnFacts& c : f.columns) c.name = Lower(c.name);
  f.uniqueKeys = {{"id"}};
  return f;
}

// A table whose columns are all NOT NULL and not floating-point.
TTableFacts PlainFacts(const std::string& name, const std::vector<std::string>& columns,
                       std::vector<std::vector<std::string>> uniqueKeys = {}) {
  TTableFacts f;
  f.known = true;
  f.name = name;
  for (const std::string& c : columns) f.columns.push_back({.name = c, .nullable = false});
  f.primaryKey = !uniqueKeys.empty();
  f.uniqueKeys = std::move(uniqueKeys);
  return f;
}

TCheckRequest Request(TEngine engine, std::vector<std::string> fields = {"ID", "NAME", "CITY"},
                      std::vector<std::string> keys = {"ID"}) {
  TCheckRequest r;
  r.engine = engine;
  r.fields = std::move(fields);
  r.keys = std::move(keys);
  r.quoteString = engine == TEngine::MariaDB ? "`" : "\"";
  r.reservedWords = ReservedWords(engine, nullptr);
  return r;
}

struct TExpected {
  TSeverity severity;
  int line, column;
  std::string words;  // a part of the message
};

struct TCase {
  const char* title;
  TEngine engine;
  TKind kind;
  std::string sql;
  std::vector<TExpected> expected;
  std::vector<std::string> fields = {"ID", "NAME", "CITY"};
  bool facts = false;
  TTableFacts table = {};
};

const TSeverity E = TSeverity::Error;
const TSeverity W = TSeverity::Warning;

TEST(StatementCheck, EachFaultAtItsToken) {
  const std::vector<TCase> cases = {
      // Parameters
      {"a parameter that names no field", TEngine::SQLite, TKind::Modify,
       "UPDATE CUSTOMER\r\nSET\r\n  NAME = :NAMEX\r\nWHERE\r\n  ID = :OLD_ID",
       {{E, 3, 10, ":NAMEX names no field"}}},
      {"a quoted parameter that names no field", TEngine::SQLite, TKind::Delete,
       "DELETE FROM CUSTOMER\r\nWHERE\r\n  ID = :\"OLD_IDX\"", {{E, 3, 8, ":\"OLD_IDX\" names no field"}}},
      {"an old value that names no field", TEngine::PostgreSQL, TKind::Delete,
       "DELETE FROM customer\r\nWHERE\r\n  id = :OLD_CODE", {{E, 3, 8, ":OLD_CODE names no field"}}, {"id", "name"}},
      {"an old value in an insert", TEngine::SQLite, TKind::Insert,
       "INSERT INTO CUSTOMER\r\n  (ID, NAME)\r\nVALUES\r\n  (:OLD_ID, :NAME)", {{E, 4, 4, "write :ID"}}},
      {"a parameter in another letter case", TEngine::MariaDB, TKind::Refresh,
       "SELECT NAME\r\nFROM CUSTOMER\r\nWHERE\r\n  ID = :id", {{E, 4, 8, "keep their letter case; write :ID"}}},
      {"an old value in another letter case", TEngine::MariaDB, TKind::Modify,
       "UPDATE CUSTOMER SET NAME = :NAME WHERE ID = :old_id", {{E, 1, 45, "write :OLD_ID"}}},
      {"an unquoted parameter cut short at a blank", TEngine::SQLite, TKind::Insert,
       "INSERT INTO T\r\n  (ID, \"first name\")\r\nVALUES\r\n  (:ID, :first name)",
       {{E, 4, 9, "read only up to the blank after it, so it does not name the field first name; tick \"Quote Field "
                  "Names\" to write :\"first name\""}},
       {"ID", "first name"}},
      {"an unquoted old value cut short at a dash", TEngine::PostgreSQL, TKind::Delete,
       "DELETE FROM T\r\nWHERE\r\n  \"a-b\" = :OLD_a-b", {{E, 3, 11, "write :\"OLD_a-b\""}}, {"a-b"}},
      {"a parameter that starts with a digit is no parameter", TEngine::SQLite, TKind::Insert,
       "INSERT INTO T (\"1st\") VALUES (:1st)", {{E, 1, 31, ":1st is not read as a parameter, because it starts with a digit"}},
       {"1st"}},
      {"names in comments and strings are no parameters", TEngine::PostgreSQL, TKind::Modify,
       "UPDATE CUSTOMER -- :NOPE\r\nSET NAME = ':NOPE' /* :NOPE */\r\nWHERE ID = :OLD_id", {}, {"id", "name"}},

      // Names the engine reads as something else
      {"an unquoted field name with a blank", TEngine::SQLite, TKind::Insert,
       "INSERT INTO T\r\n  (ID, first name)\r\nVALUES\r\n  (:ID, :\"first name\")",
       {{E, 2, 8, "The field name first name is not quoted, and unquoted SQLite does not read it as one name because it "
                  "holds a blank; tick \"Quote Field Names\""}},
       {"ID", "first name"}},
      {"a reserved word as a column, MariaDB", TEngine::MariaDB, TKind::Modify,
       "UPDATE T\r\nSET\r\n  ORDER = :ORDER\r\nWHERE\r\n  ID = :OLD_ID",
       {{E, 3, 3, "ORDER is a reserved word of MariaDB, so unquoted it is read as the keyword; tick \"Quote Field Names\""}},
       {"ID", "ORDER"}},
      {"a reserved word as a key column, PostgreSQL", TEngine::PostgreSQL, TKind::Delete,
       "DELETE FROM T\r\nWHERE\r\n  user = :OLD_user", {{E, 3, 3, "user is a reserved word of PostgreSQL"}}, {"user"}},
      {"a reserved word in the select list, SQLite", TEngine::SQLite, TKind::Refresh,
       "SELECT ID, WHERE\r\nFROM T\r\nWHERE\r\n  ID = :ID", {{E, 1, 12, "WHERE is a reserved word of SQLite"}},
       {"ID", "WHERE"}},
      {"a word that SQLite takes as a name is no finding", TEngine::SQLite, TKind::Modify,
       "UPDATE T SET KEY = :KEY, ACTION = :ACTION WHERE ID = :OLD_ID", {}, {"ID", "KEY", "ACTION"}},
      {"a reserved word as the table", TEngine::PostgreSQL, TKind::Modify,
       "UPDATE order\r\nSET\r\n  name = :name\r\nWHERE\r\n  id = :OLD_id",
       {{E, 1, 8, "order is a reserved word of PostgreSQL, so unquoted it is read as the keyword; tick \"Quote Table Name\""}},
       {"id", "name"}},
      {"PostgreSQL folds an unquoted name with capitals", TEngine::PostgreSQL, TKind::Refresh,
       "SELECT \"Name\"\r\nFROM t\r\nWHERE\r\n  Id = :Id",
       {{E, 4, 3, "PostgreSQL folds the unquoted name Id to id, but the field is Id; tick \"Quote Field Names\""}},
       {"Id", "Name"}},
      {"PostgreSQL folds capitals of a name stored in lower case: no finding", TEngine::PostgreSQL, TKind::Modify,
       "UPDATE customer SET NAME = :name WHERE ID = :OLD_id", {}, {"id", "name"}},
      {"other engines ignore the letter case of columns", TEngine::MariaDB, TKind::Modify,
       "UPDATE T SET name = :Name WHERE iD = :OLD_Id", {}, {"Id", "Name"}},
      {"PostgreSQL: a name that starts with a digit", TEngine::PostgreSQL, TKind::Insert,
       "INSERT INTO T (1st) VALUES (:\"1st\")", {{E, 1, 16, "The name 1st starts with a digit"}}, {"1st"}},
      {"MariaDB takes a name that starts with a digit", TEngine::MariaDB, TKind::Insert,
       "INSERT INTO T (1st) VALUES (:\"1st\")", {}, {"1st"}},
      {"MariaDB reads a name of digits and e as a number", TEngine::MariaDB, TKind::Insert,
       "INSERT INTO T (ID, 2e5) VALUES (:ID, :\"2e5\")", {{E, 1, 20, "The name 2e5 starts with a digit"}}, {"ID", "2e5"}},
      {"MariaDB reads a double-quoted name as a string", TEngine::MariaDB, TKind::Delete,
       "DELETE FROM T WHERE \"ID\" = :\"OLD_ID\"", {{E, 1, 21, "reads it as a string unless sql_mode holds ANSI_QUOTES"}}},
      {"PostgreSQL does not take back-quotes", TEngine::PostgreSQL, TKind::Modify,
       "UPDATE T SET `NAME` = :NAME WHERE id = :OLD_id", {{E, 1, 14, "quotes names with \""}}, {"id", "NAME"}},

      // WHERE and SET
      {"an update without WHERE", TEngine::SQLite, TKind::Modify, "UPDATE CUSTOMER\r\nSET\r\n  NAME = :NAME",
       {{E, 1, 1, "The UPDATE has no WHERE, so it changes every row of the table"}}},
      {"a delete whose WHERE is empty", TEngine::PostgreSQL, TKind::Delete, "DELETE FROM CUSTOMER\r\nWHERE\r\n  ",
       {{E, 2, 1, "WHERE is followed by no condition"}}},
      {"an update whose WHERE and SET are empty", TEngine::MariaDB, TKind::Modify,
       "UPDATE CUSTOMER\r\nSET\r\n  \r\nWHERE\r\n  ",
       {{E, 2, 1, "SET is followed by no assignment"}, {E, 4, 1, "WHERE is followed by no condition"}}},
      {"a delete without WHERE", TEngine::SQLite, TKind::Delete, "DELETE FROM CUSTOMER",
       {{E, 1, 1, "deletes every row"}}},
      {"a refresh without WHERE", TEngine::SQLite, TKind::Refresh, "SELECT NAME\r\nFROM CUSTOMER",
       {{E, 1, 1, "reads every row of the table instead of the one row"}}},
      {"a refresh whose WHERE is empty", TEngine::SQLite, TKind::Refresh, "SELECT NAME\r\nFROM CUSTOMER\r\nWHERE\r\n  ",
       {{E, 3, 1, "WHERE is followed by no condition"}}},
      {"a field named like a keyword where only a name can stand", TEngine::SQLite, TKind::Modify,
       "UPDATE T SET \"WHERE\" = :\"WHERE\" WHERE ID = :OLD_ID", {}, {"ID", "WHERE"}},
      {"a statement of another kind", TEngine::SQLite, TKind::Modify, "DELETE FROM CUSTOMER WHERE ID = :OLD_ID",
       {{W, 1, 1, "The modify statement is a DELETE, not an UPDATE"}}},
      {"a call is the engine's to judge", TEngine::PostgreSQL, TKind::Modify, "CALL save_customer(:ID, :NAME)", {}},

      // Against the table's facts
      {"a column the table does not have", TEngine::SQLite, TKind::Insert,
       "INSERT INTO CUSTOMER\r\n  (ID, NAME, CITIES)\r\nVALUES\r\n  (:ID, :NAME, :CITY)",
       {{E, 2, 14, "The table CUSTOMER has no column CITIES"}}, {"ID", "NAME", "CITY"}, true, CustomerFacts()},
      {"a table the database does not have", TEngine::SQLite, TKind::Delete,
       "DELETE FROM CUSTOMERS\r\nWHERE\r\n  ID = :OLD_ID", {{E, 1, 13, "The database has no table CUSTOMERS"}},
       {"ID", "NAME", "CITY"}, true, [] {
         TTableFacts missing;
         missing.missing = true;
         return missing;
       }()},
      {"an unquoted table name with a blank", TEngine::MariaDB, TKind::Delete,
       "DELETE FROM my table\r\nWHERE\r\n  ID = :OLD_ID",
       {{E, 1, 13, "The table name my table is not quoted, and unquoted MariaDB does not read it as one name because it "
                   "holds a blank; tick \"Quote Table Name\""}},
       {"ID", "NAME", "CITY"}, true, CustomerFacts("my table")},
      {"an unquoted table name with a dash", TEngine::SQLite, TKind::Delete, "DELETE FROM my-table WHERE ID = :OLD_ID",
       {{E, 1, 13, "because it holds the character -; tick \"Quote Table Name\""}}},
      {"PostgreSQL folds an unquoted table name with capitals", TEngine::PostgreSQL, TKind::Refresh,
       "SELECT name\r\nFROM Customer\r\nWHERE\r\n  id = :id",
       {{E, 2, 6, "PostgreSQL folds the unquoted name Customer to customer, but the table is Customer; tick \"Quote "
                  "Table Name\""}},
       {"id", "name"}, true, FoldedCustomerFacts("Customer")},
      {"PostgreSQL keeps the case of a quoted column", TEngine::PostgreSQL, TKind::Modify,
       "UPDATE customer SET \"NAME\" = :NAME WHERE id = :OLD_ID",
       {{E, 1, 21, "Quoted, \"NAME\" keeps its letter case, but the column is name"}}, {"ID", "NAME"}, true, FoldedCustomerFacts("customer")},
      {"WHERE columns that are no key", TEngine::SQLite, TKind::Modify,
       "UPDATE CUSTOMER\r\nSET\r\n  CITY = :CITY\r\nWHERE\r\n  CITY = :OLD_CITY",
       {{W, 4, 1, "The WHERE compares only CITY, which is not the primary key or a unique index of CUSTOMER, so more "
                  "than one row may change"}},
       {"ID", "NAME", "CITY"}, true, CustomerFacts()},
      {"a unique index is key enough", TEngine::SQLite, TKind::Delete, "DELETE FROM CUSTOMER WHERE CODE = :OLD_CODE", {},
       {"ID", "CODE"}, true, CustomerFacts()},
      {"a key of two columns, both compared", TEngine::SQLite, TKind::Delete,
       "DELETE FROM LINES\r\nWHERE\r\n  ORDER_NO = :OLD_ORDER_NO\r\n  AND LINE_NO = :OLD_LINE_NO", {},
       {"ORDER_NO", "LINE_NO"}, true, PlainFacts("LINES", {"ORDER_NO", "LINE_NO"}, {{"ORDER_NO", "LINE_NO"}})},
      {"half of a key of two columns", TEngine::SQLite, TKind::Refresh,
       "SELECT LINE_NO\r\nFROM LINES\r\nWHERE\r\n  ORDER_NO = :ORDER_NO",
       {{W, 3, 1, "so more than one row may be read"}}, {"ORDER_NO", "LINE_NO"}, true, PlainFacts("LINES", {"ORDER_NO", "LINE_NO"}, {{"ORDER_NO", "LINE_NO"}})},
      {"a table without any unique key", TEngine::MariaDB, TKind::Delete, "DELETE FROM LOOSE WHERE CODE = :OLD_CODE",
       {{W, 1, 19, "The table LOOSE has no primary key or unique index"}}, {"CODE"}, true, PlainFacts("LOOSE", {"CODE"})},
      {"nullable and floating-point columns in WHERE", TEngine::SQLite, TKind::Delete,
       "DELETE FROM CUSTOMER\r\nWHERE\r\n  ID = :OLD_ID\r\n  AND NAME = :OLD_NAME\r\n  AND PRICE = :OLD_PRICE",
       {{W, 4, 7, "The column NAME in WHERE may be NULL"}, {W, 5, 7, "The column PRICE in WHERE is floating-point"}},
       {"ID", "NAME", "PRICE"}, true, CustomerFacts()},
      {"an OR leaves the row count open, the check says nothing", TEngine::SQLite, TKind::Delete,
       "DELETE FROM CUSTOMER WHERE CITY = :OLD_CITY OR CITY = :OLD_NAME", {}, {"CITY", "NAME"}, true, CustomerFacts()},
      {"a key field assigned in SET", TEngine::SQLite, TKind::Modify,
       "UPDATE CUSTOMER\r\nSET\r\n  ID = :ID,\r\n  NAME = :NAME\r\nWHERE\r\n  ID = :OLD_ID",
       {{W, 3, 3, "The key field ID is assigned in SET"}}, {"ID", "NAME"}, true, CustomerFacts()},
      {"another table's columns are not checked", TEngine::SQLite, TKind::Delete, "DELETE FROM ORDERS WHERE ID = :OLD_ID",
       {{W, 1, 13, "names the table ORDERS, not CUSTOMER"}}, {"ID"}, true, CustomerFacts()},
      {"PostgreSQL keeps the case of a quoted table name", TEngine::PostgreSQL, TKind::Delete,
       "DELETE FROM \"CUSTOMER\" WHERE id = :OLD_id",
       {{E, 1, 13, "Quoted, \"CUSTOMER\" keeps its letter case, but the table is customer"}}, {"id"}, true, PlainFacts("customer", {"id"}, {{"id"}})},
      {"MariaDB tells table names apart by case", TEngine::MariaDB, TKind::Delete, "DELETE FROM customer WHERE ID = :OLD_ID",
       {{W, 1, 13, "The table is CUSTOMER, not customer"}}, {"ID"}, true, CustomerFacts()},
      {"SQLite compares table names without case", TEngine::SQLite, TKind::Delete, "DELETE FROM customer WHERE ID = :OLD_ID",
       {}, {"ID"}, true, CustomerFacts()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    TCheckRequest r = Request(c.engine, c.fields, {c.fields.front()});
    if (c.facts) r.table = c.table;
    Text(r, c.kind) = c.sql;
    const std::vector<TFinding> found = CheckStatements(r);
    EXPECT_EQ(found.size(), c.expected.size()) << Describe(found);
    for (std::size_t i = 0; i < std::min(found.size(), c.expected.size()); ++i) {
      const TExpected& e = c.expected[i];
      EXPECT_EQ(found[i].statement, c.kind);
      EXPECT_EQ(found[i].severity, e.severity) << Describe(found);
      EXPECT_EQ(found[i].line, e.line) << Describe(found);
      EXPECT_EQ(found[i].column, e.column) << Describe(found);
      EXPECT_NE(found[i].message.find(e.words), std::string::npos) << Describe(found);
    }
  }
}

TEST(StatementCheck, FindingsComeInStatementOrderThenTextOrderAndEmptyTextsPass) {
  TCheckRequest r = Request(TEngine::SQLite);
  r.refreshSQL = "SELECT NAME FROM CUSTOMER WHERE ID = :X1";
  r.insertSQL = "INSERT INTO CUSTOMER (ID, NAME) VALUES (:X2, :X3)";
  r.modifySQL = "";
  r.deleteSQL = "DELETE FROM CUSTOMER\nWHERE ID = :X4";  // LF alone breaks lines too
  const std::vector<TFinding> found = CheckStatements(r);
  ASSERT_EQ(found.size(), 4u) << Describe(found);
  EXPECT_EQ(found[0].statement, TKind::Insert);
  EXPECT_NE(found[0].message.find(":X2"), std::string::npos);
  EXPECT_EQ(found[1].statement, TKind::Insert);
  EXPECT_NE(found[1].message.find(":X3"), std::string::npos);
  EXPECT_EQ(found[2].statement, TKind::Delete);
  EXPECT_EQ(found[2].line, 2);
  EXPECT_EQ(found[2].column, 12);
  EXPECT_EQ(found[3].statement, TKind::Refresh);

  TCheckRequest empty = Request(TEngine::PostgreSQL);
  empty.table.missing = true;  // even a missing table is no finding where there is no text
  EXPECT_TRUE(CheckStatements(empty).empty());
}

// ---- the generator's own statements ----

struct TGenerated {
  TCheckRequest request;
  TGenStatements sql;
};

TGenerated Generate(TEngine engine, const std::string& table, const std::vector<TGenField>& fields, bool quote) {
  TGenRequest g;
  g.TableText = table;
  g.QuoteString = engine == TEngine::MariaDB ? "`" : "\"";
  g.QuoteTable = g.QuoteFields = quote;
  g.Fields = fields;
  TGenerated out;
  out.sql = GenerateSQL(g);
  std::vector<std::string> names, keys;
  for (const TGenField& f : fields) {
    names.push_back(f.Name);
    if (f.Key) keys.push_back(f.Name);
  }
  out.request = Request(engine, names, keys);
  out.request.insertSQL = out.sql.Insert;
  out.request.modifySQL = out.sql.Modify;
  out.request.deleteSQL = out.sql.Delete;
  out.request.refreshSQL = out.sql.Refresh;
  return out;
}

TTableFacts FactsOf(const std::string& table, const std::vector<TGenField>& fields) {
  TTableFacts f;
  f.known = true;
  f.name = table;
  std::vector<std::string> key;
  for (const TGenField& field : fields) {
    f.columns.push_back({field.Name, !field.Key, false});
    if (field.Key) key.push_back(field.Name);
  }
  f.uniqueKeys = {key};
  f.primaryKey = true;
  return f;
}

class GeneratedStatements : public testing::TestWithParam<TEngine> {};

// The names as the engine describes a table made without quotes: PostgreSQL folded them.
std::string Described(TEngine engine, const std::string& name) {
  return engine == TEngine::PostgreSQL ? Lower(name) : name;
}

TEST_P(GeneratedStatements, PlainNamesPassUnquotedAndQuoted) {
  const TEngine engine = GetParam();
  const std::vector<TGenField> fields = {{.Name = Described(engine, "ID"), .Key = true},
                                         {.Name = Described(engine, "NAME"), .Update = true},
                                         {.Name = Described(engine, "CITY"), .Update = true},
                                         {.Name = Described(engine, "NOTE")}};
  const std::vector<TGenField> lines = {{.Name = Described(engine, "ORDER_NO"), .Key = true},
                                        {.Name = Described(engine, "LINE_NO"), .Key = true},
                                        {.Name = Described(engine, "QTY"), .Update = true}};
  for (bool quote : {false, true}) {
    SCOPED_TRACE(quote ? "quoted" : "unquoted");
    const std::string table = Described(engine, "CUSTOMER");
    TGenerated g = Generate(engine, table, fields, quote);
    g.request.table = FactsOf(table, fields);
    EXPECT_TRUE(CheckStatements(g.request).empty()) << Describe(CheckStatements(g.request));
    TGenerated two = Generate(engine, "sales.ORDER_LINES", lines, quote && engine != TEngine::MariaDB);
    EXPECT_TRUE(CheckStatements(two.request).empty()) << Describe(CheckStatements(two.request));
  }
}

TEST_P(GeneratedStatements, NamesThatNeedQuotesPassQuotedAndAreFoundUnquoted) {
  const TEngine engine = GetParam();
  const std::vector<TGenField> fields = {{.Name = "Id", .Key = true},       {.Name = "first name", .Update = true},
                                         {.Name = "Order", .Update = true},    {.Name = "a-b", .Update = true},
                                         {.Name = "x\"y", .Update = true},     {.Name = "1st", .Update = true},
                                         {.Name = "Mixed Case", .Key = true}};
  TGenerated quoted = Generate(engine, "Order Lines", fields, true);
  quoted.request.table = FactsOf("Order Lines", fields);
  EXPECT_TRUE(CheckStatements(quoted.request).empty()) << Describe(CheckStatements(quoted.request));

  TGenerated bare = Generate(engine, "Order Lines", fields, false);
  bare.request.table = FactsOf("Order Lines", fields);
  const std::vector<TFinding> found = CheckStatements(bare.request);
  const std::string all = Describe(found);
  for (const char* words : {"The table name Order Lines is not quoted", "The field name first name is not quoted",
                            "Order is a reserved word", "The field name a-b is not quoted",
                            "The parameter :first is read only up to the blank",
                            "does not name the field Mixed Case"})
    EXPECT_NE(all.find(words), std::string::npos) << words << "\n" << all;
  // Each name is found where it stands in every statement that holds it.
  const bool pg = engine == TEngine::PostgreSQL;
  EXPECT_EQ(all.find("PostgreSQL folds the unquoted name Id") != std::string::npos, pg) << all;
  EXPECT_EQ(all.find("The name 1st starts with a digit") != std::string::npos, engine != TEngine::MariaDB) << all;
  EXPECT_TRUE(std::all_of(found.begin(), found.end(), [](const TFinding& f) { return f.severity == TSeverity::Error; }))
      << all;
}

// Each engine's NULL-safe equality compares the key as = does, and matches a NULL, so the WHEREs of
// --null-safe statements draw no warning; with = the nullable columns of --where all do.
TEST_P(GeneratedStatements, NullSafeAndOptimisticWheresCompareTheirColumns) {
  const TEngine engine = GetParam();
  const std::vector<TGenField> fields = {{.Name = Described(engine, "ID"), .Key = true},
                                         {.Name = Described(engine, "NOTE"), .Update = true}};
  const std::string table = Described(engine, "CUSTOMER");
  const struct {
    const char* what;
    TGenWhere where;
    bool nullSafe;
    std::size_t warnings;  // nullable NOTE in the WHERE of UPDATE and DELETE
  } cases[] = {
      {.what = "keys, null-safe", .where = TGenWhere::Key, .nullSafe = true, .warnings = 0},
      {.what = "all, null-safe", .where = TGenWhere::All, .nullSafe = true, .warnings = 0},
      {.what = "all, =", .where = TGenWhere::All, .nullSafe = false, .warnings = 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TGenerated g = Generate(engine, table, fields, true);
    TGenRequest options;
    options.TableText = table;
    options.QuoteString = engine == TEngine::MariaDB ? "`" : "\"";
    options.QuoteTable = options.QuoteFields = true;
    options.Where = c.where;
    options.NullSafe = c.nullSafe;
    options.Engine = engine == TEngine::SQLite       ? TGenEngine::SQLite
                     : engine == TEngine::MariaDB    ? TGenEngine::MariaDB
                                                     : TGenEngine::PostgreSQL;
    options.Fields = fields;
    const TGenStatements sql = GenerateSQL(options);
    g.request.modifySQL = sql.Modify;
    g.request.deleteSQL = sql.Delete;
    g.request.refreshSQL = sql.Refresh;
    g.request.table = FactsOf(table, fields);
    const std::vector<TFinding> found = CheckStatements(g.request);
    EXPECT_EQ(found.size(), c.warnings) << Describe(found);
    for (const TFinding& f : found) EXPECT_NE(f.message.find("The column " + fields[1].Name + " in WHERE may be NULL"), std::string::npos);
  }
  // IS NULL and IS NOT compare with no value: the key is not compared.
  TGenerated g = Generate(engine, table, fields, false);
  g.request.table = FactsOf(table, fields);
  g.request.insertSQL = g.request.modifySQL = g.request.deleteSQL = "";
  const std::string id = fields[0].Name;
  for (const std::string& where : {id + " IS NULL", id + " IS NOT :" + id}) {
    SCOPED_TRACE(where);
    g.request.refreshSQL = "SELECT " + fields[1].Name + " FROM " + table + " WHERE " + where;
    const std::vector<TFinding> found = CheckStatements(g.request);
    ASSERT_EQ(found.size(), 1u) << Describe(found);
    EXPECT_NE(found[0].message.find("compares no column"), std::string::npos) << Describe(found);
  }
}

TEST_P(GeneratedStatements, NoKeyFieldGivesAnEmptyWhereInThreeStatements) {
  TGenerated g = Generate(GetParam(), "CUSTOMER",
                          {{.Name = Described(GetParam(), "ID"), .Update = true},
                           {.Name = Described(GetParam(), "NAME"), .Update = true}},
                          false);
  const std::vector<TFinding> found = CheckStatements(g.request);
  ASSERT_EQ(found.size(), 3u) << Describe(found);
  const TKind kinds[] = {TKind::Modify, TKind::Delete, TKind::Refresh};
  const int lines[] = {5, 2, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(found[i].statement, kinds[i]);
    EXPECT_EQ(found[i].line, lines[i]);
    EXPECT_EQ(found[i].column, 1);
    EXPECT_NE(found[i].message.find("WHERE is followed by no condition"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, GeneratedStatements,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const auto& info) { return EngineName(info.param); });

// ---- on the engines ----

class LiveCheck : public testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    KOVREL_REQUIRE_DATABASE_INTO(db_, GetParam());
    connection_ = std::make_unique<TKVRConnection>();
    connection_->SetName("Conn1");
    db_->Configure(*connection_);
  }
  void TearDown() override {
    connection_.reset();
    db_.reset();
  }
  TEngine Engine() const { return GetParam(); }
  std::string Q(const std::string& n) const { return db_->Q(n); }

  // Whether the engine prepares the statement, its parameters as the binder passes them.
  bool Prepares(const std::string& sql, std::string& why) {
    QSqlQuery query(db_->Admin());
    const bool ok = query.prepare(QString::fromStdString(ToNativePlaceholders(sql, Engine()).sql));
    why = query.lastError().text().toStdString();
    return ok;
  }

  TCheckRequest LiveRequest(const std::string& table, const std::vector<TGenField>& fields, bool quote) {
    TGenRequest g;
    g.TableText = table;
    g.QuoteString = connection_->QuoteString();
    g.QuoteTable = g.QuoteFields = quote;
    g.Fields = fields;
    const TGenStatements sql = GenerateSQL(g);
    TCheckRequest r;
    r.engine = Engine();
    for (const TGenField& f : fields) {
      r.fields.push_back(f.Name);
      if (f.Key) r.keys.push_back(f.Name);
    }
    r.quoteString = g.QuoteString;
    r.reservedWords = ReservedWords(Engine(), connection_.get());
    r.table = ReadTableFacts(*connection_, table);
    r.insertSQL = sql.Insert;
    r.modifySQL = sql.Modify;
    r.deleteSQL = sql.Delete;
    r.refreshSQL = sql.Refresh;
    return r;
  }

  std::string Double() const { return Engine() == TEngine::MariaDB ? "DOUBLE" : "DOUBLE PRECISION"; }

  std::unique_ptr<TTestDatabase> db_;
  std::unique_ptr<TKVRConnection> connection_;
};

// Every word the check calls reserved breaks an unquoted column name on the engine, and a
// keyword it leaves out does not.
TEST_P(LiveCheck, ReservedWordsAreTheWordsTheParserRefusesAsColumnNames) {
  const std::vector<std::string> reserved = ReservedWords(Engine(), connection_.get());
  ASSERT_FALSE(reserved.empty());
  if (Engine() != TEngine::SQLite) {
    // Without a server to ask, the list of the versions these tests run on.
    EXPECT_EQ(reserved, ReservedWords(Engine(), nullptr));
  }
  std::vector<std::string> others;  // keywords the engine takes as names
  if (Engine() == TEngine::PostgreSQL) {
    QSqlQuery q(db_->Admin());
    ASSERT_TRUE(q.exec("SELECT upper(word) FROM pg_get_keywords() WHERE catcode IN ('U', 'C') ORDER BY word"));
    while (q.next()) others.push_back(q.value(0).toString().toStdString());
  } else if (Engine() == TEngine::MariaDB) {
    QSqlQuery q(db_->Admin());
    ASSERT_TRUE(q.exec("SELECT upper(WORD) FROM information_schema.KEYWORDS WHERE WORD REGEXP '^[A-Za-z_][A-Za-z0-9_]*$'"));
    while (q.next()) others.push_back(q.value(0).toString().toStdString());
  } else {
    others = {"ABORT", "ACTION", "KEY", "DATABASE", "TEMP", "VIEW", "ROW", "NO", "REPLACE"};
  }
  std::set<std::string> listed(reserved.begin(), reserved.end());
  others.erase(std::remove_if(others.begin(), others.end(), [&](const std::string& w) { return listed.count(w) > 0; }),
               others.end());
  ASSERT_FALSE(others.empty());

  std::string create = "CREATE TABLE probe (a INT";
  for (const auto& list : {reserved, others})
    for (const std::string& w : list) create += ", " + Q(Engine() == TEngine::PostgreSQL ? Lower(w) : w) + " INT";
  db_->Exec(create + ")");
  std::string why;
  for (const std::string& w : reserved)
    EXPECT_FALSE(Prepares("UPDATE probe SET " + w + " = 1, a = 2 WHERE " + w + " = 1", why) &&
                 Prepares("SELECT " + w + ", a FROM probe WHERE a = 1", why) &&
                 Prepares("INSERT INTO probe (a, " + w + ") VALUES (1, 2)", why))
        << w << " is listed but the engine takes it";
  for (const std::string& w : others) {
    EXPECT_TRUE(Prepares("UPDATE probe SET " + w + " = 1, a = 2 WHERE " + w + " = 1", why)) << w << ": " << why;
    EXPECT_TRUE(Prepares("SELECT " + w + ", a FROM probe WHERE " + w + " = 1", why)) << w << ": " << why;
  }
}

TEST_P(LiveCheck, TableFactsColumnsNullsFloatsAndKeys) {
  db_->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL, city VARCHAR(40), "
            "price " + Double() + ", code VARCHAR(10) NOT NULL UNIQUE, a INT, b INT, UNIQUE (b, a))");
  const TTableFacts f = ReadTableFacts(*connection_, "customer");
  ASSERT_TRUE(f.known);
  EXPECT_FALSE(f.missing);
  EXPECT_EQ(f.name, "customer");
  ASSERT_EQ(f.columns.size(), 7u);
  const bool nullable[] = {false, false, true, true, false, true, true};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(f.columns[i].nullable, nullable[i]) << f.columns[i].name;
    EXPECT_EQ(f.columns[i].floating, f.columns[i].name == "price") << f.columns[i].name;
  }
  ASSERT_GE(f.uniqueKeys.size(), 3u);
  EXPECT_EQ(f.uniqueKeys[0], std::vector<std::string>{"id"});
  const std::set<std::vector<std::string>> unique(f.uniqueKeys.begin() + 1, f.uniqueKeys.end());
  EXPECT_EQ(unique, (std::set<std::vector<std::string>>{{"code"}, {"b", "a"}}));

  const TTableFacts gone = ReadTableFacts(*connection_, "no_such_table");
  EXPECT_FALSE(gone.known);
  EXPECT_TRUE(gone.missing);
}

// SQLite's own rules: the rowid that an INTEGER PRIMARY KEY names and the key of a table
// without rowid hold no NULL, any other key of a rowid table may; the affinity of the
// declared type tells a floating-point column.
TEST(LiveCheckSQLite, IntegerKeyAndTablesWithoutRowidHoldNoNullAndTypeAffinity) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::SQLite);
  TKVRConnection connection;
  db->Configure(connection);
  db->Exec("CREATE TABLE a (id INTEGER PRIMARY KEY, x TEXT)");
  db->Exec("CREATE TABLE b (id TEXT PRIMARY KEY, y REAL) WITHOUT ROWID");
  db->Exec("CREATE TABLE c (id TEXT PRIMARY KEY, z FLOAT, n INT8, p FLOATING POINT)");
  const TTableFacts a = ReadTableFacts(connection, "a"), b = ReadTableFacts(connection, "b"),
                    c = ReadTableFacts(connection, "c");
  EXPECT_FALSE(a.columns[0].nullable);
  EXPECT_FALSE(b.columns[0].nullable);
  EXPECT_TRUE(b.columns[1].floating);
  EXPECT_TRUE(c.columns[0].nullable);
  EXPECT_TRUE(c.columns[1].floating);
  EXPECT_FALSE(c.columns[2].floating);
  EXPECT_FALSE(c.columns[3].floating) << "the INT in POINT gives integer affinity";
  connection.Close();
}

TEST_P(LiveCheck, QuotedAndSchemaQualifiedTableTexts) {
  db_->Exec("CREATE TABLE " + Q("Mixed Lines") + " (" + Q("Id") + " INT NOT NULL PRIMARY KEY)");
  const TTableFacts quoted = ReadTableFacts(*connection_, Q("Mixed Lines"));
  ASSERT_TRUE(quoted.known);
  EXPECT_EQ(quoted.name, "Mixed Lines");
  EXPECT_EQ(quoted.uniqueKeys, (std::vector<std::vector<std::string>>{{"Id"}}));
  EXPECT_TRUE(ReadTableFacts(*connection_, "Mixed Lines").known);  // as the dataset names it

  db_->Exec("CREATE TABLE plain (id INT PRIMARY KEY)");
  const std::string schema = Engine() == TEngine::SQLite ? "main" : Engine() == TEngine::PostgreSQL ? "public" : db_->Name();
  const TTableFacts qualified = ReadTableFacts(*connection_, schema + ".plain");
  ASSERT_TRUE(qualified.known);
  EXPECT_EQ(qualified.schema, schema);
  EXPECT_EQ(qualified.name, "plain");
  EXPECT_TRUE(ReadTableFacts(*connection_, Q(schema) + "." + Q("plain")).known);
  EXPECT_TRUE(ReadTableFacts(*connection_, Q(schema) + ".nothing").missing);
}

TEST_P(LiveCheck, HonestStatementsPassAndPrepare) {
  db_->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(40), city VARCHAR(40))");
  const std::vector<TGenField> fields = {{.Name = "id", .Key = true}, {.Name = "name", .Update = true},
                                         {.Name = "city", .Update = true}};
  for (bool quote : {false, true}) {
    const TCheckRequest r = LiveRequest("customer", fields, quote);
    EXPECT_TRUE(CheckStatements(r).empty()) << Describe(CheckStatements(r));
    std::string why;
    for (const std::string* sql : {&r.insertSQL, &r.modifySQL, &r.deleteSQL, &r.refreshSQL})
      EXPECT_TRUE(Prepares(*sql, why)) << *sql << ": " << why;
  }
}

TEST_P(LiveCheck, MissingColumnAndMissingTable) {
  db_->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(40))");
  const std::vector<TGenField> fields = {{.Name = "id", .Key = true}, {.Name = "name", .Update = true},
                                         {.Name = "ghost", .Update = true}};
  const std::vector<TFinding> found = CheckStatements(LiveRequest("customer", fields, false));
  // INSERT, UPDATE and the refresh SELECT name the column; the DELETE does not.
  ASSERT_EQ(found.size(), 3u) << Describe(found);
  for (const TFinding& f : found) {
    EXPECT_EQ(f.severity, TSeverity::Error);
    EXPECT_EQ(f.message, "The table customer has no column ghost.");
  }
  EXPECT_EQ(found[0].statement, TKind::Insert);
  EXPECT_EQ(found[0].line, 2);
  EXPECT_EQ(found[0].column, 14);

  const std::vector<TFinding> noTable =
      CheckStatements(LiveRequest("customers", {{.Name = "id", .Key = true}, {.Name = "name", .Update = true}}, false));
  ASSERT_EQ(noTable.size(), 4u) << Describe(noTable);
  for (const TFinding& f : noTable) EXPECT_EQ(f.message, "The database has no table customers.");
  EXPECT_EQ(noTable[3].line, 2);
  EXPECT_EQ(noTable[3].column, 6);
}

TEST_P(LiveCheck, KeysThatMayMatchSeveralRowsOrMissTheRow) {
  db_->Exec("CREATE TABLE loose (code VARCHAR(10) NOT NULL, note VARCHAR(10))");
  db_->Exec("CREATE TABLE priced (id INT NOT NULL PRIMARY KEY, city VARCHAR(10), price " + Double() + ")");
  const std::vector<TFinding> loose =
      CheckStatements(LiveRequest("loose", {{.Name = "code", .Key = true}, {.Name = "note", .Update = true}}, false));
  ASSERT_EQ(loose.size(), 3u) << Describe(loose);
  for (const TFinding& f : loose) {
    EXPECT_EQ(f.severity, TSeverity::Warning);
    EXPECT_NE(f.message.find("The table loose has no primary key or unique index"), std::string::npos);
  }

  const std::vector<TFinding> priced = CheckStatements(
      LiveRequest("priced", {{.Name = "id", .Update = true}, {.Name = "city", .Key = true},
                             {.Name = "price", .Key = true}}, false));
  std::vector<std::string> modify;
  for (const TFinding& f : priced) {
    EXPECT_EQ(f.severity, TSeverity::Warning) << f.message;
    if (f.statement == TKind::Modify)
      modify.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.message.substr(0, 32));
  }
  EXPECT_EQ(modify, (std::vector<std::string>{"4:1 The WHERE compares only city, pr", "5:3 The column city in WHERE may be ",
                                              "6:7 The column price in WHERE may be", "6:7 The column price in WHERE is flo"}))
      << Describe(priced);
}

// PostgreSQL folds unquoted names: a table made with quoted capitals needs quotes in every
// statement, which the other engines do not.
TEST_P(LiveCheck, UnquotedCapitalsOnPostgreSQL) {
  db_->Exec("CREATE TABLE " + Q("Mixed") + " (" + Q("Id") + " INT NOT NULL PRIMARY KEY, " + Q("Name") +
            " VARCHAR(10))");
  const std::vector<TGenField> fields = {{.Name = "Id", .Key = true}, {.Name = "Name", .Update = true}};
  const TCheckRequest bare = LiveRequest("Mixed", fields, false);
  const std::vector<TFinding> found = CheckStatements(bare);
  std::string why;
  if (Engine() == TEngine::PostgreSQL) {
    // Each statement: the table, and every unquoted Id and Name.
    std::size_t folds = 0;
    for (const TFinding& f : found) {
      EXPECT_EQ(f.severity, TSeverity::Error) << f.message;
      if (f.message.find("PostgreSQL folds the unquoted name") != std::string::npos) ++folds;
    }
    EXPECT_EQ(folds, found.size()) << Describe(found);
    EXPECT_EQ(found.size(), 4u + 2u + 2u + 1u + 2u) << Describe(found);
    EXPECT_EQ(found[0].message, "PostgreSQL folds the unquoted name Mixed to mixed, but the table is Mixed; tick "
                                "\"Quote Table Name\".");
    EXPECT_FALSE(Prepares(bare.modifySQL, why));
  } else {
    EXPECT_TRUE(found.empty()) << Describe(found);
    EXPECT_TRUE(Prepares(bare.modifySQL, why)) << why;
  }
  const TCheckRequest quoted = LiveRequest("Mixed", fields, true);
  EXPECT_TRUE(CheckStatements(quoted).empty()) << Describe(CheckStatements(quoted));
  EXPECT_TRUE(Prepares(quoted.modifySQL, why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Engines, LiveCheck, testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const auto& info) { return EngineName(info.param); });
}  // namespace
