// Named parameters turned into each engine's placeholders: quoted names, repeats, and colons
// that are no parameter (casts, strings, comments).
#include "check/StatementParams.h"

#include "tests/check/TestDialects.h"

#include <gtest/gtest.h>

namespace {
using TEngine = TTestEngine;

TEST(StatementParams, EachEngineGetsItsOwnPlaceholders) {
  const std::string text =
      "UPDATE \"T\" SET \"a b\" = :\"a b\", x = :x -- :ignored\r\n"
      "WHERE id = :OLD_id AND x::text = ':no' AND \"a b\" = :\"a b\" AND y = :\"q\"\"x\"";
  const struct {
    TEngine engine;
    std::string sql;
    std::vector<std::string> placeholders;
  } cases[] = {
      {TEngine::PostgreSQL,
       "UPDATE \"T\" SET \"a b\" = $1, x = $2 -- :ignored\r\nWHERE id = $3 AND x::text = ':no' AND \"a b\" = $1 AND "
       "y = $4",
       {"a b", "x", "OLD_id", "q\"x"}},
      {TEngine::SQLite,
       "UPDATE \"T\" SET \"a b\" = ?1, x = ?2 -- :ignored\r\nWHERE id = ?3 AND x::text = ':no' AND \"a b\" = ?1 AND "
       "y = ?4",
       {"a b", "x", "OLD_id", "q\"x"}},
      {TEngine::MariaDB,
       "UPDATE \"T\" SET \"a b\" = ?, x = ? -- :ignored\r\nWHERE id = ? AND x::text = ':no' AND \"a b\" = ? AND y = ?",
       {"a b", "x", "OLD_id", "a b", "q\"x"}},
  };
  for (const auto& c : cases) {
    const TNativeStatement native = ToNativePlaceholders(text, TestDialect(c.engine));
    EXPECT_EQ(native.sql, c.sql);
    EXPECT_EQ(native.placeholders, c.placeholders);
  }
  const std::vector<TStatementParameter> params = StatementParameters(text, TestDialect(TEngine::SQLite));
  ASSERT_EQ(params.size(), 5u);
  EXPECT_TRUE(params[0].quoted);
  EXPECT_FALSE(params[1].quoted);
  int line = 0, column = 0;
  LineAndColumn(text, params[2].begin, line, column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 12);
}
// The placeholders a prepare call takes read back as the named parameters they stand for, on
// each engine; what only looks like a placeholder (a string, a comment, PostgreSQL's ? operator)
// stays as it is.
TEST(StatementParams, PositionalPlaceholdersReadBackAsNamedOnes) {
  const std::string named =
      "UPDATE t SET \"a b\" = :\"a b\", x = :x -- ? $9 :c\r\nWHERE id = :OLD_id AND s = '?$1' AND y = :\"q\"\"x\" AND "
      "z = :x";
  const struct {
    TEngine engine;
    std::string positional;
  } cases[] = {
      {TEngine::PostgreSQL,
       "UPDATE t SET \"a b\" = $1, x = $2 -- ? $9 :c\r\nWHERE id = $3 AND s = '?$1' AND y = $4 AND z = $2"},
      {TEngine::SQLite,
       "UPDATE t SET \"a b\" = ?, x = ? -- ? $9 :c\r\nWHERE id = ? AND s = '?$1' AND y = ? AND z = ?"},
      {TEngine::MariaDB,
       "UPDATE t SET \"a b\" = ?, x = ? -- ? $9 :c\r\nWHERE id = ? AND s = '?$1' AND y = ? AND z = ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TestDialect(c.engine).title);
    const TSQLDialect dialect = TestDialect(c.engine);
    const TNativeStatement positional = ToPositionalPlaceholders(named, dialect);
    EXPECT_EQ(positional.sql, c.positional);
    const TNamedStatement back = FromNativePlaceholders(positional.sql, positional.placeholders, dialect);
    EXPECT_EQ(back.fault, "");
    EXPECT_EQ(back.sql, named);
    // A place after a parameter is the same place in both texts.
    const std::size_t z = back.sql.rfind("z =");
    EXPECT_EQ(OriginalOffset(back, z), positional.sql.rfind("z ="));
    // Inside a parameter, its start.
    EXPECT_EQ(OriginalOffset(back, back.sql.find("= :x") + 3), positional.sql.find("x = ") + 4);
    // SQLite's own numbered form reads back too.
    if (c.engine == TEngine::SQLite) {
      const TNativeStatement numbered = ToNativePlaceholders(named, dialect);
      EXPECT_EQ(FromNativePlaceholders(numbered.sql, numbered.placeholders, dialect).sql, named);
    }
  }
  EXPECT_EQ(FromNativePlaceholders("SELECT j ? 'k' FROM t WHERE id = $1", {"id"}, TestDialect(TEngine::PostgreSQL)).sql,
            "SELECT j ? 'k' FROM t WHERE id = :id");
}

TEST(StatementParams, PlaceholdersThatDoNotFitTheirListAreAFault) {
  const struct {
    TEngine engine;
    std::string sql;
    std::vector<std::string> names;
  } cases[] = {
      {TEngine::MariaDB, "DELETE FROM t WHERE a = ? AND b = ?", {"a"}},        // a placeholder too many
      {TEngine::MariaDB, "DELETE FROM t WHERE a = ?", {"a", "b"}},             // a name with no placeholder
      {TEngine::PostgreSQL, "DELETE FROM t WHERE a = $2", {"a", "b"}},         // $1 missing
      {TEngine::PostgreSQL, "DELETE FROM t WHERE a = $0", {"a"}},              // no such number
      {TEngine::SQLite, "DELETE FROM t WHERE a = ?3", {"a", "b"}},             // beyond the list
  };
  for (const auto& c : cases)
    EXPECT_NE(FromNativePlaceholders(c.sql, c.names, TestDialect(c.engine)).fault, "") << c.sql;
}
}  // namespace
