// kovrel-updatesql check --all, the drift gate, over 100 and 1,000 modules of 10 update-SQL
// components each, all on one SQLite database file; beside it, check of one component of one
// module as a user runs it, and the same check in process on a connection already open. The
// gate's time per component should stay within twice the single check's, since the modules share
// one connection and each component costs what one check costs.
#include "bench/support/ModuleText.h"
#include "bench/support/QuietStdout.h"
#include "cli/RunCommand.h"
#include "host/classes/TModuleFile.h"
#include "runtime/RuntimeClasses.h"
#include "runtime/TKVRUpdateSQL.h"
#include "runtime/UpdateSQLCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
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

constexpr int kComponents = 10;  // update-SQL components a module

QTemporaryDir* gWork = nullptr;

QString WorkPath(const QString& name) { return QDir(gWork->path()).filePath(name); }

void Exec(QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) throw std::runtime_error(sql.toStdString() + ": " + q.lastError().text().toStdString());
}

// shop.db with ten tables of ten columns, and base.kvm with a table dataset and an update-SQL
// component for each, its statements made by the module command.
void MakeModule() {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-gate");
    db.setDatabaseName(WorkPath("shop.db"));
    if (!db.open()) throw std::runtime_error("SQLite: " + db.lastError().text().toStdString());
    for (int i = 0; i < kComponents; ++i)
      Exec(db, QString("CREATE TABLE t%1 (id INTEGER PRIMARY KEY, name VARCHAR(40), amount INTEGER, price DOUBLE "
                       "PRECISION, note VARCHAR(200), created DATE, code VARCHAR(10) NOT NULL, qty INTEGER, "
                       "flag INTEGER, ref INTEGER)")
                   .arg(i));
    db.close();
  }
  QSqlDatabase::removeDatabase("bench-gate");
  QByteArray json = "{\"format\": \"kovrel-module\", \"version\": 1, \"name\": \"Module1\", \"components\": [\n"
                    "{\"class\": \"TKVRConnection\", \"name\": \"Connection1\", \"properties\": "
                    "{\"DriverName\": \"SQLite\", \"Database\": \"shop.db\"}}";
  for (int i = 0; i < kComponents; ++i) {
    const QByteArray n = QByteArray::number(i);
    json += ",\n{\"class\": \"TKVRTable\", \"name\": \"tbl" + n +
            "\", \"properties\": {\"SQLConnection\": \"Connection1\", \"TableName\": \"t" + n + "\"}}";
    json += ",\n{\"class\": \"TKVRUpdateSQL\", \"name\": \"upd" + n + "\", \"properties\": {\"DataSet\": \"tbl" + n +
            "\"}}";
  }
  json += "\n]}\n";
  QFile file(WorkPath("base.kvm"));
  if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size()) throw std::runtime_error("base.kvm");
  file.close();
  const TQuietStdout quiet;
  if (RunCommand(*FindCommand("module"), {"kovrel-updatesql module", WorkPath("base.kvm"), "--all", "--write"}) != 0)
    throw std::runtime_error("the module command failed on base.kvm");
}

// m0.kvm ... m<count-1>.kvm, copies of base.kvm; the arguments of the gate over them.
QStringList Modules(int count) {
  QStringList args{"kovrel-updatesql check", "--all", "--format", "json", "--module"};
  for (int i = 0; i < count; ++i) {
    const QString name = WorkPath(QString("m%1.kvm").arg(i));
    if (!QFile::exists(name) && !QFile::copy(WorkPath("base.kvm"), name)) throw std::runtime_error("copy");
    args << name;
  }
  return args;
}

// The gate as CI runs it, its JSON going to /dev/null.
void BM_Gate(benchmark::State& state) {
  const int modules = static_cast<int>(state.range(0));
  const QStringList args = Modules(modules);
  int status = 0;
  {
    const TQuietStdout quiet;
    for (auto _ : state) status = RunCommand(*FindCommand("check"), args);
  }
  if (status != 0) state.SkipWithError("the gate did not end clean");
  PerComponent(state, modules * kComponents);
}

// check of one component as a user runs it: the module read, the connection opened, the check.
void BM_CheckCommandOneComponent(benchmark::State& state) {
  const QStringList args{"kovrel-updatesql check", "--module", WorkPath("base.kvm"), "--component", "upd3"};
  int status = 0;
  {
    const TQuietStdout quiet;
    for (auto _ : state) status = RunCommand(*FindCommand("check"), args);
  }
  if (status != 0) state.SkipWithError("check did not end clean");
  PerComponent(state, 1);
}

// The same component's check in process, on its connection kept open: what is left of one
// check once nothing is read or opened again.
void BM_CheckOnOpenConnection(benchmark::State& state) {
  const std::unique_ptr<TComponent> module = ReadModuleFile(WorkPath("base.kvm").toStdString(), FindRuntimeClass);
  auto* update = qobject_cast<TKVRUpdateSQL*>(module->FindComponent("upd3"));
  bool clean = true;
  for (auto _ : state) clean = !HasErrorFinding(CheckUpdateSQL(*update, false).findings) && clean;
  if (!clean) state.SkipWithError("the check found an error");
  PerComponent(state, 1);
}

class TGateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto it = r.counters.find("per_component");
      if (it != r.counters.end()) perComponent_[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double command = Find("BM_CheckCommandOneComponent");
    const double open = Find("BM_CheckOnOpenConnection");
    if (command <= 0 || open <= 0) return;
    std::printf("\n%-40s %12s %18s %18s\n", "per component", "time (us)", "/ check command", "/ check in process");
    for (const auto& [name, seconds] : perComponent_)
      std::printf("%-40s %12.1f %17.2fx %17.2fx\n", name.c_str(), seconds * 1e6, seconds / command, seconds / open);
  }

private:
  // The time of the benchmark whose name starts with `name` ("/real_time" follows it).
  double Find(const std::string& name) const {
    for (const auto& [run, seconds] : perComponent_)
      if (run.rfind(name, 0) == 0) return seconds;
    return 0;
  }
  std::map<std::string, double> perComponent_;
};

}  // namespace

BENCHMARK(BM_Gate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckCommandOneComponent)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CheckOnOpenConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir work;
  gWork = &work;
  int status = 0;
  try {
    MakeModule();
    TGateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  benchmark::Shutdown();
  return status;
}
