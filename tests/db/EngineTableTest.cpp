// The engine table: every row reached by its DriverName and served by its own client, and the
// rules of each row that statements of ours are written by.
#include "check/StatementParams.h"
#include "host/db/engines/EngineTraits.h"
#include "host/db/engines/TEngineClient.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

// Walks the engine table and checks that the ways to reach a row lead to the same object: by
// driver name in any letter case, by id, and back from the client that serves it. Addresses are
// compared, so a copy of a row would fail. A second test gives three engines the same inputs and
// compares what each row makes of them.
TEST(EngineTable, EveryRowIsFoundByItsDriverNameInAnyCaseAndServedByItsOwnClient) {
  std::set<std::string> names;
  for (const TEngineTraits& row : EngineTable()) {
    std::string lower = row.driverName, upper = row.driverName;
    // tolower and toupper need the cast: a negative char is undefined for them.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindEngine(lower), &row) << row.driverName;
    EXPECT_EQ(FindEngine(upper), &row) << row.driverName;
    EXPECT_EQ(&EngineTraits(row.id), &row) << row.driverName;
    EXPECT_EQ(&row.Client().Traits(), &row) << row.driverName;
    EXPECT_FALSE(row.qtDrivers.empty()) << row.driverName;
    EXPECT_TRUE(names.insert(lower).second) << "two rows answer to " << row.driverName;
  }
  // A longer name that merely begins like a row's name finds nothing.
  EXPECT_EQ(FindEngine("SQLite3"), nullptr);
  EXPECT_EQ(FindEngine(""), nullptr);
  // Messages list the engines a connection may name in the table's order.
  EXPECT_EQ(DriverNameList(), "SQLite, PostgreSQL, MariaDB or Firebird");
}

TEST(EngineTable, EachEngineWritesPlaceholdersQuotesAndFoldsAsItReadsThem) {
  const struct {
    TEngineId engine;
    const char *native, *quoted, *folded, *nullSafe;
  } cases[] = {
      {TEngineId::SQLite, "a = ?1 AND b = ?2 OR a = ?1", "\"a\"\"b`c\"", "MixedCase", " IS "},
      {TEngineId::PostgreSQL, "a = $1 AND b = $2 OR a = $1", "\"a\"\"b`c\"", "mixedcase", " IS NOT DISTINCT FROM "},
      {TEngineId::MariaDB, "a = ? AND b = ? OR a = ?", "`a\"b``c`", "MixedCase", " <=> "},
  };
  for (const auto& c : cases) {
    const TEngineTraits& row = EngineTraits(c.engine);
    // The repeated :a tells the styles apart: numbered placeholders reuse 1, while MariaDB gets a
    // third ? that needs its value again.
    EXPECT_EQ(ToNativePlaceholders("a = :a AND b = :b OR a = :a", row.dialect).sql, c.native) << row.driverName;
    // The name holds both quote characters, and only the engine's own is doubled.
    EXPECT_EQ(row.Quote("a\"b`c"), c.quoted) << row.driverName;
    EXPECT_EQ(row.QuoteQualified("", "t"), row.Quote("t")) << row.driverName;
    EXPECT_EQ(row.Fold("MixedCase"), c.folded) << row.driverName;
    EXPECT_EQ(row.NullSafeEquals(), c.nullSafe) << row.driverName;
  }
}

}  // namespace
