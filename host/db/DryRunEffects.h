#pragma once
// What a dry run's statements may do outside its transaction, as the engine's catalog tells it:
// before the run the triggers, volatile functions and operators it would reach, the triggers the
// user may not see and the role's rights to server files and programs; after it the sequences
// and auto-increment counters, which a rollback leaves where they went. This class is what holds
// for an engine whose transaction undoes everything (SQLite); each engine's client makes the
// one that fits it.
#include "host/db/DryRun.h"
#include "host/db/StatementPrepare.h"

#include <set>
#include <string>
#include <vector>

// The options, as the command line spells them, that allow what a reason refuses.
inline constexpr char kAllowTriggers[] = "--allow-triggers";
inline constexpr char kAllowVolatile[] = "--allow-volatile";

// How a dry run reads the statements' words: whether the engine lets a user define operators,
// and whether NEXT VALUE FOR is its NEXTVAL.
struct TEffectWordRules {
  bool userOperators = false;
  bool nextValueFor = false;
};

class TDryRunEffects {
public:
  // The candidate names come from the statements' tokens: which of them name a table, a
  // function or an operator is the catalog's answer, and a word too many only widens the net.
  TDryRunEffects(TSQLConnection& connection, const std::vector<TPreparedKind>& statements,
                 const std::string& tableText, TEffectWordRules rules = TEffectWordRules());
  virtual ~TDryRunEffects() = default;
  TDryRunEffects(const TDryRunEffects&) = delete;
  TDryRunEffects& operator=(const TDryRunEffects&) = delete;

  // Refuses, as an EDatabaseError, tables that the statements could reach whose changes no
  // rollback undoes.
  virtual void RefuseTablesWithoutTransactions(const std::vector<TPreparedKind>& statements);
  // Throws EDryRunRefused with every reason that `options` do not allow.
  void RefuseOutsideEffects(const TDryRunOptions& options);
  // Why the role could act outside the transaction in ways no catalog shows beforehand.
  virtual std::vector<std::string> RoleWarnings();

  struct TValue {
    std::string kind, name, value;
    bool columnDefault = false;
  };
  struct TSnapshot {
    std::vector<TValue> values;
    // What could not be read, said once: a change there would go unseen.
    std::string unseen;
  };
  virtual TSnapshot Snapshot();
  // The values that differ, in the order of `before`.
  static std::vector<TUndoneChange> Compare(const TSnapshot& before, const TSnapshot& after);

protected:
  // Whether anything the statements reach can act outside the transaction at all.
  virtual bool ReachesOutside() const;
  // The reasons to refuse that `options` do not allow, once the views have been followed.
  virtual std::vector<EDryRunRefused::TReason> Reasons(const TDryRunOptions& options);
  // (name, definition) of the views among `fresh` that the words reach.
  virtual TRows ViewBodies(const std::set<std::string>& fresh);

  // A catalog query; a failure is an EDatabaseError that starts with `what`.
  TRows Rows(const std::string& sql, const std::vector<std::string>& params,
             const std::string& what = "Reading the catalog for the dry run failed");
  // A list for a message, cut after a few.
  static std::string Listed(const std::vector<std::string>& items);
  static std::vector<std::string> FirstColumn(const TRows& rows);

  TSQLConnection& c_;
  const TEngineTraits& engine_;
  // Words (as written and folded), the words of the statements that write, words followed by
  // "(", and runs of operator characters with their parts.
  std::set<std::string> words_, written_, calls_, operators_;

private:
  // Views bring the names of their own bodies: functions they call, tables they write through.
  void ExpandThroughViews();

  TEffectWordRules rules_;
};
