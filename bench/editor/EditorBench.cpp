// The editor dialog's two wide-table operations: reading a dataset's fields into the two lists,
// and generating the four statements from them. Time per field should not grow with the width.
#include "editor/KVRUpdateSQLForm.h"
#include "host/classes/TListBox.h"
#include "host/db/TDataSet.h"

#include <QApplication>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// A dataset of n fields F0000000.. whose keys are the first two, or every other field.
class TWideDataSet : public TDataSet {
public:
  TWideDataSet(TComponent* owner, int fields, bool alternateKeys) : TDataSet(owner) {
    SetName("Wide");
    for (int i = 0; i < fields; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%07d", i);
      defs_.push_back({name, "int"});
      if (alternateKeys ? i % 2 == 0 : i < 2) keys_ += (keys_.empty() ? "" : ",") + std::string(name);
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

// A dialog with the wide dataset chosen, as after Edit's preselection.
struct TWideDialog {
  TWideDialog(int fields, bool alternateKeys) {
    KVRUpdateSQLForm_Initialize();
    module.SetName("DataModule1");
    new TWideDataSet(&module, fields, alternateKeys);
    form = std::make_unique<TKVRUpdateSQLForm>(std::make_shared<TOneModuleDesigner>(&module));
    form->cmbDataSets->SetItemIndex(0);
    form->cmbDataSetsChange(form->cmbDataSets);
  }
  TComponent module;
  std::unique_ptr<TKVRUpdateSQLForm> form;
};

void GetDatasetFields(benchmark::State& state, bool alternateKeys) {
  const int fields = static_cast<int>(state.range(0));
  TWideDialog dialog(fields, alternateKeys);
  for (auto _ : state) dialog.form->btnDataSetFieldsClick(dialog.form->btnDataSetFields);
  if (dialog.form->lbxKeyFields->count() != fields || dialog.form->lbxUpdateFields->count() != fields)
    state.SkipWithError("the lists do not hold every field");
  state.SetItemsProcessed(state.iterations() * fields);
  state.counters["ns_per_field"] =
      benchmark::Counter(static_cast<double>(state.iterations() * fields), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GetDatasetFields_TwoKeys(benchmark::State& state) { GetDatasetFields(state, false); }
void BM_GetDatasetFields_EveryOtherKey(benchmark::State& state) { GetDatasetFields(state, true); }

void BM_GenerateSQL(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  TWideDialog dialog(fields, false);
  TKVRUpdateSQLForm& form = *dialog.form;
  form.btnDataSetFieldsClick(form.btnDataSetFields);
  for (auto _ : state) {
    // Each press comes from the Options page, so the SQL page is brought up (and its text
    // shown) every time, as it is for the developer.
    state.PauseTiming();
    form.PageControl->setCurrentWidget(form.tshOptions);
    state.ResumeTiming();
    form.btnGenerateSQLClick(form.btnGenerateSQL);
  }
  if (form.SQLBuffer(1).Count() != fields + 3) state.SkipWithError("the UPDATE does not set every update field");
  state.SetItemsProcessed(state.iterations() * fields);
  state.counters["ns_per_field"] =
      benchmark::Counter(static_cast<double>(state.iterations() * fields), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_GetDatasetFields_TwoKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetDatasetFields_EveryOtherKey)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateSQL)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
