// The generator against field-list length, and a plain copy of as many output bytes beside it.
// Each generator case also reports x_memcpy: its time over that of copying its own output bytes,
// measured in the same process right after it, so the ratio holds on a busy machine too.
#include "bench/support/FieldSetRequest.h"
#include "sqlgen/SQLGenerator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// With 10 fields the request has 2 keys and 8 update fields; with 100 it has 2 keys and 89 update
// fields, as every tenth non-key field is left unmarked.
TGenRequest MakeRequest(int fieldCount, bool quoting) {
  return MakeFieldSetRequest("SALES.CUSTOMER", fieldCount, quoting);
}

size_t OutputBytes(const TGenStatements& s) {
  return s.Insert.size() + s.Modify.size() + s.Delete.size() + s.Refresh.size();
}

// The floor: copying as many bytes, between two buffers that stay allocated.
struct TCopyFloor {
  explicit TCopyFloor(size_t bytes) : From(bytes, 'x'), To(bytes) {}
  void Copy() {
    std::memcpy(To.data(), From.data(), From.size());
    benchmark::DoNotOptimize(To.data());
    benchmark::ClobberMemory();
  }
  // Seconds per copy, the best of a few rounds of at least 20 ms each.
  double Seconds() {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
      const TClock::time_point start = TClock::now();
      long copies = 0;
      std::chrono::duration<double> spent{};
      do {
        Copy();
        ++copies;
        spent = TClock::now() - start;
      } while (spent.count() < 0.02);
      best = std::min(best, spent.count() / static_cast<double>(copies));
    }
    return best;
  }
  std::vector<char> From, To;
};

// bytes is the output of one iteration, so it is multiplied by the iteration count for the
// throughput. The inverted rate gives time per field: 500 microseconds a call at 1,000 fields
// shows as 0.5 microseconds.
void SetCounters(benchmark::State& state, int fieldCount, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["per_field"] =
      benchmark::Counter(fieldCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

// Runs generate() as the benchmark's loop and sets the counters, x_memcpy among them.
template <class Generate>
void RunGenerator(benchmark::State& state, int fieldCount, Generate generate) {
  size_t bytes = 0;
  const TClock::time_point start = TClock::now();
  for (auto _ : state) {
    TGenStatements s = generate();
    bytes = OutputBytes(s);
    benchmark::DoNotOptimize(s);
  }
  const std::chrono::duration<double> spent = TClock::now() - start;
  SetCounters(state, fieldCount, bytes);
  const double perCall = spent.count() / static_cast<double>(state.iterations());
  state.counters["x_memcpy"] = perCall / TCopyFloor(bytes).Seconds();
}

void BM_GenerateSQL(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TGenRequest request = MakeRequest(n, state.range(1) != 0);
  RunGenerator(state, n, [&] { return GenerateSQL(request); });
}

// The form the dialog uses: names and marks read through callbacks.
void BM_GenerateSQLFieldSource(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TGenRequest request = MakeRequest(n, state.range(1) != 0);
  TGenFieldSource source;
  source.Count = n;
  source.Name = [&](int i) { return request.Fields[i].Name; };
  source.Key = [&](int i) { return request.Fields[i].Key; };
  source.Update = [&](int i) { return request.Fields[i].Update; };
  RunGenerator(state, n, [&] { return GenerateSQL(request, source); });
}

// The same fields as a list of names and two lists of marks, read without a call per field.
void BM_GenerateSQLFieldLists(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TGenRequest request = MakeRequest(n, state.range(1) != 0);
  std::vector<std::string> names;
  std::vector<bool> keys, updates;
  for (const TGenField& f : request.Fields) {
    names.push_back(f.Name);
    keys.push_back(f.Key);
    updates.push_back(f.Update);
  }
  RunGenerator(state, n, [&] { return GenerateSQL(request, names, keys, updates); });
}

// The same fields, every fourth one computed by the engine and every fifth numbered by it, with
// RETURNING: the loops that also ask each field's kind, through the request and the lists.
TGenRequest WithKinds(TGenRequest request) {
  request.Returning = true;
  for (size_t i = 0; i < request.Fields.size(); ++i) {
    request.Fields[i].Generated = i % 4 == 1;
    request.Fields[i].Assigned = i % 5 == 0;
  }
  return request;
}

void BM_GenerateSQLKinds(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TGenRequest request = WithKinds(MakeRequest(n, state.range(1) != 0));
  RunGenerator(state, n, [&] { return GenerateSQL(request); });
}

// The dialog's form: the lists, and the kinds in two more.
void BM_GenerateSQLFieldListsKinds(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TGenRequest request = WithKinds(MakeRequest(n, state.range(1) != 0));
  std::vector<std::string> names;
  std::vector<bool> keys, updates, generated, assigned;
  for (const TGenField& f : request.Fields) {
    names.push_back(f.Name);
    keys.push_back(f.Key);
    updates.push_back(f.Update);
    generated.push_back(f.Generated);
    assigned.push_back(f.Assigned);
  }
  RunGenerator(state, n, [&] { return GenerateSQL(request, names, keys, updates, generated, assigned); });
}

void BM_MemcpyOutputBytes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TCopyFloor floor(OutputBytes(GenerateSQL(MakeRequest(n, state.range(1) != 0))));
  for (auto _ : state) floor.Copy();
  SetCounters(state, n, floor.From.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"fields", "quoted"});
  for (int quoted : {0, 1})
    for (int n : {10, 100, 1000, 10000, 100000, 1000000}) b->Args({n, quoted});
}

BENCHMARK(BM_GenerateSQL)->Apply(Sizes);
BENCHMARK(BM_GenerateSQLFieldSource)->Apply(Sizes);
BENCHMARK(BM_GenerateSQLFieldLists)->Apply(Sizes);
BENCHMARK(BM_GenerateSQLKinds)->Apply(Sizes);
BENCHMARK(BM_GenerateSQLFieldListsKinds)->Apply(Sizes);
BENCHMARK(BM_MemcpyOutputBytes)->Apply(Sizes);

}  // namespace
