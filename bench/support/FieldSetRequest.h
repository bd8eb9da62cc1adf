// The field set the generator and check benchmarks measure against, and the heap they run on.
#pragma once

#include "sqlgen/SQLGenerator.h"

#include <cstdlib>
#include <malloc.h>
#include <string>
#include <utility>

namespace {

// A designer process keeps its heap warm. Left alone, glibc hands every multi-megabyte text back
// to the kernel when it is freed, and the figure at 100,000 fields then measures the kernel
// filling in fresh pages on each call rather than the code under test (the memcpy floor reuses
// its buffer, too). Run with KOVREL_BENCH_COLD_HEAP=1 to see that cost.
const bool kWarmHeap = [] {
  if (std::getenv("KOVREL_BENCH_COLD_HEAP")) return false;
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return true;
}();

// Two key fields, then nine of every ten others marked for update, as a wide table tends to be.
inline TGenRequest MakeFieldSetRequest(const std::string& table, int fieldCount, bool quoting) {
  TGenRequest r;
  r.TableText = table;
  r.QuoteString = "\"";
  r.QuoteTable = r.QuoteFields = quoting;
  r.Fields.reserve(static_cast<size_t>(fieldCount));
  for (int i = 0; i < fieldCount; ++i) {
    TGenField f;
    f.Name = "FIELD_" + std::to_string(i);
    f.Key = i < 2;
    f.Update = i >= 2 && (i - 2) % 10 != 9;
    r.Fields.push_back(std::move(f));
  }
  return r;
}

}  // namespace
