// The editor dialog's two wide-table operations: reading a dataset's fields into the two lists,
// and generating the four statements from them. Time per field should not grow with the width.
//
// The hidden cases run the handlers on a dialog that was never shown. The painted ones show the
// dialog first and, after each press, let Qt deliver the paint events and grab the window, so
// what the developer waits for (laying out and drawing the lists and the memo) is measured too.
#include "editor/KVRUpdateSQLForm.h"
#include "host/controls/TListBox.h"
#include "host/controls/TMemo.h"
#include "host/db/TDataSet.h"

#include <QApplication>
#include <QPixmap>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class TKeys { Two, EveryOther };
enum class TShown { Hidden, Painted };

bool IsKey(TKeys keys, int i) { return keys == TKeys::EveryOther ? i % 2 == 0 : i < 2; }

std::string FieldName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d", i);
  return name;
}

// A dataset of n fields F0000000.. whose keys are the first two, or every other field.
class TWideDataSet : public TDataSet {
public:
  TWideDataSet(TComponent* owner, int fields, TKeys keys) : TDataSet(owner) {
    SetName("Wide");
    for (int i = 0; i < fields; ++i) {
      const std::string name = FieldName(i);
      defs_.push_back({name, "int"});
      if (IsKey(keys, i)) keys_ += (keys_.empty() ? "" : ",") + name;
    }
  }
  std::string PSGetTableName() override { return "WIDE"; }
  std::string PSGetQuoteChar() override { return "\""; }
  std::string PSGetKeyFields() override { return keys_; }

protected:
  std::vector<TFieldDef> ReadFieldDefs() override { return defs_; }

private:
  std::vector<TFieldDef> defs_;
  std::string keys_;
};

class TOneModuleDesigner : public IDesigner {
public:
  explicit TOneModuleDesigner(TComponent* module) : module_(module) {}
  void GetComponentNames(const TTypeInfo* typeData, const TGetStrProc& proc) override {
    for (TComponent* c : module_->ComponentList())
      if (c->InheritsFrom(typeData->ClassType)) proc(c->Name());
  }
  TComponent* GetComponent(const std::string& name) override { return module_->FindComponent(name); }
  void Modified() override {}

private:
  TComponent* module_;
};

// A dialog with the wide dataset chosen, as after Edit's preselection; shown and painted once
// when the case paints.
struct TWideDialog {
  TWideDialog(int fields, TKeys keys, TShown shown) : shown(shown) {
    KVRUpdateSQLForm_Initialize();
    module.SetName("DataModule1");
    new TWideDataSet(&module, fields, keys);
    form = std::make_unique<TKVRUpdateSQLForm>(std::make_shared<TOneModuleDesigner>(&module));
    form->cmbDataSets->SetItemIndex(0);
    form->cmbDataSetsChange(form->cmbDataSets);
    if (shown == TShown::Painted) {
      form->show();
      form->activateWindow();
      Paint();
    }
  }
  // What the developer sees after a press: the pending paint events delivered, and the window
  // drawn once more into a pixmap, the memo's visible lines included.
  void Paint() {
    if (shown == TShown::Hidden) return;
    QApplication::processEvents();
    benchmark::DoNotOptimize(form->grab());
  }
  TShown shown;
  TComponent module;
  std::unique_ptr<TKVRUpdateSQLForm> form;
};

void SetFieldCounter(benchmark::State& state, int fields) {
  state.SetItemsProcessed(state.iterations() * fields);
  state.counters["ns_per_field"] = benchmark::Counter(static_cast<double>(state.iterations() * fields),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Both lists hold every field, the keys marked in the key list and all others in the update list.
bool ListsHoldTheMarks(const TKVRUpdateSQLForm& form, int fields, TKeys keys) {
  if (form.lbxKeyFields->Items()->Count() != fields || form.lbxUpdateFields->Items()->Count() != fields) return false;
  for (int i = 0; i < fields; ++i) {
    if (form.lbxKeyFields->Selected(i) != IsKey(keys, i) || form.lbxUpdateFields->Selected(i) == IsKey(keys, i))
      return false;
  }
  return true;
}

void GetDatasetFields(benchmark::State& state, TKeys keys, TShown shown) {
  const int fields = static_cast<int>(state.range(0));
  TWideDialog dialog(fields, keys, shown);
  TKVRUpdateSQLForm& form = *dialog.form;
  for (auto _ : state) {
    form.btnDataSetFieldsClick(form.btnDataSetFields);
    dialog.Paint();
  }
  if (!ListsHoldTheMarks(form, fields, keys)) state.SkipWithError("the lists do not hold every field with its mark");
  SetFieldCounter(state, fields);
}

// The UPDATE and the DELETE name exactly the update fields in SET and the keys in WHERE.
bool StatementsFollowTheMarks(const TKVRUpdateSQLForm& form, int fields, TKeys keys) {
  std::vector<std::string> modify{"UPDATE WIDE", "SET"};
  std::vector<std::string> remove{"DELETE FROM WIDE", "WHERE"};
  std::vector<std::string> conditions;
  for (int i = 0; i < fields; ++i) {
    const std::string name = FieldName(i);
    if (IsKey(keys, i)) {
      conditions.push_back((conditions.empty() ? "  " : "  AND ") + name + " = :OLD_" + name);
    } else {
      if (modify.size() > 2) modify.back() += ',';
      modify.push_back("  " + name + " = :" + name);
    }
  }
  modify.push_back("WHERE");
  modify.insert(modify.end(), conditions.begin(), conditions.end());
  remove.insert(remove.end(), conditions.begin(), conditions.end());
  return form.SQLBuffer(1).Lines() == modify && form.SQLBuffer(2).Lines() == remove;
}

// Each press comes from the Options page, so the SQL page is brought up (and the statement of
// the chosen type shown in the memo) every time, as it is for the developer.
void GenerateSQL(benchmark::State& state, TKeys keys, TShown shown, int statementType) {
  const int fields = static_cast<int>(state.range(0));
  TWideDialog dialog(fields, keys, shown);
  TKVRUpdateSQLForm& form = *dialog.form;
  form.btnDataSetFieldsClick(form.btnDataSetFields);
  form.rgbStatementType->setItemIndex(statementType);
  for (auto _ : state) {
    state.PauseTiming();
    form.PageControl->setCurrentWidget(form.tshOptions);
    dialog.Paint();
    state.ResumeTiming();
    form.btnGenerateSQLClick(form.btnGenerateSQL);
    dialog.Paint();
  }
  if (!StatementsFollowTheMarks(form, fields, keys)) {
    state.SkipWithError("the statements do not follow the marks");
  } else if (form.memSQL->Lines() != form.SQLBuffer(statementType).Lines()) {
    state.SkipWithError("the memo does not show the statement of the chosen type");
  }
  SetFieldCounter(state, fields);
}

constexpr int kInsert = 0;
constexpr int kModify = 1;

BENCHMARK_CAPTURE(GetDatasetFields, TwoKeys, TKeys::Two, TShown::Hidden)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GetDatasetFields, EveryOtherKey, TKeys::EveryOther, TShown::Hidden)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GetDatasetFields, EveryOtherKey_Painted, TKeys::EveryOther, TShown::Painted)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GenerateSQL, TwoKeys, TKeys::Two, TShown::Hidden, kInsert)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GenerateSQL, EveryOtherKey, TKeys::EveryOther, TShown::Hidden, kInsert)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GenerateSQL, TwoKeys_Painted, TKeys::Two, TShown::Painted, kInsert)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GenerateSQL, EveryOtherKey_Painted, TKeys::EveryOther, TShown::Painted, kInsert)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The UPDATE in the memo: one line per field instead of one line for all of them.
BENCHMARK_CAPTURE(GenerateSQL, TwoKeys_UpdateText_Painted, TKeys::Two, TShown::Painted, kModify)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
