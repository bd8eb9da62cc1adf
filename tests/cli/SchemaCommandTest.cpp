// kovrel-updatesql tables and schema run as programs against whole databases: every table listed
// and printed as the table command prints it, one without key printed too with status 1, and
// --out writing only plain files inside its folder whatever the tables are called.
#include "tests/cli/CommandSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Result = TCommandResult;

std::vector<QJsonObject> JsonLines(const QByteArray& out) {
  std::vector<QJsonObject> lines;
  for (const QByteArray& line : out.split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    lines.push_back(doc.object());
  }
  return lines;
}

class SchemaCommand : public testing::TestWithParam<TEngine> {};

// Each line holds what table prints for that table, byte for byte, and its check's findings;
// the table without key is there with its error finding, and the status says so.
TEST_P(SchemaCommand, EveryTableAsTheTableCommandPrintsIt) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(20))");
  db->Exec("CREATE TABLE " + db->Q("Line Item") + " (b INT NOT NULL, a INT NOT NULL, qty INT, PRIMARY KEY (b, a))");
  db->Exec("CREATE TABLE loose (x INT, y INT)");
  db->Exec("CREATE VIEW customer_names AS SELECT name FROM customer");

  // In the order of their names as stored: Firebird's capitals come before "Line Item".
  const QString customer = QString::fromStdString(db->Stored("customer")), loose = QString::fromStdString(db->Stored("loose"));
  QStringList names{"Line Item", customer, loose};
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
  const Result tables = RunUpdatesql(QStringList{"tables"} << ConnectionArgs(*db));
  EXPECT_EQ(tables.exitCode, 0) << tables.err.toStdString();
  EXPECT_EQ(tables.out, (names.join('\n') + '\n').toUtf8());
  const Result json = RunUpdatesql(QStringList{"tables", "--json"} << ConnectionArgs(*db));
  EXPECT_EQ(QJsonDocument::fromJson(json.out).array(), QJsonArray::fromStringList(names));

  for (const QStringList& options : {QStringList{}, QStringList{"--quote-table", "--quote-fields"},
                                     QStringList{"--quote-table", "--where", "all", "--null-safe"}}) {
    SCOPED_TRACE(options.join(' ').toStdString());
    const Result r = RunUpdatesql(QStringList{"schema"} << ConnectionArgs(*db) << options);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_EQ(r.err, QByteArray());  // no progress bar where no one watches
    const std::vector<QJsonObject> lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out.toStdString();
    for (const QJsonObject& line : lines) {
      const QString table = line["table"].toString();
      SCOPED_TRACE(table.toStdString());
      const Result single = RunUpdatesql(QStringList{"table"} << ConnectionArgs(*db) << "--table" << table << options);
      QJsonObject statements = line;
      statements.remove("table");
      statements.remove("findings");
      EXPECT_EQ(statements, QJsonDocument::fromJson(single.out).object());
      const QJsonArray findings = line["findings"].toArray();
      const bool error = std::any_of(findings.begin(), findings.end(),
                                     [](const QJsonValue& f) { return f["severity"] == "error"; });
      EXPECT_EQ(error, single.exitCode == 1) << QJsonDocument(findings).toJson().toStdString();
      // The same findings as table prints, one line each on its standard error.
      EXPECT_EQ(findings.size(), single.err.count('\n')) << single.err.toStdString();
      EXPECT_TRUE(error || table != loose);
      // Quoted, the other tables are clean.
      EXPECT_TRUE(!error || table == loose || options.isEmpty());
    }
    EXPECT_EQ(lines[0]["table"], names[0]);
    EXPECT_EQ(lines[2]["table"], names[2]);
  }
}

// A misspelt --schema lists no table, as an empty one does; only the empty one is a success.
TEST_P(SchemaCommand, ASchemaThatDoesNotExistIsAnErrorAnEmptyOneIsNot) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(20))");
  const std::string own = GetParam() == TEngine::SQLite       ? "main"
                          : GetParam() == TEngine::PostgreSQL ? "public"
                                                              : db->Name();
  const char* kind = GetParam() == TEngine::SQLite                                         ? "attached database"
                     : GetParam() == TEngine::PostgreSQL || GetParam() == TEngine::Firebird ? "schema"
                                                                                           : "database";
  for (const char* command : {"tables", "schema"}) {
    SCOPED_TRACE(command);
    // Firebird 3 has no schemas: every --schema names one that is not there.
    if (GetParam() != TEngine::Firebird) {
      const Result listed = RunUpdatesql(QStringList{command} << ConnectionArgs(*db) << "--schema" << own.c_str());
      EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
      EXPECT_TRUE(listed.out.contains("customer")) << listed.out.toStdString();
    }
    const Result missing = RunUpdatesql(QStringList{command} << ConnectionArgs(*db) << "--schema" << "no_such_one");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, QByteArray());
    EXPECT_TRUE(missing.err.endsWith(QByteArray(" has no ") + kind + " \"no_such_one\"\n")) << missing.err.toStdString();
    EXPECT_EQ(missing.err.count('\n'), 1) << missing.err.toStdString();
  }
  if (GetParam() == TEngine::PostgreSQL) {
    db->Exec("CREATE SCHEMA empty_one");
    const Result empty = RunUpdatesql(QStringList{"tables"} << ConnectionArgs(*db) << "--schema" << "empty_one");
    EXPECT_EQ(empty.exitCode, 0) << empty.err.toStdString();
    EXPECT_EQ(empty.out, QByteArray());
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaCommand,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

// A schema whose name holds a quote and a dot: listed under it, and quoted part by part.
TEST(SchemaCommandPostgreSQL, SchemaWithQuotesInItsName) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::PostgreSQL);
  db->Exec("CREATE SCHEMA \"Sa\"\"les.eu\"");
  db->Exec("CREATE TABLE \"Sa\"\"les.eu\".\"Or\"\"der\" (id INT PRIMARY KEY, v INT)");
  db->Exec("CREATE TABLE public.elsewhere (id INT PRIMARY KEY)");

  const Result tables = RunUpdatesql(QStringList{"tables"} << ConnectionArgs(*db) << "--schema" << "Sa\"les.eu");
  EXPECT_EQ(tables.out, "Sa\"les.eu.Or\"der\n") << tables.err.toStdString();
  const Result r =
      RunUpdatesql(QStringList{"schema"} << ConnectionArgs(*db) << "--schema" << "Sa\"les.eu" << "--quote-table");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  const std::vector<QJsonObject> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["insert"].toString().section("\r\n", 0, 0), "INSERT INTO \"Sa\"\"les.eu\".\"Or\"\"der\"");
  EXPECT_EQ(lines[0]["findings"].toArray(), QJsonArray());
}

TEST(SchemaCommandOut, HostileTableNamesStayInsideTheFolder) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::SQLite);
  for (const char* name : {"../x", "a/b", "a_b", ".hidden", "..", "a\\b", "ok"})
    db->Exec("CREATE TABLE " + db->Q(name) + " (id INTEGER PRIMARY KEY, v INT)");
  QTemporaryDir scratch;
  const QString outside = scratch.filePath("outside.txt");
  {
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  const QString dir = scratch.filePath("out");
  ASSERT_TRUE(QDir().mkdir(dir));
  // A link planted where a table's file goes is replaced, never written through.
  ASSERT_EQ(::symlink(outside.toLocal8Bit().constData(), (dir + "/ok.sql").toLocal8Bit().constData()), 0);

  const Result r = RunUpdatesql(QStringList{"schema", "--out", dir} << ConnectionArgs(*db) << "--quote-table");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QByteArray());
  QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  files.sort();
  // a_b keeps its own name; a/b and a\b, sorted after it, are told apart from it and each other.
  EXPECT_EQ(files, (QStringList{"_._x.sql", "__.sql", "_hidden.sql", "a_b.sql", "a_b~2.sql", "a_b~3.sql", "ok.sql"}));
  for (const QString& file : files) {
    struct stat entry {};
    ASSERT_EQ(::lstat((dir + "/" + file).toLocal8Bit().constData(), &entry), 0);
    EXPECT_TRUE(S_ISREG(entry.st_mode)) << file.toStdString();
  }
  QFile kept(outside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep");
  QFile own(dir + "/a_b.sql");
  ASSERT_TRUE(own.open(QIODevice::ReadOnly));
  EXPECT_TRUE(own.readAll().startsWith("INSERT INTO \"a_b\"\r\n"));
  own.close();

  // The files are text without --text, so --lf alone sets their line breaks.
  const Result lf = RunUpdatesql(QStringList{"schema", "--out", dir, "--lf"} << ConnectionArgs(*db) << "--quote-table");
  EXPECT_EQ(lf.exitCode, 0) << lf.err.toStdString();
  ASSERT_TRUE(own.open(QIODevice::ReadOnly));
  const QByteArray lfText = own.readAll();
  EXPECT_TRUE(lfText.startsWith("INSERT INTO \"a_b\"\n")) << lfText.toStdString();
  EXPECT_FALSE(lfText.contains('\r'));

  // A folder that is itself a link is refused, and nothing lands where it leads.
  const QString trap = scratch.filePath("trap");
  ASSERT_EQ(::symlink(scratch.path().toLocal8Bit().constData(), trap.toLocal8Bit().constData()), 0);
  const Result refused = RunUpdatesql(QStringList{"schema", "--out", trap} << ConnectionArgs(*db));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(refused.err.contains("symbolic link")) << refused.err.toStdString();
  EXPECT_FALSE(QFile::exists(scratch.filePath("ok.sql")));
}

// The temporaries of --out in a folder: ".kovrel-PID-N.tmp".
QStringList Temporaries(const QString& dir) {
  return QDir(dir).entryList({".kovrel-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// Whether the process is stopped, as /proc tells, waiting a bounded time for it.
bool WaitUntilStopped(qint64 pid) {
  for (int tries = 0; tries < 100000; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    if (end != std::string::npos && end + 2 < line.size() && (line[end + 2] == 'T' || line[end + 2] == 't'))
      return true;
  }
  return false;
}

// Caught between writing a file and giving it its name, the command takes its temporary away on
// SIGTERM and SIGINT and still ends by the signal. The test stops the program (SIGSTOP) when a
// temporary is there, and signals it only while one still is, so that the signal always lands in
// that moment; a run that ends first is simply run again.
TEST(SchemaCommandOut, ASignalWhileWritingLeavesNoTemporary) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::SQLite);
  std::string columns;
  for (int c = 0; c < 40; ++c) columns += ", c" + std::to_string(c) + " INT";
  db->Exec("BEGIN");
  for (int t = 0; t < 2000; ++t)
    db->Exec("CREATE TABLE t" + std::to_string(t) + " (id INTEGER PRIMARY KEY" + columns + ")");
  db->Exec("COMMIT");
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    bool caught = false;
    for (int run = 0; run < 50 && !caught; ++run) {
      QTemporaryDir scratch;
      const QString dir = scratch.filePath("out");
      QProcess p;
      p.start(KOVREL_UPDATESQL, QStringList{"schema", "--out", dir} << ConnectionArgs(*db));
      ASSERT_TRUE(p.waitForStarted(10000));
      const auto pid = static_cast<pid_t>(p.processId());
      while (!caught && p.state() == QProcess::Running && !p.waitForFinished(0)) {
        if (Temporaries(dir).isEmpty()) continue;
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(WaitUntilStopped(pid));
        caught = !Temporaries(dir).isEmpty();
        if (caught) {
          ASSERT_EQ(::kill(pid, signal), 0);
        }
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
      }
      // The loop may have seen it finish already, and then a second wait says false.
      if (p.state() != QProcess::NotRunning) {
        ASSERT_TRUE(p.waitForFinished(60000));
      }
      if (!caught) continue;
      EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
      EXPECT_EQ(Temporaries(dir), QStringList());
    }
    EXPECT_TRUE(caught) << "no run was caught with a temporary";
  }
}

TEST(SchemaCommandOut, TemporariesOfDeadRunsAreRemovedThoseOfLiveOnesKept) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::SQLite);
  db->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v INT)");
  QTemporaryDir scratch;
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // Pid 1 always lives.
  const QStringList stale{".kovrel-" + QString::number(dead) + "-1.tmp", ".kovrel-" + QString::number(dead) + "-9.tmp"};
  const QStringList kept{".kovrel-1-1.tmp", ".kovrel-" + QString::number(dead) + "-1.tmp.orig", "kovrel-1-1.tmp"};
  for (const QString& name : stale + kept) {
    QFile f(scratch.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const Result r = RunUpdatesql(QStringList{"schema", "--out", scratch.path()} << ConnectionArgs(*db));
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  QStringList expected = kept + QStringList{"t.sql"};
  expected.sort();
  QStringList entries = QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
  entries.sort();
  EXPECT_EQ(entries, expected);
}

// A name is one line of the listing whatever it holds, escaped so that it reads back; --json
// escapes as JSON does.
TEST(TablesCommand, ANameWithControlCharactersIsOneEscapedLine) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::SQLite);
  for (const std::string& name : {std::string("a\nb\tc\\d"), std::string("e\r\x01\x7f\x1b[2Jf"),
                                  std::string("plain \xc3\xa9")})
    db->Exec("CREATE TABLE " + db->Q(name) + " (id INTEGER PRIMARY KEY)");
  const Result text = RunUpdatesql(QStringList{"tables"} << ConnectionArgs(*db));
  EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
  EXPECT_EQ(text.out, "a\\nb\\tc\\\\d\ne\\r\\x01\\x7f\\x1b[2Jf\nplain \xc3\xa9\n");
  const Result json = RunUpdatesql(QStringList{"tables", "--json"} << ConnectionArgs(*db));
  EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
  EXPECT_EQ(json.out, "[\"a\\nb\\tc\\\\d\", \"e\\r\\u0001\x7f\\u001b[2Jf\", \"plain \xc3\xa9\"]\n");
}

TEST(SchemaCommandArguments, BadArgumentsAreStatusTwo) {
  const QStringList connection{"--driver", "SQLite", "--database", "x.sqlite"};
  for (const QStringList& args : {QStringList{"schema", "--text"} << connection,
                                  QStringList{"schema", "--where", "some"} << connection,
                                  QStringList{"schema", "--out", "a", "--out", "b"} << connection,
                                  QStringList{"tables", "--schema", ""} << connection,
                                  QStringList{"tables", "extra"} << connection, QStringList{"tables"}}) {
    const Result r = RunUpdatesql(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_EQ(r.out, QByteArray());
  }
}

}  // namespace
