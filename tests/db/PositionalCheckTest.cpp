// Statements written with the engine's own placeholders and the list of their parameters, as
// --params positional writes them, checked and dry-run as their named form is: the findings
// stand at their places in the text as given, and a list that does not fit is refused.
#include "check/StatementParams.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "runtime/UpdateSQLCheck.h"
#include "tests/servers/TestDatabases.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class PositionalCheck : public testing::TestWithParam<TEngine> {};

std::string Describe(const std::vector<TFinding>& findings) {
  std::string text;
  for (const TFinding& f : findings)
    text += std::string(StatementKindName(f.statement)) + ":" + std::to_string(f.line) + ":" +
            std::to_string(f.column) + ": " + f.message + "\n";
  return text;
}

TEST_P(PositionalCheck, CheckedAndDryRunWithTheListedNames) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE items (id INT NOT NULL PRIMARY KEY, " + db->Q("item name") + " VARCHAR(20))");
  db->Exec("INSERT INTO items VALUES (1, 'a')");
  TKVRConnection connection;
  db->Configure(connection);
  TKVRTable table;
  table.SetSQLConnection(&connection);
  table.SetTableName("items");
  const std::string name = db->Q("item name");
  // The named statements, with `modify` for the UPDATE, as --params positional writes them.
  const auto positional = [&](const std::string& modify) {
    TCheckRequest request = CheckRequestFor(table, "items");
    request.insertSQL = "INSERT INTO items (id, " + name + ") VALUES (:id, :\"item name\")";
    request.modifySQL = modify;
    request.deleteSQL = "DELETE FROM items WHERE id = :OLD_id";
    request.refreshSQL = "SELECT " + name + " FROM items WHERE id = :id";
    for (auto [text, params] : {std::pair{&request.insertSQL, &request.insertParams},
                                std::pair{&request.modifySQL, &request.modifyParams},
                                std::pair{&request.deleteSQL, &request.deleteParams},
                                std::pair{&request.refreshSQL, &request.refreshParams}}) {
      TNativeStatement native = ToPositionalPlaceholders(*text, request.dialect);
      *text = native.sql;
      *params = native.placeholders;
    }
    return request;
  };

  TCheckRequest request = positional("UPDATE items SET " + name + " = :\"item name\" WHERE id = :OLD_id");
  EXPECT_EQ(request.modifySQL.find(':'), std::string::npos);
  const TCheckOutcome clean = CheckRequest(connection, request, "items", true);
  EXPECT_FALSE(HasErrorFinding(clean.findings)) << Describe(clean.findings);
  ASSERT_TRUE(clean.dryRun.has_value());
  EXPECT_TRUE(clean.dryRun->rowFound);
  EXPECT_EQ(clean.dryRun->counts.modify, 1);
  EXPECT_EQ(clean.dryRun->counts.refresh, 1);

  // A column the table lacks, after a placeholder on its line: the place is the given text's.
  request = positional("UPDATE items SET " + name + " = :\"item name\" WHERE nme = :OLD_id");
  const TCheckOutcome faulty = CheckRequest(connection, request, "items", false);
  bool placed = false;
  for (const TFinding& f : faulty.findings) {
    if (f.statement != TStatementKind::Modify || f.missing != "nme") continue;
    placed = true;
    EXPECT_EQ(f.line, 1);
    EXPECT_EQ(f.column, static_cast<int>(request.modifySQL.find("nme")) + 1) << request.modifySQL;
  }
  EXPECT_TRUE(placed) << Describe(faulty.findings);

  // Lists that do not fit their placeholders: nothing is checked or run under wrong names.
  const std::vector<std::string> wrong[] = {{"item name"}, {"item name", "OLD_id", "id"}};
  for (const std::vector<std::string>& params : wrong) {
    TCheckRequest bad = request;
    bad.modifyParams = params;
    const TCheckOutcome refused = CheckRequest(connection, bad, "items", true);
    ASSERT_EQ(refused.findings.size(), 1u) << Describe(refused.findings);
    EXPECT_EQ(refused.findings[0].statement, TStatementKind::Modify);
    EXPECT_EQ(refused.findings[0].severity, TSeverity::Error);
    EXPECT_FALSE(refused.dryRun.has_value());
  }
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM items"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, PositionalCheck,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });
}  // namespace
