// The designer's undoable changes against the number of components in the module: deleting
// components (which clears the references to them) and bringing them back in their places,
// adding and taking out again, and the clipboard's round of copying components and pasting them
// back. Each should cost the same per component at any size. The BM_Timed cases measure one
// step each (the change or its undo, a paste or a cut) and set the module back untimed.
#include "bench/support/ModuleText.h"
#include "host/classes/TModuleFile.h"
#include "ide/ModuleClipboard.h"
#include "ide/ModuleEdits.h"
#include "runtime/RuntimeClasses.h"

#include <benchmark/benchmark.h>

#include <QUndoCommand>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<TComponent*> EveryTenth(const TComponent& module) {
  std::vector<TComponent*> some;
  for (int i = 0; i < module.ComponentCount(); i += 10) some.push_back(module.Components(i));
  return some;
}

std::vector<std::unique_ptr<TComponent>> NewQueries(int count) {
  std::vector<std::unique_ptr<TComponent>> made;
  for (int i = 0; i < count; ++i) {
    made.emplace_back(CreateComponent(FindRuntimeClass("TKVRQuery"), nullptr));
    made.back()->SetName("Added" + std::to_string(i));
  }
  return made;
}

// Every tenth component, the connections that the queries refer to, deleted and undone.
void BM_DeleteAndUndoEveryTenth(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::unique_ptr<TComponent> module = ReadModuleText(ModuleText(count));
  TDeleteCommand command(*module, EveryTenth(*module), "Delete", nullptr);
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
  TAddCommand command(*module, NewQueries(count / 10), "Add", nullptr);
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

// The same edits in as many components held in modules of 1,000 each: the heap is as large as
// one module's of that count, the modules stay small. What the large module costs beyond this is
// owed to its size. `make` gives a module's command, ready to be redone.
void RedoAndUndoInModulesOf1000(benchmark::State& state,
                                const std::function<std::unique_ptr<QUndoCommand>(TComponent& module)>& make) {
  const int count = static_cast<int>(state.range(0));
  const QByteArray json = ModuleText(1000);
  std::vector<std::unique_ptr<TComponent>> modules;
  std::vector<std::unique_ptr<QUndoCommand>> commands;
  for (int m = 0; m < count / 1000; ++m) {
    modules.push_back(ReadModuleText(json));
    commands.push_back(make(*modules.back()));
  }
  for (auto _ : state) {
    for (const auto& command : commands) command->redo();
    for (const auto& command : commands) command->undo();
  }
  PerComponent(state, count);
}

// A tenth as many new queries as the module has, not added yet.
std::unique_ptr<QUndoCommand> AddTenth(TComponent& module) {
  auto command = std::make_unique<TAddCommand>(module, NewQueries(module.ComponentCount() / 10), "Add", nullptr);
  command->undo();
  return command;
}

// Every tenth component, not deleted yet.
std::unique_ptr<QUndoCommand> DeleteTenth(TComponent& module) {
  return std::make_unique<TDeleteCommand>(module, EveryTenth(module), "Delete", nullptr);
}

void BM_AddAndUndoInModulesOf1000(benchmark::State& state) { RedoAndUndoInModulesOf1000(state, AddTenth); }
void BM_DeleteAndUndoInModulesOf1000(benchmark::State& state) { RedoAndUndoInModulesOf1000(state, DeleteTenth); }

// Runs the timed step, then the untimed one that sets the module back for the next iteration.
void TimeStep(benchmark::State& state, const std::function<void()>& step, const std::function<void()>& back) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    step();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    back();
  }
}

// The command that `make` gives on a module of the benchmark's size: its redo timed, or with
// `undo` its undo, and the other step untimed.
void TimeCommand(benchmark::State& state, bool undo,
                 const std::function<std::unique_ptr<QUndoCommand>(TComponent& module)>& make) {
  const int count = static_cast<int>(state.range(0));
  const std::unique_ptr<TComponent> module = ReadModuleText(ModuleText(count));
  const std::unique_ptr<QUndoCommand> command = make(*module);
  const auto redo = [&] { command->redo(); };
  const auto back = [&] { command->undo(); };
  if (undo) {
    command->redo();
    TimeStep(state, back, redo);
  } else {
    TimeStep(state, redo, back);
  }
  PerComponent(state, count);
}

void BM_TimedAdd(benchmark::State& state) { TimeCommand(state, false, AddTenth); }
void BM_TimedUndoAdd(benchmark::State& state) { TimeCommand(state, true, AddTenth); }
void BM_TimedDelete(benchmark::State& state) { TimeCommand(state, false, DeleteTenth); }
void BM_TimedUndoDelete(benchmark::State& state) { TimeCommand(state, true, DeleteTenth); }

// A tenth of the module as the clipboard holds it, read and added as Paste adds it; the untimed
// undo and the command's end take the copies out and free them.
void BM_TimedPaste(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::unique_ptr<TComponent> module = ReadModuleText(ModuleText(count));
  const QByteArray text = FormatComponents(*module, EveryTenth(*module));
  std::unique_ptr<TAddCommand> command;
  TimeStep(
      state,
      [&] {
        command = std::make_unique<TAddCommand>(
            *module,
            ReadPastedComponents(*module, text, "the clipboard",
                                 [](const std::string& name) { return FindRuntimeClass(name); }),
            "Paste", nullptr);
        command->redo();
      },
      [&] {
        command->undo();
        command.reset();
      });
  PerComponent(state, count);
}

// A tenth of the module put on the clipboard as text and taken out, as Cut does it.
void BM_TimedCut(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::unique_ptr<TComponent> module = ReadModuleText(ModuleText(count));
  const std::vector<TComponent*> some = EveryTenth(*module);
  TDeleteCommand command(*module, some, "Cut", nullptr);
  TimeStep(
      state,
      [&] {
        benchmark::DoNotOptimize(FormatComponents(*module, some).size());
        command.redo();
      },
      [&] { command.undo(); });
  PerComponent(state, count);
}

}  // namespace

BENCHMARK(BM_DeleteAndUndoEveryTenth)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAndUndo)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndPasteHalf)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndPastePlacedHalf)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAndUndoInModulesOf1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAndUndoInModulesOf1000)->Arg(100000)->Unit(benchmark::kMillisecond);

#define KOVREL_TIMED_EDIT(name) \
  BENCHMARK(name)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)
KOVREL_TIMED_EDIT(BM_TimedAdd);
KOVREL_TIMED_EDIT(BM_TimedUndoAdd);
KOVREL_TIMED_EDIT(BM_TimedDelete);
KOVREL_TIMED_EDIT(BM_TimedUndoDelete);
KOVREL_TIMED_EDIT(BM_TimedPaste);
KOVREL_TIMED_EDIT(BM_TimedCut);
