// kovrel-updatesql schema over whole databases: SQLite and embedded Firebird of 100, 1,000 and
// 10,000 tables and PostgreSQL of 100 and 2,000 tables, 10 columns each. The time per table must
// stay flat, since the catalog is read in a few queries for all tables. Beside it, in the same
// run, SQLAlchemy reflecting the same database and compiling an INSERT, an UPDATE and a DELETE per
// table (Debian's python3-sqlalchemy; skipped with a message when it is missing), and the ratio
// of the two. SQLAlchemy has no Firebird dialect in Debian: there the floor is isql-fb running the
// same catalog reads and printing every row.
//   KOVREL_SERVERS_ENV=<statefolder>/env uses running test servers; without it the program
//   starts its own with tests/servers/servers.sh and stops them at the end.
#include "bench/support/BenchServers.h"
#include "bench/support/QuietStdout.h"
#include "cli/RunCommand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Ten columns of the usual kinds, keyed by the first.
std::string CreateTable(int i) {
  return "CREATE TABLE t" + std::to_string(i) +
         " (id INTEGER PRIMARY KEY, name VARCHAR(40), amount INTEGER, price DOUBLE PRECISION, note VARCHAR(200),"
         " created DATE, code VARCHAR(10) NOT NULL, qty INTEGER, flag INTEGER, ref INTEGER)";
}

struct TDatabase {
  std::string engine;
  int tables = 0;
  QStringList args;           // the connection options of kovrel-updatesql
  std::string sqlalchemyUrl;  // the same database for SQLAlchemy
  QString firebirdFile;       // a Firebird database, whose floor is isql-fb's
};

TDatabase MakeSQLite(const QString& folder, int tables) {
  const QString file = folder + QString("/schema_%1.sqlite").arg(tables);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-setup");
    db.setDatabaseName(file);
    if (!db.open()) throw std::runtime_error("SQLite: " + db.lastError().text().toStdString());
    BenchExec(db, "BEGIN");
    for (int i = 0; i < tables; ++i) BenchExec(db, CreateTable(i));
    BenchExec(db, "COMMIT");
    db.close();
  }
  QSqlDatabase::removeDatabase("bench-setup");
  return {"SQLite", tables, {"--driver", "SQLite", "--database", file}, "sqlite:///" + file.toStdString()};
}

TDatabase MakePostgreSQL(const std::string& socket, const std::string& user, int tables) {
  const std::string name = "kb_schema_" + std::to_string(tables) + "_" + std::to_string(getpid());
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "bench-setup");
    db.setHostName(QString::fromStdString(socket));
    db.setUserName(QString::fromStdString(user));
    db.setDatabaseName("postgres");
    if (!db.open()) throw std::runtime_error("PostgreSQL: " + db.lastError().text().toStdString());
    BenchExec(db, "CREATE DATABASE " + name);
    db.close();
    db.setDatabaseName(QString::fromStdString(name));
    if (!db.open()) throw std::runtime_error("PostgreSQL: " + db.lastError().text().toStdString());
    BenchExec(db, "BEGIN");
    for (int i = 0; i < tables; ++i) BenchExec(db, CreateTable(i));
    BenchExec(db, "COMMIT");
    BenchExec(db, "ANALYZE");
    db.close();
  }
  QSqlDatabase::removeDatabase("bench-setup");
  const QString s = QString::fromStdString(socket);
  return {"PostgreSQL", tables,
          {"--driver", "PostgreSQL", "--database", QString::fromStdString(name), "--host", s, "--user",
           QString::fromStdString(user)},
          "postgresql+psycopg2://" + user + "@/" + name + "?host=" + socket};
}

std::string Label(const TDatabase& db) { return "Schema/" + db.engine + "/" + std::to_string(db.tables) + "_tables"; }

// The database made by isql-fb from a script, the tables committed a few hundred at a time.
TDatabase MakeFirebird(const QString& folder, int tables) {
  const QString file = folder + QString("/schema_%1.fdb").arg(tables);
  std::string script = "SET AUTODDL OFF;\nCREATE DATABASE '" + file.toStdString() + "' USER 'SYSDBA';\n";
  for (int i = 0; i < tables; ++i) {
    // Firebird's primary key columns are NOT NULL by declaration.
    std::string create = CreateTable(i);
    create.replace(create.find("id INTEGER"), 10, "id INTEGER NOT NULL");
    script += create + ";\n";
    if (i % 500 == 499) script += "COMMIT;\n";
  }
  script += "COMMIT;\n";
  QProcess isql;
  isql.start("isql-fb", {"-q"});
  isql.write(QByteArray::fromStdString(script));
  isql.closeWriteChannel();
  if (!isql.waitForFinished(600000) || isql.exitCode() != 0)
    throw std::runtime_error("Firebird: " + isql.readAllStandardError().toStdString());
  return {"Firebird", tables, {"--driver", "Firebird", "--database", file, "--user", "SYSDBA"}, {}, file};
}

// The catalog reads that schema needs (the tables, their columns with types and nullability,
// their unique keys in key order) run by isql-fb, every row printed: the engine's own cost of
// reading what schema reads, with nothing generated or checked.
const char kFirebirdCatalogScript[] =
    "SET HEADING OFF;\n"
    "SELECT R.RDB$RELATION_NAME FROM RDB$RELATIONS R WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0"
    " AND R.RDB$VIEW_BLR IS NULL;\n"
    "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, F.RDB$FIELD_TYPE,"
    " F.RDB$COMPUTED_BLR IS NULL, RF.RDB$IDENTITY_TYPE FROM RDB$RELATION_FIELDS RF"
    " JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME"
    " JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"
    " WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL"
    " ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION;\n"
    "SELECT I.RDB$RELATION_NAME, I.RDB$INDEX_NAME, S.RDB$FIELD_NAME FROM RDB$INDICES I"
    " JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = I.RDB$RELATION_NAME"
    " JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME"
    " LEFT JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$INDEX_NAME = I.RDB$INDEX_NAME"
    " WHERE I.RDB$UNIQUE_FLAG = 1 AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL"
    " ORDER BY I.RDB$RELATION_NAME, I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION;\n";

// Seconds per table for isql-fb to run those reads, the best of three, or a negative number.
double IsqlPerTable(const TDatabase& db) {
  double best = -1;
  for (int run = 0; run < 3; ++run) {
    QProcess isql;
    isql.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    isql.start("isql-fb", {"-q", "-user", "SYSDBA", db.firebirdFile});
    isql.write(kFirebirdCatalogScript);
    isql.closeWriteChannel();
    if (!isql.waitForFinished(600000) || isql.exitCode() != 0) {
      std::printf("isql-fb skipped for %s: %s\n", Label(db).c_str(), isql.readAllStandardError().toStdString().c_str());
      return -1;
    }
    const double seconds = timer.nsecsElapsed() * 1e-9 / db.tables;
    if (best < 0 || seconds < best) best = seconds;
  }
  return best;
}

// The command as a user runs it, its JSON Lines going to /dev/null.
void BM_Schema(benchmark::State& state, const TDatabase* db) {
  const QStringList args = QStringList{"kovrel-updatesql schema"} << db->args;
  int status = 0;
  const TCommand& schema = *FindCommand("schema");
  {
    const TQuietStdout quiet;
    for (auto _ : state) status = RunCommand(schema, args);
  }
  if (status != 0) state.SkipWithError("the schema command failed");
  state.counters["per_table"] =
      benchmark::Counter(db->tables, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}


// Seconds per table for SQLAlchemy, or a negative number with the reason printed.
double SQLAlchemyPerTable(const TDatabase& db) {
  QProcess python;
  // Debian's interpreter, whose packages hold python3-sqlalchemy, whatever python3 is on PATH.
  const int repeats = db.tables >= 2000 ? 1 : 3;
  python.start("/usr/bin/python3", {KOVREL_SQLALCHEMY_SCRIPT, QString::fromStdString(db.sqlalchemyUrl),
                                    QString::number(db.tables), QString::number(repeats)});
  if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
    std::printf("SQLAlchemy skipped for %s: %s\n", Label(db).c_str(),
                python.readAllStandardError().trimmed().toStdString().c_str());
    if (python.state() != QProcess::NotRunning) python.kill(), python.waitForFinished();
    return -1;
  }
  return python.readAllStandardOutput().trimmed().toDouble();
}

class TSchemaReporter : public benchmark::ConsoleReporter {
public:
  explicit TSchemaReporter(const std::vector<TDatabase>& dbs)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), dbs_(dbs) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
      const auto it = r.counters.find("per_table");
      if (it != r.counters.end()) perTable_[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-34s %14s %16s %8s\n", "per table", "kovrel (us)", "other (us)", "ratio");
    std::printf("(other: SQLAlchemy; on Firebird isql-fb reading the same catalog rows)\n");
    std::map<std::string, const TDatabase*> smallest;
    for (const TDatabase& db : dbs_) {
      const auto ours = perTable_.find(Label(db));
      if (ours == perTable_.end()) continue;
      const double theirs = db.firebirdFile.isEmpty() ? SQLAlchemyPerTable(db) : IsqlPerTable(db);
      if (theirs > 0)
        std::printf("%-34s %14.1f %16.1f %7.1fx\n", Label(db).c_str(), ours->second * 1e6, theirs * 1e6,
                    theirs / ours->second);
      else
        std::printf("%-34s %14.1f %16s %8s\n", Label(db).c_str(), ours->second * 1e6, "-", "-");
      // Flat: the time per table against that of the smallest database of the engine.
      if (!smallest.count(db.engine)) {
        smallest[db.engine] = &db;
      } else {
        const TDatabase& first = *smallest[db.engine];
        std::printf("%-34s %.2fx the time per table of %d tables\n", "", ours->second / perTable_[Label(first)],
                    first.tables);
      }
    }
  }

private:
  const std::vector<TDatabase>& dbs_;
  std::map<std::string, double> perTable_;
};
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);

  QTemporaryDir work;
  const TBenchServers servers;
  const auto& env = servers.Env();

  std::vector<TDatabase> dbs;
  int status = 0;
  try {
    for (int tables : {100, 1000, 10000}) dbs.push_back(MakeSQLite(work.path(), tables));
    for (int tables : {100, 1000, 10000}) dbs.push_back(MakeFirebird(work.path(), tables));
    if (env.count("KOVREL_PG_SOCKET")) {
      for (int tables : {100, 2000}) dbs.push_back(MakePostgreSQL(env.at("KOVREL_PG_SOCKET"), env.at("KOVREL_PG_USER"), tables));
    } else {
      std::printf("PostgreSQL skipped: %s\n",
                  env.count("KOVREL_PG_ERROR") ? env.at("KOVREL_PG_ERROR").c_str() : "no server started");
    }
    for (const TDatabase& db : dbs)
      benchmark::RegisterBenchmark(Label(db).c_str(), BM_Schema, &db)->Unit(benchmark::kMillisecond)->UseRealTime();
    TSchemaReporter reporter(dbs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  benchmark::Shutdown();
  return status;
}
