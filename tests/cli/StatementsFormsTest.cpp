// check --statements on every form that generate, table and schema write, as the commands wrote
// it: each gives the findings and the exit status of checking the same statements as JSON; a
// file that is no statements file, or a hostile one, is refused with status 2 and one line.
#include "tests/cli/CommandSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The script form by hand: a kind line before each statement, its CR LF as LF, ";" on its own
// line, an empty line after it.
QByteArray ScriptOf(const QByteArray& json) {
  // The statements are taken from the JSON that a command printed, so both files hold the same SQL
  // and differ only in form. A missing key gives an empty string here.
  const QJsonObject object = QJsonDocument::fromJson(json).object();
  QByteArray script;
  for (const char* kind : {"insert", "modify", "delete", "refresh"}) {
    QByteArray body = object.value(kind).toString().toUtf8();
    body.replace("\r\n", "\n");
    // Unlike the helper in StatementsFileTest.cpp, this one writes the line break after an empty
    // statement too, so an empty line stands between its kind line and the ; line.
    script += QByteArray("-- ") + kind + "\n" + body + "\n;\n\n";
  }
  return script;
}

class StatementsForms : public testing::TestWithParam<TEngine> {
protected:
  // The callers hold two paths at once, the JSON file's and the other form's, and depend on each
  // call giving a file of its own.
  QString Write(const QByteArray& bytes) { return files_.Write(bytes); }
  TStatementFiles files_;
};

TEST_P(StatementsForms, EveryFormGivesTheFindingsOfItsJson) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  // A name that needs quoting: unquoted statements have an error finding to compare.
  db->Exec("CREATE TABLE forms (id INT NOT NULL PRIMARY KEY, " + db->Q("Note Text") + " VARCHAR(40))");
  // With a second table, schema has more than one table to print. Its name begins with the first
  // one's, so the reader has to compare whole names.
  db->Exec("CREATE TABLE forms_other (id INT NOT NULL PRIMARY KEY)");
  const QStringList connection = ConnectionArgs(*db);
  const auto written = [&](const QStringList& args) {
    const TCommandResult r = RunUpdatesql(args);
    // Status 1 is accepted along with 0, because it stands for findings, as the last check of this
    // test shows. Status 2 is a refusal and would leave nothing to compare.
    EXPECT_LE(r.exitCode, 1) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_FALSE(r.out.isEmpty()) << args.join(' ').toStdString();
    return r.out;
  };
  const auto schemaFile = [&](const QStringList& options) {
    // The folder's name is made from the options, "out" or "out--lf", so the two runs do not write
    // into the same folder.
    const QString dir = files_.FilePath(QStringLiteral("out%1").arg(options.join("")));
    RunUpdatesql(QStringList{"schema"} << connection << "--out" << dir << options);
    // The file is looked up under the table's name as db->Stored gives it, which need not be
    // spelled like the name in CREATE TABLE. The result of the run is not looked at; a file that
    // was not written shows when it is opened.
    QFile f(QDir(dir).filePath(QString::fromStdString(db->Stored("forms") + ".sql")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    return f.readAll();
  };
  // The engine's quote character is the first character of a quoted name: "x" in double quotes
  // gives the double quote. That one needs a backslash inside the JSON request below, or it would
  // end the string.
  const QString quote = QString::fromStdString(db->Q("x")).left(1);
  const QString request = Write(QStringLiteral(R"({"table": "forms", "quoteString": "%1", "quoteFields": true,
      "fields": [{"name": "id", "key": true}, {"name": "Note Text", "update": true}]})")
                                    .arg(quote == "\"" ? "\\\"" : quote)
                                    .toUtf8());
  const QStringList engine{"--engine", QString::fromStdString(EngineName(db->Engine()))};
  const QStringList table = QStringList{"table"} << connection << "--table" << "forms";
  const QStringList generate = QStringList{"generate"} << engine << request;

  // The two commands keep separate references. The request asks for quoted fields and table runs
  // without such an option, so their statements and findings may differ, and a form is compared
  // only with the JSON of the same statements.
  const QByteArray tableJson = written(table);
  const QByteArray generateJson = written(generate);
  const struct {
    const char* form;
    QByteArray json, bytes;
  } cases[] = {
      {"table --text", tableJson, written(QStringList(table) << "--text")},
      {"table --text --lf", tableJson, written(QStringList(table) << "--text" << "--lf")},
      {"table as a script", tableJson, ScriptOf(tableJson)},
      {"generate --text", generateJson, written(QStringList(generate) << "--text")},
      {"generate --text --lf", generateJson, written(QStringList(generate) << "--text" << "--lf")},
      {"generate as a script", generateJson, ScriptOf(generateJson)},
      {"schema's lines", tableJson, written(QStringList{"schema"} << connection)},
      {"schema --out", tableJson, schemaFile({})},
      {"schema --out --lf", tableJson, schemaFile({"--lf"})},
  };
  const QStringList check = QStringList{"check"} << connection << "--table" << "forms" << "--statements";
  for (const auto& c : cases) {
    const QString jsonFile = Write(c.json), formFile = Write(c.bytes);
    for (const QStringList& output : {QStringList{}, QStringList{"--json"}}) {
      // The expected result is itself a run of check, on the JSON file, so nothing here depends on
      // the wording or number of an engine's findings. The status and both output streams are
      // compared, as plain output and with --json.
      const TCommandResult expected = RunUpdatesql(QStringList(check) << jsonFile << output);
      const TCommandResult read = RunUpdatesql(QStringList(check) << formFile << output);
      EXPECT_EQ(read.exitCode, expected.exitCode) << c.form << ": " << read.err.toStdString();
      EXPECT_EQ(read.out, expected.out) << c.form;
      EXPECT_EQ(read.err, expected.err) << c.form;
    }
  }
  // The unquoted name is found whatever the form: the comparison above compares findings.
  const TCommandResult unquoted = RunUpdatesql(QStringList(check) << Write(ScriptOf(tableJson)));
  EXPECT_EQ(unquoted.exitCode, 1) << unquoted.out.toStdString() << unquoted.err.toStdString();
  EXPECT_TRUE(unquoted.out.contains("Note Text")) << unquoted.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementsForms, testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

// A class of its own gives these tests their own list of engines, as GoogleTest instantiates by
// suite name. The tests of the base class are not run again through it.
class PositionalStatementsForms : public StatementsForms {};

// What --params positional writes is checked and dry-run under the names it lists, in every form:
// the same outcome as the named statements, and a list that no longer fits is an error.
TEST_P(PositionalStatementsForms, TheListedNamesAreCheckedAndRunInEveryForm) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE pos (id INT NOT NULL PRIMARY KEY, note VARCHAR(40))");
  // The dry run is given --row id=1, so this row has to exist for its statements to have something
  // to work on.
  db->Exec("INSERT INTO pos VALUES (1, 'one')");
  const QStringList connection = ConnectionArgs(*db);
  const QStringList table = QStringList{"table"} << connection << "--table" << "pos";
  const QStringList check = QStringList{"check"} << connection << "--table" << "pos" << "--dry-run" << "--row"
                                                 << "id=1" << "--statements";
  // The named statements are written, read back and run first. Their output is the measure for the
  // positional forms, so the test stops if this run fails.
  const TCommandResult named = RunUpdatesql(QStringList(check) << Write(RunUpdatesql(table).out));
  ASSERT_EQ(named.exitCode, 0) << named.out.toStdString() << named.err.toStdString();
  // The empty list stands for the command's default output, which is JSON.
  for (const QStringList& form : {QStringList{}, QStringList{"--text"}, QStringList{"--script"}}) {
    const TCommandResult written = RunUpdatesql(QStringList(table) << "--params" << "positional" << form);
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    const TCommandResult read = RunUpdatesql(QStringList(check) << Write(written.out));
    EXPECT_EQ(read.exitCode, 0) << form.join(' ').toStdString() << ": " << read.out.toStdString()
                                << read.err.toStdString();
    // Equal output means that the placeholders were matched to the listed names again: findings
    // and dry run read as if the names had stood in the SQL.
    EXPECT_EQ(read.out, named.out) << form.join(' ').toStdString();
  }
  // One name too few for the placeholders: refused before anything runs.
  QByteArray script = RunUpdatesql(QStringList(table) << "--params" << "positional" << "--script").out;
  const qsizetype list = script.indexOf("-- params: [");
  // Without a list in the script the index would be -1 and the replacement below would not make
  // the damaged file that this part needs.
  ASSERT_GE(list, 0) << script.toStdString();
  // 12 is the length of "-- params: [", so only the beginning of the first list is replaced. The
  // names already there stay behind "extra", and the list no longer matches the placeholders in
  // number.
  script.replace(list, 12, "-- params: [\"extra\", ");
  const TCommandResult wrong = RunUpdatesql(QStringList(check) << Write(script));
  // The status is 1 and not 2, because the file still reads as a statements file and the mismatch
  // is reported as an error in what it holds.
  EXPECT_EQ(wrong.exitCode, 1) << wrong.out.toStdString() << wrong.err.toStdString();
}

// The list covers both kinds of placeholder: PostgreSQL's numbered ones and the plain ? of SQLite
// and MariaDB.
INSTANTIATE_TEST_SUITE_P(Engines, PositionalStatementsForms,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

TEST(StatementsFormsRefused, WhatIsNoStatementsFileIsStatusTwoWithOneLine) {
  TStatementFiles files;
  // This text is complete as it stands: insert, an empty modify between two separators, delete and
  // refresh. Only what a case appends makes it wrong.
  const QByteArray text = "INSERT INTO t\r\n  (id)\r\nVALUES\r\n  (:id)\r\n\r\n\r\n\r\nDELETE FROM t\r\nWHERE\r\n"
                          "  id = :OLD_id\r\n\r\nSELECT id\r\nFROM t\r\nWHERE\r\n  id = :OLD_id\r\n";
  // One byte more than 64 MB, counted as 64 * 1024 * 1024, is the smallest size over the limit.
  // The brace makes the file begin like JSON, but the message must be about its size.
  QByteArray huge(64 * 1024 * 1024 + 1, ' ');
  huge[0] = '{';
  // The truncated JSON uses the raw string delimiter j because its text contains a closing
  // parenthesis followed by a quote, which would end a plain raw string. The binary row states its
  // length, 16, as the zero bytes in it would otherwise end it early.
  const struct {
    const char* what;
    QByteArray bytes;
    const char* message;
  } cases[] = {
      {"truncated JSON", R"j({"insert": "INSERT INTO t (id) VALUES (:id)", "modify": "UPD)j", "not JSON"},
      {"text with a fifth kind", text + "\r\nUPSERT INTO t\r\n", "text output holds four statements"},
      {"script with an unterminated statement", "-- insert\nINSERT INTO t (id) VALUES (:id)\n;\n-- delete\nDELETE FROM t\n",
       "the delete statement begun here has no line holding only ;"},
      {"binary bytes", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "binary data"},
      {"a huge file", huge, "larger than 64 MB"},
      {"a file of another kind", "name,qty\nbolt,4\n", "expected what generate or table prints"},
  };
  // SQLite needs no server, so this test runs without asking for a database. It creates neither
  // the database nor the table; the expected messages are about the statements file alone.
  const QStringList sqlite{"--driver", "SQLite", "--database", files.FilePath("x.sqlite")};
  for (const auto& c : cases) {
    const TCommandResult r =
        RunUpdatesql(QStringList{"check"} << sqlite << "--table" << "t" << "--statements" << files.Write(c.bytes));
    EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray()) << c.what;
    // One line break means one line of message, even for input that itself contains many lines or
    // control characters.
    EXPECT_EQ(r.err.count('\n'), 1) << c.what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.message)) << c.what << ": " << r.err.toStdString();
  }
}

}  // namespace
