// Whole-module work against the number of components: reading a module file's text, saving it
// and freeing the module. Each should cost the same per component at any size.
#include "host/classes/TModuleFile.h"
#include "bench/support/ModuleText.h"
#include "runtime/RuntimeClasses.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>

namespace {

void BM_ReadModule(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QByteArray json = ModuleText(count);
  for (auto _ : state) {
    std::unique_ptr<TComponent> module = ReadModuleText(json);
    benchmark::DoNotOptimize(module.get());
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  PerComponent(state, count);
}

void BM_SaveModule(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::unique_ptr<TComponent> module = ReadModuleText(ModuleText(count));
  for (auto _ : state) benchmark::DoNotOptimize(FormatModule(*module));
  PerComponent(state, count);
}

void BM_FreeModule(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QByteArray json = ModuleText(count);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TComponent> module = ReadModuleText(json);
    state.ResumeTiming();
    module.reset();
  }
  PerComponent(state, count);
}

// The same number of components as BM_FreeModule, in modules of 1,000 each, freed one after the
// other: what freeing costs per component once the heap is that large and no longer in the
// processor's caches, with nothing that grows with a module's size.
void BM_FreeModulesOf1000(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QByteArray json = ModuleText(1000);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<TComponent>> modules;
    for (int i = 0; i < count / 1000; ++i) modules.push_back(ReadModuleText(json));
    state.ResumeTiming();
    modules.clear();
  }
  PerComponent(state, count);
}

// The whole round a tool gives a module: read it, save it, free it.
void BM_ReadSaveFreeModule(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QByteArray json = ModuleText(count);
  for (auto _ : state) {
    std::unique_ptr<TComponent> module = ReadModuleText(json);
    benchmark::DoNotOptimize(FormatModule(*module));
    module.reset();
  }
  PerComponent(state, count);
}

}  // namespace

BENCHMARK(BM_ReadModule)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveModule)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeModule)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSaveFreeModule)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeModulesOf1000)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
