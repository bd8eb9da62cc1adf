// The forms the commands print statements in: a script's kind lines, ; lines and LF line breaks,
// an empty statement left out with a line that says so, and under --params positional each
// engine's placeholders with the parameters listed in their order.
#include "cli/Output.h"
#include "cli/StatementOptions.h"
#include "tests/check/TestDialects.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
// The order is insert, modify, delete, refresh. OLD_id occurs twice in the modify statement to
// separate numbered placeholders, which can repeat a number, from plain ones, which cannot. The
// name "a b" needs quotes in the SQL but is listed without them, and the delete statement is
// empty.
const TGenStatements kStatements{
    "INSERT INTO t\r\n  (id, \"a b\")\r\nVALUES\r\n  (:id, :\"a b\")",
    "UPDATE t\r\nSET\r\n  \"a b\" = :\"a b\"\r\nWHERE\r\n  id = :OLD_id AND x = :OLD_id",
    "",
    "SELECT \"a b\"\r\nFROM t\r\nWHERE\r\n  id = :id",
};

TStatementChoices Choices(bool script, bool positional) {
  TStatementChoices choices;
  choices.Text = true;
  choices.Script = script;
  choices.Positional = positional;
  return choices;
}

TEST(StatementForms, ScriptsAndTextsInEachPlaceholderForm) {
  const struct {
    TTestEngine engine;
    bool script, positional;
    // For the modify statement PostgreSQL writes $2 twice and lists two names, while SQLite writes
    // three ? and lists OLD_id twice. A script has LF line ends and its list above the ; line.
    // Text keeps CR LF and puts an empty line between statements, so the empty delete leaves two
    // separators in a row.
    QByteArray expected;
  } cases[] = {
      {TTestEngine::PostgreSQL, true, false,
       "-- insert\nINSERT INTO t\n  (id, \"a b\")\nVALUES\n  (:id, :\"a b\")\n;\n"
       "-- modify\nUPDATE t\nSET\n  \"a b\" = :\"a b\"\nWHERE\n  id = :OLD_id AND x = :OLD_id\n;\n"
       "-- no delete statement: it is empty\n"
       "-- refresh\nSELECT \"a b\"\nFROM t\nWHERE\n  id = :id\n;\n"},
      {TTestEngine::PostgreSQL, true, true,
       "-- insert\nINSERT INTO t\n  (id, \"a b\")\nVALUES\n  ($1, $2)\n-- params: [\"id\", \"a b\"]\n;\n"
       "-- modify\nUPDATE t\nSET\n  \"a b\" = $1\nWHERE\n  id = $2 AND x = $2\n-- params: [\"a b\", \"OLD_id\"]\n;\n"
       "-- no delete statement: it is empty\n"
       "-- refresh\nSELECT \"a b\"\nFROM t\nWHERE\n  id = $1\n-- params: [\"id\"]\n;\n"},
      // SQLite's placeholders are plain ? like MariaDB's, one listed name each.
      {TTestEngine::SQLite, false, true,
       "INSERT INTO t\r\n  (id, \"a b\")\r\nVALUES\r\n  (?, ?)\r\n-- params: [\"id\", \"a b\"]\r\n\r\n"
       "UPDATE t\r\nSET\r\n  \"a b\" = ?\r\nWHERE\r\n  id = ? AND x = ?\r\n-- params: [\"a b\", \"OLD_id\", \"OLD_id\"]\r\n\r\n"
       "\r\n\r\n"  // the empty statement lists nothing
       "SELECT \"a b\"\r\nFROM t\r\nWHERE\r\n  id = ?\r\n-- params: [\"id\"]\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(TestDialect(c.engine).title) + (c.script ? " script" : " text"));
    // Whole outputs are compared, so a changed blank, line break or separator fails here just like
    // a wrong placeholder.
    EXPECT_EQ(ChosenStatementsText(kStatements, Choices(c.script, c.positional), TestDialect(c.engine)), c.expected);
  }
  // Without either option the text is what it always was.
  TStatementChoices plain = Choices(false, false);
  EXPECT_EQ(ChosenStatementsText(kStatements, plain, TestDialect(TTestEngine::MariaDB)), StatementsText(kStatements));
}

TEST(StatementForms, PositionalJsonListsTheParametersBesideTheStatements) {
  TStatementChoices choices;
  choices.Positional = true;
  // The result is only the members, without braces, so that callers can place them in a larger
  // object. They are wrapped in braces below before they are parsed.
  const QByteArray members =
      ChosenStatementsJsonMembers(kStatements, choices, TestDialect(TTestEngine::MariaDB));
  const QJsonObject object = QJsonDocument::fromJson("{" + members + "}").object();
  EXPECT_EQ(object["modify"].toString(), "UPDATE t\r\nSET\r\n  \"a b\" = ?\r\nWHERE\r\n  id = ? AND x = ?");
  // The empty delete statement still has its key, with an empty array, so a reader finds the same
  // four kinds under params whatever the statements hold.
  EXPECT_EQ(object["params"].toObject(), (QJsonObject{{"insert", QJsonArray{"id", "a b"}},
                                                      {"modify", QJsonArray{"a b", "OLD_id", "OLD_id"}},
                                                      {"delete", QJsonArray{}},
                                                      {"refresh", QJsonArray{"id"}}}));
  choices.Positional = false;
  // With Positional off the bytes must equal those of the plain writer, although a dialect is
  // passed along.
  EXPECT_EQ(ChosenStatementsJsonMembers(kStatements, choices, TestDialect(TTestEngine::MariaDB)),
            StatementsJsonMembers(kStatements));
}
}  // namespace
