// The strict JSON scan that follows Qt's reader on every module file and request, against the
// number of keys, with Qt's own reading of the same text beside it.
#include "host/classes/StrictJson.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

#include <string>

namespace {

// A request's shape: an array of small field objects, so objects and keys grow together.
QByteArray Fields(int count) {
  QByteArray json = "{\"table\": \"T\", \"fields\": [";
  for (int i = 0; i < count; ++i)
    json += (i ? ", " : "") + QByteArray("{\"name\": \"FIELD_") + QByteArray::number(i) + "\", \"key\": false, \"update\": true}";
  return json + "]}";
}

// One object with every key in it: the case for the per-object key table.
QByteArray WideObject(int count) {
  QByteArray json = "{";
  for (int i = 0; i < count; ++i) json += (i ? ", \"" : "\"") + QByteArray("key\\u005f") + QByteArray::number(i) + "\": 1";
  return json + "}";
}

void Count(benchmark::State& state, const QByteArray& json, int keys) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * json.size());
  state.counters["per_key"] =
      benchmark::Counter(keys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScanFields(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QByteArray json = Fields(n);
  for (auto _ : state) benchmark::DoNotOptimize(FindJsonFault(json));
  Count(state, json, 2 + 3 * n);
}

void BM_QtReadFields(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QByteArray json = Fields(n);
  for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(json));
  Count(state, json, 2 + 3 * n);
}

void BM_ScanWideObject(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QByteArray json = WideObject(n);
  for (auto _ : state) benchmark::DoNotOptimize(FindJsonFault(json));
  Count(state, json, n);
}

void BM_QtReadWideObject(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QByteArray json = WideObject(n);
  for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(json));
  Count(state, json, n);
}

}  // namespace

BENCHMARK(BM_ScanFields)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReadFields)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWideObject)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReadWideObject)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond);
