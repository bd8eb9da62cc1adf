/*
 * Collects the words and operators that a dry run's statements could refer to and hands them to
 * the engine's TEngineEffects, which asks the catalog what they may do outside the transaction.
 * The constructor fills w_ from the statements' tokens and the table text. RefuseOutsideEffects
 * widens w_ with the names in view bodies before it asks for reasons, so a Snapshot taken after
 * that works on the wider set. The engine's effects object gets this object as its session and
 * sends its catalog queries back through Rows and NativeRows. Compare needs only two snapshots and
 * no connection.
 */
#include "host/db/DryRunEffects.h"

#include "check/SQLLexer.h"
#include "host/db/SQLCatalog.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace {
using TReason = EDryRunRefused::TReason;

// PostgreSQL's NAMEDATALEN less one: no operator is longer.
constexpr std::size_t kLongestOperator = 63;
// Rounds of views inside views that are followed; each asks only for names new in it.
constexpr int kViewRounds = 8;

// An unquoted word also in lower case, where a table may be named so, and as the engine folds it.
void AddFolded(std::vector<std::string>& forms, const TEngineTraits& engine) {
  // The braced list holds its own copies of both spellings, so appending to forms cannot disturb
  // the loop. The find keeps a spelling from being listed twice, as when both calls give the same
  // word.
  for (std::string folded : {Lower(forms.front()), engine.Fold(forms.front())})
    if (std::find(forms.begin(), forms.end(), folded) == forms.end()) forms.push_back(std::move(folded));
}

bool OperatorCharacter(const std::string& text) {
  // strchr also finds the zero that ends its list, so a NUL character has to be ruled out first.
  return text.size() == 1 && text[0] != '\0' && std::strchr("+-*/<>=~!@#%^&|`?", text[0]) != nullptr;
}
}  // namespace

TDryRunEffects::TDryRunEffects(TSQLConnection& connection, const std::vector<TPreparedKind>& statements,
                               const std::string& tableText)
    : c_(connection), engine_(connection.Traits()), effects_(engine_.Client().DryRunEffects()),
      rules_(effects_->WordRules()), tableText_(tableText) {
  const auto collect = [&](const std::string& sql, bool writes) {
    const std::vector<TSQLToken> tokens = TokenizeSQL(sql, engine_.dialect.backslashEscapes);
    std::string run;
    std::size_t runEnd = 0;
    // Records every substring of a run of touching operator characters, since only the engine
    // knows where it splits: <-> gives <, <-, <->, -, -> and >.
    const auto flush = [&] {
      for (std::size_t i = 0; i < run.size(); ++i)
        for (std::size_t n = 1; n <= kLongestOperator && i + n <= run.size(); ++n)
          w_.operators.insert(run.substr(i, n));
      run.clear();
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const TSQLToken& t = tokens[i];
      if (t.kind == TSQLToken::Symbol && OperatorCharacter(t.text)) {
        // Only characters that touch belong to one run: a < -1 gives < and - but not <-.
        if (run.empty() || runEnd != t.begin) flush();
        run += t.text;
        runEnd = t.end;
        continue;
      }
      flush();
      if ((t.kind != TSQLToken::Word && t.kind != TSQLToken::QuotedName) || t.text.empty()) continue;
      std::vector<std::string> forms{t.text};
      if (t.kind == TSQLToken::Word) AddFolded(forms, engine_);
      // A parenthesis after a name marks it as a call even where it opens a column list, as in
      // INSERT INTO t (a); that only adds a candidate.
      const bool call = i + 1 < tokens.size() && tokens[i + 1].IsSymbol('(');
      // NEXT VALUE FOR s is MariaDB's NEXTVAL(s), and SETVAL's effect follows it.
      const bool nextValue = rules_.nextValueFor && t.IsWord("NEXT") && i + 2 < tokens.size() &&
                             tokens[i + 1].IsWord("VALUE") && tokens[i + 2].IsWord("FOR");
      for (const std::string& f : forms) {
        w_.words.insert(f);
        if (writes) w_.written.insert(f);
        if (call) w_.calls.insert(f);
      }
      if (nextValue) w_.calls.insert("NEXTVAL");
    }
    // A text may end on an operator character, whose run is still waiting here.
    flush();
  };
  for (const TPreparedKind& p : statements) {
    if (p.verdict.refused) continue;
    // Tokens do not tell a statement's target from its sources, so every name in a statement that
    // is not known to be read-only counts as written.
    collect(p.native.sql, !p.verdict.readOnly);
  }
  for (const TTableRef& ref : TableCandidates(tableText, engine_.id)) {
    if (!ref.schema.empty()) w_.words.insert(ref.schema);
    w_.words.insert(ref.table);
  }
  if (!rules_.userOperators) w_.operators.clear();
}

TRows TDryRunEffects::Rows(const std::string& sql, const std::vector<std::string>& params, const std::string& what) {
  try {
    return NativeRows(sql, params);
  } catch (const EEngineFailure& e) {
    c_.RaiseFailure(what, e);
  }
}

// Lets an EEngineFailure through with its kind, for callers that must judge it themselves; Rows
// reports the failure at once.
TRows TDryRunEffects::NativeRows(const std::string& sql, const std::vector<std::string>& params) {
  return engine_.Client().NativeRows(c_.Connection(), sql, params, c_.Timeouts());
}

void TDryRunEffects::Raise(const std::string& what, const EEngineFailure& failure) { c_.RaiseFailure(what, failure); }

void TDryRunEffects::Refuse(const std::string& what, const std::string& why) {
  throw EDatabaseError(c_.FailureMessage(what, why));
}

void TDryRunEffects::ExpandThroughViews() {
  // Works in rounds: the names found new in one round are the ones asked about in the next. A name
  // becomes fresh only when w_.words did not have it yet, so views that refer to each other end
  // the loop early.
  std::set<std::string> fresh = w_.words;
  for (int round = 0; round < kViewRounds && !fresh.empty(); ++round) {
    const TRows bodies = effects_->ViewBodies(*this, fresh, w_);
    fresh.clear();
    for (const auto& body : bodies) {
      // body[0] is the view's name and body[1] its text. If a statement may write the view, under
      // any of the three spellings, every name in its body counts as written too.
      const bool writes = w_.written.count(body[0]) > 0 || w_.written.count(Lower(body[0])) > 0 ||
                          w_.written.count(engine_.Fold(body[0])) > 0;
      const std::vector<TSQLToken> tokens = TokenizeSQL(body[1], engine_.dialect.backslashEscapes);
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TSQLToken& t = tokens[i];
        if (t.kind == TSQLToken::Symbol && OperatorCharacter(t.text) && rules_.userOperators) {
          w_.operators.insert(t.text);
          std::string run = t.text;
          // Adds each longer run that begins at this token. The outer loop then begins again one
          // token later, so together they cover the same substrings as the constructor's flush.
          for (std::size_t j = i + 1; j < tokens.size() && tokens[j].begin == tokens[j - 1].end &&
                                      tokens[j].kind == TSQLToken::Symbol && OperatorCharacter(tokens[j].text) &&
                                      run.size() < kLongestOperator;
               ++j)
            w_.operators.insert(run += tokens[j].text);
          continue;
        }
        if ((t.kind != TSQLToken::Word && t.kind != TSQLToken::QuotedName) || t.text.empty()) continue;
        std::vector<std::string> forms{t.text};
        if (t.kind == TSQLToken::Word) AddFolded(forms, engine_);
        for (const std::string& f : forms) {
          if (w_.words.insert(f).second) fresh.insert(f);
          if (writes) w_.written.insert(f);
          if (i + 1 < tokens.size() && tokens[i + 1].IsSymbol('(')) w_.calls.insert(f);
        }
      }
    }
  }
}


void TDryRunEffects::RefuseTablesWithoutTransactions(const std::vector<TPreparedKind>& statements) {
  std::vector<std::string> texts;
  for (const TPreparedKind& p : statements) texts.push_back(p.text);
  effects_->RefuseTablesWithoutTransactions(*this, texts, TableCandidates(tableText_, engine_.id));
}

void TDryRunEffects::RefuseOutsideEffects(const TDryRunOptions& options) {
  // With both options given the views are not followed either, and w_ keeps only what the
  // constructor found.
  if (!effects_->ReachesOutside() || (options.allowTriggers && options.allowVolatile)) return;
  ExpandThroughViews();
  const std::vector<TReason> reasons = effects_->Reasons(*this, w_, options);
  if (reasons.empty()) return;
  std::string why;
  for (const TReason& r : reasons) why += (why.empty() ? "" : "; ") + r.text + " (" + r.flag + " runs it anyway)";
  throw EDryRunRefused(c_.FailureMessage("The dry run refuses to run", why), reasons);
}

std::vector<std::string> TDryRunEffects::RoleWarnings() { return effects_->RoleWarnings(*this); }

TDryRunEffects::TSnapshot TDryRunEffects::Snapshot() { return effects_->Snapshot(*this, w_); }

std::vector<TUndoneChange> TDryRunEffects::Compare(const TSnapshot& before, const TSnapshot& after) {
  // The map points into after.values, so that vector must stay unchanged while the map is in use.
  std::map<std::pair<std::string, std::string>, const TValue*> later;
  for (const TValue& v : after.values) later[{v.kind, v.name}] = &v;
  std::vector<TUndoneChange> changes;
  for (const TValue& v : before.values) {
    const auto it = later.find({v.kind, v.name});
    // A value that the later snapshot lacks is passed over, and one that only the later snapshot
    // has is not reported.
    if (it == later.end() || it->second->value == v.value) continue;
    changes.push_back({v.kind, v.name, v.value, it->second->value, v.columnDefault});
  }
  return changes;
}
