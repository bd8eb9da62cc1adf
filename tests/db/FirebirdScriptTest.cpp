// Embedded Firebird databases made from their scripts through the engine's own library: the
// demo as shipped, and scripts that fail, run too long or reach for files other than the new
// database. Nothing but the finished database may ever appear beside the script.
#include "host/db/EDatabaseError.h"
#include "host/classes/TModuleFile.h"
#include "host/db/FirebirdScript.h"
#include "runtime/TKVRConnection.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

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

}  // namespace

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
