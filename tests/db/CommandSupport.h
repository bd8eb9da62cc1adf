#pragma once
// kovrel-updatesql run as a program against the test databases.
#include "tests/db/TestDatabases.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

struct TCommandResult {
  int exitCode = -1;
  QByteArray out, err;
};

inline TCommandResult RunUpdatesql(const QStringList& args) {
  QProcess process;
  process.start(KOVREL_UPDATESQL, args);
  EXPECT_TRUE(process.waitForStarted(10000));
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(60000));
  return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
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
  return args;
}
