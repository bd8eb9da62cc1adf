// kovrel-updatesql module: the editor's defaults for a component of a module, from the shell.
#include "host/classes/TModuleFile.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRDataSet.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TRun {
  int Status = -1;
  QByteArray Out, Err;
};

TRun Updatesql(const QStringList& args) {
  TProgramRun run = RunProgram(KOVREL_UPDATESQL, QStringList{"module"} + args);
  return {run.ExitCode, run.Out, run.Err};
}

TComponentClass Resolve(const std::string& name) {
  for (TComponentClass cls : {&TKVRConnection::staticMetaObject, &TKVRTable::staticMetaObject,
                              &TKVRQuery::staticMetaObject, &TKVRDataSet::staticMetaObject,
                              &TKVRUpdateSQL::staticMetaObject}) {
    if (name == cls->className()) return cls;
  }
  return nullptr;
}

// An exclusive lock on a SQLite database while it lives: a program that reads the database
// meanwhile waits for it (up to its busy timeout).
class TLockedDatabase {
public:
  explicit TLockedDatabase(const QString& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kName);
    db.setDatabaseName(file);
    locked_ = db.open() && QSqlQuery(db).exec("BEGIN EXCLUSIVE");
  }
  ~TLockedDatabase() { Release(); }
  bool Locked() const { return locked_; }
  void Release() {
    if (!QSqlDatabase::contains(kName)) return;
    {
      QSqlDatabase db = QSqlDatabase::database(kName, false);
      if (locked_) QSqlQuery(db).exec("COMMIT");
      db.close();
    }
    QSqlDatabase::removeDatabase(kName);
  }

private:
  static constexpr const char* kName = "lockedByTest";
  bool locked_ = false;
};

// Whether the process has the file open, waiting a bounded time for it.
bool WaitUntilOpen(qint64 pid, const QString& file) {
  const QString wanted = QFileInfo(file).canonicalFilePath();
  for (int tries = 0; tries < 2000; ++tries) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
      if (QFile::symLinkTarget(fds.filePath(fd)) == wanted) return true;
    QThread::msleep(5);
  }
  return false;
}

class ModuleCommand : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"demo.kvm", "demo.sql"})
      ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_EXAMPLES_DIR "/") + name, dir_.filePath(name)));
    QFile::setPermissions(Demo(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(dir_.filePath("demo.sql"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  QString Demo() const { return dir_.filePath("demo.kvm"); }
  // The demo's database made from `script` instead, its connection's Params set to `params`.
  void UseScript(const QByteArray& script, const std::vector<std::string>& params) {
    QFile f(dir_.filePath("demo.sql"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script);
    f.close();
    auto module = ReadModuleFile(Demo().toStdString(), Resolve);
    qobject_cast<TKVRConnection*>(module->FindComponent("Connection1"))->SetParams(params);
    WriteModuleFile(*module, Demo().toStdString());
  }
  QStringList Entries() const {
    QStringList entries =
        QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
  }
  QTemporaryDir dir_;
};

constexpr const char kEndless[] = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";

// The script's temporary and its journal, once both are there (within a bound).
bool WaitForScratchAndJournal(const QString& dir) {
  for (int tries = 0; tries < 6000; ++tries) {
    const QStringList names = QDir(dir).entryList({"demo.db.kovrel-*"}, QDir::Files | QDir::Hidden);
    if (names.size() == 2 && names.filter("-journal").size() == 1) return true;
    QThread::msleep(5);
  }
  return false;
}

}  // namespace

TEST_F(ModuleCommand, PrintsTheDefaultsAndWritesThemLikeOK) {
  TRun r = Updatesql({Demo(), "--component", "updNotes", "--quote-table", "--quote-fields"});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  EXPECT_TRUE(QFile::exists(dir_.filePath("demo.db"))) << "made from demo.sql";
  const QJsonObject json = QJsonDocument::fromJson(r.Out).object();
  EXPECT_EQ(json.value("delete").toString(), "DELETE FROM \"Notes\"\r\nWHERE\r\n  \"NoteId\" = :\"OLD_NoteId\"");
  EXPECT_TRUE(json.value("modify").toString().contains("\"Note Text\" = :\"Note Text\""));
  const QByteArray before = [&] {
    QFile f(Demo());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();

  r = Updatesql({Demo(), "--component", "updOrderLines", "--write"});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  auto module = ReadModuleFile(Demo().toStdString(), Resolve);
  auto* update = qobject_cast<TKVRUpdateSQL*>(module->FindComponent("updOrderLines"));
  ASSERT_TRUE(update);
  EXPECT_EQ(update->DeleteSQL()->Lines(), (std::vector<std::string>{"DELETE FROM ORDER_LINES", "WHERE",
                                                                    "  ORDER_NO = :OLD_ORDER_NO",
                                                                    "  AND LINE_NO = :OLD_LINE_NO"}));
  EXPECT_EQ(update->InsertSQL()->Get(0), "INSERT INTO ORDER_LINES");
  EXPECT_EQ(update->ModifySQL()->Get(0), "UPDATE ORDER_LINES");
  EXPECT_EQ(update->RefreshSQL()->Get(0), "SELECT PRODUCT, QUANTITY, PRICE");
  EXPECT_EQ(qobject_cast<TKVRUpdateSQL*>(module->FindComponent("updNotes"))->InsertSQL()->Count(), 0);
  EXPECT_NE(FormatModule(*module), before);
}

// The Firebird demo: its embedded database is made from its script through the engine's own
// library, and the column the engine computes is read but never written.
TEST_F(ModuleCommand, TheFirebirdDemoMakesItsDatabaseAndNeverWritesTheComputedColumn) {
  QTemporaryDir dir;
  for (const char* name : {"demo-firebird.kvm", "demo-firebird.sql"})
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_EXAMPLES_DIR "/") + name, dir.filePath(name)));
  const QString demo = dir.filePath("demo-firebird.kvm");
  TRun r = Updatesql({demo, "--component", "updOrderLines"});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("demo-firebird.fdb"))) << "made from demo-firebird.sql";
  QJsonObject json = QJsonDocument::fromJson(r.Out).object();
  EXPECT_EQ(json.value("delete").toString(),
            "DELETE FROM ORDER_LINES\r\nWHERE\r\n  ORDER_NO = :OLD_ORDER_NO\r\n  AND LINE_NO = :OLD_LINE_NO");
  EXPECT_EQ(json.value("modify").toString(),
            "UPDATE ORDER_LINES\r\nSET\r\n  PRODUCT = :PRODUCT,\r\n  QUANTITY = :QUANTITY,\r\n  PRICE = :PRICE\r\nWHERE\r\n"
            "  ORDER_NO = :OLD_ORDER_NO\r\n  AND LINE_NO = :OLD_LINE_NO");
  EXPECT_FALSE(json.value("insert").toString().contains("TOTAL")) << json.value("insert").toString().toStdString();

  r = Updatesql({demo, "--component", "updNotes", "--quote-table", "--quote-fields"});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  json = QJsonDocument::fromJson(r.Out).object();
  EXPECT_EQ(json.value("delete").toString(), "DELETE FROM \"Notes\"\r\nWHERE\r\n  \"NoteId\" = :\"OLD_NoteId\"");
  EXPECT_TRUE(json.value("modify").toString().contains("\"Note Text\" = :\"Note Text\""));
}

TEST_F(ModuleCommand, RefusesWhatItCannotDoWithOneLine) {
  struct Case {
    QStringList Args;
    int Status;
    const char* Message;
  };
  const QString bad = dir_.filePath("bad.kvm");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\"format\": \"kovrel-module\", \"version\": 1, \"components\": [");
  f.close();
  const Case cases[] = {
      {{Demo()}, 2, "--component NAME is missing"},
      {{Demo(), "--all", "--component", "updOrders"}, 2, "--all and --component exclude each other"},
      {{Demo(), "--all", "--where", "none"}, 2, "--where takes key or all, not \"none\""},
      // Without --write nothing is stored, so a --force there would be silently lost.
      {{Demo(), "--component", "updOrders", "--force"}, 2, "--force goes with --write"},
      {{"--component", "updOrders"}, 2, "one module file expected"},
      {{Demo(), "--component", "updNothing"}, 2, "no component named updNothing"},
      {{Demo(), "--component", "qryOrders"}, 2, "qryOrders is a TKVRQuery, not a TKVRUpdateSQL"},
      {{bad, "--component", "updOrders"}, 2, "bad.kvm: line 1"},
      {{dir_.filePath("none.kvm"), "--component", "updOrders"}, 2, "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TRun r = Updatesql(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_TRUE(r.Out.isEmpty());
    EXPECT_TRUE(r.Err.startsWith("kovrel-updatesql: module: ")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(c.Message)) << r.Err.toStdString();
    EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
  }
}

TEST_F(ModuleCommand, AComponentWithoutDatasetOrDatabaseFails) {
  // Without its script the missing database stays missing, and reading the fields fails.
  QFile::rename(dir_.filePath("demo.sql"), dir_.filePath("kept.sql"));
  TRun r = Updatesql({Demo(), "--component", "updCustomer"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_TRUE(r.Out.isEmpty());
  EXPECT_FALSE(r.Err.isEmpty());
  EXPECT_FALSE(QFile::exists(dir_.filePath("demo.db")));

  QFile::rename(dir_.filePath("kept.sql"), dir_.filePath("demo.sql"));
  auto module = ReadModuleFile(Demo().toStdString(), Resolve);
  qobject_cast<TKVRUpdateSQL*>(module->FindComponent("updOrders"))->SetDataSet(nullptr);
  WriteModuleFile(*module, Demo().toStdString());
  r = Updatesql({Demo(), "--component", "updOrders"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_TRUE(r.Err.contains("updOrders has no dataset")) << r.Err.toStdString();
}

// Someone saves the module while the command reads the fields: --write stores its statements
// into the file as they left it, keeping their work, unless what the statements were made from
// is no longer there; then it saves nothing and says so in one line. The database is locked
// meanwhile, so that the command is held between its reading of the module (it has the
// database open) and its saving.
TEST_F(ModuleCommand, WriteKeepsWhatWasSavedMeanwhile) {
  ASSERT_EQ(Updatesql({Demo(), "--component", "updOrderLines"}).Status, 0) << "demo.db is made";
  const QByteArray start = ReadAll(Demo());
  const auto changed = [&](const std::function<void(TComponent&)>& change) {
    auto module = ParseModule(start, "demo.kvm", Resolve);
    change(*module);
    return FormatModule(*module);
  };
  const auto update = [](TComponent& module, const char* name) {
    return qobject_cast<TKVRUpdateSQL*>(module.FindComponent(name));
  };
  struct Case {
    const char* Label;
    QByteArray Theirs;  // what is saved meanwhile; empty for nothing
    const char* Refusal;  // the end of the one line of a command that saves nothing
  };
  const Case cases[] = {
      {"Unchanged", {}, nullptr},
      {"AnotherComponentsStatements",
       changed([&](TComponent& m) { update(m, "updNotes")->InsertSQL()->SetText("-- theirs"); }), nullptr},
      {"ItsOwnStatements", changed([&](TComponent& m) { update(m, "updOrderLines")->InsertSQL()->SetText("-- theirs"); }),
       nullptr},
      {"ItsDatasetsSQL",
       changed([](TComponent& m) {
         qobject_cast<TKVRQuery*>(m.FindComponent("qryOrderLines"))->SQL()->SetText("SELECT * FROM ORDERS");
       }),
       ": the dataset of updOrderLines changed on disk while its statements were made; the module was not saved\n"},
      {"ItsConnection",
       changed([](TComponent& m) { qobject_cast<TKVRConnection*>(m.FindComponent("Connection1"))->SetDatabase("other.db"); }),
       ": the dataset of updOrderLines changed on disk while its statements were made; the module was not saved\n"},
      {"ItIsGone", changed([&](TComponent& m) { delete update(m, "updOrderLines"); }),
       ": updOrderLines is no longer in the file, which changed on disk while the command ran; the module was not "
       "saved\n"},
      {"NoModule", "[]", ": top level: a module file holds one JSON object; the module was not saved\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    {
      QFile f(Demo());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(f.write(start), start.size());
    }
    TLockedDatabase lock(dir_.filePath("demo.db"));
    ASSERT_TRUE(lock.Locked());
    QProcess p;
    p.start(KOVREL_UPDATESQL, {"module", Demo(), "--component", "updOrderLines", "--write"});
    ASSERT_TRUE(p.waitForStarted(10000));
    EXPECT_TRUE(WaitUntilOpen(p.processId(), dir_.filePath("demo.db")));
    if (!c.Theirs.isEmpty()) {
      QFile f(Demo());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(f.write(c.Theirs), c.Theirs.size());
    }
    lock.Release();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(p.readAllStandardOutput().contains("\"insert\": \"INSERT INTO ORDER_LINES")) << "printed first";
    EXPECT_FALSE(QFile::exists(Demo() + ".lock"));
    if (c.Refusal) {
      EXPECT_EQ(p.exitCode(), 2);
      EXPECT_EQ(err, "kovrel-updatesql: module: " + Demo().toUtf8() + c.Refusal);
      EXPECT_EQ(ReadAll(Demo()), c.Theirs);
      continue;
    }
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    auto module = ReadModuleFile(Demo().toStdString(), Resolve);
    EXPECT_EQ(update(*module, "updOrderLines")->InsertSQL()->Get(0), "INSERT INTO ORDER_LINES");
    const std::string theirs = QByteArrayView(c.Label) == "AnotherComponentsStatements" ? "-- theirs\r\n" : "";
    EXPECT_EQ(update(*module, "updNotes")->InsertSQL()->Text(), theirs) << "their work is kept";
  }
}

// The demo's Notes table has names that only work quoted: without Quote Field Names the check
// finds that, and --write keeps the module as it was unless --force insists.
TEST_F(ModuleCommand, AnErrorFindingKeepsWriteFromWritingUnlessForced) {
  const QByteArray before = ReadAll(Demo());
  TRun r = Updatesql({Demo(), "--component", "updNotes", "--write"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(r.Out.contains("\"modify\"")) << "the statements are still printed";
  EXPECT_TRUE(r.Err.contains("modify:")) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(": error: ")) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("Note Text")) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("was not written; --force writes it anyway")) << r.Err.toStdString();
  EXPECT_EQ(ReadAll(Demo()), before);

  r = Updatesql({Demo(), "--component", "updNotes", "--write", "--force"});
  EXPECT_EQ(r.Status, 1) << "the error is still there";
  EXPECT_FALSE(r.Err.contains("not written")) << r.Err.toStdString();
  auto module = ReadModuleFile(Demo().toStdString(), Resolve);
  EXPECT_GT(qobject_cast<TKVRUpdateSQL*>(module->FindComponent("updNotes"))->InsertSQL()->Count(), 0) << "written";
}

// --all --script: one script, each component's statements led by its own line, each the same as
// that component's JSON gives under --params positional, with its parameters listed.
TEST_F(ModuleCommand, AllComponentsAsOneScript) {
  const QStringList names{"updCustomer", "updOrders", "updOrderLines", "updNotes"};
  const TRun r = Updatesql({Demo(), "--all", "--script", "--params", "positional", "--quote-fields"});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  EXPECT_FALSE(r.Out.contains('\r'));
  const QList<QByteArray> parts = r.Out.split('\n');
  qsizetype at = 0;
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_LT(at, parts.size());
    EXPECT_EQ(parts[at++], "-- component: " + name.toUtf8());
    const TRun one = Updatesql({Demo(), "--component", name, "--params", "positional", "--quote-fields"});
    const QJsonObject json = QJsonDocument::fromJson(one.Out).object();
    for (const char* kind : {"insert", "modify", "delete", "refresh"}) {
      EXPECT_EQ(parts.value(at++), QByteArray("-- ") + kind);
      QByteArray statement = json.value(kind).toString().toUtf8();
      statement.replace("\r\n", "\n");
      for (const QByteArray& line : statement.split('\n')) EXPECT_EQ(parts.value(at++), line);
      EXPECT_EQ(parts.value(at++),
                "-- params: " + QJsonDocument(json.value("params")[kind].toArray()).toJson(QJsonDocument::Compact)
                                   .replace("\",\"", "\", \""));
      EXPECT_EQ(parts.value(at++), ";");
    }
  }
  EXPECT_EQ(at, parts.size() - 1);
}

// --all: every update-SQL component in module order, each line naming its component; --write
// stores them all in one save, and none of them when one fails or has an error finding.
TEST_F(ModuleCommand, AllComponentsPrintedAndStoredInOneSave) {
  const QStringList names{"updCustomer", "updOrders", "updOrderLines", "updNotes"};
  TRun r = Updatesql({Demo(), "--all", "--quote-fields", "--write"});
  ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
  QList<QByteArray> lines = r.Out.split('\n');
  ASSERT_EQ(lines.size(), names.size() + 1) << r.Out.toStdString();
  EXPECT_TRUE(lines.last().isEmpty());
  auto module = ReadModuleFile(Demo().toStdString(), Resolve);
  for (int i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    const QJsonObject json = QJsonDocument::fromJson(lines[i]).object();
    EXPECT_EQ(json.keys().size(), 5);
    EXPECT_EQ(json.value("component").toString(), names[i]);
    const TRun one = Updatesql({Demo(), "--component", names[i], "--quote-fields"});
    EXPECT_EQ(QJsonDocument::fromJson(one.Out).object().value("modify"), json.value("modify")) << "as alone";
    auto* update = qobject_cast<TKVRUpdateSQL*>(module->FindComponent(names[i].toStdString()));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->ModifySQL()->Text(), json.value("modify").toString().toStdString() + "\r\n") << "written";
  }

  // updNotes needs quoted names: an error, so with --write nothing is stored, not even the rest.
  const QByteArray before = ReadAll(Demo());
  r = Updatesql({Demo(), "--all", "--write", "--text", "--lf"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(r.Err.contains("was not written")) << r.Err.toStdString();
  EXPECT_EQ(ReadAll(Demo()), before);
  // Four components share standard error: each finding names the one it is about.
  int findings = 0;
  for (const QByteArray& line : r.Err.split('\n')) {
    if (line.isEmpty() || line.startsWith("kovrel-updatesql: ")) continue;
    EXPECT_TRUE(line.startsWith("updNotes: insert:") || line.startsWith("updNotes: modify:") ||
                line.startsWith("updNotes: refresh:"))
        << line.toStdString();
    ++findings;
  }
  EXPECT_GT(findings, 0) << r.Err.toStdString();
  EXPECT_FALSE(r.Out.contains('\r'));
  EXPECT_TRUE(r.Out.startsWith("-- updCustomer\nINSERT INTO CUSTOMER\n")) << r.Out.toStdString();
  for (int i = 1; i < names.size(); ++i) EXPECT_TRUE(r.Out.contains("\n\n-- " + names[i].toUtf8() + "\n"));

  // A component that cannot be read is named on its line; the others are still printed.
  module = ReadModuleFile(Demo().toStdString(), Resolve);
  qobject_cast<TKVRUpdateSQL*>(module->FindComponent("updOrders"))->SetDataSet(nullptr);
  WriteModuleFile(*module, Demo().toStdString());
  const QByteArray unhooked = ReadAll(Demo());
  r = Updatesql({Demo(), "--all", "--quote-fields", "--write"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_TRUE(r.Err.contains("kovrel-updatesql: module: updOrders: updOrders has no dataset\n")) << r.Err.toStdString();
  EXPECT_EQ(r.Out.count('\n'), 3);
  EXPECT_FALSE(r.Out.contains("updOrders\""));
  EXPECT_EQ(ReadAll(Demo()), unhooked);
}

namespace {

// The demo with more update-SQL components, all over the demo's datasets that need no quoting,
// each with empty statements: one for each writer of a race.
std::vector<std::string> AddWriters(const QString& file, int count) {
  auto module = ReadModuleFile(file.toStdString(), Resolve);
  const char* const dataSets[] = {"tblCustomer", "qryOrders", "qryOrderLines"};
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    auto* update = new TKVRUpdateSQL(module.get());
    names.push_back("updWriter" + std::to_string(i + 1));
    update->SetName(names.back());
    update->SetDataSet(qobject_cast<TDataSet*>(module->FindComponent(dataSets[i % 3])));
  }
  WriteModuleFile(*module, file.toStdString());
  return names;
}

}  // namespace

// Writers that save one module at once, each another component: whoever ends with 0 has its
// statements (the ones it printed) in the file, whoever does not says why, and the rounds
// together lose no update.
TEST_F(ModuleCommand, ParallelWritersLoseNoUpdate) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 10;
  const std::vector<std::string> names = AddWriters(Demo(), kWriters);
  ASSERT_EQ(Updatesql({Demo(), "--component", "updOrders"}).Status, 0) << "demo.db is made";
  const QByteArray start = ReadAll(Demo());
  int saved = 0, lost = 0, refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    QFile f(Demo());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(start), start.size());
    f.close();
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const std::string& name : names) {
      writers.push_back(std::make_unique<QProcess>());
      writers.back()->start(KOVREL_UPDATESQL,
                            {"module", Demo(), "--component", QString::fromStdString(name), "--write"});
    }
    for (auto& w : writers) ASSERT_TRUE(w->waitForStarted(10000) && w->waitForFinished(60000));
    auto module = ReadModuleFile(Demo().toStdString(), Resolve);
    int succeeded = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      QProcess& w = *writers[i];
      const QByteArray err = w.readAllStandardError();
      ASSERT_EQ(w.exitStatus(), QProcess::NormalExit);
      if (w.exitCode() != 0) {
        EXPECT_TRUE(err.startsWith("kovrel-updatesql: module: ")) << "exit " << w.exitCode() << ", " << err.toStdString();
        ++refused;
        continue;
      }
      ++succeeded;
      const QJsonObject printed = QJsonDocument::fromJson(w.readAllStandardOutput()).object();
      auto* update = qobject_cast<TKVRUpdateSQL*>(module->FindComponent(names[i]));
      ASSERT_TRUE(update);
      const bool kept = update->InsertSQL()->Text() == printed.value("insert").toString().toStdString() + "\r\n" &&
                        update->ModifySQL()->Text() == printed.value("modify").toString().toStdString() + "\r\n" &&
                        update->DeleteSQL()->Text() == printed.value("delete").toString().toStdString() + "\r\n" &&
                        update->RefreshSQL()->Text() == printed.value("refresh").toString().toStdString() + "\r\n";
      ++(kept ? saved : lost);
    }
    EXPECT_GT(succeeded, 0) << "the lock lets one writer through at least";
  }
  EXPECT_EQ(lost, 0) << saved << " updates saved, " << lost << " lost behind exit 0, " << refused << " refused";
  EXPECT_FALSE(QFile::exists(Demo() + ".lock")) << "the lock file is cleaned up";
}

// Standard output that takes nothing (closed by the caller, or a full disk): the command ends
// with 1 and saves nothing, so that its exit status tells the truth about the file. Nothing it
// meant for standard output lands in a file it opened either.
TEST_F(ModuleCommand, WriteSavesNothingWhenTheOutputFails) {
  ASSERT_EQ(Updatesql({Demo(), "--component", "updOrders"}).Status, 0) << "demo.db is made";
  const QByteArray module = ReadAll(Demo());
  const QByteArray database = ReadAll(dir_.filePath("demo.db"));
  struct Case {
    const char* Redirect;
    QStringList Args;
  };
  const Case cases[] = {
      {">&-", {"--component", "updOrders"}},
      {">&-", {"--all", "--quote-fields"}},
      {">/dev/full", {"--component", "updOrders", "--text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Redirect) + " " + c.Args.join(' ').toStdString());
    const TProgramRun run = RunProgram("/bin/sh", QStringList{"-c", QStringLiteral("exec \"$0\" \"$@\" %1").arg(c.Redirect),
                                                              KOVREL_UPDATESQL, "module", Demo(), "--write"} +
                                                      c.Args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Err.contains("kovrel-updatesql: cannot write to standard output\n")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("the statements could not be printed, so " + Demo().toUtf8() + " was not saved\n"))
        << run.Err.toStdString();
    EXPECT_EQ(ReadAll(Demo()), module);
    EXPECT_EQ(ReadAll(dir_.filePath("demo.db")), database);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"demo.db", "demo.kvm", "demo.sql"}));
  }
}

// Programs that open the module at once while its database is missing: one of them makes it
// from the script, and every one reads the whole database, none a half-made one.
TEST_F(ModuleCommand, RunsAtOnceShareTheDatabaseOneOfThemMade) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    QFile::remove(dir_.filePath("demo.db"));
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 8; ++i) {
      runs.push_back(std::make_unique<QProcess>());
      runs.back()->start(KOVREL_UPDATESQL, {"module", Demo(), "--component", "updOrders"});
    }
    for (auto& run : runs) {
      ASSERT_TRUE(run->waitForStarted(10000) && run->waitForFinished(60000));
      EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
      EXPECT_TRUE(run->readAllStandardOutput().contains("INSERT INTO ORDERS"));
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"demo.db", "demo.kvm", "demo.sql"}));
  }
}

// A careless script stops at the limit of the module's connection, or at the size limit, in one
// line that says which; the folder holds no database, temporary or journal afterwards.
TEST_F(ModuleCommand, AScriptStopsAtItsLimitsAndLeavesNothing) {
  const QByteArray endless = kEndless;
  struct Case {
    const char* Label;
    QByteArray Script;
    std::string Params;
    const char* Message;
  };
  // The insert has all the time it needs to reach the size limit.
  const Case cases[] = {
      {"EndlessQuery", "CREATE TABLE CUSTOMER (ID INTEGER PRIMARY KEY);\n" + endless + "SELECT count(*) FROM c;\n",
       "STATEMENT_TIMEOUT=1",
       "demo.sql: line 2: the script ran past the statement limit of 1 s (STATEMENT_TIMEOUT in Params of "
       "connection Connection1); the database was not created"},
      {"EndlessInsert",
       "CREATE TABLE CUSTOMER (ID INTEGER PRIMARY KEY, NAME BLOB);\nINSERT INTO CUSTOMER (NAME) " + endless +
           "SELECT randomblob(4000) FROM c;\n",
       "STATEMENT_TIMEOUT=600", "demo.sql: line 2: the database or its temporary tables grew past the size limit of 256 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    UseScript(c.Script, {c.Params});
    const TRun r = Updatesql({Demo(), "--component", "updCustomer"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_TRUE(r.Out.isEmpty());
    EXPECT_TRUE(r.Err.contains(c.Message)) << r.Err.toStdString();
    EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
    EXPECT_EQ(Entries(), (QStringList{"demo.kvm", "demo.sql"}));
  }
}

// Stopped while the script runs, the command takes its temporary and the journal with it, and
// still ends by the signal, as its caller expects.
TEST_F(ModuleCommand, ASignalWhileTheScriptRunsLeavesNothing) {
  UseScript("CREATE TABLE CUSTOMER (ID INTEGER PRIMARY KEY);\nINSERT INTO CUSTOMER VALUES (1);\n" +
                QByteArray(kEndless) + "SELECT count(*) FROM c;\n",
            {"STATEMENT_TIMEOUT=600"});
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    QProcess p;
    p.start(KOVREL_UPDATESQL, {"module", Demo(), "--component", "updCustomer"});
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(WaitForScratchAndJournal(dir_.path())) << Entries().join(' ').toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), signal), 0);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(Entries(), (QStringList{"demo.kvm", "demo.sql"}));
  }
}

// Before the database is made, and also once it is there (made by a later run).
TEST_F(ModuleCommand, TemporariesOfADeadRunAreRemoved) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  for (const char* label : {"Missing", "Made"}) {
    SCOPED_TRACE(label);
    const QString stale = "demo.db.kovrel-" + QString::number(dead) + "-1.tmp";
    for (const QString& name : {stale, stale + "-journal"}) {
      QFile f(dir_.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const TRun r = Updatesql({Demo(), "--component", "updCustomer"});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(Entries(), (QStringList{"demo.db", "demo.kvm", "demo.sql"}));
  }
}
