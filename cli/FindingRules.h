#pragma once
// The rules the drift gate reports by: one stable id for each kind of finding, and for what the
// gate itself finds about a component it could not check. A CI system that tracks findings from
// run to run goes by these ids, so an id never changes its meaning and a message may change its
// wording without changing its id.
#include "check/CheckStatements.h"

#include <vector>

struct TFindingRule {
  const char* id;           // "KVR012"
  const char* name;         // "MissingColumn"
  const char* description;  // one sentence
  TSeverity level;          // the level a finding of it usually has
};

// What the gate finds about a component rather than in its statements.
enum class TGateRule {
  ConnectionFailed,    // the component's connection could not be opened
  NotChecked,          // the component could not be checked for another reason
  DatasetUnreadable,   // the fields of its dataset could not be read from the database
  NothingToCheck,      // a module without update-SQL components
};

const TFindingRule& RuleOf(TFindingKind kind);
const TFindingRule& RuleOf(TGateRule rule);
// Every rule, in id order; a rule's place in it is its index.
const std::vector<TFindingRule>& AllRules();
int RuleIndex(const TFindingRule& rule);
