#pragma once
// A dry run of an update-SQL component's statements on one real row, inside one transaction that
// is always rolled back: each statement must touch exactly one row.
#include "host/db/StatementCheck.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TDryRunCounts {
  long long insert = -1, modify = -1, deleteRows = -1, refresh = -1;  // -1: not run
};

struct TDryRunResult {
  // False when the table had no row (or none matched --row): the statements were prepared only.
  bool rowsTouched = false;
  TDryRunCounts counts;
  std::vector<TFinding> findings;
};

// Chooses the row by `row` (one COL=VALUE for each key column) or else the first row in key
// order, binds :OLD_x and :x from its values, runs modify (the same values), refresh, delete and
// the insert of the row back, and rolls everything back whatever happens. Every statement is
// prepared by the server first; the findings hold what it refused there (as PrepareStatements
// gives them), then what the run found. Refuses, as an EDatabaseError with a clear message, what a
// rollback cannot undo: a MariaDB table on a non-transactional engine, a statement that is DDL
// or commits by itself. Statement and lock waits are bounded by the connection's limits.
TDryRunResult DryRun(TSQLConnection& connection, const TCheckRequest& request, const std::string& tableText,
                     const std::vector<std::pair<std::string, std::string>>& row);
