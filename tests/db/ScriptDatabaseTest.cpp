// A module's database script as a careless user writes one: endless queries and inserts stop at
// their limits with a message that names the limit, and nothing of the try is left beside the
// database, nor what a run that died left there.
#include "host/db/EDatabaseError.h"
#include "host/db/ScriptDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
