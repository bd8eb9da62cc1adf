// kovrel-updatesql table run as a program against live tables: the statements for good
// arguments, exit status 2 for bad ones, 1 with one stderr line for a database failure.
#include "sqlgen/SQLGenerator.h"
#include "tests/cli/CommandSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
using Result = TCommandResult;

Result RunTable(const QStringList& args) { return RunUpdatesql(QStringList{"table"} + args); }

QByteArray AsText(const TGenStatements& s) {
  return QByteArray::fromStdString(s.Insert + "\r\n\r\n" + s.Modify + "\r\n\r\n" + s.Delete + "\r\n\r\n" + s.Refresh +
                                   "\r\n");
}

class TableCommand : public testing::TestWithParam<TEngine> {};

TEST_P(TableCommand, PrintsTheStatementsOfALiveTableWithItsKeyMarked) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  // NOT NULL: SQLite lets a primary key other than INTEGER hold NULL, which the check warns about.
  db->Exec("CREATE TABLE CUSTOMER (CITY VARCHAR(20), CUST_ID INT NOT NULL PRIMARY KEY, NAME VARCHAR(30))");
  TGenRequest expected;
  expected.TableText = "CUSTOMER";
  expected.QuoteString = GetParam() == TEngine::MariaDB ? "`" : "\"";
  expected.QuoteFields = true;
  expected.Fields = {{.Name = db->Stored("CITY"), .Update = true}, {.Name = db->Stored("CUST_ID"), .Key = true},
                     {.Name = db->Stored("NAME"), .Update = true}};

  const Result r = RunTable(ConnectionArgs(*db) << "--table" << "CUSTOMER" << "--quote-fields" << "--text");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.err, QByteArray());
  EXPECT_EQ(r.out, AsText(GenerateSQL(expected)));
}

// A quote inside a column name stays in it: "li""mit" and "limit" are two columns, and the
// key whose name holds the quote stays the key.
TEST_P(TableCommand, NamesWithQuotesBlanksAndLettersBeyondASCIIStayWhole) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const std::string quote = GetParam() == TEngine::MariaDB ? "`" : "\"";
  const auto q = [&](std::string name) {
    for (std::size_t at = name.find(quote); at != std::string::npos; at = name.find(quote, at + 2))
      name.insert(at, quote);
    return quote + name + quote;
  };
  db->Exec("CREATE TABLE " + q("odd") + " (" + q("li\"mit") + " INT NOT NULL PRIMARY KEY, " + q("limit") + " INT, " + q("Grüße x") +
           " INT, " + q("back`tick") + " INT)");
  TGenRequest expected;
  expected.TableText = "odd";
  expected.QuoteString = quote;
  expected.QuoteTable = true;
  expected.QuoteFields = true;
  expected.Fields = {{.Name = "li\"mit", .Key = true}, {.Name = "limit", .Update = true},
                     {.Name = "Grüße x", .Update = true}, {.Name = "back`tick", .Update = true}};

  const Result r =
      RunTable(ConnectionArgs(*db) << "--table" << "odd" << "--quote-table" << "--quote-fields" << "--text");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, AsText(GenerateSQL(expected)));
}

TEST_P(TableCommand, DatabaseFailureIsOneLineOnStderrAndStatusTwo) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const Result r = RunTable(ConnectionArgs(*db) << "--table" << "no_such_table");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, QByteArray());
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("no_such_table")) << r.err.toStdString();
}

std::string QuoteOf(TEngine engine) { return engine == TEngine::MariaDB ? "`" : "\""; }

// --key and --update name the marks by hand; names are matched as the database describes them,
// and PostgreSQL, which folds an unquoted name to lower case, is also asked for the folded name.
// Output that cannot be written is a file that cannot be written, not a finding.
TEST_P(TableCommand, OutputThatCannotBeWrittenIsStatusTwo) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(20))");
  for (const QStringList& command : {QStringList{"table", "--table", "customer"}, QStringList{"tables"},
                                     QStringList{"schema"}}) {
    SCOPED_TRACE(command.first().toStdString());
    const TProgramRun run = RunProgram(
        "/bin/sh", QStringList{"-c", "exec \"$0\" \"$@\" >/dev/full", KOVREL_UPDATESQL} + command + ConnectionArgs(*db),
        {.Input = {}, .TimeoutMs = 60000});
    EXPECT_EQ(run.ExitCode, 2) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("kovrel-updatesql: cannot write to standard output\n")) << run.Err.toStdString();
  }
}

TEST_P(TableCommand, KeyAndUpdateColumnsNamedByHand) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  // Where the engine folds unquoted names, a name typed in the other case is the folded one.
  const bool folds = GetParam() == TEngine::PostgreSQL || GetParam() == TEngine::Firebird;
  db->Exec("CREATE TABLE nokey (a INT NOT NULL, b VARCHAR(10), c INT)");
  db->Exec("CREATE TABLE withkey (id INT NOT NULL PRIMARY KEY, b VARCHAR(10), c INT)");
  const struct {
    const char* what;
    const char* table;
    QStringList args;
    std::vector<std::string> keys, updates;
    int status = 0;
    QByteArray error;  // a part of the one error line
  } cases[] = {
      {.what = "a key for a table without one", .table = "nokey", .args = {"--key", "a"}, .keys = {"a"},
       .updates = {"b", "c"}},
      {.what = "two keys, one given twice", .table = "nokey", .args = {"--key", "b", "--key", "a", "--key", "b"},
       .keys = {"a", "b"}, .updates = {"c"}},
      {.what = "keys and updates", .table = "nokey", .args = {"--key", "a", "--update", "c"}, .keys = {"a"},
       .updates = {"c"}},
      {.what = "updates beside the primary key", .table = "withkey", .args = {"--update", "c"}, .keys = {"id"},
       .updates = {"c"}},
      {.what = "a key in place of the primary key", .table = "withkey", .args = {"--key", "c"}, .keys = {"c"},
       .updates = {"id", "b"}},
      {.what = "a column both key and update", .table = "withkey", .args = {"--key", "id", "--update", "id"},
       .keys = {"id"}, .updates = {"id"}},
      {.what = "a name in another case", .table = "nokey", .args = {"--key", "A"}, .keys = {"a"},
       .updates = {"b", "c"}, .status = folds ? 0 : 2, .error = folds ? "" : "--key: nokey has no column \"A\""},
      {.what = "an unknown key", .table = "withkey", .args = {"--key", "id", "--key", "zz"}, .status = 2,
       .error = "--key: withkey has no column \"zz\""},
      {.what = "an unknown update column", .table = "withkey", .args = {"--update", "b;DROP TABLE withkey"},
       .status = 2, .error = "--update: withkey has no column \"b;DROP TABLE withkey\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = RunTable(ConnectionArgs(*db) << "--table" << c.table << "--text" << c.args);
    EXPECT_EQ(r.exitCode, c.status) << r.err.toStdString();
    if (c.status != 0) {
      EXPECT_EQ(r.out, QByteArray());
      EXPECT_EQ(r.err, "kovrel-updatesql: table: " + c.error + "\n");
      continue;
    }
    TGenRequest expected;
    expected.TableText = c.table;
    expected.QuoteString = QuoteOf(GetParam());
    for (const char* name : {c.table == std::string("nokey") ? "a" : "id", "b", "c"}) {
      const auto has = [&](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), name) != list.end();
      };
      expected.Fields.push_back({.Name = db->Stored(name), .Key = has(c.keys), .Update = has(c.updates)});
    }
    EXPECT_EQ(r.out, AsText(GenerateSQL(expected)));
  }
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM withkey"), 0) << "the table is still there";
}

// --schema S --table T: the table text is S.T, and --quote-table quotes each part on its own,
// its quotes doubled; the statements name the table read, so the check finds nothing wrong.
TEST_P(TableCommand, SchemaQualifiedNamesQuotedPartByPart) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const std::string quote = QuoteOf(GetParam());
  const std::string doubled = quote + quote;
  std::string schema = "main";
  switch (GetParam()) {
    case TEngine::Firebird: GTEST_SKIP() << "Firebird 3 has no schemas, so no name is qualified";
    case TEngine::SQLite: break;
    case TEngine::MariaDB: schema = db->Name(); break;
    case TEngine::PostgreSQL:
      schema = "Sa\"les";
      db->Exec("CREATE SCHEMA " + db->Q(schema));
      db->Exec("CREATE SCHEMA lower_only");
      db->Exec("CREATE TABLE lower_only.orders (id INT NOT NULL PRIMARY KEY, v VARCHAR(10))");
      break;
  }
  const std::string table = "Or" + quote + "ders";
  db->Exec("CREATE TABLE " + db->Q(schema) + "." + db->Q(table) + " (id INT NOT NULL PRIMARY KEY, v VARCHAR(10))");
  const struct {
    const char* what;
    std::string schema, table;
    bool quoteTable;
    std::string tableText;
  } cases[] = {
      {.what = "quoted", .schema = schema, .table = table, .quoteTable = true,
       .tableText = db->Q(schema) + "." + db->Q(table)},
      {.what = "unquoted", .schema = schema, .table = table, .quoteTable = false, .tableText = schema + "." + table},
      // Read as table of schema, so quoted part by part too, not as one name that was never read.
      {.what = "qualified in --table, quoted", .schema = "", .table = schema + "." + table, .quoteTable = true,
       .tableText = db->Q(schema) + "." + db->Q(table)},
      {.what = "qualified in --table, unquoted", .schema = "", .table = schema + "." + table, .quoteTable = false,
       .tableText = schema + "." + table},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList args = ConnectionArgs(*db);
    if (!c.schema.empty()) args << "--schema" << QString::fromStdString(c.schema);
    args << "--table" << QString::fromStdString(c.table) << "--quote-fields" << "--text";
    if (c.quoteTable) args << "--quote-table";
    const Result r = RunTable(args);
    TGenRequest expected;
    expected.TableText = c.tableText;
    expected.QuoteString = quote;
    expected.QuoteFields = true;
    expected.Fields = {{.Name = "id", .Key = true}, {.Name = "v", .Update = true}};
    EXPECT_EQ(r.out, AsText(GenerateSQL(expected)));
    if (c.quoteTable) {
      EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
      EXPECT_EQ(r.err, QByteArray());
      EXPECT_NE(r.out.indexOf(QByteArray::fromStdString(doubled)), -1);
    }
  }
  if (GetParam() == TEngine::PostgreSQL) {
    // Typed in upper case, unquoted on the server: quoted, the text names the table as it is.
    const Result r = RunTable(ConnectionArgs(*db) << "--schema" << "LOWER_ONLY" << "--table" << "Orders"
                                                  << "--quote-table" << "--text");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("INSERT INTO \"lower_only\".\"orders\"\r\n")) << r.out.toStdString();
    // A table whose name holds capitals is the one typed, not its folded namesake.
    db->Exec("CREATE TABLE \"Mixed\" (id INT NOT NULL PRIMARY KEY, v INT)");
    db->Exec("CREATE TABLE mixed (id INT NOT NULL PRIMARY KEY, w INT)");
    for (const auto& [typed, start] : {std::pair{"Mixed", "INSERT INTO \"Mixed\"\r\n  (id, v)"},
                                       std::pair{"MIXED", "INSERT INTO \"mixed\"\r\n  (id, w)"}}) {
      const Result m = RunTable(ConnectionArgs(*db) << "--table" << typed << "--quote-table" << "--text");
      EXPECT_EQ(m.exitCode, 0) << m.err.toStdString();
      EXPECT_TRUE(m.out.startsWith(start)) << m.out.toStdString();
    }
  }
}

TEST_P(TableCommand, LfLineBreaksWithText) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE t (id INT NOT NULL PRIMARY KEY, v INT)");
  const Result crlf = RunTable(ConnectionArgs(*db) << "--table" << "t" << "--text");
  const Result lf = RunTable(ConnectionArgs(*db) << "--table" << "t" << "--text" << "--lf");
  EXPECT_EQ(lf.exitCode, 0) << lf.err.toStdString();
  EXPECT_FALSE(lf.out.contains('\r'));
  EXPECT_EQ(lf.out, QByteArray(crlf.out).replace("\r\n", "\n"));
}

// The statements run for real: --null-safe finds a row by a NULL it holds, --where all leaves
// alone a row that someone else changed after it was read.
TEST_P(TableCommand, NullSafeFindsNullsAndWhereAllLeavesAStaleRowAlone) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE stock (id INT NOT NULL PRIMARY KEY, note VARCHAR(20), qty INT)");
  db->Exec("INSERT INTO stock VALUES (1, NULL, 5)");
  const auto statement = [&](const QStringList& options, const char* kind) {
    const Result r = RunTable(ConnectionArgs(*db) << "--table" << "stock" << options);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object().value(kind).toString();
  };
  const QVariant nullNote(QMetaType::fromType<QString>());
  // The parameters are named as the engine stores the columns.
  const auto param = [&](const char* prefix, const char* column) {
    return QString::fromStdString(prefix + db->Stored(column));
  };
  // Runs a statement with the row as it was read (the OLD_ values) and the new values.
  const auto run = [&](const QString& sql, const QVariant& oldNote, int oldQty) {
    QSqlQuery q(db->Admin());
    EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
    q.bindValue(param(":", "note"), QStringLiteral("counted"));
    q.bindValue(param(":", "qty"), 6);
    q.bindValue(param(":OLD_", "id"), 1);
    q.bindValue(param(":OLD_", "note"), oldNote);
    q.bindValue(param(":OLD_", "qty"), oldQty);
    EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return q.numRowsAffected();
  };
  const QString optimistic = statement({"--where", "all"}, "modify");
  const QString nullSafe = statement({"--where", "all", "--null-safe"}, "modify");
  const QString nullSafeDelete = statement({"--where", "all", "--null-safe"}, "delete");
  ASSERT_TRUE(optimistic.contains(param("", "note") + " = " + param(":OLD_", "note"))) << optimistic.toStdString();
  // The check reads the NULL-safe WHERE as comparing the key, and the nullable columns as found.
  EXPECT_EQ(RunTable(ConnectionArgs(*db) << "--table" << "stock" << "--where" << "all" << "--null-safe").err,
            QByteArray());

  EXPECT_EQ(run(optimistic, nullNote, 5), 0) << "= never matches the NULL";
  EXPECT_EQ(run(nullSafe, nullNote, 5), 1);
  EXPECT_EQ(db->Scalar("SELECT qty FROM stock WHERE id = 1 AND note = 'counted'"), 6);

  db->Exec("UPDATE stock SET qty = 7 WHERE id = 1");  // someone else, after the row was read
  EXPECT_EQ(run(nullSafe, QStringLiteral("counted"), 6), 0);
  QSqlQuery remove(db->Admin());
  ASSERT_TRUE(remove.prepare(nullSafeDelete));
  remove.bindValue(param(":OLD_", "id"), 1);
  remove.bindValue(param(":OLD_", "note"), QStringLiteral("counted"));
  remove.bindValue(param(":OLD_", "qty"), 6);
  ASSERT_TRUE(remove.exec()) << remove.lastError().text().toStdString();
  EXPECT_EQ(remove.numRowsAffected(), 0);
  EXPECT_EQ(db->Scalar("SELECT qty FROM stock WHERE id = 1"), 7) << "their change stays";
}

INSTANTIATE_TEST_SUITE_P(Engines, TableCommand,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

TEST(TableCommandArguments, BadArgumentsAreStatusTwoWithNothingOnStdout) {
  const QStringList good{"--driver", "SQLite", "--database", "x.sqlite", "--table", "T"};
  const struct {
    const char* what;
    QStringList args;
  } cases[] = {
      {"no table", {"--driver", "SQLite", "--database", "x.sqlite"}},
      {"no driver", {"--database", "x.sqlite", "--table", "T"}},
      {"no database", {"--driver", "SQLite", "--table", "T"}},
      {"unknown driver", {"--driver", "Oracle", "--database", "x", "--table", "T"}},
      {"port not a number", QStringList(good) << "--port" << "abc"},
      {"port out of range", QStringList(good) << "--port" << "70000"},
      {"option without value", QStringList(good) << "--option" << "UNIX_SOCKET"},
      {"stray argument", QStringList(good) << "extra"},
      {"unknown option", QStringList(good) << "--password" << "secret"},
      {"table twice", QStringList(good) << "--table" << "U"},
      {"unknown where", QStringList(good) << "--where" << "any"},
      {"where twice", QStringList(good) << "--where" << "key" << "--where" << "all"},
      {"lf without text", QStringList(good) << "--lf"},
      {"empty schema", QStringList(good) << "--schema" << ""},
      {"schema twice", QStringList(good) << "--schema" << "a" << "--schema" << "b"},
      {"dot in the schema", QStringList(good) << "--schema" << "a.b"},
      {"dot in a qualified table", QStringList(good) << "--schema" << "a" << "--table" << "b.c"},
  };
  for (const auto& c : cases) {
    const Result r = RunTable(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray()) << c.what;
    EXPECT_EQ(r.err.count('\n'), 1) << c.what << ": " << r.err.toStdString();
  }
}

TEST(TableCommandArguments, MissingSQLiteFileIsAFailureAndIsNotCreated) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/none.sqlite";
  const Result r = RunTable({"--driver", "SQLite", "--database", file, "--table", "T"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, QByteArray());
  EXPECT_TRUE(r.err.contains("does not exist")) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(file));
}
}  // namespace
