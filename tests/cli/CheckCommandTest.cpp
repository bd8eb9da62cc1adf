// kovrel-updatesql check, and the check that table runs on what it prints, against live tables:
// findings as compilers print them, the exit status they give, and a dry run that leaves the
// table as it was.
#include "tests/cli/CommandSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the program's table and check commands against a live database of the engine named by the
// test parameter, and judges them by exit status, standard output and standard error. The usual
// path is to create a table through db, let table print its statements as JSON, write that output
// to a file, and hand the file to check, sometimes after an edit. Status 0 stands for no errors or
// warnings, 1 for findings, and 2 for a request that could not be carried out. Tests of the dry
// run read the rows before and after through the test's own connection. The last test needs no
// server and covers refused command lines.
class CheckCommand : public testing::TestWithParam<TEngine> {
protected:
  // A table whose column names only work quoted, with two rows.
  void MakeNotes(TTestDatabase& db) {
    // Order is a reserved word and Note Text holds a space, so neither can stand bare in a
    // statement. Order is also the primary key, which puts it into the WHERE of the generated
    // statements as the parameter OLD_Order.
    db.Exec("CREATE TABLE notes (" + db.Q("Order") + " INT NOT NULL PRIMARY KEY, " + db.Q("Note Text") +
            " VARCHAR(40))");
    // One row a statement: Firebird has no multi-row VALUES.
    db.Exec("INSERT INTO notes VALUES (1, 'first')");
    // The second row gives --row Order=2 something to pick in the dry run test.
    db.Exec("INSERT INTO notes VALUES (2, 'second')");
  }
  // Everything the table holds, as one text: equal before and after means nothing was kept.
  static std::string Rows(TTestDatabase& db) {
    // This is the test's own connection, not the program's, so it shows what the program
    // committed.
    QSqlQuery q(db.Admin());
    // Sorting by the key keeps the text independent of the order in which the engine stores rows.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(q.exec(QString::fromStdString("SELECT * FROM notes ORDER BY 1")));
    // For the table as MakeNotes leaves it, the text is "1|first", a line break, "2|second" and a
    // line break.
    std::string rows;
    while (q.next()) rows += q.value(0).toString().toStdString() + "|" + q.value(1).toString().toStdString() + "\n";
    return rows;
  }
  // The path that comes back is what follows --statements on a command line.
  QString Write(const QByteArray& bytes) { return files_.Write(bytes); }
  TStatementFiles files_;
};

// statement:line:column: severity: message
const QRegularExpression kFindingLine(R"(^(insert|modify|delete|refresh):\d+:\d+: (error|warning|note): \S.*$)");

// A text without lines passes, so callers that expect findings must also look for a part of one.
void ExpectFindingLines(const QByteArray& text) {
  for (const QByteArray& line : text.split('\n')) {
    // The line break that ends the output leaves an empty last piece after the split.
    if (line.isEmpty()) continue;
    // "modify:3:3: error: The table notes has no column gone." fits; a line with a summary or an
    // engine's unframed message does not.
    EXPECT_TRUE(kFindingLine.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
  }
}

// check --table reads the table that table read for the same text, also one typed in the case
// the engine folds unquoted names to; table and check agree on which text names no table.
TEST_P(CheckCommand, TheTableTextFindsTheTableThatTableFound) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE items (id INT NOT NULL PRIMARY KEY, v INT)");
  // PostgreSQL folds the unquoted name to items and Firebird to ITEMS, so the spelling that
  // matches the stored name differs by engine. The test therefore fixes no spelling as the right
  // one and asks just that both commands treat it alike.
  for (const char* typed : {"items", "ITEMS", "Items"}) {
    SCOPED_TRACE(typed);
    const TCommandResult table = RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db) << "--table" << typed);
    const TCommandResult check = RunUpdatesql(QStringList{"check"} << ConnectionArgs(*db) << "--table" << typed
                                                                   << "--statements" << Write(table.out));
    // Where table finds nothing, check must end with 2 and not 1: a table that cannot be named is
    // a failed request, not a finding about the statements.
    if (table.exitCode != 0) {
      EXPECT_EQ(check.exitCode, 2) << check.out.toStdString() << check.err.toStdString();
      continue;
    }
    // The names id and v need no quotes, so the statements from table give check nothing to
    // report.
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    EXPECT_EQ(check.err, QByteArray());
  }
}

TEST_P(CheckCommand, TablePrintsItsStatementsAndTheFindingsOfUnquotedNames) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  MakeNotes(*db);
  const TCommandResult plain = RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db) << "--table" << "notes");
  // Status 1 reports the findings, but it does not hold back the statements.
  EXPECT_EQ(plain.exitCode, 1) << plain.err.toStdString();
  EXPECT_TRUE(QJsonDocument::fromJson(plain.out).object().contains("modify")) << "the statements are still printed";
  // Here the findings go to standard error, since standard output carries the JSON that a caller
  // saves or pipes on. The check command prints its findings to standard output instead.
  ExpectFindingLines(plain.err);
  // This also makes sure there was a finding at all, which the line check above does not.
  EXPECT_TRUE(plain.err.contains("modify:")) << plain.err.toStdString();
  EXPECT_TRUE(plain.err.contains("Note Text")) << plain.err.toStdString();
  // In the command line's words: the option that fixes it, not the dialog's switch.
  EXPECT_TRUE(plain.err.contains("--quote-fields")) << "says which option fixes it: " << plain.err.toStdString();
  EXPECT_FALSE(plain.err.contains("Quote Field Names")) << plain.err.toStdString();

  // The same table with its field names quoted leaves nothing to find, so the findings above came
  // from the missing quotes alone.
  const TCommandResult quoted =
      RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db) << "--table" << "notes" << "--quote-fields");
  EXPECT_EQ(quoted.exitCode, 0) << quoted.err.toStdString();
  EXPECT_EQ(quoted.err, QByteArray());
}

TEST_P(CheckCommand, StatementsFileFromTableIsCleanAndAHandEditIsFound) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  MakeNotes(*db);
  const TCommandResult table =
      RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db) << "--table" << "notes" << "--quote-fields");
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  const QString good = Write(table.out);

  // The list ends with --statements, so a file path has to be the next thing appended. Each run
  // appends to a copy and leaves this list as it is.
  const QStringList check = QStringList{"check"} << ConnectionArgs(*db) << "--table" << "notes" << "--statements";
  TCommandResult r = RunUpdatesql(QStringList(check) << good);
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  // Without findings and without a dry run, the text form prints nothing, not even a summary.
  EXPECT_EQ(r.out, QByteArray());
  r = RunUpdatesql(QStringList(check) << good << "--json");
  EXPECT_EQ(r.exitCode, 0);
  // The JSON form prints its object even when there is nothing to report. A null dryRun says that
  // none was asked for, as opposed to one that touched no rows.
  EXPECT_EQ(r.out, "{\"dryRun\":null,\"findings\":[]}\n");

  // Editing the parsed object replaces modify and keeps the other three statements as table wrote
  // them, so the new findings can come from modify alone.
  QJsonObject edited = QJsonDocument::fromJson(table.out).object();
  // MariaDB quotes names with backticks, the other engines with double quotes. This statement uses
  // the same mark for its parameter names.
  const std::string q = GetParam() == TEngine::MariaDB ? "`" : "\"";
  edited["modify"] = QString::fromStdString("UPDATE notes SET\r\n  " + q + "Note Text" + q + " = :" + q + "Note Text" +
                                            q + ",\r\n  gone = :gone\r\nWHERE\r\n  " + q + "Order" + q + " = :" + q +
                                            "OLD_Order" + q);
  const QString bad = Write(QJsonDocument(edited).toJson());
  r = RunUpdatesql(QStringList(check) << bad);
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  ExpectFindingLines(r.out);
  EXPECT_TRUE(r.out.contains("modify:3:")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("gone")) << r.out.toStdString();

  r = RunUpdatesql(QStringList(check) << bad << "--json");
  EXPECT_EQ(r.exitCode, 1);
  const QJsonArray findings = QJsonDocument::fromJson(r.out).object().value("findings").toArray();
  // One finding must have the statement, the severity, the line and the name together; separate
  // searches of the output could be met by parts of different findings. Further findings beside it
  // are allowed.
  bool atTheColumn = false;
  for (const QJsonValue& f : findings) {
    const QJsonObject o = f.toObject();
    if (o.value("statement") == "modify" && o.value("severity") == "error" && o.value("line") == 3 &&
        o.value("message").toString().contains("gone"))
      atTheColumn = true;
  }
  EXPECT_TRUE(atTheColumn) << r.out.toStdString();
}

// The check and the engine both find a column the table lacks: it is listed once, at the place
// the check gives it. A fault that only the engine finds stays listed, in the engine's words.
TEST_P(CheckCommand, AColumnTheTableLacksIsListedOnceAtItsPlace) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  MakeNotes(*db);
  // Column names take the engine's own quotes from Q, while the parameter names below stand in
  // double quotes on all four engines.
  const std::string order = db->Q("Order"), text = db->Q("Note Text"), p = "\"";
  QJsonObject statements;
  statements["insert"] = "";
  // The third line is two blanks and then gone, which gives the place 3:3 expected below.
  statements["modify"] = QString::fromStdString("UPDATE notes\r\nSET\r\n  gone = :" + p + "Note Text" + p +
                                                "\r\nWHERE\r\n  " + order + " = :" + p + "OLD_Order" + p);
  statements["refresh"] = QString::fromStdString("SELECT " + text + ", gone\r\nFROM notes\r\nWHERE\r\n  " + order +
                                                 " = :" + p + "Order" + p);
  // The doubled WHERE is a syntax error, and this is the fault that must come back in the engine's
  // words.
  statements["delete"] = QString::fromStdString("DELETE FROM notes\r\nWHERE WHERE " + order + " = :" + p + "OLD_Order" + p);
  const QString file = Write(QJsonDocument(statements).toJson());
  // "SELECT " fills columns 1 to 7, so the quoted name starts at 8. It is 11 characters long with
  // its quotes, and a comma and a blank follow, which puts gone at 8 + 11 + 2 = 21.
  const int refreshColumn = static_cast<int>(8 + text.size() + 2);
  // Both ways of running must list the same findings: the dry run may not add a second one for a
  // column that is already reported.
  for (const bool dryRun : {false, true}) {
    QStringList args = QStringList{"check"} << ApplicationArgs(*db) << "--table" << "notes" << "--statements" << file;
    if (dryRun) args << "--dry-run";
    const TCommandResult r = RunUpdatesql(args << "--json");
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // An engine's own complaint about the missing column would name it too and so land in gone as
    // an extra entry. Comparing the whole list then catches a duplicate as well as a wrong place
    // or order.
    QStringList gone, refused;
    for (const QJsonValue& v : QJsonDocument::fromJson(r.out).object().value("findings").toArray()) {
      const QJsonObject f = v.toObject();
      const QString shown = f.value("statement").toString() + ":" + QString::number(f.value("line").toInt()) + ":" +
                            QString::number(f.value("column").toInt()) + " " + f.value("message").toString();
      if (f.value("message").toString().contains("gone")) gone << shown;
      if (f.value("message").toString().contains(" refuses the statement: ")) refused << shown;
    }
    // The table as the engine stores it.
    const QString notes = QString::fromStdString(db->Stored("notes"));
    EXPECT_EQ(gone, (QStringList{"modify:3:3 The table " + notes + " has no column gone.",
                                 "refresh:1:" + QString::number(refreshColumn) + " The table " + notes +
                                     " has no column gone."}))
        << (dryRun ? "dry run: " : "check: ") << r.out.toStdString();
    // Just the delete may be left with a refusal, because the engine's refusals of modify and
    // refresh are covered by the findings above. ASSERT stops the test here, as the next line
    // reads the first entry.
    ASSERT_EQ(refused.size(), 1) << r.out.toStdString();
    EXPECT_TRUE(refused[0].startsWith("delete:")) << refused[0].toStdString();
  }
}

TEST_P(CheckCommand, DryRunTouchesOneRowEachAndKeepsNothing) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  MakeNotes(*db);
  const TCommandResult table =
      RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db) << "--table" << "notes" << "--quote-fields");
  // Without usable statements the rest of the test would say nothing about the dry run, so it ends
  // here.
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  const QString file = Write(table.out);
  // Taken after table has run and before the first dry run, so a difference at the end can come
  // from the dry runs alone.
  const std::string before = Rows(*db);

  const QStringList check = QStringList{"check"} << ApplicationArgs(*db) << "--table" << "notes" << "--statements"
                                                 << file << "--dry-run";
  TCommandResult r = RunUpdatesql(check);
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  // The whole output is compared, so a finding before the summary would fail the test as well. A
  // count of 1 for each statement shows that its WHERE met a single row.
  EXPECT_EQ(r.out, "dry run (rolled back): insert 1, modify 1, delete 1, refresh 1 rows\n");
  EXPECT_EQ(r.err, QByteArray());
  // This run names the row to work on instead of leaving the choice to the program. The column is
  // written without quotes, although it needs them in SQL.
  r = RunUpdatesql(QStringList(check) << "--row" << "Order=2" << "--json");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject dry = QJsonDocument::fromJson(r.out).object().value("dryRun").toObject();
  // A missing count reads as 0 and fails, so this also checks that all four keys are there.
  for (const char* kind : {"insert", "modify", "delete", "refresh"}) EXPECT_EQ(dry.value(kind).toInt(), 1) << kind;
  EXPECT_EQ(dry.value("rolledBack"), true);
  // The list must be present and empty; a missing key would not equal an empty array.
  EXPECT_EQ(dry.value("notUndone"), QJsonArray());
  // One comparison covers both dry runs, the text one and the JSON one.
  EXPECT_EQ(Rows(*db), before);
}

// A trigger that takes a number outside the transaction: refused with the option that runs it
// anyway, and when run, what the rollback left is listed and the summary says so.
TEST_P(CheckCommand, DryRunRefusesATriggerAndListsWhatItLeftWhenAllowed) {
  const TEngine engine = GetParam();
  if (engine == TEngine::SQLite) GTEST_SKIP() << "SQLite's triggers act inside its transaction";
  KOVREL_REQUIRE_DATABASE(db, engine);
  MakeNotes(*db);
  // The name under which the report must list the moved counter, in the engine's stored spelling.
  std::string moved;
  if (engine == TEngine::PostgreSQL) {
    // PostgreSQL does not take back nextval when a transaction rolls back, so the sequence stays
    // one number further on.
    db->Exec("CREATE SEQUENCE tally");
    db->Exec("CREATE FUNCTION take() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM nextval('tally');"
             " RETURN NEW; END $$");
    db->Exec("CREATE TRIGGER notes_take AFTER UPDATE ON notes FOR EACH ROW EXECUTE FUNCTION take()");
    moved = "public.tally";
  } else if (engine == TEngine::Firebird) {
    // Firebird generators also work outside transactions. The unquoted name is stored in upper
    // case, hence TALLY below.
    db->Exec("CREATE GENERATOR tally");
    db->Exec("CREATE TRIGGER notes_take FOR notes AFTER UPDATE AS DECLARE n BIGINT; BEGIN n = GEN_ID(tally, 1); END");
    moved = "TALLY";
  } else {
    // InnoDB rolls back the row that the trigger inserts but not the auto-increment value it used.
    // The storage engine is named because the rollback of the row depends on it.
    db->Exec("CREATE TABLE counted (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(20)) ENGINE=InnoDB");
    db->Exec("CREATE TRIGGER notes_take AFTER UPDATE ON notes FOR EACH ROW INSERT INTO counted (what) VALUES ('x')");
    moved = db->Name() + ".counted";
  }
  const QStringList login = ApplicationArgs(*db);
  const TCommandResult table =
      RunUpdatesql(QStringList{"table"} << login << "--table" << "notes" << "--quote-fields");
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  const QStringList check = QStringList{"check"} << login << "--table" << "notes" << "--statements"
                                                 << Write(table.out) << "--dry-run";
  const std::string before = Rows(*db);

  TCommandResult r = RunUpdatesql(check);
  // The refusal is status 2 with an empty standard output: nothing was tried, so there are no
  // findings and no row counts to print.
  EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
  EXPECT_EQ(r.out, QByteArray());
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  // The message names the trigger as the engine stores it, for example NOTES_TAKE on Firebird.
  EXPECT_TRUE(r.err.contains(QByteArray::fromStdString(db->Stored("notes_take")))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("--allow-triggers runs it anyway")) << r.err.toStdString();

  r = RunUpdatesql(QStringList(check) << "--allow-triggers");
  // Now the dry run goes through, but a change that outlives the rollback counts as an error, so
  // the status is 1 and not 0.
  EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
  // The summary is the last line and does not have the form of a finding, so the text is cut off
  // before it.
  ExpectFindingLines(r.out.left(r.out.lastIndexOf("dry run")));
  EXPECT_TRUE(r.out.contains(QByteArray::fromStdString(
      ": error: The " +
      (engine == TEngine::PostgreSQL ? "sequence " + moved
       : engine == TEngine::Firebird ? "generator " + moved
                                     : "auto-increment " + moved))))
      << r.out.toStdString();
  // The trigger fires on UPDATE, so of the four statements just modify takes a number, which makes
  // 1 change.
  EXPECT_TRUE(r.out.endsWith("dry run (rolled back, except 1 change outside the transaction that the rollback did not "
                             "undo): insert 1, modify 1, delete 1, refresh 1 rows\n"))
      << r.out.toStdString();

  r = RunUpdatesql(QStringList(check) << "--allow-triggers" << "--json");
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  const QJsonObject dry = QJsonDocument::fromJson(r.out).object().value("dryRun").toObject();
  // False although the rows were restored: the flag speaks for all that the run changed, the
  // counter included.
  EXPECT_EQ(dry.value("rolledBack"), false) << r.out.toStdString();
  const QJsonObject undone = dry.value("notUndone").toArray().at(0).toObject();
  EXPECT_EQ(undone.value("name").toString().toStdString(), moved) << r.out.toStdString();
  // The trigger took the number, not a column default of the written table. That difference makes
  // this an error, where the next test expects a note.
  EXPECT_EQ(undone.value("columnDefault"), false);
  // The run before this one has already moved the counter, so the two values are compared with
  // each other and not with fixed numbers.
  EXPECT_NE(undone.value("before"), undone.value("after"));
  // The notes rows are unchanged even after two runs with the trigger allowed; what stayed behind
  // lies outside this table.
  EXPECT_EQ(Rows(*db), before);
}

// A number that the written table's own column default takes is a gap, as every rolled-back
// insert leaves: a note, and the status stays 0.
TEST_P(CheckCommand, ANumberTheTablesOwnDefaultTookIsANote) {
  const TEngine engine = GetParam();
  if (engine == TEngine::SQLite) GTEST_SKIP() << "sqlite_sequence is rolled back with the rest";
  KOVREL_REQUIRE_DATABASE(db, engine);
  // Each form lets the engine number the id column itself: serial, an identity column or
  // AUTO_INCREMENT.
  db->Exec(engine == TEngine::PostgreSQL ? "CREATE TABLE numbered (id serial PRIMARY KEY, name text)"
           : engine == TEngine::Firebird
               ? "CREATE TABLE numbered (id INTEGER GENERATED BY DEFAULT AS IDENTITY NOT NULL PRIMARY KEY, name VARCHAR(20))"
               : "CREATE TABLE numbered (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
  // A row has to exist for modify, delete and refresh to work on.
  db->Exec("INSERT INTO numbered (name) VALUES ('one')");
  const QStringList login = ApplicationArgs(*db);
  const TCommandResult table = RunUpdatesql(QStringList{"table"} << login << "--table" << "numbered" << "--returning");
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  const TCommandResult r = RunUpdatesql(QStringList{"check"} << login << "--table" << "numbered" << "--statements"
                                                             << Write(table.out) << "--dry-run");
  // The note is printed, yet it does not raise the status the way an error or a warning does.
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(": note: ")) << r.out.toStdString();
  // Firebird's identity column is named by its table and column, not by the generator the engine
  // made up for it (RDB$n).
  EXPECT_TRUE(r.out.contains(engine == TEngine::Firebird ? "identity NUMBERED." : "numbered")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("RDB$")) << r.out.toStdString();
  // Even for a harmless gap the summary may not claim a full rollback; it has to count the number
  // that was taken.
  EXPECT_FALSE(r.out.contains("dry run (rolled back):")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("dry run (rolled back, except 1 change")) << r.out.toStdString();
}

// The client libraries end a text at its first NUL, so what follows one would pass the check
// unseen and vanish when run: the statement is an error and is never run.
TEST_P(CheckCommand, AStatementWithANulIsAnErrorAndNeverRuns) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  MakeNotes(*db);
  const TCommandResult table =
      RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db) << "--table" << "notes" << "--quote-fields");
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  QJsonObject statements = QJsonDocument::fromJson(table.out).object();
  // The part before the NUL is the generated delete, complete and valid by itself, so a reader
  // that stops there would find no fault. QString stores its length and keeps the NUL, and the
  // JSON writer escapes it.
  statements["delete"] = statements["delete"].toString() + QChar(0) + "; DELETE FROM notes";
  const QString file = Write(QJsonDocument(statements).toJson());
  const std::string before = Rows(*db);

  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "prepared only");
    QStringList check = QStringList{"check"} << ConnectionArgs(*db) << "--table" << "notes" << "--statements" << file;
    if (dryRun) check << "--dry-run";
    const TCommandResult r = RunUpdatesql(check);
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    // The generated delete takes three lines, DELETE FROM, WHERE and the condition, and the NUL
    // follows directly after the third.
    EXPECT_TRUE(r.out.contains("delete:3:")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("error: The statement holds a NUL character")) << r.out.toStdString();
    // The summary of a dry run would show this count if the statement had been run.
    EXPECT_FALSE(r.out.contains("delete 1")) << r.out.toStdString();
    // Compared after each pass, since the text behind the NUL would empty the whole table if it
    // ever ran.
    EXPECT_EQ(Rows(*db), before);
  }
}

TEST_P(CheckCommand, AFailedConnectionIsStatusTwoWithOneLine) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const QString file = Write("{\"modify\": \"UPDATE t SET a = :a WHERE b = :OLD_b\"}");
  QStringList args = ConnectionArgs(*db);
  // The value follows its option, so replacing this one entry keeps the driver and the login valid
  // and leaves the database as the sole cause of failure. It relies on ConnectionArgs giving
  // --database.
  const int at = args.indexOf("--database") + 1;
  // For SQLite the database is a file path, for the servers a name.
  args[at] = GetParam() == TEngine::SQLite ? files_.FilePath("none.sqlite") : QStringLiteral("no_such_database");
  const TCommandResult r = RunUpdatesql(QStringList{"check"} << args << "--table" << "t" << "--statements" << file);
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_EQ(r.out, QByteArray());
  // A single line means that the failure is reported once and not again for each statement.
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
}

// The engine's name becomes the end of each test's name, so a failure shows which engine it came
// from. GoogleTest accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Engines, CheckCommand, testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

TEST(CheckCommandArguments, BadUsageIsStatusTwoWithOneLine) {
  QTemporaryDir dir;
  const QString file = dir.filePath("s.json");
  {
    // The inner block closes the file, which writes out its buffer before the program opens it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The key quotefields is not one that a statements file may have; the case about an unknown
    // key relies on it.
    f.write("{\"modify\": \"\", \"quotefields\": true}");
  }
  // Neither this database nor the module below is created, so the cases that expect an option's
  // message also show that the options are judged before those files are needed.
  const QStringList sqlite{"--driver", "SQLite", "--database", dir.filePath("x.sqlite")};
  const QStringList module{"--module", dir.filePath("m.kvm"), "--component", "updOrders"};
  // A case that gives no message keeps the empty default, and the search for an empty text in the
  // loop below succeeds for any error line.
  const struct {
    const char* what;
    QStringList args;
    // A part of the error line, where the status alone does not tell the cause.
    const char* message = "";
  } cases[] = {
      {"neither source", {}},
      {"both sources", QStringList{"--module", "m.kvm", "--statements", file}},
      {"module without component", {"--module", "m.kvm"}},
      {"statements without table", QStringList{"--statements", file} << sqlite},
      {"unknown key in the file", QStringList{"--statements", file, "--table", "t"} << sqlite},
      {"row without dry run", QStringList{"--statements", file, "--table", "t", "--row", "a=1"} << sqlite},
      {"row not COL=VALUE", QStringList{"--statements", file, "--table", "t", "--dry-run", "--row", "a"} << sqlite},
      {.what = "allow-triggers without dry run",
       .args = QStringList{"--statements", file, "--table", "t", "--allow-triggers"} << sqlite,
       .message = "--allow-triggers needs --dry-run"},
      {.what = "allow-volatile without dry run",
       .args = QStringList{"--statements", file, "--table", "t", "--allow-volatile"} << sqlite,
       .message = "--allow-volatile needs --dry-run"},
      // The module's own dataset names the connection and table; options of the other form
      // would be dropped without a word.
      {.what = "module with a connection", .args = module + sqlite, .message = "--driver goes with --statements"},
      {.what = "module with a table", .args = module + QStringList{"--table", "t"},
       .message = "--table goes with --statements"},
      {.what = "statements with a component",
       .args = QStringList{"--statements", file, "--table", "t", "--component", "updOrders"} << sqlite,
       .message = "--component goes with --module"},
      {.what = "table twice", .args = QStringList{"--statements", file, "--table", "t", "--table", "u"} << sqlite,
       .message = "--table may be given once only"},
  };
  for (const auto& c : cases) {
    const TCommandResult r = RunUpdatesql(QStringList{"check"} << c.args);
    EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray()) << c.what;
    // One line also rules out a usage text printed after the error.
    EXPECT_EQ(r.err.count('\n'), 1) << c.what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.message)) << c.what << ": " << r.err.toStdString();
  }
}

}  // namespace
