// The static statement check against field-list length, beside generating the same statements
// and splitting them into tokens.
#include "bench/support/FieldSetRequest.h"
#include "check/SQLLexer.h"
#include "check/StatementParams.h"
#include "host/db/StatementCheck.h"
#include "sqlgen/SQLGenerator.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

TGenRequest MakeGenRequest(int fieldCount, bool quoting) {
  return MakeFieldSetRequest("CUSTOMER", fieldCount, quoting);
}

// The generated statements with everything the check can be given: the fields, the keys, the
// engine's reserved words and the table's columns and unique key, so that every name is looked up.
TCheckRequest MakeCheckRequest(const TGenRequest& gen) {
  const TGenStatements sql = GenerateSQL(gen);
  TCheckRequest r;
  r.insertSQL = sql.Insert;
  r.modifySQL = sql.Modify;
  r.deleteSQL = sql.Delete;
  r.refreshSQL = sql.Refresh;
  r.dialect = EngineDialect(TSQLConnection::TEngine::SQLite);
  r.quoteString = gen.QuoteString;
  r.reservedWords = ReservedWords(TSQLConnection::TEngine::SQLite, nullptr);
  r.table.known = true;
  r.table.name = gen.TableText;
  std::vector<std::string> key;
  for (const TGenField& f : gen.Fields) {
    r.fields.push_back(f.Name);
    r.table.columns.push_back({f.Name, !f.Key, false});
    if (f.Key) {
      r.keys.push_back(f.Name);
      key.push_back(f.Name);
    }
  }
  r.table.uniqueKeys = {key};
  r.table.primaryKey = true;
  return r;
}

void SetCounters(benchmark::State& state, int fieldCount) {
  state.counters["per_field"] =
      benchmark::Counter(fieldCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CheckStatements(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TCheckRequest request = MakeCheckRequest(MakeGenRequest(n, state.range(1) != 0));
  std::size_t findings = 0;
  for (auto _ : state) {
    std::vector<TFinding> found = CheckStatements(request);
    findings = found.size();
    benchmark::DoNotOptimize(found);
  }
  if (findings != 0) state.SkipWithError("the generated statements gave findings");
  SetCounters(state, n);
}

void BM_GenerateSQL(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TGenRequest request = MakeGenRequest(n, state.range(1) != 0);
  for (auto _ : state) {
    TGenStatements s = GenerateSQL(request);
    benchmark::DoNotOptimize(s);
  }
  SetCounters(state, n);
}

// The floor under the check: splitting the same four texts into tokens, with nothing looked up.
void BM_TokenSpans(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TCheckRequest request = MakeCheckRequest(MakeGenRequest(n, state.range(1) != 0));
  for (auto _ : state) {
    for (const std::string* s : {&request.insertSQL, &request.modifySQL, &request.deleteSQL, &request.refreshSQL}) {
      std::vector<TSQLSpan> spans = TokenSpansSQL(*s);
      benchmark::DoNotOptimize(spans);
    }
  }
  SetCounters(state, n);
}

// --params positional and its reading back for the check: the four texts to the engine's
// placeholders with their names listed, and back to named parameters, on PostgreSQL ($n, one
// number a name) and MariaDB (? an occurrence).
void BM_PositionalRoundTrip(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TCheckRequest request = MakeCheckRequest(MakeGenRequest(n, state.range(1) != 0));
  for (auto _ : state) {
    for (const TSQLConnection::TEngine engine : {TSQLConnection::TEngine::PostgreSQL, TSQLConnection::TEngine::MariaDB}) {
      const TSQLDialect dialect = EngineDialect(engine);
      for (const std::string* s : {&request.insertSQL, &request.modifySQL, &request.deleteSQL, &request.refreshSQL}) {
        const TNativeStatement positional = ToPositionalPlaceholders(*s, dialect);
        TNamedStatement named = FromNativePlaceholders(positional.sql, positional.placeholders, dialect);
        if (!named.fault.empty()) state.SkipWithError(named.fault.c_str());
        benchmark::DoNotOptimize(named);
      }
    }
  }
  SetCounters(state, n);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"fields", "quoted"});
  for (int quoted : {0, 1})
    for (int n : {1000, 10000, 100000}) b->Args({n, quoted});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_CheckStatements)->Apply(Sizes);
BENCHMARK(BM_GenerateSQL)->Apply(Sizes);
BENCHMARK(BM_TokenSpans)->Apply(Sizes);
BENCHMARK(BM_PositionalRoundTrip)->Apply(Sizes);

}  // namespace
