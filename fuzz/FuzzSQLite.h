#pragma once
// The in-memory SQLite database that the differential targets ask: a few tables, so that
// statements on them prepare, and everything else fails alike on both sides.
#include "fuzz/FuzzCheck.h"

#include <sqlite3.h>

inline sqlite3* FuzzDatabase() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    FUZZ_CHECK(sqlite3_open_v2(":memory:", &d, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK,
               "no in-memory database");
    sqlite3_exec(d, "CREATE TABLE t(a, b, c); CREATE TABLE CUSTOMER(ID INTEGER PRIMARY KEY, NAME TEXT)", nullptr,
                 nullptr, nullptr);
    return d;
  }();
  return db;
}
