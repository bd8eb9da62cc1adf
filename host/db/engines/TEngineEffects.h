#pragma once
// What an engine's catalog tells a dry run of what its statements may do outside the
// transaction: before the run the triggers, volatile functions and operators they would reach,
// the triggers the user may not see, tables without transactions and the role's rights; after
// it the sequences and counters, which a rollback leaves where they went. This class is what
// holds for an engine whose transaction undoes everything (SQLite's journal).
#include "host/db/engines/CatalogTypes.h"

#include <set>
#include <string>
#include <vector>

// What the user allows although the catalog shows that it may act outside the transaction.
struct TDryRunOptions {
  // Triggers and rules on the tables the statements write, and tables whose triggers the user
  // may not see.
  bool allowTriggers = false;
  // Functions and operators that the engine marks as volatile or as modifying data.
  bool allowVolatile = false;
};

// The options, as the command line spells them, that allow what a reason refuses.
inline constexpr char kAllowTriggers[] = "--allow-triggers";
inline constexpr char kAllowVolatile[] = "--allow-volatile";

// One reason to refuse the run, with the option that allows it.
struct TEffectReason {
  std::string text;
  std::string flag;
};

// The candidate names of the statements' tokens: words (as written and folded), the words of
// the statements that write, words followed by "(", and runs of operator characters with their
// parts. Which of them name a table, a function or an operator is the catalog's answer.
struct TEffectWords {
  std::set<std::string> words, written, calls, operators;
};

// How the statements' words are read: whether the engine lets a user define operators, and
// whether NEXT VALUE FOR is its NEXTVAL.
struct TEffectWordRules {
  bool userOperators = false;
  bool nextValueFor = false;
};

// A value outside the transaction, read before and after the run.
struct TEffectValue {
  std::string kind, name, value;
  bool columnDefault = false;
};
struct TEffectSnapshot {
  std::vector<TEffectValue> values;
  // What could not be read, said once: a change there would go unseen.
  std::string unseen;
};

// The connection the effect queries run on.
class TEffectSession {
public:
  virtual ~TEffectSession() = default;
  // A query in the engine's own placeholders; a failure is an EDatabaseError that starts with `what`.
  virtual TRows Rows(const std::string& sql, const std::vector<std::string>& params,
                     const std::string& what = "Reading the catalog for the dry run failed") = 0;
  // The same, its failure the engine's own.
  virtual TRows NativeRows(const std::string& sql, const std::vector<std::string>& params) = 0;
  [[noreturn]] virtual void Raise(const std::string& what, const EEngineFailure& failure) = 0;
  // Refuses the run: an EDatabaseError "<what> on connection <name>: <why>".
  [[noreturn]] virtual void Refuse(const std::string& what, const std::string& why) = 0;
};

class TEngineEffects {
public:
  virtual ~TEngineEffects() = default;
  virtual TEffectWordRules WordRules() const;
  // Whether anything the statements reach can act outside the transaction at all.
  virtual bool ReachesOutside() const;
  // (name, definition) of the views among `fresh` that the words reach.
  virtual TRows ViewBodies(TEffectSession& session, const std::set<std::string>& fresh, const TEffectWords& words);
  // The reasons to refuse that `options` do not allow, the views followed.
  virtual std::vector<TEffectReason> Reasons(TEffectSession& session, const TEffectWords& words,
                                             const TDryRunOptions& options);
  // Refuses the run when a table whose changes no rollback undoes could be reached from the
  // statements' texts or the table.
  virtual void RefuseTablesWithoutTransactions(TEffectSession& session, const std::vector<std::string>& texts,
                                               const std::vector<TTableRef>& table);
  // Why the role could act outside the transaction in ways no catalog shows beforehand.
  virtual std::vector<std::string> RoleWarnings(TEffectSession& session);
  virtual TEffectSnapshot Snapshot(TEffectSession& session, const TEffectWords& words);

protected:
  // A list for a message, cut after a few.
  static std::string Listed(const std::vector<std::string>& items);
  static std::vector<std::string> FirstColumn(const TRows& rows);
};
