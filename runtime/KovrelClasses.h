#pragma once
// The package's eight component classes, once: the palette, the run-time package's units, the
// palette bitmaps and the tests all follow this table and its order.
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRDataSet.h"
#include "runtime/TKVREvents.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRSQLProcessor.h"
#include "runtime/TKVRStoredProc.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

#include <array>
#include <cstddef>
#include <iterator>

struct TKovrelClass {
  TComponentClass Class;
  const char* UnitName;
  // The bitmap resource that shows the class on the palette. The resources build names its
  // bitmaps from its own list (KOVREL_PALETTE_CLASSES); a test holds the two to the same order.
  const char* BitmapName;
};

// In palette order.
inline constexpr TKovrelClass kKovrelClasses[] = {
    {&TKVRConnection::staticMetaObject, "KVRConnection", "TKVRCONNECTION"},
    {&TKVRDataSet::staticMetaObject, "KVRDataSet", "TKVRDATASET"},
    {&TKVRQuery::staticMetaObject, "KVRQuery", "TKVRQUERY"},
    {&TKVRStoredProc::staticMetaObject, "KVRStoredProc", "TKVRSTOREDPROC"},
    {&TKVRTable::staticMetaObject, "KVRTable", "TKVRTABLE"},
    {&TKVRUpdateSQL::staticMetaObject, "KVRUpdateSQL", "TKVRUPDATESQL"},
    {&TKVRSQLProcessor::staticMetaObject, "KVRSQLProcessor", "TKVRSQLPROCESSOR"},
    {&TKVREvents::staticMetaObject, "KVREvents", "TKVREVENTS"},
};
inline constexpr std::size_t kKovrelClassCount = std::size(kKovrelClasses);

// The classes alone, in the same order, as the palette takes them.
inline constexpr std::array<TComponentClass, kKovrelClassCount> kKovrelComponentClasses = [] {
  std::array<TComponentClass, kKovrelClassCount> classes{};
  for (std::size_t i = 0; i < kKovrelClassCount; ++i) classes[i] = kKovrelClasses[i].Class;
  return classes;
}();
