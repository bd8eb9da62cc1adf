// The generator against field-list length, and a plain copy of as many output bytes beside it.
#include "bench/support/FieldSetRequest.h"
#include "sqlgen/SQLGenerator.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// With 10 fields the request has 2 keys and 8 update fields; with 100 it has 2 keys and 89 update
// fields, as every tenth non-key field is left unmarked.
TGenRequest MakeRequest(int fieldCount, bool quoting) {
  return MakeFieldSetRequest("SALES.CUSTOMER", fieldCount, quoting);
}

size_t OutputBytes(const TGenStatements& s) {
  return s.Insert.size() + s.Modify.size() + s.Delete.size() + s.Refresh.size();
}

// bytes is the output of one iteration, so it is multiplied by the iteration count for the
// throughput. The inverted rate gives time per field: 500 microseconds a call at 1,000 fields
// shows as 0.5 microseconds.
void SetCounters(benchmark::State& state, int fieldCount, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["per_field"] =
      benchmark::Counter(fieldCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

void BM_GenerateSQL(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TGenRequest request = MakeRequest(n, state.range(1) != 0);
  size_t bytes = 0;
  for (auto _ : state) {
    TGenStatements s = GenerateSQL(request);
    bytes = OutputBytes(s);
    benchmark::DoNotOptimize(s);
  }
  SetCounters(state, n, bytes);
}

// The form the dialog uses: names and marks read through callbacks.
void BM_GenerateSQLFieldSource(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TGenRequest request = MakeRequest(n, state.range(1) != 0);
  TGenFieldSource source;
  source.Count = n;
  // The callbacks read the request's own fields, so both forms work on the same input. They
  // capture request by reference, so it must outlive source.
  source.Name = [&](int i) { return request.Fields[i].Name; };
  source.Key = [&](int i) { return request.Fields[i].Key; };
  source.Update = [&](int i) { return request.Fields[i].Update; };
  size_t bytes = 0;
  for (auto _ : state) {
    TGenStatements s = GenerateSQL(request, source);
    bytes = OutputBytes(s);
    benchmark::DoNotOptimize(s);
  }
  SetCounters(state, n, bytes);
}

// The floor: copying as many bytes as the generator writes for the same request.
void BM_MemcpyOutputBytes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The generator runs once here, outside the timing, only to learn the size.
  const size_t bytes = OutputBytes(GenerateSQL(MakeRequest(n, state.range(1) != 0)));
  std::vector<char> from(bytes, 'x'), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  SetCounters(state, n, bytes);
}

// Gives ten runs per benchmark, the five unquoted sizes first; range(0) is the field count and
// range(1) the quoting flag.
void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"fields", "quoted"});
  for (int quoted : {0, 1})
    for (int n : {10, 100, 1000, 10000, 100000}) b->Args({n, quoted});
}

BENCHMARK(BM_GenerateSQL)->Apply(Sizes);
BENCHMARK(BM_GenerateSQLFieldSource)->Apply(Sizes);
BENCHMARK(BM_MemcpyOutputBytes)->Apply(Sizes);

}  // namespace
