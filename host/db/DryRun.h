#pragma once
// A dry run of an update-SQL component's statements on one real row, inside one transaction that
// is always rolled back: each statement must touch exactly one row, no row change is kept, and
// nothing the rollback cannot undo happens unannounced.
#include "host/db/EDatabaseError.h"
#include "host/db/StatementCheck.h"
#include "host/db/engines/TEngineEffects.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TDryRunCounts {
  long long insert = -1, modify = -1, deleteRows = -1, refresh = -1;  // -1: not run
};

// A value outside the transaction that differed after the rollback: a sequence, an
// auto-increment counter.
struct TUndoneChange {
  std::string kind;  // "sequence" or "auto-increment"
  std::string name;  // qualified as the engine names it
  std::string before, after;  // as the engine gives them; empty: not yet used
  // A number taken by a column default of a table the statements write: a gap, as every
  // rolled-back insert leaves one.
  bool columnDefault = false;
};

struct TDryRunResult {
  // False when the table had no row (or none matched the key values given): the statements
  // were prepared only, and an error finding says so.
  bool rowFound = false;
  // True when a statement that ran touched (or, for refresh, returned) a row; false when every
  // statement was refused, none ran or each found nothing.
  bool rowsTouched = false;
  TDryRunCounts counts;
  std::vector<TFinding> findings;
  // What the rollback did not undo, in the engine's catalog order.
  std::vector<TUndoneChange> notUndone;
};

// The dry run would not start: each reason with the option that allows it (TDryRunOptions, as
// the command line spells it: "--allow-triggers", "--allow-volatile").
class EDryRunRefused : public EDatabaseError {
public:
  using TReason = TEffectReason;
  EDryRunRefused(const std::string& message, std::vector<TReason> reasons)
      : EDatabaseError(message), reasons_(std::move(reasons)) {}
  const std::vector<TReason>& Reasons() const { return reasons_; }

private:
  std::vector<TReason> reasons_;
};

// Chooses the row by `row` (one COL=VALUE for each key column) or else the first row in key
// order, binds :OLD_x and :x from its values, runs modify (the same values), refresh, delete and
// the insert of the row back, and rolls everything back whatever happens. Every statement is
// prepared by the server first; the findings hold what it refused there (as PrepareStatements
// gives them), then what the run found. Refuses, as an EDatabaseError with a clear message, what a
// rollback cannot undo: a MariaDB table on a non-transactional engine, a statement that is DDL
// or commits by itself; and, as an EDryRunRefused unless `options` allow it, what the catalog
// shows may act outside the transaction (triggers, volatile functions, triggers the user may
// not see). Sequences and auto-increment counters are compared before and after: what moved is
// in notUndone and a finding. Statement and lock waits are bounded by the connection's limits.
TDryRunResult DryRun(TSQLConnection& connection, const TCheckRequest& request, const std::string& tableText,
                     const std::vector<std::pair<std::string, std::string>>& row, const TDryRunOptions& options = {});
