/*
 * Holds one fixed table of rules and hands out references into it, so a result can keep a plain
 * pointer to its rule. A finding kind is turned into a rule by its position in the table, while a
 * gate rule goes through a small array of pointers that were looked up by id. The position of a
 * rule also serves as its index in reports, which ties the order of the rows to three readers: the
 * finding kinds, AllRules and RuleIndex.
 */
#include "cli/FindingRules.h"

#include <cstring>

namespace {
using S = TSeverity;

// In the order of TFindingKind, then of TGateRule: the index of a kind is its place here.
const std::vector<TFindingRule>& Table() {
  // Built once, on the first call, and const from then on. The vector therefore never reallocates,
  // and the references, pointers and indexes taken from it hold until the program ends. A row for
  // a new finding kind belongs before KVR100, at the place of its enum value: put in anywhere
  // else, it would give the kinds after it the wrong rule.
  static const std::vector<TFindingRule> rules{
      {"KVR000", "Unclassified", "A finding of no kind of its own.", S::Warning},
      {"KVR001", "EmptyStatements", "All four statements of the component are empty, so nothing was checked.",
       S::Error},
      {"KVR002", "EmptyStatement", "A statement of the component is empty.", S::Warning},
      {"KVR003", "UnknownParameter", "A parameter names no field of the dataset.", S::Error},
      {"KVR004", "ParameterCase", "A parameter names a field in another letter case, and binds nothing.", S::Error},
      {"KVR005", "ParameterCutShort", "An unquoted parameter ends inside the name of the field it was meant for.",
       S::Error},
      {"KVR006", "OldValueInInsert", "An insert asks for an old value, which a new row does not have.", S::Error},
      {"KVR007", "ColonNotParameter", "A colon and a field name that the binder does not read as a parameter.",
       S::Error},
      {"KVR008", "ForeignNameQuote", "A name quoted with a character the engine does not quote names with.", S::Error},
      {"KVR009", "NameNeedsQuotes", "A name that the engine does not read as one name unless it is quoted.", S::Error},
      {"KVR010", "ReservedWord", "An unquoted name that the engine reads as a keyword.", S::Error},
      {"KVR011", "NameCase", "A name that the engine's letter-case rules keep from matching the database's.",
       S::Error},
      {"KVR012", "MissingColumn", "A column that the table does not have.", S::Error},
      {"KVR013", "MissingTable", "A table that the database does not have.", S::Error},
      {"KVR014", "OtherTable", "A statement on another table than the one the dataset reads.", S::Warning},
      {"KVR015", "EmptyClause", "SET or WHERE followed by nothing.", S::Error},
      {"KVR016", "NoWhere", "An UPDATE, DELETE or refresh SELECT without WHERE, which reaches every row.", S::Error},
      {"KVR017", "WhereNotKey", "A WHERE that may match more than the one row it is meant for.", S::Warning},
      {"KVR018", "UnsafeComparison", "= on a column that may be NULL or is floating-point.", S::Warning},
      {"KVR019", "ComputedColumn", "A value written to a column that the engine computes.", S::Error},
      {"KVR020", "KeyAssigned", "A key field assigned in SET.", S::Warning},
      {"KVR021", "WrongStatement", "A statement of another kind than its place asks for.", S::Warning},
      {"KVR022", "ChosenKey", "The key that the check chose for a table without a primary key.", S::Note},
      {"KVR023", "PlaceholderMismatch", "Placeholders that do not match the parameters listed for them.", S::Error},
      {"KVR024", "NulCharacter", "A NUL character inside a statement.", S::Error},
      {"KVR025", "EngineRefused", "The engine refused the statement when it prepared it.", S::Error},
      {"KVR026", "DryRunBoundNull", "The dry run bound a parameter to NULL.", S::Warning},
      {"KVR027", "DryRunNotUndone", "A change that the dry run's rollback did not undo.", S::Error},
      {"KVR028", "DryRunCounterGap", "A counter that the rolled-back dry run moved.", S::Note},
      {"KVR029", "DryRunUnseen", "Something the dry run could not see or compare.", S::Note},
      {"KVR030", "DryRunLimit", "A limit stopped the dry run or one of its statements.", S::Error},
      {"KVR031", "DryRunNoRow", "The dry run found no row to run on.", S::Error},
      {"KVR032", "DryRunFailed", "A statement of the dry run failed.", S::Error},
      {"KVR033", "DryRunRowCount", "A statement of the dry run touched or returned another number of rows than one.",
       S::Error},
      {"KVR034", "DryRunSkipped", "A statement that the dry run left out.", S::Warning},
      {"KVR035", "DryRunNothingRan", "The dry run ran no statement.", S::Error},
      {"KVR100", "ConnectionFailed", "The connection of the component's dataset could not be opened; it was not "
                                     "checked.",
       S::Error},
      {"KVR101", "NotChecked", "The component could not be checked.", S::Error},
      {"KVR102", "DatasetUnreadable", "The fields of the component's dataset could not be read from the database.",
       S::Error},
      {"KVR103", "NothingToCheck", "A module without update-SQL components: nothing in it was checked.", S::Note},
  };
  return rules;
}

// Found by id, so that a kind of finding added without its rule cannot shift them.
const TFindingRule& GateRule(const char* id) {
  // The ids are C strings, so their text has to be compared: == would compare addresses.
  for (const TFindingRule& rule : Table())
    if (std::strcmp(rule.id, id) == 0) return rule;
  // An id without a row falls back to the first rule, KVR000, so the caller gets a valid reference
  // in every case.
  return Table().front();
}
}  // namespace

// A kind of value 12 gives the row at index 12, KVR012. at() throws std::out_of_range past the end
// of the whole table, but the gate's own rows also count as part of it: a value of 36 would pass
// and give KVR100.
const TFindingRule& RuleOf(TFindingKind kind) { return Table().at(static_cast<std::size_t>(kind)); }

// Overload for what the gate finds itself. The caller's enum type picks between the two, so equal
// numbers in both enums do not clash: value 1 is KVR001 as a finding kind and KVR101 here.
const TFindingRule& RuleOf(TGateRule rule) {
  // The pointers stand in the order of TGateRule and are looked up on the first call only. The
  // index below has no bounds check, so a new enumerator needs its entry here at the same place.
  static const TFindingRule* const rules[] = {&GateRule("KVR100"), &GateRule("KVR101"), &GateRule("KVR102"),
                                              &GateRule("KVR103")};
  return *rules[static_cast<std::size_t>(rule)];
}

// The order of this list is the one RuleIndex counts in, so a report that writes the rules out in
// full can refer to them by index.
const std::vector<TFindingRule>& AllRules() { return Table(); }

// Subtracts the table's start from the rule's address, so the argument must be a reference into
// the table, as RuleOf and AllRules give it; a copied TFindingRule has no meaningful index. The
// result is a position and not the number in the id: KVR035 is 35, but KVR100 comes right after it
// and is 36.
int RuleIndex(const TFindingRule& rule) { return static_cast<int>(&rule - Table().data()); }
