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
  // What the component is for, in one line: the palette's tooltip.
  const char* Description;
};

// In palette order.
inline constexpr TKovrelClass kKovrelClasses[] = {
    {&TKVRConnection::staticMetaObject, "KVRConnection", "TKVRCONNECTION",
     "Connects to a SQLite, PostgreSQL or MariaDB database."},
    {&TKVRDataSet::staticMetaObject, "KVRDataSet", "TKVRDATASET",
     "A dataset over the rows of one SQL command on a connection."},
    {&TKVRQuery::staticMetaObject, "KVRQuery", "TKVRQUERY", "A dataset over the rows of the SELECT in its SQL."},
    {&TKVRStoredProc::staticMetaObject, "KVRStoredProc", "TKVRSTOREDPROC",
     "A dataset over what a stored procedure returns."},
    {&TKVRTable::staticMetaObject, "KVRTable", "TKVRTABLE", "A dataset over all rows of one table."},
    {&TKVRUpdateSQL::staticMetaObject, "KVRUpdateSQL", "TKVRUPDATESQL",
     "The INSERT, UPDATE, DELETE and refresh SELECT that write a dataset's changes back."},
    {&TKVRSQLProcessor::staticMetaObject, "KVRSQLProcessor", "TKVRSQLPROCESSOR",
     "Runs an SQL script on a connection."},
    {&TKVREvents::staticMetaObject, "KVREvents", "TKVREVENTS",
     "Listens on a connection for the database events it names."},
};
inline constexpr std::size_t kKovrelClassCount = std::size(kKovrelClasses);

// The classes alone, in the same order, as the palette takes them.
inline constexpr std::array<TComponentClass, kKovrelClassCount> kKovrelComponentClasses = [] {
  std::array<TComponentClass, kKovrelClassCount> classes{};
  for (std::size_t i = 0; i < kKovrelClassCount; ++i) classes[i] = kKovrelClasses[i].Class;
  return classes;
}();
