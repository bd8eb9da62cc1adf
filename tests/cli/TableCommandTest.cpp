// kovrel-updatesql table run as a program against live tables: the statements for good
// arguments, exit status 2 for bad ones, 1 with one stderr line for a database failure.
#include "sqlgen/SQLGenerator.h"
#include "tests/cli/CommandSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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
  const bool pg = GetParam() == TEngine::PostgreSQL;
  TGenRequest expected;
  expected.TableText = "CUSTOMER";
  expected.QuoteString = GetParam() == TEngine::MariaDB ? "`" : "\"";
  expected.QuoteFields = true;
  expected.Fields = {{.Name = pg ? "city" : "CITY", .Update = true}, {.Name = pg ? "cust_id" : "CUST_ID", .Key = true},
                     {.Name = pg ? "name" : "NAME", .Update = true}};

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
  db->Exec("CREATE TABLE odd (" + q("li\"mit") + " INT PRIMARY KEY, " + q("limit") + " INT, " + q("Grüße x") +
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

TEST_P(TableCommand, DatabaseFailureIsOneLineOnStderrAndStatusOne) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const Result r = RunTable(ConnectionArgs(*db) << "--table" << "no_such_table");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, QByteArray());
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("no_such_table")) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, TableCommand,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB),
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
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, QByteArray());
  EXPECT_TRUE(r.err.contains("does not exist")) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(file));
}
}  // namespace
