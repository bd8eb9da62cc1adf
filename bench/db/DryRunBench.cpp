// The dry run of the generated statements on SQLite, against the width of the table and against
// the number of rows (one row is chosen by its key, so the table's size must not matter). Our
// part of the cost grows with the number of columns; SQLite's own prepare of a statement with
// n numbered parameters and n named columns looks each up in a list, which shows at the
// widest tables.
#include "host/db/DryRun.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "sqlgen/SQLGenerator.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {
QTemporaryDir* work = nullptr;
// Built on first use and dropped before the application object, which Qt SQL needs.
std::map<std::pair<int, int>, std::unique_ptr<struct TSetup>> setups;

void Exec(QSqlDatabase& db, const std::string& sql) {
  QSqlQuery q(db);
  if (!q.exec(QString::fromStdString(sql)))
    throw std::runtime_error(sql.substr(0, 80) + ": " + q.lastError().text().toStdString());
}

// A database file with one table of `columns` columns (the first the key) and `rows` rows,
// and the request that the editor would make for it.
struct TSetup {
  std::unique_ptr<TComponent> module = std::make_unique<TComponent>();
  TKVRConnection* connection = nullptr;
  TCheckRequest request;
};

std::unique_ptr<TSetup> Make(int columns, int rows) {
  const QString file = work->path() + QString("/bench_%1_%2.sqlite").arg(columns).arg(rows);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-setup");
    db.setDatabaseName(file);
    if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
    std::string create = "CREATE TABLE wide (c0 INTEGER PRIMARY KEY", values = "i";
    for (int c = 1; c < columns; ++c) {
      create += ", c" + std::to_string(c) + (c % 2 ? " TEXT" : " INTEGER");
      values += c % 2 ? ", 'v' || i" : ", i * " + std::to_string(c);
    }
    Exec(db, create + ")");
    Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                 ") INSERT INTO wide SELECT " + values + " FROM n");
    db.close();
  }
  QSqlDatabase::removeDatabase("bench-setup");

  auto s = std::make_unique<TSetup>();
  s->connection = new TKVRConnection(s->module.get());
  s->connection->SetDriverName("SQLite");
  s->connection->SetDatabase(file.toStdString());
  TKVRTable table(s->module.get());
  table.SetSQLConnection(s->connection);
  table.SetTableName("wide");
  table.FieldDefs()->Update();
  TGenRequest gen;
  gen.TableText = "wide";
  gen.QuoteString = table.PSGetQuoteChar();
  gen.QuoteFields = true;
  for (int i = 0; i < table.FieldDefs()->Count(); ++i) {
    const std::string name = table.FieldDefs()->GetFieldDef(i).Name;
    s->request.fields.push_back(name);
    gen.Fields.push_back({name, i == 0, i != 0});
  }
  s->request.keys = {"c0"};
  s->request.quoteString = gen.QuoteString;
  s->request.dialect = EngineDialect(TSQLConnection::TEngine::SQLite);
  const TGenStatements sql = GenerateSQL(gen);
  s->request.insertSQL = sql.Insert;
  s->request.modifySQL = sql.Modify;
  s->request.deleteSQL = sql.Delete;
  s->request.refreshSQL = sql.Refresh;
  return s;
}

void RunDryRun(benchmark::State& state, TSetup& s) {
  for (auto _ : state) {
    const TDryRunResult r = DryRun(*s.connection, s.request, "wide", {});
    if (r.counts.insert != 1 || !r.findings.empty()) {
      state.SkipWithError("the dry run did not touch its one row cleanly");
      break;
    }
  }
}

TSetup& Setup(int columns, int rows) {
  auto& s = setups[{columns, rows}];
  if (!s) s = Make(columns, rows);
  return *s;
}

void BM_DryRunByColumns(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  TSetup& s = Setup(columns, 1000);
  RunDryRun(state, s);
  state.SetComplexityN(columns);
}
BENCHMARK(BM_DryRunByColumns)->RangeMultiplier(4)->Range(25, 1600)->Unit(benchmark::kMillisecond)->Complexity();

void BM_DryRunByRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TSetup& s = Setup(8, rows);
  RunDryRun(state, s);
  state.SetComplexityN(rows);
}
BENCHMARK(BM_DryRunByRows)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond)->Complexity();
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir dir;
  work = &dir;
  int status = 0;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  setups.clear();
  benchmark::Shutdown();
  return status;
}
