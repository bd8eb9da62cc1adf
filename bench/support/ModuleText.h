#pragma once
// The module text the benchmarks work on, of any number of components, and how they read it.
#include "host/classes/TModuleFile.h"
#include "runtime/RuntimeClasses.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <memory>
#include <string>

// A module as developers build them, in groups of ten: a connection, five queries on it and
// four update-SQL components, each writing back for one of the queries.
inline QByteArray ModuleText(int count) {
  QByteArray json = "{\"format\": \"kovrel-module\", \"version\": 1, \"name\": \"DataModule1\", \"components\": [";
  auto add = [&](const QByteArray& cls, const QByteArray& name, const QByteArray& properties) {
    if (!json.endsWith('[')) json += ",";
    json += "\n{\"class\": \"" + cls + "\", \"name\": \"" + name + "\", \"properties\": {" + properties + "}}";
  };
  for (int i = 0; i < count; ++i) {
    const int group = i / 10;
    const QByteArray g = QByteArray::number(group);
    const QByteArray n = QByteArray::number(i);
    const int slot = i % 10;
    if (slot == 0) {
      add("TKVRConnection", "Connection" + g,
          "\"DriverName\": \"SQLite\", \"Database\": \"shop" + g + ".db\", \"Params\": [\"busy_timeout=5000\"]");
    } else if (slot <= 5) {
      add("TKVRQuery", "Query" + n,
          "\"SQLConnection\": \"Connection" + g + "\", \"SQL\": [\"SELECT ID, NAME, PRICE\", \"FROM ITEMS" + n + "\"]");
    } else {
      // The query this one writes back for: one of the group's five.
      const QByteArray query = "Query" + QByteArray::number(group * 10 + slot - 5);
      add("TKVRUpdateSQL", "UpdateSQL" + n,
          "\"DataSet\": \"" + query +
              "\", \"ModifySQL\": [\"update ITEMS set\", \"  NAME = :NAME\", \"where\", \"  ID = :OLD_ID\"], "
              "\"InsertSQL\": [\"insert into ITEMS\", \"  (ID, NAME)\", \"values\", \"  (:ID, :NAME)\"], "
              "\"DeleteSQL\": [\"delete from ITEMS\", \"where\", \"  ID = :OLD_ID\"], "
              "\"RefreshSQL\": [\"select ID, NAME from ITEMS\", \"where\", \"  ID = :OLD_ID\"]");
    }
  }
  return json + "\n]}\n";
}


inline std::unique_ptr<TComponent> ReadModuleText(const QByteArray& json) {
  return ParseModule(json, "bench.kvm", [](const std::string& name) { return FindRuntimeClass(name); });
}

// The time per component as a counter of its own.
inline void PerComponent(benchmark::State& state, int count) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
  state.counters["per_component"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
