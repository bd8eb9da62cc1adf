// The designer's undoable changes against the number of components in the module: deleting
// components (which clears the references to them) and bringing them back in their places,
// adding and taking out again, and the clipboard's round of copying components and pasting them
// back. Each should cost the same per component at any size.
#include "bench/support/ModuleText.h"
#include "host/classes/TModuleFile.h"
#include "ide/ModuleClipboard.h"
#include "ide/ModuleEdits.h"
#include "runtime/RuntimeClasses.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every tenth component, the connections that the queries refer to, deleted and undone.
void BM_DeleteAndUndoEveryTenth(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::unique_ptr<TComponent> module = ReadModuleText(ModuleText(count));
  std::vector<TComponent*> going;
  for (int i = 0; i < count; i += 10) going.push_back(module->Components(i));
  TDeleteCommand command(*module, going, "Delete", nullptr);
  for (auto _ : state) {
    command.redo();
    command.undo();
  }
  PerComponent(state, count);
}

// A tenth as many new components as the module has, added and taken out again.
void BM_AddAndUndo(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::unique_ptr<TComponent> module = ReadModuleText(ModuleText(count));
  std::vector<std::unique_ptr<TComponent>> added;
  for (int i = 0; i < count / 10; ++i) {
    added.emplace_back(CreateComponent(FindRuntimeClass("TKVRQuery"), nullptr));
    added.back()->SetName("Added" + std::to_string(i));
  }
  TAddCommand command(*module, std::move(added), "Add", nullptr);
  command.undo();
  for (auto _ : state) {
    command.redo();
    command.undo();
  }
  PerComponent(state, count);
}

// Half the module as the clipboard holds it, pasted back into the same module: every name is
// taken and gets the next free number, and the references to the other half are handed out.
void BM_CopyAndPasteHalf(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::unique_ptr<TComponent> module = ReadModuleText(ModuleText(count));
  std::vector<TComponent*> half;
  for (int i = 0; i < count; i += 2) half.push_back(module->Components(i));
  for (auto _ : state) {
    const QByteArray text = FormatComponents(*module, half);
    std::vector<std::unique_ptr<TComponent>> pasted = ReadPastedComponents(
        *module, text, "the clipboard", [](const std::string& name) { return FindRuntimeClass(name); });
    benchmark::DoNotOptimize(pasted.data());
  }
  PerComponent(state, count);
}

// The same with every component at its place in a full grid of the view's cells: the copies are
// put where none of them covers a component, which here is below them all.
void BM_CopyAndPastePlacedHalf(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::unique_ptr<TComponent> module = ReadModuleText(ModuleText(count));
  std::vector<TComponent*> half;
  for (int i = 0; i < count; ++i) {
    module->Components(i)->SetDesignPosition(QPoint(8 + (i % 8) * 110, 8 + (i / 8) * 56));
    if (i % 2 == 0) half.push_back(module->Components(i));
  }
  for (auto _ : state) {
    const QByteArray text = FormatComponents(*module, half);
    std::vector<std::unique_ptr<TComponent>> pasted = ReadPastedComponents(
        *module, text, "the clipboard", [](const std::string& name) { return FindRuntimeClass(name); });
    benchmark::DoNotOptimize(pasted.data());
  }
  PerComponent(state, count);
}

}  // namespace

BENCHMARK(BM_DeleteAndUndoEveryTenth)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAndUndo)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndPasteHalf)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndPastePlacedHalf)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
