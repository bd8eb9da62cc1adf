// TFieldDefs::Update over a 1,000,000-row table against the same over an empty table of the
// same shape, on each engine (Firebird embedded in a file of its own): reading the fields must not depend on how many rows there are.
// A third query would take hours to run (the big table joined with itself and sorted): its
// fields must come as quickly, because they are described, not run.
//   KOVREL_SERVERS_ENV=<statefolder>/env uses running test servers; without it the program
//   starts its own with tests/servers/servers.sh and stops them at the end.
#include "bench/support/BenchServers.h"
#include "host/classes/Exception.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {
// The benchmark names and the reporter's lookups spell this number out as 1000000_rows, so a
// change here has to be made in those texts as well.
constexpr int kRows = 1000000;
// The INSERT statements below rely on this column order, and both benchmarks expect exactly these
// four columns back.
const char* const kShape = "(id INT PRIMARY KEY, name VARCHAR(40), amount INT, note VARCHAR(20))";


// One engine's two tables and the components that read them.
struct TEngineSetup {
  std::string engine;
  // Owner of the connection and of the three queries; the pointers below may be used only while it
  // lives.
  std::unique_ptr<TComponent> module;
  TKVRQuery* full = nullptr;
  TKVRQuery* empty = nullptr;
  TKVRQuery* heavy = nullptr;
};

// The embedded Firebird engine makes a database file with no server; Qt's driver cannot.
bool CreateFirebirdFile(const QString& path) {
  QProcess isql;
  isql.start("isql-fb", {"-q"});
  if (!isql.waitForStarted(10000)) return false;
  // isql reads its statements from standard input. Closing the write channel afterwards gives it
  // the end of input, on which it finishes; otherwise the wait below would run into its 60
  // seconds.
  isql.write("CREATE DATABASE '" + path.toUtf8() + "' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n");
  isql.closeWriteChannel();
  return isql.waitForFinished(60000) && isql.exitCode() == 0;
}

// Returns null when the engine cannot be had here (no isql-fb, no server), so that the caller goes
// on with the next one. Once there is an engine to talk to, a failed open throws instead, which
// ends the whole run.
std::unique_ptr<TEngineSetup> Prepare(const std::string& engine, const std::map<std::string, std::string>& env,
                                      const QString& folder) {
  // The process id keeps runs that share the same running servers from asking for the same
  // database name. The file engines do not use it.
  const std::string name = "kb_" + std::to_string(getpid());
  const std::string prefix = engine == "PostgreSQL" ? "KOVREL_PG_" : "KOVREL_MY_";
  const bool isFile = engine == "SQLite" || engine == "Firebird";
  const QString file = folder + (engine == "SQLite" ? "/bench.sqlite" : "/bench.fdb");
  std::string socket, user = engine == "Firebird" ? "SYSDBA" : "";
  if (engine == "Firebird" && !CreateFirebirdFile(file)) {
    std::fprintf(stderr, "Firebird: isql-fb could not create %s\n", qPrintable(file));
    return nullptr;
  }
  if (!isFile) {
    // A SOCKET entry is the sign that the server is up; without one, the ERROR entry, if present,
    // gives the reason to print.
    auto it = env.find(prefix + "SOCKET");
    if (it == env.end()) {
      std::fprintf(stderr, "%s: no server (%s)\n", engine.c_str(),
                   env.count(prefix + "ERROR") ? env.at(prefix + "ERROR").c_str() : "not started");
      return nullptr;
    }
    socket = it->second;
    user = env.at(prefix + "USER");
  }
  const QString driver = engine == "SQLite"       ? "QSQLITE"
                         : engine == "PostgreSQL" ? "QPSQL"
                         : engine == "MariaDB"    ? "QMARIADB"
                                                  : "QIBASE";
  {
    // This handle has to be gone before removeDatabase, which is why it lives in a block of its
    // own; Qt warns about a connection still in use otherwise.
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, "bench-setup");
    if (isFile) db.setDatabaseName(file);
    // libpq takes a host name that begins with a slash as the folder of a Unix socket. The first
    // connection goes to the postgres database because the benchmark's own does not exist yet.
    if (engine == "PostgreSQL") db.setHostName(QString::fromStdString(socket)), db.setDatabaseName("postgres");
    if (engine == "MariaDB") db.setConnectOptions("UNIX_SOCKET=" + QString::fromStdString(socket));
    if (!user.empty()) db.setUserName(QString::fromStdString(user));
    if (!db.open()) throw std::runtime_error(engine + ": " + db.lastError().text().toStdString());
    // A server connection stays with the database it was opened on, so after CREATE DATABASE it is
    // closed and opened again on the new one, where the tables then go.
    if (!isFile) {
      BenchExec(db, "CREATE DATABASE " + name);
      db.close();
      db.setDatabaseName(QString::fromStdString(name));
      if (!db.open()) throw std::runtime_error(engine + ": " + db.lastError().text().toStdString());
    }
    BenchExec(db, std::string("CREATE TABLE big ") + kShape);
    BenchExec(db, std::string("CREATE TABLE small ") + kShape);
    // Each engine fills big in one statement with its own way of counting from 1 to n. Row 1234,
    // for example, is (1234, 'name 1234', 234, 'note') on all of them. The table small stays
    // empty.
    const std::string n = std::to_string(kRows);
    if (engine == "SQLite") {
      BenchExec(db, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + n +
                   ") INSERT INTO big SELECT i, 'name ' || i, i % 1000, 'note' FROM s");
    } else if (engine == "PostgreSQL") {
      BenchExec(db, "INSERT INTO big SELECT i, 'name ' || i, i % 1000, 'note' FROM generate_series(1, " + n + ") AS s(i)");
      // Gathers the planner's statistics now, outside the timing, rather than leaving that to
      // autovacuum at some later moment.
      BenchExec(db, "ANALYZE big");
    } else if (engine == "MariaDB") {
      // MariaDB's Sequence engine reads the range from the table name itself, here
      // seq_1_to_1000000, so the count is simply appended.
      BenchExec(db, "INSERT INTO big SELECT seq, CONCAT('name ', seq), seq % 1000, 'note' FROM seq_1_to_" + n);
    } else {
      BenchExec(db, "EXECUTE BLOCK AS DECLARE i INT = 1; BEGIN WHILE (i <= " + n +
                        ") DO BEGIN INSERT INTO big VALUES (:i, 'name ' || :i, MOD(:i, 1000), 'note'); i = i + 1; "
                        "END END");
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("bench-setup");

  auto setup = std::make_unique<TEngineSetup>();
  setup->engine = engine;
  setup->module = std::make_unique<TComponent>();
  auto* connection = new TKVRConnection(setup->module.get());
  connection->SetDriverName(engine);
  if (isFile) {
    connection->SetDatabase(file.toStdString());
    connection->SetUserName(user);
  } else {
    connection->SetDatabase(name);
    connection->SetUserName(user);
    if (engine == "PostgreSQL") connection->SetHostName(socket);
    if (engine == "MariaDB") connection->SetParams({"UNIX_SOCKET=" + socket});
  }
  // The pairs hold the addresses of the setup's own members, so assigning through query fills in
  // full and empty.
  for (auto [query, table] : {std::pair{&setup->full, "big"}, std::pair{&setup->empty, "small"}}) {
    *query = new TKVRQuery(setup->module.get());
    (*query)->SetSQLConnection(connection);
    (*query)->SQL()->SetText(std::string("SELECT * FROM ") + table);
  }
  connection->Open();  // outside the timing
  setup->heavy = new TKVRQuery(setup->module.get());
  setup->heavy->SetSQLConnection(connection);
  // Four columns again, so the same count check serves this query too. Run in full, the join would
  // give 1,000,000 times 1,000,000 rows.
  setup->heavy->SQL()->SetText(
      "SELECT a.id, a.name, b.amount, b.note FROM big a CROSS JOIN big b ORDER BY a.name, b.note DESC");
  return setup;
}

// An exception is caught here so that it marks only this benchmark as failed; passed on to main,
// it would end the run for the remaining engines as well.
void BM_FieldDefsUpdate(benchmark::State& state, TKVRQuery* query) {
  try {
    for (auto _ : state) {
      query->FieldDefs()->Update();
      benchmark::DoNotOptimize(query->FieldDefs()->Count());
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  if (query->FieldDefs()->Count() != 4) state.SkipWithError("wrong field count");
}

// The engine's describe alone, without the catalog's facts that a field read adds.
void BM_Describe(benchmark::State& state, TKVRQuery* query) {
  // Goes past the query component straight to the client, on the connection that Prepare has
  // already opened. The SQL text is fetched once, before the loop, and so is not timed.
  TSQLConnection& connection = *query->SQLConnection();
  const std::string sql = query->SQL()->Text();
  std::size_t count = 0;
  for (auto _ : state) {
    count = connection.Client().Describe(connection.Connection(), sql, connection.Timeouts()).size();
    benchmark::DoNotOptimize(count);
  }
  if (count != 4) state.SkipWithError("wrong column count");
}

// Console output, and afterwards the full/empty ratio of each engine.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  // Colour codes go only to a terminal; a file or a pipe gets the plain table.
  TRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  // With repetitions the mean stands for a benchmark; it is reported after the single runs.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // A failed run leaves no time behind, so Finalize prints no ratio from it. The time kept is
      // per iteration, which makes runs with different iteration counts comparable.
      if (r.error_occurred || (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean")) continue;
      times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* read : {"FieldDefsUpdate", "Describe"}) {
      for (const char* engine : {"SQLite", "PostgreSQL", "MariaDB", "Firebird"}) {
        // Has to match the names that main registers, such as Describe/SQLite/empty. An engine
        // that was skipped, or filtered out on the command line, has no entry and gets no line; a
        // missing heavy query only shortens the line. Times of 0.21 and 0.20 would print as 1.050.
        const std::string base = std::string(read) + "/" + engine;
        auto full = times_.find(base + "/1000000_rows"), empty = times_.find(base + "/empty");
        auto heavy = times_.find(base + "/heavy_query");
        if (full == times_.end() || empty == times_.end()) continue;
        std::printf("%-15s %-10s 1,000,000 rows / empty = %.3f", read, engine, full->second / empty->second);
        if (heavy != times_.end()) std::printf("   heavy query / empty = %.3f", heavy->second / empty->second);
        std::printf("\n");
      }
    }
  }

private:
  std::map<std::string, double> times_;
};
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);

  // Declared before the setups, so the folder with the database files is removed after them.
  QTemporaryDir work;
  const TBenchServers servers;
  const auto& env = servers.Env();

  std::vector<std::unique_ptr<TEngineSetup>> setups;
  int status = 0;
  try {
    for (const std::string engine : {"SQLite", "PostgreSQL", "MariaDB", "Firebird"}) {
      auto setup = Prepare(engine, env, work.path());
      if (!setup) continue;
      // Registering only stores the function and the query pointer; nothing is timed until every
      // engine has been prepared.
      benchmark::RegisterBenchmark(("FieldDefsUpdate/" + engine + "/1000000_rows").c_str(), BM_FieldDefsUpdate,
                                   setup->full);
      benchmark::RegisterBenchmark(("FieldDefsUpdate/" + engine + "/empty").c_str(), BM_FieldDefsUpdate,
                                   setup->empty);
      benchmark::RegisterBenchmark(("FieldDefsUpdate/" + engine + "/heavy_query").c_str(), BM_FieldDefsUpdate,
                                   setup->heavy);
      for (auto [query, what] : {std::pair{setup->full, "1000000_rows"}, std::pair{setup->empty, "empty"},
                                 std::pair{setup->heavy, "heavy_query"}})
        benchmark::RegisterBenchmark(("Describe/" + engine + "/" + what).c_str(), BM_Describe, query);
      // Moving the unique_ptr leaves the setup itself in place, so the query pointers registered
      // above stay valid.
      setups.push_back(std::move(setup));
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  // Drops the components while the servers, the folder and the application object, which Qt SQL
  // needs, still exist.
  setups.clear();
  benchmark::Shutdown();
  return status;
}
