// The statement check on its own: each fault found at its token with the right severity and
// message, by the rules of each engine's dialect, and findings in statement and text order.
#include "check/CheckStatements.h"

#include "tests/check/CheckTestSupport.h"
#include "tests/check/TestDialects.h"
#include "text/TextUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
using TKind = TStatementKind;
using TEngine = TTestEngine;

// A few of the words each engine reserves: enough for the cases, where the words that SQLite
// takes as names (KEY, ACTION) stay out as they do on the engine.
std::vector<std::string> ReservedWords(TEngine engine) {
  // The lists are in capitals while the cases write user, order and value in small letters, so
  // those cases pass only if letter case is ignored when a word is looked up. Each engine needs
  // its own list: USER stands only under PostgreSQL and VALUE only under Firebird, and a case
  // below depends on each. Adding KEY or ACTION to the SQLite list would break the case that
  // expects no finding for them.
  switch (engine) {
    case TEngine::SQLite: return {"AND", "FROM", "OR", "ORDER", "SELECT", "SET", "TABLE", "WHERE"};
    case TEngine::PostgreSQL: return {"AND", "FROM", "OR", "ORDER", "SELECT", "TABLE", "USER", "WHERE"};
    case TEngine::MariaDB: return {"AND", "FROM", "KEY", "OR", "ORDER", "SELECT", "SET", "TABLE", "WHERE"};
    case TEngine::Firebird: return {"AND", "FROM", "OR", "ORDER", "SELECT", "SET", "TABLE", "VALUE", "WHERE"};
  }
  // Reached only by a value outside the four engines; such a request would have no reserved words
  // at all.
  return {};
}

// Maps a statement kind to the request's text for it and returns a reference into the request, so
// a case can name its kind and the test can assign the SQL through the result. The reference is
// good only while the request lives.
std::string& Text(TCheckRequest& r, TKind kind) {
  switch (kind) {
    case TKind::Insert: return r.insertSQL;
    case TKind::Modify: return r.modifySQL;
    case TKind::Delete: return r.deleteSQL;
    case TKind::Refresh: return r.refreshSQL;
  }
  // A function that returns a reference must return something here too; a kind outside the four
  // would silently write to the INSERT text.
  return r.insertSQL;
}

// CUSTOMER as the database tells it: ID the key, NAME nullable, PRICE floating, CODE unique.
TTableFacts CustomerFacts(const std::string& name = "CUSTOMER") {
  // The name is the only part a caller can change. Cases pass "my table", "Customer" or "customer"
  // to set the stored table name against the one written in the SQL, while the columns and keys
  // stay the same.
  TTableFacts facts;
  facts.known = true;
  facts.name = name;
  // The two traits that draw warnings in a WHERE sit on different columns, NAME for NULL and PRICE
  // for floating-point, so a DELETE that compares ID, NAME and PRICE gives exactly two warnings,
  // one for each. A trait added to ID, CITY or CODE would bring extra findings into cases that
  // count them.
  facts.columns = {{.name = "ID", .nullable = false},
                   {.name = "NAME", .nullable = true},
                   {.name = "CITY", .nullable = false},
                   {.name = "PRICE", .nullable = false, .floating = true},
                   {.name = "CODE", .nullable = false}};
  // Each inner list is one whole key, so this is two keys of one column each. WHERE CODE =
  // :OLD_CODE covers the second and passes, while WHERE CITY = :OLD_CITY covers neither and is
  // warned about. A key of two columns is one inner list of two names, as the LINES cases have it.
  facts.uniqueKeys = {{"ID"}, {"CODE"}};
  facts.primaryKey = true;
  return facts;
}

// CUSTOMER as PostgreSQL holds it when created with unquoted names: every column folded to
// lower case, keyed by id.
TTableFacts FoldedCustomerFacts(const std::string& name) {
  // Only the columns are folded. The table name stays as passed, so "Customer" gives a table with
  // a capital in its name over lower-case columns, which leaves the table name as the one fault in
  // that case.
  TTableFacts f = CustomerFacts(name);
  for (TColumnFacts& c : f.columns) c.name = Lower(c.name);
  // Replaces both keys of the copied facts, because they still name ID and CODE in capitals and
  // the columns no longer do. CODE is therefore no key here, and a WHERE has to compare id to
  // count as finding one row.
  f.uniqueKeys = {{"id"}};
  return f;
}

// A table whose columns are all NOT NULL and not floating-point.
TTableFacts PlainFacts(const std::string& name, const std::vector<std::string>& columns,
                       std::vector<std::vector<std::string>> uniqueKeys = {}) {
  TTableFacts f;
  f.known = true;
  f.name = name;
  // The columns are built from names alone, and nullable is set to false for each, so a WHERE on
  // any of them draws no NULL warning beside the finding a case is about.
  for (const std::string& c : columns) f.columns.push_back({.name = c, .nullable = false});
  // Has to come before the next line, which moves uniqueKeys away and may leave it empty. With no
  // keys passed, as for LOOSE, primaryKey is false and the list stays empty, which is the table
  // without any unique key.
  f.primaryKey = !uniqueKeys.empty();
  f.uniqueKeys = std::move(uniqueKeys);
  return f;
}


// Builds a request from the engine's test dialect and its reserved words, with ID as the key
// unless told otherwise. Callers then fill in the SQL texts and, where a case needs them, the
// table's facts.
TCheckRequest Request(TEngine engine, std::vector<std::string> fields = {"ID", "NAME", "CITY"},
                      std::vector<std::string> keys = {"ID"}) {
  return MakeRequest(TestDialect(engine), ReservedWords(engine), std::move(fields), std::move(keys));
}

// What one finding must look like. Lines and columns count from 1, and the column is that of the
// token at fault, not of its line's first word: in "  NAME = :NAMEX" the two blanks, NAME and the
// equals sign with its blanks take columns 1 to 9, so the parameter is at 10.
struct TExpected {
  TSeverity severity;
  int line, column;
  // Matched as a substring, so a case can pin down the telling words and leave the rest of the
  // message free to change.
  std::string words;  // a part of the message
};

// One statement, its engine and the findings it must give, in order. An empty expected list is a
// real claim: the statement must give no finding. The members with defaults come last, so a case
// can stop after expected; one that needs the table's facts has to write out fields and facts as
// well, since the values are given by position.
struct TCase {
  const char* title;
  TEngine engine;
  TKind kind;
  std::string sql;
  std::vector<TExpected> expected;
  // The first name is also the request's only key field, so the order matters: with {"ID", "NAME"}
  // an assignment to ID in SET is one to a key field.
  std::vector<std::string> fields = {"ID", "NAME", "CITY"};
  // While this is false, table is ignored and the check has just the text, the fields and the
  // dialect to go by. A case that gives a table but leaves this false would test nothing about it.
  bool facts = false;
  TTableFacts table = {};
};

// One-letter names keep the rows of the table below short enough to read.
const TSeverity E = TSeverity::Error;
const TSeverity W = TSeverity::Warning;

TEST(StatementCheck, EachFaultAtItsToken) {
  // The rows run from what the text and the field list alone can show to what needs the table's
  // facts. Many faults have a twin that must stay silent, such as capitals folded by PostgreSQL
  // for a field stored in lower case, so a rule made too strict fails here as surely as one that
  // is lost.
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
      {"Firebird folds an unquoted name to capitals", TEngine::Firebird, TKind::Refresh,
       "SELECT NAME\r\nFROM T\r\nWHERE\r\n  id = :id",
       {{E, 4, 3, "Firebird folds the unquoted name id to ID, but the field is id; tick \"Quote Field Names\""}},
       {"id", "NAME"}},
      {"Firebird folds small letters of a name stored in capitals: no finding", TEngine::Firebird, TKind::Modify,
       "UPDATE customer SET name = :NAME WHERE Id = :OLD_ID", {}, {"ID", "NAME"}},
      {"a reserved word of Firebird", TEngine::Firebird, TKind::Modify,
       "UPDATE T SET value = :value WHERE ID = :OLD_ID", {{E, 1, 14, "value is a reserved word of Firebird"}},
       {"ID", "value"}},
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
         // Sets nothing but the missing flag; name and columns keep their defaults. The table name
         // in the expected message, CUSTOMERS, can therefore come only from the statement.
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
      {"Firebird folds an unquoted table name to capitals", TEngine::Firebird, TKind::Delete,
       "DELETE FROM customer\r\nWHERE\r\n  ID = :OLD_ID",
       {{E, 1, 13, "Firebird folds the unquoted name customer to CUSTOMER, but the table is customer; tick \"Quote "
                   "Table Name\""}},
       {"ID", "NAME", "CITY"}, true, CustomerFacts("customer")},
      {"Firebird matches an unquoted column to the one stored in capitals", TEngine::Firebird, TKind::Modify,
       "UPDATE Customer SET Name = :NAME, city = :CITY WHERE id = :OLD_ID", {}, {"ID", "NAME", "CITY"}, true,
       CustomerFacts()},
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
    // Adds the case's title to each failure inside the loop body; without it a failed expectation
    // would not tell which row it belongs to.
    SCOPED_TRACE(c.title);
    // A fresh request for each row keeps the text and facts of one case out of the next. front()
    // needs at least one field, so a row must not give an empty field list.
    TCheckRequest r = Request(c.engine, c.fields, {c.fields.front()});
    if (c.facts) r.table = c.table;
    // Fills one of the four texts and leaves the others as the request was built. The exact count
    // below therefore also shows that texts not filled in add no findings.
    Text(r, c.kind) = c.sql;
    const std::vector<TFinding> found = CheckStatements(r);
    // An EXPECT, not an ASSERT: a wrong count is reported, the findings that can be paired are
    // still compared, and the remaining rows still run.
    EXPECT_EQ(found.size(), c.expected.size()) << Describe(found);
    // Stops at the shorter list, since the counts may differ at this point and either index could
    // run past its end.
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

// The texts are filled in another order than the one expected back, so the result cannot follow
// the order of assignment. Each wrong parameter has its own number, which shows where a finding
// came from: insert with :X2 then :X3, then delete with :X4, then refresh with :X1.
TEST(StatementCheck, FindingsComeInStatementOrderThenTextOrderAndEmptyTextsPass) {
  TCheckRequest r = Request(TEngine::SQLite);
  r.refreshSQL = "SELECT NAME FROM CUSTOMER WHERE ID = :X1";
  r.insertSQL = "INSERT INTO CUSTOMER (ID, NAME) VALUES (:X2, :X3)";
  r.modifySQL = "";
  r.deleteSQL = "DELETE FROM CUSTOMER\nWHERE ID = :X4";  // LF alone breaks lines too
  const std::vector<TFinding> found = CheckStatements(r);
  // Must be an ASSERT, because the lines below index four findings without looking at the size
  // again.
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

// What an empty text leaves unchecked is said apart from the check of the texts: nothing at all
// is an error, and each empty one beside others a warning that names it.
TEST(StatementCheck, EmptyStatementsAreNothingCheckedAndEachEmptyOneIsNamed) {
  TCheckRequest r = Request(TEngine::SQLite);
  r.modifySQL = " \r\n";  // blanks and line breaks are no statement
  std::vector<TFinding> found = EmptyStatementFindings(r);
  // One error stands for all four texts; four separate warnings would fail here.
  ASSERT_EQ(found.size(), 1u) << Describe(found);
  EXPECT_EQ(found[0].severity, TSeverity::Error);
  EXPECT_EQ(found[0].message, "All four statements are empty: nothing to check.");

  // The modify text still holds its blank and line break from above, so it has to count as empty
  // beside the untouched insert and refresh texts, which makes three.
  r.deleteSQL = "DELETE FROM CUSTOMER WHERE ID = :OLD_ID";
  found = EmptyStatementFindings(r);
  ASSERT_EQ(found.size(), 3u) << Describe(found);
  for (const TFinding& f : found) {
    EXPECT_EQ(f.severity, TSeverity::Warning);
    // Comparing with 0 rather than npos demands that the message begin with these words. The
    // kind's name is taken from the finding itself, so this ties message and kind together, and
    // the three checks after the loop tie the kinds to their order.
    EXPECT_EQ(f.message.find(std::string("The ") + StatementKindName(f.statement) + " statement is empty"), 0u)
        << f.message;
  }
  EXPECT_EQ(found[0].statement, TKind::Insert);
  EXPECT_EQ(found[1].statement, TKind::Modify);
  EXPECT_EQ(found[2].statement, TKind::Refresh);
}

// One finding, two wordings: what a finding asks the user to do names the dialog's controls in
// the designer and the options and request keys on the command line, and nothing of the other.
TEST(StatementCheck, EachRemedyIsWordedForWhereItIsShown) {
  // Each row is one faulty UPDATE with the remedy expected in either wording. The command-line
  // words may be a part of the remedy, as "--quote-fields" is in the second row.
  const struct {
    const char* what;
    std::vector<std::string> fields;
    std::string modify;
    const char* designer;
    const char* commandLine;
  } cases[] = {
      {"a field that needs quotes", {"ID", "FIRST NAME"}, "UPDATE CUSTOMER SET FIRST NAME = :X WHERE ID = :OLD_ID",
       "tick \"Quote Field Names\"", "--quote-fields, or \"quoteFields\": true"},
      {"a reserved word", {"ID", "ORDER"}, "UPDATE CUSTOMER SET ORDER = 1 WHERE ID = :OLD_ID",
       "tick \"Quote Field Names\"", "--quote-fields"},
      {"a table name that needs quotes", {"ID", "NAME"}, "UPDATE MY TABLE SET NAME = :NAME WHERE ID = :OLD_ID",
       "tick \"Quote Table Name\"", "--quote-table, or \"quoteTable\": true"},
      {"no key", {"ID", "NAME"}, "UPDATE CUSTOMER SET NAME = :NAME WHERE ", "mark at least one key field",
       "--key COL, or \"key\": true"},
      {"no update field", {"ID", "NAME"}, "UPDATE CUSTOMER SET WHERE ID = :OLD_ID", "mark at least one update field",
       "--update COL, or \"update\": true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The key is always ID here, and no table facts are set, so the remedies have to come from the
    // text, the fields and the dialect.
    TCheckRequest r = Request(TEngine::SQLite, c.fields, {"ID"});
    r.modifySQL = c.modify;
    // The first check runs with the wording the request was built with, which has to be the
    // designer's for the expectations below to hold. Only the wording changes before the second
    // check, so a difference between the two results comes from that alone.
    const std::vector<TFinding> designer = CheckStatements(r);
    r.wording = TWording::CommandLine;
    const std::vector<TFinding> commandLine = CheckStatements(r);
    // The wording may change what a message says but not how many findings there are. The ASSERT
    // leaves the whole test at the first mismatch, so later rows do not run.
    ASSERT_EQ(designer.size(), commandLine.size());
    // Searches all findings instead of the first, because a statement can give more than one: in
    // the first row :X names no field either, beside the field name that lacks its quotes.
    const auto holds = [](const std::vector<TFinding>& found, const std::string& words) {
      return std::any_of(found.begin(), found.end(),
                         [&](const TFinding& f) { return f.message.find(words) != std::string::npos; });
    };
    EXPECT_TRUE(holds(designer, c.designer)) << Describe(designer);
    // Looks for the bare dashes instead of a certain option, so a command-line option with two
    // dashes in any designer message fails, whichever finding it is in.
    EXPECT_FALSE(holds(designer, "--")) << Describe(designer);
    EXPECT_TRUE(holds(commandLine, c.commandLine)) << Describe(commandLine);
    // The reverse check: the designer's phrase must be gone from every message, not merely joined
    // by the command-line one.
    EXPECT_FALSE(holds(commandLine, c.designer)) << Describe(commandLine);
  }
}
}  // namespace
