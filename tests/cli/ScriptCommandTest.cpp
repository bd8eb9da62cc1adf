// Statement files that run: schema --out --script written on each engine, then run by the
// engine's own shell, with the named parameters replaced by values, and the positional texts
// prepared by the engine with the listed parameters bound in order (Firebird's shell binds
// none: there they are replaced by values in turn); each statement touches one row.
#include "tests/cli/CommandSupport.h"
#include "tests/check/TestDialects.h"

#include "check/StatementParams.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

namespace {
TTestEngine DialectEngine(TEngine engine) {
  return engine == TEngine::PostgreSQL ? TTestEngine::PostgreSQL
         : engine == TEngine::MariaDB  ? TTestEngine::MariaDB
                                       : TTestEngine::SQLite;
}

std::string Join(const std::vector<std::string>& values) {
  std::string joined;
  for (const std::string& v : values) joined += (joined.empty() ? "" : ", ") + v;
  return joined;
}

// One statement of a script file as the commands write it.
struct TScriptStatement {
  std::string kind, sql;
  std::vector<std::string> params;  // from its "-- params:" line, under --params positional
};

// Reads the format strictly: a kind line, the statement's lines, an optional params line, ";".
std::vector<TScriptStatement> ReadScript(const QByteArray& bytes) {
  EXPECT_FALSE(bytes.contains('\r'));
  std::vector<TScriptStatement> statements;
  TScriptStatement* open = nullptr;
  for (const QByteArray& line : bytes.split('\n')) {
    if (!open && line.startsWith("-- ")) {
      statements.push_back({line.mid(3).toStdString(), {}, {}});
      open = &statements.back();
    } else if (open && line == ";") {
      open = nullptr;
    } else if (open && line.startsWith("-- params: ")) {
      for (const QJsonValue& name : QJsonDocument::fromJson(line.mid(11)).array())
        open->params.push_back(name.toString().toStdString());
    } else if (open) {
      open->sql += (open->sql.empty() ? "" : "\n") + line.toStdString();
    } else {
      EXPECT_TRUE(line.isEmpty()) << "outside a statement: " << line.toStdString();
    }
  }
  EXPECT_EQ(open, nullptr) << "a statement without its ;";
  return statements;
}

// The values each statement runs with, as SQL literals: insert row 2, change it, delete it, read
// row 1 back.
std::string Value(const std::string& kind, const std::string& name) {
  static const std::map<std::pair<std::string, std::string>, std::string> values = {
      {{"insert", "id"}, "2"},         {{"insert", "Unit Price"}, "7"}, {{"insert", "note"}, "'new'"},
      {{"modify", "Unit Price"}, "8"}, {{"modify", "note"}, "'upd'"},   {{"modify", "OLD_id"}, "2"},
      {{"delete", "OLD_id"}, "2"},     {{"refresh", "id"}, "1"}};
  // Firebird names the parameters of its unquoted columns in capitals.
  const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) {
    return v.first.first == kind && QString::fromStdString(v.first.second).compare(QString::fromStdString(name),
                                                                                    Qt::CaseInsensitive) == 0;
  });
  EXPECT_NE(it, values.end()) << kind << " has parameter " << name;
  return it == values.end() ? "NULL" : it->second;
}

// The engine's shell reading `input` on the test database, every statement echoed with what it did.
TCommandResult RunShell(const TTestDatabase& db, const QByteArray& input) {
  QString program;
  QStringList args;
  switch (db.Engine()) {
    case TEngine::SQLite:
      program = "sqlite3";
      args << "-bail" << QString::fromStdString(db.Name());
      break;
    case TEngine::PostgreSQL:
      program = "psql";
      args << "-X" << "-v" << "ON_ERROR_STOP=1" << "-h" << QString::fromStdString(db.SocketFolder()) << "-U"
           << ServerSetting("KOVREL_PG_USER").c_str() << "-d" << QString::fromStdString(db.Name()) << "-f" << "-";
      break;
    case TEngine::MariaDB:
      program = "mariadb";
      args << "--no-defaults" << QString::fromStdString("--socket=" + db.SocketFolder()) << "-u"
           << ServerSetting("KOVREL_MY_USER").c_str() << "-vvv" << QString::fromStdString(db.Name());
      break;
    // On the server the password comes from ISC_PASSWORD, which the test database set.
    case TEngine::Firebird:
      program = "isql-fb";
      args << "-e" << "-b" << "-q" << "-user" << "SYSDBA" << QString::fromStdString(db.Name());
      break;
  }
  const QByteArray preamble = db.Engine() == TEngine::SQLite     ? ".changes on\n"
                              : db.Engine() == TEngine::Firebird ? "SET COUNT ON;\n"
                                                                 : "";
  TProgramRun run = RunProgram(program, args, {.Input = preamble + input, .TimeoutMs = 60000});
  return {run.ExitCode, run.Out, run.Err};
}

// What the shell prints for a change of one row, and for one row read; each must show up for
// its statement, so none of the four touched nothing.
void ExpectOneRowEach(TEngine engine, const QByteArray& out) {
  const std::vector<std::pair<QByteArray, int>> expected =
      engine == TEngine::SQLite       ? std::vector<std::pair<QByteArray, int>>{{"changes: 1 ", 4}, {"\n5|one\n", 1}}
      : engine == TEngine::PostgreSQL ? std::vector<std::pair<QByteArray, int>>{{"INSERT 0 1\n", 1},
                                                                                  {"UPDATE 1\n", 1},
                                                                                  {"DELETE 1\n", 1},
                                                                                  {"(1 row)", 1}}
      : engine == TEngine::MariaDB    ? std::vector<std::pair<QByteArray, int>>{{"Query OK, 1 row affected", 3},
                                                                                  {"1 row in set", 1}}
                                      : std::vector<std::pair<QByteArray, int>>{{"Records affected: 1\n", 4}};
  for (const auto& [marker, count] : expected)
    EXPECT_EQ(out.count(marker), count) << marker.toStdString() << " in\n" << out.toStdString();
}

class ScriptFiles : public testing::TestWithParam<TEngine> {
protected:
  // The table of one key, a name that needs quotes and a text column, holding row 1; and the
  // one file schema --out --script writes for it with `options`.
  QByteArray WriteScript(TTestDatabase& db, const QStringList& options) {
    db.Exec("CREATE TABLE item (id INT NOT NULL PRIMARY KEY, " + db.Q("Unit Price") + " INT, note VARCHAR(20))");
    db.Exec("INSERT INTO item VALUES (1, 5, 'one')");
    const QString out = dir_.filePath("out");
    const TCommandResult r = RunUpdatesql(QStringList{"schema"} << ConnectionArgs(db) << "--out" << out
                                                                << "--script" << "--quote-fields" << options);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Named as the engine stores the table's name: Firebird's in capitals.
    const QString name = QString::fromStdString(db.Stored("item") + ".sql");
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{name});
    file_ = QDir(out).filePath(name);
    QFile file(file_);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  QString file_;

private:
  QTemporaryDir dir_;
};

// The file as written, only its parameters replaced by values, is a script the shell runs, and
// one that check reads and passes, dry run included.
TEST_P(ScriptFiles, TheNamedScriptRunsInTheEnginesShell) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const QByteArray script = WriteScript(*db, {});
  const TCommandResult check = RunUpdatesql(QStringList{"check", "--statements", file_, "--dry-run", "--table", "item"}
                                            << ConnectionArgs(*db));
  EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
  const std::vector<TScriptStatement> statements = ReadScript(script);
  ASSERT_EQ(statements.size(), 4u) << script.toStdString();
  const TSQLDialect dialect = TestDialect(DialectEngine(GetParam()));
  // The file again from its statements, first as it is, then with values for the parameters.
  QByteArray same, bound;
  for (const TScriptStatement& s : statements) {
    std::string sql;
    std::size_t at = 0;
    for (const TStatementParameter& p : StatementParameters(s.sql, dialect)) {
      sql += s.sql.substr(at, p.begin - at) + Value(s.kind, p.name);
      at = p.end;
    }
    sql += s.sql.substr(at);
    same += "-- " + QByteArray::fromStdString(s.kind) + "\n" + QByteArray::fromStdString(s.sql) + "\n;\n";
    bound += "-- " + QByteArray::fromStdString(s.kind) + "\n" + QByteArray::fromStdString(sql) + "\n;\n";
  }
  ASSERT_EQ(same, script);
  const TCommandResult run = RunShell(*db, bound);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << bound.toStdString();
  ExpectOneRowEach(GetParam(), run.out);
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM item"), 1);
}

// Each positional text prepared by the engine itself, the listed parameters bound in order.
TEST_P(ScriptFiles, PositionalTextsArePreparedWithTheListedParameters) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const std::vector<TScriptStatement> statements = ReadScript(WriteScript(*db, {"--params", "positional"}));
  ASSERT_EQ(statements.size(), 4u);
  QByteArray input;
  for (const TScriptStatement& s : statements) {
    SCOPED_TRACE(s.kind);
    EXPECT_EQ(s.sql.find(':'), std::string::npos) << s.sql;
    EXPECT_FALSE(s.params.empty());
    std::vector<std::string> values;
    for (const std::string& name : s.params) values.push_back(Value(s.kind, name));
    const QByteArray sql = QByteArray::fromStdString(s.sql);
    switch (GetParam()) {
      case TEngine::SQLite:
        input += ".parameter clear\n";
        for (std::size_t i = 0; i < values.size(); ++i)
          input += ".parameter set ?" + QByteArray::number(qsizetype(i + 1)) + " " + values[i].c_str() + "\n";
        input += sql + "\n;\n";
        break;
      case TEngine::PostgreSQL:
        input += "PREPARE p AS\n" + sql + "\n;\nEXECUTE p(" + QByteArray::fromStdString(Join(values)) +
                 ");\nDEALLOCATE p;\n";
        break;
      case TEngine::MariaDB: {
        QByteArray literal = sql;
        literal.replace("\\", "\\\\").replace("'", "''");
        input += "PREPARE p FROM '" + literal + "';\nEXECUTE p USING " + QByteArray::fromStdString(Join(values)) +
                 ";\nDEALLOCATE PREPARE p;\n";
        break;
      }
      // isql-fb binds no placeholders: each ? in turn becomes its value.
      case TEngine::Firebird: {
        QByteArray literal;
        std::size_t next = 0;
        for (const char c : sql)
          literal += c == '?' && next < values.size() ? QByteArray(values[next++].c_str()) : QByteArray(1, c);
        EXPECT_EQ(next, values.size()) << s.sql;
        input += literal + "\n;\n";
        break;
      }
    }
  }
  const TCommandResult run = RunShell(*db, input);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << input.toStdString();
  ExpectOneRowEach(GetParam(), run.out);
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM item"), 1);
}

// The table command's JSON under each --params: the engine's placeholders, and the names listed
// in the order a prepare call binds them; named is what the command prints without the option.
TEST_P(ScriptFiles, TheTableCommandWritesEachEnginesPlaceholders) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE item (id INT NOT NULL PRIMARY KEY, " + db->Q("Unit Price") + " INT)");
  const QStringList table = QStringList{"table"} << ConnectionArgs(*db) << "--table" << "item" << "--quote-fields";
  const TCommandResult plain = RunUpdatesql(table);
  const TCommandResult named = RunUpdatesql(QStringList(table) << "--params" << "named");
  EXPECT_EQ(named.exitCode, 0) << named.err.toStdString();
  EXPECT_EQ(named.out, plain.out);
  const TCommandResult r = RunUpdatesql(QStringList(table) << "--params" << "positional");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject json = QJsonDocument::fromJson(r.out).object();
  const bool dollar = GetParam() == TEngine::PostgreSQL;
  const QString id = QString::fromStdString(db->Stored("id"));
  const struct {
    const char* kind;
    const char* placeholders;
    QJsonArray params;
  } cases[] = {
      {"insert", dollar ? "($1, $2)" : "(?, ?)", {id, "Unit Price"}},
      {"modify", dollar ? " = $2" : " = ?", {"Unit Price", "OLD_" + id}},
      {"delete", dollar ? " = $1" : " = ?", {"OLD_" + id}},
      {"refresh", dollar ? " = $1" : " = ?", {id}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const QString text = json[c.kind].toString();
    EXPECT_TRUE(text.contains(c.placeholders)) << text.toStdString();
    EXPECT_FALSE(text.contains(':')) << text.toStdString();
    EXPECT_EQ(json["params"][c.kind].toArray(), c.params);
  }
}

TEST(ScriptOptions, BadUsageIsStatusTwo) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::SQLite);
  db->Exec("CREATE TABLE item (id INT NOT NULL PRIMARY KEY, note TEXT)");
  const QStringList table = QStringList{"table"} << ConnectionArgs(*db) << "--table" << "item";
  const QStringList schema = QStringList{"schema"} << ConnectionArgs(*db);
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {QStringList(table) << "--params" << "numbered", "--params takes named or positional"},
      {QStringList(table) << "--params" << "named" << "--params" << "positional", "--params may be given once"},
      {QStringList(schema) << "--script", "--script goes with --out"},
  };
  for (const auto& c : cases) {
    const TCommandResult r = RunUpdatesql(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray());
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ScriptFiles,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });
}  // namespace
