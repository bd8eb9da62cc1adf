// The FROM-clause scanner: which table a SELECT reads, from a table of texts.
#include "runtime/SQLTableName.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {
// Checks ExtractTableName in two ways: against a table of SQL texts with the exact name expected,
// and against random or cut-off input where only the absence of an exception counts. An empty
// expected name means that the text gives no table to report. A new rule of the scanner is covered
// by adding a row to the table, which the first test walks from end to end.
struct Case {
  const char* sql;
  const char* table;
};

// The result is plain text without quoting, so a quoted name that contains a dot looks like a
// qualified one: "a.b" in quotes and a.b as two parts would both come back as a.b. An unterminated
// quoted name still yields what was read, whereas an unterminated string literal or comment
// swallows the rest and yields nothing.
const Case cases[] = {
    {"SELECT * FROM CUSTOMER", "CUSTOMER"},
    {"select id, name from customer where id = 1", "customer"},
    {"SELECT * FROM\r\n  Orders o JOIN Lines l ON o.id = l.order_id", "Orders"},
    {"SELECT * FROM a, b", "a"},
    // Quoted names lose their quotes; doubled quotes inside stand for one.
    {"SELECT * FROM \"Order Lines\"", "Order Lines"},
    {"SELECT * FROM \"say \"\"hi\"\"\"", "say \"hi\""},
    {"SELECT * FROM `odd``name`", "odd`name"},
    {"SELECT * FROM [My Table]", "My Table"},
    {"SELECT * FROM [a]]b]", "a]b"},
    // Schema-qualified names keep their dot.
    {"SELECT * FROM sales.orders", "sales.orders"},
    {"SELECT * FROM \"Sales\".\"Orders\" AS o", "Sales.Orders"},
    {"SELECT * FROM db . `t`", "db.t"},
    {"SELECT * FROM \"a.b\"", "a.b"},
    // Comments and string literals hide their words.
    {"SELECT 'FROM x' AS s FROM real_table", "real_table"},
    {"SELECT 'it''s FROM y' FROM t1", "t1"},
    {"SELECT a -- FROM fake\nFROM t2", "t2"},
    {"SELECT /* FROM fake */ a FROM /* here */ t3", "t3"},
    {"-- leading comment\nSELECT * FROM t4", "t4"},
    {"SELECT $$ FROM fake $$ AS s FROM t5", "t5"},
    {"SELECT \"FROM\" FROM t6", "t6"},
    // Sub-queries and function arguments are not the top level.
    {"SELECT (SELECT MAX(x) FROM inner_t) AS m FROM outer_t", "outer_t"},
    {"SELECT EXTRACT(YEAR FROM d), SUBSTRING(s FROM 2) FROM dated", "dated"},
    {"SELECT * FROM (SELECT * FROM t) AS sub", ""},
    {"SELECT * FROM t7 WHERE id IN (SELECT id FROM other)", "t7"},
    {"(SELECT a FROM first_t) UNION (SELECT a FROM second_t)", "first_t"},
    {"SELECT a FROM u1 UNION SELECT a FROM u2", "u1"},
    // WITH: the statement's own FROM, past the common table expressions.
    {"WITH c AS (SELECT * FROM base) SELECT * FROM c", "c"},
    {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r", "r"},
    {"WITH a AS (SELECT 1), b AS MATERIALIZED (SELECT 2) SELECT * FROM real_one", "real_one"},
    {"WITH d AS (SELECT 1) DELETE FROM t", ""},
    {"SELECT * FROM ONLY parent_t", "parent_t"},
    // Nothing to tell.
    {"", ""},
    {"SELECT 1", ""},
    {"SELECT NOW() AS t; SELECT * FROM later", ""},
    {"INSERT INTO t SELECT * FROM s", ""},
    {"UPDATE t SET a = 1 FROM s", ""},
    {"DELETE FROM t", ""},
    {"EXEC my_proc", ""},
    {"SELECT * FROM generate_series(1, 10)", ""},
    {"SELECT * FROM", ""},
    {"SELECT * FROM WHERE a = 1", ""},
    {"SELECT * FROM \"unterminated", "unterminated"},
    {"SELECT 'unterminated FROM t", ""},
    {"SELECT * /* unterminated FROM t", ""},
    {"SELECT ((( FROM t", ""},
    {"SELECT a) FROM t", ""},
};

TEST(ExtractTableName, TableOfCases) {
  for (const Case& c : cases) EXPECT_EQ(ExtractTableName(c.sql), c.table) << c.sql;
}

TEST(ExtractTableName, ArbitraryBytesNeverThrowNorReadOutOfBounds) {
  static const char bytes[] = "SELECT FROM fromselect\"'`[]();.-/*$:xE\\ \n\r\t\0\xff";
  // The explicit length keeps the NUL inside the list as one of the characters; only the
  // terminator is dropped. Building from the pointer alone would stop at that NUL and lose the
  // 0xff after it.
  const std::string alphabet(bytes, sizeof bytes - 1);
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string sql;
    // Lengths run from 0 to 39, so empty texts occur too.
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) sql += alphabet[random() % alphabet.size()];
    EXPECT_NO_THROW(ExtractTableName(sql)) << sql;
  }
  // Most of these stop inside something the scanner has to finish, such as a quoted name, a dollar
  // tag, an escape or a comment.
  for (const std::string prefix : {"SELECT * FROM \"", "SELECT * FROM `", "SELECT * FROM [", "SELECT $a", "SELECT :",
                                    "SELECT * FROM x.", "SELECT E'\\", "--", "/*"}) {
    // The bound is inclusive, so the whole prefix is tried as well as each shorter cut: "--" gives
    // "", "-" and "--".
    for (std::size_t cut = 0; cut <= prefix.size(); ++cut) EXPECT_NO_THROW(ExtractTableName(prefix.substr(0, cut)));
  }
}
}  // namespace
