// A module's database script as a careless user writes one: endless queries and inserts stop at
// their limits with a message that names the limit, and nothing of the try is left beside the
// database, nor what a run that died left there. Firebird's scripts, made through the engine's
// own library, keep the same promises.
#include "host/classes/TModuleFile.h"
#include "host/db/EDatabaseError.h"
#include "host/db/FirebirdScript.h"
#include "host/db/ScriptDatabase.h"
#include "runtime/TKVRConnection.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

void WriteFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

QStringList Entries(const QString& dir) {
  QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  entries.sort();
  return entries;
}

// The pid of a process that has ended and been reaped.
pid_t DeadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// One value read back through Qt's driver, as SYSDBA on the embedded engine; -1 on failure.
long long Scalar(const QString& file, const QString& sql) {
  long long value = -1;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "fb-script-read");
    db.setDatabaseName(file);
    db.setUserName("SYSDBA");
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(sql) && q.next()) value = q.value(0).toLongLong();
    }
  }
  QSqlDatabase::removeDatabase("fb-script-read");
  return value;
}

constexpr const char kEndless[] = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";

}  // namespace

TEST(ScriptDatabaseLimits, AScriptStopsAtItsLimitAndLeavesNothing) {
  struct Case {
    const char* Label;
    QByteArray Script;
    const char* Message;
  };
  const QByteArray endless = kEndless;
  const Case cases[] = {
      {"EndlessQuery", "CREATE TABLE A (X INT);\n" + endless + "SELECT count(*) FROM c;\n",
       "line 2: the script ran past the statement limit of 1 s (STATEMENT_TIMEOUT in Params of connection Conn1)"},
      {"EndlessInsert", "CREATE TABLE A (X BLOB);\nINSERT INTO A " + endless + "SELECT randomblob(1000) FROM c;\n",
       "line 2: the database or its temporary tables grew past the size limit of 2 MB"},
      // Larger pages hold no more bytes.
      {"LargerPages",
       "PRAGMA page_size = 65536;\nCREATE TABLE A (X BLOB);\nINSERT INTO A " + endless + "SELECT randomblob(1000) FROM c;\n",
       "line 3: the database or its temporary tables grew past the size limit of 2 MB"},
      {"TemporaryTable",
       "CREATE TEMP TABLE A (X BLOB);\nINSERT INTO A " + endless + "SELECT randomblob(1000) FROM c;\n",
       "line 2: the database or its temporary tables grew past the size limit of 2 MB"},
      {"LiftedLimit", "CREATE TABLE A (X INT);\nPRAGMA main.max_page_count = 1000000000;\n",
       "line 2: PRAGMA max_page_count is not allowed in a database script: it would lift the size limit of 2 MB"},
      // A statement that takes a while is fine as long as the whole script keeps the limit.
      {"WithinTheLimits",
       "CREATE TABLE A (X BLOB);\nINSERT INTO A " + endless + "SELECT randomblob(1000) FROM c LIMIT 1000;\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    QTemporaryDir dir;
    WriteFile(dir.filePath("t.sql"), c.Script);
    const TScriptLimits limits{1, "Conn1", 2 << 20};
    try {
      CreateDatabaseFromScript(dir.filePath("t.sql"), dir.filePath("t.db"), limits);
      EXPECT_EQ(c.Message, nullptr) << "ran";
      EXPECT_EQ(Entries(dir.path()), (QStringList{"t.db", "t.sql"}));
    } catch (const EDatabaseError& e) {
      ASSERT_NE(c.Message, nullptr) << e.what();
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(dir.filePath("t.sql").toStdString() + ": " + c.Message, 0), 0u) << message;
      EXPECT_EQ(Entries(dir.path()), QStringList{"t.sql"}) << "no database, temporary or journal";
    }
  }
}

TEST(ScriptDatabaseLimits, TemporariesOfDeadProcessesAreRemovedOthersKept) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("t.sql"), "CREATE TABLE A (X INT);\n");
  const QString dead = QString::number(DeadPid());
  // Pid 1 always lives; whether it is ours to signal or not, its files are not stale.
  const QStringList stale{"t.db.kovrel-" + dead + "-1.tmp", "t.db.kovrel-" + dead + "-1.tmp-journal",
                          "t.db.kovrel-" + dead + "-7.tmp-wal"};
  const QStringList kept{"t.db.kovrel-1-1.tmp", "t.db.kovrel-" + dead + "-1.tmp.bak", "t.db.kovrel-" + dead + ".tmp",
                         "u.db.kovrel-" + dead + "-1.tmp", "t.db.notes"};
  for (const QString& name : stale + kept) WriteFile(dir.filePath(name), "left");

  CreateDatabaseFromScript(dir.filePath("t.sql"), dir.filePath("t.db"));
  QStringList expected = kept + QStringList{"t.db", "t.sql"};
  expected.sort();
  EXPECT_EQ(Entries(dir.path()), expected);
}

// Embedded Firebird databases: the demo as shipped, and scripts that fail, run too long or reach
// for files other than the new database. Nothing but the finished database may ever appear.
TEST(FirebirdScript, MakesTheDemoDatabaseAndLeavesAnExistingOneAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::copy(KOVREL_SOURCE_DIR "/examples/demo-firebird.sql", dir.filePath("demo-firebird.sql")));
  const QString db = dir.filePath("demo-firebird.fdb");
  CreateFirebirdDatabaseFromScript(dir.filePath("demo-firebird.sql"), db);
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM CUSTOMER"), 3);
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM ORDER_LINES"), 4);
  EXPECT_EQ(Scalar(db, "SELECT MAX(\"NoteId\") FROM \"Notes\""), 2) << "the identity column filled the keys";
  EXPECT_EQ(Scalar(db, "SELECT TOTAL FROM ORDER_LINES WHERE ORDER_NO = 1002"), 42);
  // The text arrives as written, in UTF8.
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM CUSTOMER WHERE NAME = 'Chiara O''Neill'"), 1);
  EXPECT_EQ(Entries(dir.path()), (QStringList{"demo-firebird.fdb", "demo-firebird.sql"}));

  EXPECT_THROW(CreateFirebirdDatabaseFromScript(dir.filePath("demo-firebird.sql"), db), EDatabaseError);
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM CUSTOMER"), 3);
}

// Each script fails at its line with the reason, and no database or temporary is left.
TEST(FirebirdScript, AScriptThatFailsLeavesNothing) {
  QTemporaryDir elsewhere;
  const QByteArray other = elsewhere.filePath("other.fdb").toUtf8();
  struct Case {
    const char* Label;
    QByteArray Script;
    const char* Message;
  };
  const Case cases[] = {
      {"UnknownTable", "CREATE TABLE A (X INT);\nINSERT INTO A VALUES (1);\n\nINSERT INTO NOWHERE VALUES (2);\n",
       "line 4: "},
      {"EndlessQuery",
       "CREATE TABLE A (X INT);\nSELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D;\n",
       "line 2: the script ran past the statement limit of 1 s (STATEMENT_TIMEOUT in Params of connection Conn1); "
       "the database was not created"},
      {"Commit", "CREATE TABLE A (X INT);\nCOMMIT;\n", "line 2: transaction statements are not allowed"},
      {"Shadow", "CREATE TABLE A (X INT);\n  create shadow 1 '" + other + "';\n",
       "line 2: CREATE SHADOW is not allowed in a database script: it would touch files other than the new database"},
      {"SecondaryFile", "CREATE TABLE A (X INT);\n/* grow */ ALTER DATABASE ADD FILE '" + other + "';\n",
       "line 2: ALTER DATABASE is not allowed"},
      {"AnotherDatabase", "CREATE TABLE A (X INT);\nCREATE DATABASE '" + other + "';\n",
       "line 2: CREATE DATABASE is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    QTemporaryDir dir;
    WriteFile(dir.filePath("t.sql"), c.Script);
    try {
      CreateFirebirdDatabaseFromScript(dir.filePath("t.sql"), dir.filePath("t.fdb"), {1, "Conn1"});
      ADD_FAILURE() << "ran";
    } catch (const EDatabaseError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(dir.filePath("t.sql").toStdString() + ": " + c.Message, 0), 0u) << message;
    }
    EXPECT_EQ(Entries(dir.path()), QStringList{"t.sql"}) << "no database or temporary";
    EXPECT_EQ(Entries(elsewhere.path()), QStringList{});
  }
}

// An embedded Firebird file of a module is made like a SQLite one; a database on a server never.
TEST(FirebirdScript, AModulesMissingEmbeddedDatabaseIsMadeBesideIt) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("shop.sql"), "CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY);\n");
  TComponent module;
  module.setProperty(kModuleFolderProperty, dir.path());
  auto* embedded = new TKVRConnection(&module);
  embedded->SetName("Shop");
  embedded->SetDriverName("Firebird");
  embedded->SetDatabase("shop.fdb");
  auto* server = new TKVRConnection(&module);
  server->SetName("Server");
  server->SetDriverName("Firebird");
  server->SetDatabase("localhost/3050:" + dir.filePath("shop.fdb").toStdString());

  EXPECT_EQ(ScriptDatabaseFile(module, *server), QString());
  EXPECT_EQ(CreateMissingDatabases(module), std::vector<QString>{dir.filePath("shop.fdb")});
  EXPECT_EQ(Scalar(dir.filePath("shop.fdb"), "SELECT COUNT(*) FROM ITEM"), 0);
  EXPECT_TRUE(CreateMissingDatabases(module).empty()) << "made once only";
}
