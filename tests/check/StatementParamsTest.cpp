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
}  // namespace
