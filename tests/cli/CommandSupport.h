#pragma once
// kovrel-updatesql run as a program against the test databases.
#include "tests/servers/TestDatabases.h"

#include "tests/support/ProgramRun.h"

#include <QFile>
#include <QSqlQuery>
#include <QVariant>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct TCommandResult {
  int exitCode = -1;
  QByteArray out, err;
};

// A database behind a slow server may take longer than the usual bound.
inline TCommandResult RunUpdatesql(const QStringList& args) {
  TProgramRun run = RunProgram(KOVREL_UPDATESQL, args, {.Input = {}, .TimeoutMs = 60000});
  return {run.ExitCode, run.Out, run.Err};
}

// The connection options that reach the test database, with the server's own login.
inline QStringList ConnectionArgs(const TTestDatabase& db) {
  QStringList args{"--driver", QString::fromStdString(EngineName(db.Engine())), "--database",
                   QString::fromStdString(db.Name())};
  if (db.Engine() == TEngine::PostgreSQL)
    args << "--host" << QString::fromStdString(db.SocketFolder()) << "--user" << ServerSetting("KOVREL_PG_USER").c_str();
  if (db.Engine() == TEngine::MariaDB)
    args << "--option" << QString::fromStdString("UNIX_SOCKET=" + db.SocketFolder()) << "--user"
         << ServerSetting("KOVREL_MY_USER").c_str();
  // On the server, the password comes from ISC_PASSWORD, which the test database set.
  if (db.Engine() == TEngine::Firebird) args << "--user" << "SYSDBA";
  return args;
}

// Statements files of one test, each a new file in a folder of the test's own.
class TStatementFiles {
public:
  QString Write(const QByteArray& bytes) {
    const QString path = dir_.filePath(QStringLiteral("statements%1.json").arg(files_++));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QString FilePath(const QString& name) const { return dir_.filePath(name); }

private:
  QTemporaryDir dir_;
  int files_ = 0;
};

// Firebird grants table by table: the rows of every table there is now, and its generators,
// those of its identity columns too (system flag 6), as PostgreSQL's grant reaches every sequence.
inline std::vector<std::string> FirebirdRowGrants(TTestDatabase& db) {
  std::vector<std::string> grants;
  QSqlQuery q(db.Admin());
  q.exec("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
  while (q.next())
    grants.push_back("GRANT SELECT, INSERT, UPDATE, DELETE ON " + db.Q(q.value(0).toString().toStdString()) + " TO %U");
  q.exec("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) IN (0, 6)");
  while (q.next())
    grants.push_back("GRANT USAGE ON GENERATOR " + db.Q(q.value(0).toString().toStdString()) + " TO %U");
  return grants;
}

// The connection options with the login an application has: its tables' rows and functions, no
// superuser and no file rights (MariaDB: also TRIGGER, to see what its triggers do; Firebird: no SYSDBA).
inline QStringList ApplicationArgs(TTestDatabase& db) {
  QStringList args = ConnectionArgs(db);
  if (db.Engine() == TEngine::SQLite) return args;
  const std::string login =
      db.Engine() == TEngine::PostgreSQL
          ? db.CreateLogin({"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %U",
                            "GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %U"})
      : db.Engine() == TEngine::Firebird
          ? db.CreateLogin(FirebirdRowGrants(db))
          : db.CreateLogin({"GRANT SELECT, INSERT, UPDATE, DELETE, TRIGGER ON " + db.Name() + ".* TO %U"});
  args[args.indexOf("--user") + 1] = QString::fromStdString(login);
  return args;
}
