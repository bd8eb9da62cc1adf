#pragma once
// What a dry run's statements may do outside its transaction, as the engine's catalog tells it:
// before the run the triggers, volatile functions and operators it would reach, the triggers the
// user may not see and the role's rights to server files and programs; after it the sequences
// and auto-increment counters, which a rollback leaves where they went.
#include "host/db/DryRun.h"
#include "host/db/StatementPrepare.h"

#include <set>
#include <string>
#include <vector>

class TDryRunEffects {
public:
  // The candidate names come from the statements' tokens: which of them name a table, a
  // function or an operator is the catalog's answer, and a word too many only widens the net.
  TDryRunEffects(TSQLConnection& connection, const std::vector<TPreparedKind>& statements,
                 const std::string& tableText);

  // Throws EDryRunRefused with every reason that `options` do not allow.
  void RefuseOutsideEffects(const TDryRunOptions& options);
  // Why the role could act outside the transaction in ways no catalog shows beforehand.
  std::vector<std::string> RoleWarnings();

  struct TValue {
    std::string kind, name, value;
    bool columnDefault = false;
  };
  struct TSnapshot {
    std::vector<TValue> values;
    // What could not be read, said once: a change there would go unseen.
    std::string unseen;
  };
  TSnapshot Snapshot();
  // The values that differ, in the order of `before`.
  static std::vector<TUndoneChange> Compare(const TSnapshot& before, const TSnapshot& after);

private:
  TRows Rows(const std::string& sql, const std::vector<std::string>& params);
  void FindWrittenRelations();
  void ExpandThroughViews();
  std::vector<EDryRunRefused::TReason> PostgreSQLReasons(const TDryRunOptions& options);
  std::vector<EDryRunRefused::TReason> MariaDBReasons(const TDryRunOptions& options);

  TSQLConnection& c_;
  TSQLConnection::TEngine engine_;
  // Words (as written and folded), the words of the statements that write, words followed by
  // "(", and runs of operator characters with their parts (PostgreSQL).
  std::set<std::string> words_, written_, calls_, operators_;
  bool relationsRead_ = false;
  std::string writtenOids_;  // PostgreSQL: the written relations as an oid[] literal
};
