#pragma once
// What a dry run's statements may do outside its transaction, as the engine's catalog tells it
// (TEngineEffects): the candidate names are the statements' tokens, followed through views.
#include "host/db/DryRun.h"
#include "host/db/StatementPrepare.h"
#include "host/db/engines/TEngineEffects.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class TDryRunEffects : private TEffectSession {
public:
  // Which of the statements' words name a table, a function or an operator is the catalog's
  // answer, and a word too many only widens the net.
  TDryRunEffects(TSQLConnection& connection, const std::vector<TPreparedKind>& statements,
                 const std::string& tableText);

  // Refuses, as an EDatabaseError, tables that the statements could reach whose changes no
  // rollback undoes.
  void RefuseTablesWithoutTransactions(const std::vector<TPreparedKind>& statements);
  // Throws EDryRunRefused with every reason that `options` do not allow.
  void RefuseOutsideEffects(const TDryRunOptions& options);
  // Why the role could act outside the transaction in ways no catalog shows beforehand.
  std::vector<std::string> RoleWarnings();

  using TValue = TEffectValue;
  using TSnapshot = TEffectSnapshot;
  TSnapshot Snapshot();
  // The values that differ, in the order of `before`.
  static std::vector<TUndoneChange> Compare(const TSnapshot& before, const TSnapshot& after);

private:
  TRows Rows(const std::string& sql, const std::vector<std::string>& params, const std::string& what) override;
  TRows NativeRows(const std::string& sql, const std::vector<std::string>& params) override;
  [[noreturn]] void Raise(const std::string& what, const EEngineFailure& failure) override;
  [[noreturn]] void Refuse(const std::string& what, const std::string& why) override;
  // Views bring the names of their own bodies: functions they call, tables they write through.
  void ExpandThroughViews();

  TSQLConnection& c_;
  const TEngineTraits& engine_;
  std::unique_ptr<TEngineEffects> effects_;
  TEffectWordRules rules_;
  std::string tableText_;
  TEffectWords w_;
};
