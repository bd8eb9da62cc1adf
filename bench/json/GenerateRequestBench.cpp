// Reading a "kovrel-updatesql generate" request, against the number of fields: the reader
// straight from the bytes that the command uses, with Qt's document reader beside it.
#include "cli/GenerateRequest.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

// A wide table's request as a tool writes it: compact, every hundredth field a key.
QByteArray Request(int count) {
  QByteArray json = R"({"table":"wide_table","quoteString":"\"","quoteTable":true,"quoteFields":true,"fields":[)";
  char field[64];
  for (int i = 0; i < count; ++i) {
    const bool key = i % 100 == 0;
    std::snprintf(field, sizeof field, R"(%s{"name":"field_%07d",%s})", i ? "," : "", i,
                  key ? R"("key":true)" : R"("update":true)");
    json += field;
  }
  return json + "]}";
}

void Read(benchmark::State& state, TGenerateRequestResult (*read)(const QByteArray&)) {
  const int n = static_cast<int>(state.range(0));
  const QByteArray json = Request(n);
  for (auto _ : state) {
    TGenerateRequestResult result = read(json);
    if (!result.Request || result.Request->Fields.size() != static_cast<size_t>(n))
      throw std::logic_error("the request was not read");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * json.size());
  state.counters["per_field"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadRequest(benchmark::State& state) {
  Read(state, [](const QByteArray& data) { return ParseGenerateRequest(data); });
}
void BM_ReadRequestDocument(benchmark::State& state) { Read(state, ParseGenerateRequestDocument); }

}  // namespace

BENCHMARK(BM_ReadRequest)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRequestDocument)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
