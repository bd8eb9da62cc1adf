// The drift gate, check --module FILE... --all, on each engine: modules whose statements were
// generated, then a migration that drops a column and renames a table; the gate names exactly
// the components and places that break, in text, JSON and a SARIF log that Microsoft's validator
// accepts, and a module whose connection fails stops none of the others.
#include "tests/cli/CommandSupport.h"

#include "host/classes/TModuleFile.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// A module of one connection and, for each entry, a dataset and the update-SQL component on it.
struct TGateDataSet {
  std::string update;  // the update-SQL component's name
  std::string table;   // a table dataset of this table, or
  std::string query;   // a query dataset of this SELECT
};

void WriteModule(const QString& path, const std::function<void(TKVRConnection&)>& configure,
                 const std::vector<TGateDataSet>& datasets) {
  TComponent module;
  module.SetName("Module1");
  auto* connection = new TKVRConnection(&module);
  connection->SetName("Connection1");
  configure(*connection);
  int n = 0;
  for (const TGateDataSet& wanted : datasets) {
    TDataSet* dataSet = nullptr;
    if (!wanted.table.empty()) {
      auto* table = new TKVRTable(&module);
      table->SetTableName(wanted.table);
      dataSet = table;
    } else {
      auto* query = new TKVRQuery(&module);
      query->SQL()->SetText(wanted.query);
      dataSet = query;
    }
    dataSet->SetName("DataSet" + std::to_string(++n));
    dataSet->SetSQLConnection(connection);
    auto* update = new TKVRUpdateSQL(&module);
    update->SetName(wanted.update);
    update->SetDataSet(dataSet);
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  WriteModuleFile(module, path.toStdString());
}

TCommandResult RunIn(const QString& folder, const QStringList& args) {
  TProgramRun run = RunProgram(KOVREL_UPDATESQL, args, {.Input = {}, .TimeoutMs = 120000, .WorkingDirectory = folder});
  return {run.ExitCode, run.Out, run.Err};
}

// "FILE:component.statement:line:column" (or "FILE:component") of each text line, in order.
std::vector<std::string> Places(const QByteArray& text) {
  std::vector<std::string> places;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty()) continue;
    const int severity = std::max({line.indexOf(": error: "), line.indexOf(": warning: "), line.indexOf(": note: ")});
    EXPECT_GT(severity, 0) << "not a result line: " << line.toStdString();
    places.push_back(line.left(severity).toStdString());
  }
  return places;
}

// The validator the test set-up installs (scripts/setup.sh), or none.
QString SarifMultitool() {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (env.contains("KOVREL_SARIF_MULTITOOL")) return env.value("KOVREL_SARIF_MULTITOOL");
  QString tools = env.value("KOVREL_TOOLS");
  if (tools.isEmpty()) {
    const QString cache = env.value("XDG_CACHE_HOME", QDir::homePath() + "/.cache");
    tools = cache + "/kovrel-tools";
  }
  const QString program = tools + "/sarif-multitool/node_modules/.bin/sarif-multitool";
  return QFileInfo(program).isExecutable() ? program : QString();
}

#define KOVREL_REQUIRE_SARIF_MULTITOOL(var)                                                         \
  const QString var = SarifMultitool();                                                            \
  if (var.isEmpty()) {                                                                             \
    const char* why = "the SARIF Multitool is not installed (scripts/setup.sh installs it)";       \
    if (qEnvironmentVariableIsSet("CI")) FAIL() << why;                                             \
    GTEST_SKIP() << why;                                                                           \
  }

// What the validator finds in the log, one "RULE MESSAGE-ID ARGUMENTS" each. Its exit status
// says only whether it ran: what it found is in the log it writes.
std::vector<std::string> SarifProblems(const QString& multitool, const QByteArray& sarif) {
  QTemporaryDir dir;
  const QString input = dir.filePath("gate.sarif"), output = dir.filePath("validation.sarif");
  WriteAll(input, sarif);
  const TProgramRun run = RunProgram(multitool, {"validate", input, "--output", output, "--log", "ForceOverwrite",
                                                 "--threads", "1"},
                                     {.Input = {}, .TimeoutMs = 180000});
  EXPECT_EQ(run.ExitCode, 0) << run.Out.toStdString() << run.Err.toStdString();
  const QJsonObject log = QJsonDocument::fromJson(ReadAll(output)).object();
  EXPECT_FALSE(log.isEmpty()) << "no validation log: " << run.Out.toStdString();
  std::vector<std::string> problems;
  for (const QJsonValue& runValue : log.value("runs").toArray()) {
    const QJsonObject validation = runValue.toObject();
    for (const QJsonValue& n : validation.value("invocations").toArray().at(0).toObject()
                                   .value("toolExecutionNotifications").toArray())
      problems.push_back("tool " + QJsonDocument(n.toObject()).toJson(QJsonDocument::Compact).toStdString());
    for (const QJsonValue& r : validation.value("results").toArray()) {
      const QJsonObject result = r.toObject();
      const QJsonObject message = result.value("message").toObject();
      const QByteArray arguments = QJsonDocument(message.value("arguments").toArray()).toJson(QJsonDocument::Compact);
      problems.push_back(result.value("ruleId").toString().toStdString() + " " +
                         message.value("id").toString().toStdString() + " " + arguments.toStdString());
    }
  }
  return problems;
}

// The program has no web page to name as its informationUri, and the validator says so for every
// log it reads; a log it could not read at all (a value outside an enumeration, say) it passes
// without a word. So that warning must be there, and nothing else may.
void ExpectValidSarif(const QString& multitool, const QByteArray& sarif) {
  bool read = false;
  for (const std::string& problem : SarifProblems(multitool, sarif)) {
    if (problem.rfind("SARIF2005 Warning_ProvideToolnformationUri ", 0) == 0) read = true;
    else ADD_FAILURE() << problem;
  }
  EXPECT_TRUE(read) << "the validator did not read the log";
}

class DriftGate : public testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    KOVREL_REQUIRE_DATABASE_INTO(db_, GetParam());
    db_->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(40), city VARCHAR(40), "
              "email VARCHAR(60))");
    db_->Exec("CREATE TABLE orders (order_no INT NOT NULL PRIMARY KEY, customer_id INT, status VARCHAR(10))");
    db_->Exec("CREATE TABLE note (id INT NOT NULL PRIMARY KEY, body VARCHAR(200))");
    const auto here = [this](TKVRConnection& c) { db_->Configure(c); };
    WriteModule(Path("shop.kvm"), here,
                {{"updCustomer", "customer", ""},
                 {"updOrders", "", "SELECT order_no, customer_id, status FROM orders"}});
    WriteModule(Path("notes/my notes.kvm"), here,
                {{"updNote", "note", ""}, {"updContacts", "", "SELECT id, name, email FROM customer"}});
    for (const char* module : {"shop.kvm", "notes/my notes.kvm"}) {
      const TCommandResult made = RunIn(dir_.path(), {"module", module, "--all", "--write"});
      ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    }
  }

  QString Path(const QString& relative) const { return dir_.filePath(relative); }

  void Migrate() {
    db_->Exec("ALTER TABLE customer DROP COLUMN city");
    db_->Exec("ALTER TABLE orders RENAME TO purchase");
  }

  std::unique_ptr<TTestDatabase> db_;
  QTemporaryDir dir_;
};

const QStringList kModules{"check", "--module", "shop.kvm", "notes/my notes.kvm", "--all"};

// What the migration breaks, and nothing else: the dropped column where the statements name it
// and the parameter that now binds nothing; the renamed table in each statement of the query's
// component, and the query itself.
const std::vector<std::string> kBroken{
    "shop.kvm:updCustomer.insert:2:14", "shop.kvm:updCustomer.insert:4:16", "shop.kvm:updCustomer.modify:4:3",
    "shop.kvm:updCustomer.modify:4:10", "shop.kvm:updCustomer.refresh:1:14", "shop.kvm:updOrders",
    "shop.kvm:updOrders.insert:1:13",   "shop.kvm:updOrders.modify:1:8",     "shop.kvm:updOrders.delete:1:13",
    "shop.kvm:updOrders.refresh:2:6"};

TEST_P(DriftGate, NamesExactlyTheComponentsAndPlacesThatAMigrationBreaks) {
  const TCommandResult before = RunIn(dir_.path(), kModules);
  EXPECT_EQ(before.exitCode, 0) << before.out.toStdString() << before.err.toStdString();
  EXPECT_TRUE(before.out.isEmpty()) << before.out.toStdString();
  EXPECT_TRUE(before.err.contains("4 components checked in 2 modules: 0 errors")) << before.err.toStdString();

  Migrate();
  const TCommandResult text = RunIn(dir_.path(), kModules);
  EXPECT_EQ(text.exitCode, 1) << text.err.toStdString();
  EXPECT_EQ(Places(text.out), kBroken) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains("shop.kvm:updCustomer.insert:2:14: error: The table customer has no column city."))
      << text.out.toStdString();

  // The same results as JSON, each with the rule of its kind.
  const TCommandResult json = RunIn(dir_.path(), QStringList(kModules) << "--format" << "json");
  EXPECT_EQ(json.exitCode, 1);
  const QJsonObject root = QJsonDocument::fromJson(json.out).object();
  EXPECT_EQ(root.value("checked").toInt(), 4);
  EXPECT_EQ(root.value("notChecked").toInt(), 0);
  std::vector<std::string> places, rules;
  for (const QJsonValue& v : root.value("findings").toArray()) {
    const QJsonObject f = v.toObject();
    std::string place = f.value("file").toString().toStdString() + ":" + f.value("component").toString().toStdString();
    if (!f.value("statement").isNull())
      place += "." + f.value("statement").toString().toStdString() + ":" + std::to_string(f.value("line").toInt()) +
               ":" + std::to_string(f.value("column").toInt());
    places.push_back(place);
    rules.push_back(f.value("ruleId").toString().toStdString());
  }
  EXPECT_EQ(places, kBroken);
  EXPECT_EQ(rules, (std::vector<std::string>{"KVR012", "KVR003", "KVR012", "KVR003", "KVR012", "KVR102", "KVR013",
                                             "KVR013", "KVR013", "KVR013"}));

  // SARIF: each result points at the line of the module file that holds the statement's line.
  const TCommandResult sarif = RunIn(dir_.path(), QStringList(kModules) << "--format" << "sarif");
  EXPECT_EQ(sarif.exitCode, 1);
  const QJsonObject run = QJsonDocument::fromJson(sarif.out).object().value("runs").toArray().at(0).toObject();
  const QJsonArray results = run.value("results").toArray();
  ASSERT_EQ(results.size(), static_cast<int>(kBroken.size()));
  const QList<QByteArray> shopLines = ReadAll(Path("shop.kvm")).split('\n');
  for (int i = 0; i < results.size(); ++i) {
    const QJsonObject result = results.at(i).toObject();
    EXPECT_EQ(result.value("ruleId").toString().toStdString(), rules[static_cast<std::size_t>(i)]);
    const QJsonObject location = result.value("locations").toArray().at(0).toObject();
    const QJsonObject physical = location.value("physicalLocation").toObject();
    EXPECT_EQ(physical.value("artifactLocation").toObject().value("uri").toString(), "shop.kvm");
    const QString logical =
        location.value("logicalLocations").toArray().at(0).toObject().value("fullyQualifiedName").toString();
    EXPECT_EQ("shop.kvm:" + logical.toStdString(), kBroken[static_cast<std::size_t>(i)]);
    const int line = physical.value("region").toObject().value("startLine").toInt();
    ASSERT_GE(line, 1);
    ASSERT_LE(line, shopLines.size());
    const QByteArray stored = shopLines.at(line - 1);
    const std::string rule = rules[static_cast<std::size_t>(i)];
    if (rule == "KVR012" || rule == "KVR003") {
      EXPECT_TRUE(stored.contains("city")) << logical.toStdString() << " at " << line;
    } else if (rule == "KVR013") {
      EXPECT_TRUE(stored.contains("orders")) << logical.toStdString() << " at " << line;
    } else {
      EXPECT_TRUE(stored.contains("\"name\": \"updOrders\"")) << line;
    }
  }
  KOVREL_REQUIRE_SARIF_MULTITOOL(multitool);
  ExpectValidSarif(multitool, sarif.out);
}

TEST_P(DriftGate, AModuleWhoseConnectionFailsStopsNoneOfTheOthers) {
  WriteModule(Path("lost.kvm"),
              [this](TKVRConnection& c) {
                db_->Configure(c);
                c.SetDatabase(GetParam() == TEngine::SQLite ? Path("gone/none.db").toStdString() : "kovrel_no_such_db");
              },
              {{"updLost", "note", ""}});
  Migrate();
  const TCommandResult text = RunIn(dir_.path(), {"check", "--all", "--module", "lost.kvm", "--module", "shop.kvm",
                                                  "--module", "notes/my notes.kvm"});
  EXPECT_EQ(text.exitCode, 2) << text.err.toStdString();
  std::vector<std::string> expected{"lost.kvm:updLost"};
  expected.insert(expected.end(), kBroken.begin(), kBroken.end());
  EXPECT_EQ(Places(text.out), expected) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains("lost.kvm:updLost: error: The component was not checked: ")) << text.out.toStdString();
  EXPECT_TRUE(text.err.contains("1 could not be checked")) << text.err.toStdString();

  const TCommandResult sarif = RunIn(dir_.path(), {"check", "--all", "--format", "sarif", "--module", "lost.kvm",
                                                   "shop.kvm", "notes/my notes.kvm"});
  EXPECT_EQ(sarif.exitCode, 2);
  const QJsonObject run = QJsonDocument::fromJson(sarif.out).object().value("runs").toArray().at(0).toObject();
  EXPECT_EQ(run.value("results").toArray().at(0).toObject().value("ruleId").toString(), "KVR100");
  EXPECT_FALSE(run.value("invocations").toArray().at(0).toObject().value("executionSuccessful").toBool(true));
  KOVREL_REQUIRE_SARIF_MULTITOOL(multitool);
  ExpectValidSarif(multitool, sarif.out);
}

TEST_P(DriftGate, ConnectionOptionsOverTheModulesConnections) {
  // Modules that name a database this machine does not have, as a developer's do in CI.
  WriteModule(Path("elsewhere.kvm"),
              [this](TKVRConnection& c) {
                db_->Configure(c);
                c.SetDatabase(GetParam() == TEngine::SQLite ? "developer.db" : "kovrel_developer_db");
              },
              {{"updNote", "note", ""}});
  const TCommandResult without = RunIn(dir_.path(), {"check", "--all", "--module", "elsewhere.kvm"});
  EXPECT_EQ(without.exitCode, 2) << without.out.toStdString();
  EXPECT_TRUE(without.out.startsWith("elsewhere.kvm:updNote: error: ")) << without.out.toStdString();

  const TCommandResult with = RunIn(
      dir_.path(), {"check", "--all", "--module", "elsewhere.kvm", "--database", QString::fromStdString(db_->Name())});
  // The component has no statements yet: the truth is that nothing of it was checked.
  EXPECT_EQ(with.exitCode, 1) << with.err.toStdString();
  EXPECT_EQ(Places(with.out), std::vector<std::string>{"elsewhere.kvm:updNote.insert:1:1"}) << with.out.toStdString();
  EXPECT_TRUE(with.out.contains("nothing to check")) << with.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, DriftGate, testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

// A SQLite database file with one table, and a module that reads it with the statements made by
// the module command.
class DriftGateInput : public testing::Test {
protected:
  void SetUp() override {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "drift-gate-input");
    db.setDatabaseName(Path("shop.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery(db).exec("CREATE TABLE t (id INT NOT NULL PRIMARY KEY, body TEXT)");
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("drift-gate-input");
    WriteModule(Path("clean.kvm"), [this](TKVRConnection& c) { c.SetDatabase(Path("shop.db").toStdString()); },
                {{"updT", "t", ""}});
    const TCommandResult made = RunIn(dir_.path(), {"module", "clean.kvm", "--all", "--write"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    WriteModule(Path("empty.kvm"), [this](TKVRConnection& c) { c.SetDatabase(Path("shop.db").toStdString()); }, {});
  }
  QString Path(const QString& relative) const { return dir_.filePath(relative); }
  QTemporaryDir dir_;
};

// Nothing checked is no pass, and a list that names no module is no gate at all.
TEST_F(DriftGateInput, WhatWasNotCheckedIsSaid) {
  struct TCase {
    const char* what;
    QStringList args;
    int status;
    const char* out;  // a line the output holds, or nothing
    const char* err;
  };
  const TCase cases[] = {
      {"no module given", {"--all"}, 2, nullptr, "--all needs the module files"},
      {"no update-SQL component in any module", {"--all", "--module", "empty.kvm"}, 2,
       "empty.kvm: note: The module holds no update-SQL component, so nothing in it was checked.",
       "nothing was checked"},
      {"one module without, beside one with", {"--all", "--module", "empty.kvm", "clean.kvm"}, 0,
       "empty.kvm: note: The module holds no update-SQL component", "1 component checked in 2 modules: 0 errors"},
      {"a module file that is missing, beside one that is not", {"--all", "--module", "missing.kvm", "clean.kvm"}, 2,
       "missing.kvm: error: ", "1 component checked in 2 modules: 1 error, 0 warnings; 1 could not be checked"},
      {"a file that is no module", {"--all", "--module", "shop.db"}, 2, "shop.db: error: ", "could not be checked"},
      {"--json beside --all", {"--all", "--module", "clean.kvm", "--json"}, 2, nullptr, "--format json"},
      {"--format without --all", {"--module", "clean.kvm", "--component", "updT", "--format", "json"}, 2, nullptr,
       "--format goes with --all"},
      {"--format of no kind", {"--all", "--module", "clean.kvm", "--format", "xml"}, 2, nullptr,
       "--format takes text, json or sarif"},
      {"--dry-run beside --all", {"--all", "--module", "clean.kvm", "--dry-run"}, 2, nullptr,
       "--dry-run does not go with --all"},
  };
  for (const TCase& c : cases) {
    const TCommandResult r = RunIn(dir_.path(), QStringList{"check"} << c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.what << ": " << r.out.toStdString() << r.err.toStdString();
    if (c.out) {
      EXPECT_TRUE(r.out.contains(c.out)) << c.what << ": " << r.out.toStdString();
    }
    EXPECT_TRUE(r.err.contains(c.err)) << c.what << ": " << r.err.toStdString();
  }
  // The JSON of nothing checked says so too.
  const TCommandResult json = RunIn(dir_.path(), {"check", "--all", "--format", "json", "--module", "empty.kvm"});
  EXPECT_EQ(json.exitCode, 2);
  const QJsonObject root = QJsonDocument::fromJson(json.out).object();
  EXPECT_EQ(root.value("checked").toInt(-1), 0) << json.out.toStdString();
  EXPECT_EQ(root.value("findings").toArray().at(0).toObject().value("ruleId").toString(), "KVR103");
}

// A module written by hand, in a folder and file whose names hold blanks, quotes, backslashes and
// non-ASCII; a statement whose quoted column name holds them too and spans a line break, and one
// stored as a single string with escaped line breaks.
TEST_F(DriftGateInput, HostileNamesAndTextsStayWholeInEveryFormat) {
  const QString file = QString::fromUtf8("odd \"folder\" \\ \xc3\xbc/m\\od \"x\".kvm");
  const QByteArray module = R"json({
    "format": "kovrel-module",
    "version": 1,
    "name": "Module1",
    "components": [
        {"class": "TKVRConnection", "name": "Connection1",
         "properties": {"DriverName": "SQLite", "Database": ")json" + Path("shop.db").toUtf8() + R"json("}},
        {"class": "TKVRTable", "name": "tblT", "properties": {"SQLConnection": "Connection1", "TableName": "t"}},
        {"class": "TKVRUpdateSQL", "name": "updWeird",
         "properties": {
            "DataSet": "tblT",
            "InsertSQL": [
                "INSERT INTO t (\"na\"\"me\\\u00fc",
                "x\", body)",
                "VALUES (:id, :body)"
            ],
            "ModifySQL": ["UPDATE t SET\nbody = :body\u000aWHERE id = :OLD_idx"],
            "DeleteSQL": ["DELETE FROM t WHERE id = :OLD_id"],
            "RefreshSQL": ["SELECT id, body FROM t WHERE id = :id"]
         }}
    ]
})json";
  QDir().mkpath(QFileInfo(Path(file)).absolutePath());
  WriteAll(Path(file), module);
  const QString weird = QString::fromUtf8("\"na\"\"me\\\xc3\xbc\r\nx\"");

  // One line each, the file named as text listings name things: a backslash doubled, so that
  // the name can be read back.
  const TCommandResult text = RunIn(dir_.path(), {"check", "--all", "--module", file});
  EXPECT_EQ(text.exitCode, 1) << text.err.toStdString();
  const std::string shown = QString(file).replace("\\", "\\\\").toStdString();
  EXPECT_EQ(Places(text.out), (std::vector<std::string>{shown + ":updWeird.insert:1:1", shown + ":updWeird.insert:1:16",
                                                        shown + ":updWeird.modify:3:12"}))
      << text.out.toStdString();

  const TCommandResult json = RunIn(dir_.path(), {"check", "--all", "--format", "json", "--module", file});
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(json.out, &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonArray findings = doc.object().value("findings").toArray();
  // The engine's refusal, then the check's finding on the column, then the parameter.
  ASSERT_EQ(findings.size(), 3) << json.out.toStdString();
  EXPECT_EQ(findings.at(1).toObject().value("file").toString(), file);
  EXPECT_TRUE(findings.at(1).toObject().value("message").toString().contains(weird))
      << findings.at(1).toObject().value("message").toString().toStdString();
  // The stored lines: the column's first line, and the one string that holds the whole UPDATE.
  const QList<QByteArray> lines = module.split('\n');
  const auto lineOf = [&](const char* text) {
    for (int i = 0; i < lines.size(); ++i)
      if (lines.at(i).contains(text)) return i + 1;
    return 0;
  };
  EXPECT_EQ(findings.at(1).toObject().value("fileLine").toInt(), lineOf("INSERT INTO t"));
  EXPECT_EQ(findings.at(2).toObject().value("fileLine").toInt(), lineOf("UPDATE t SET"));

  const TCommandResult sarif = RunIn(dir_.path(), {"check", "--all", "--format", "sarif", "--module", file});
  const QJsonObject run = QJsonDocument::fromJson(sarif.out).object().value("runs").toArray().at(0).toObject();
  const QJsonObject location =
      run.value("results").toArray().at(0).toObject().value("locations").toArray().at(0).toObject();
  const QJsonObject artifact = location.value("physicalLocation").toObject().value("artifactLocation").toObject();
  EXPECT_EQ(artifact.value("uri").toString(), "odd%20%22folder%22%20%5C%20%C3%BC/m%5Cod%20%22x%22.kvm");
  EXPECT_EQ(artifact.value("uriBaseId").toString(), "SRCROOT");
  EXPECT_EQ(run.value("results").toArray().at(1).toObject().value("message").toObject().value("text").toString(),
            findings.at(1).toObject().value("message").toString());
  KOVREL_REQUIRE_SARIF_MULTITOOL(multitool);
  ExpectValidSarif(multitool, sarif.out);
}

}  // namespace
