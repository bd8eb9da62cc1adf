#include "host/db/DryRunEffects.h"

#include "host/db/SQLCatalog.h"
#include "host/db/SQLLexer.h"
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

bool OperatorCharacter(const std::string& text) {
  return text.size() == 1 && text[0] != '\0' && std::strchr("+-*/<>=~!@#%^&|`?", text[0]) != nullptr;
}
}  // namespace

std::string TDryRunEffects::Listed(const std::vector<std::string>& items) {
  constexpr std::size_t kShown = 10;
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < kShown; ++i) out += (i ? ", " : "") + items[i];
  if (items.size() > kShown) out += " and " + std::to_string(items.size() - kShown) + " more";
  return out;
}

std::vector<std::string> TDryRunEffects::FirstColumn(const TRows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row[0]);
  return out;
}


TDryRunEffects::TDryRunEffects(TSQLConnection& connection, const std::vector<TPreparedKind>& statements,
                               const std::string& tableText, TEffectWordRules rules)
    : c_(connection), engine_(connection.Traits()), rules_(rules) {
  const auto collect = [&](const std::string& sql, bool writes) {
    const std::vector<TSQLToken> tokens = TokenizeSQL(sql, engine_.backslashEscapes);
    std::string run;
    std::size_t runEnd = 0;
    const auto flush = [&] {
      for (std::size_t i = 0; i < run.size(); ++i)
        for (std::size_t n = 1; n <= kLongestOperator && i + n <= run.size(); ++n) operators_.insert(run.substr(i, n));
      run.clear();
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const TSQLToken& t = tokens[i];
      if (t.kind == TSQLToken::Symbol && OperatorCharacter(t.text)) {
        if (run.empty() || runEnd != t.begin) flush();
        run += t.text;
        runEnd = t.end;
        continue;
      }
      flush();
      if ((t.kind != TSQLToken::Word && t.kind != TSQLToken::QuotedName) || t.text.empty()) continue;
      std::vector<std::string> forms{t.text};
      if (t.kind == TSQLToken::Word && Lower(t.text) != t.text) forms.push_back(Lower(t.text));
      const bool call = i + 1 < tokens.size() && tokens[i + 1].IsSymbol('(');
      // NEXT VALUE FOR s is MariaDB's NEXTVAL(s), and SETVAL's effect follows it.
      const bool nextValue = rules_.nextValueFor && t.IsWord("NEXT") && i + 2 < tokens.size() && tokens[i + 1].IsWord("VALUE") &&
                             tokens[i + 2].IsWord("FOR");
      for (const std::string& f : forms) {
        words_.insert(f);
        if (writes) written_.insert(f);
        if (call) calls_.insert(f);
      }
      if (nextValue) calls_.insert("NEXTVAL");
    }
    flush();
  };
  for (const TPreparedKind& p : statements) {
    if (p.verdict.refused) continue;
    collect(p.native.sql, !p.verdict.readOnly);
  }
  for (const TTableRef& ref : TableCandidates(tableText, engine_.id)) {
    if (!ref.schema.empty()) words_.insert(ref.schema);
    words_.insert(ref.table);
  }
  if (!rules_.userOperators) operators_.clear();
}

TRows TDryRunEffects::Rows(const std::string& sql, const std::vector<std::string>& params, const std::string& what) {
  try {
    return engine_.Client().NativeRows(c_.Connection(), sql, params, c_.Timeouts());
  } catch (const EEngineFailure& e) {
    c_.RaiseFailure(what, e);
  }
}

void TDryRunEffects::ExpandThroughViews() {
  std::set<std::string> fresh = words_;
  for (int round = 0; round < kViewRounds && !fresh.empty(); ++round) {
    const TRows bodies = ViewBodies(fresh);
    fresh.clear();
    for (const auto& body : bodies) {
      const bool writes = written_.count(body[0]) > 0 || written_.count(Lower(body[0])) > 0;
      const std::vector<TSQLToken> tokens = TokenizeSQL(body[1], engine_.backslashEscapes);
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TSQLToken& t = tokens[i];
        if (t.kind == TSQLToken::Symbol && OperatorCharacter(t.text) && rules_.userOperators) {
          operators_.insert(t.text);
          std::string run = t.text;
          for (std::size_t j = i + 1; j < tokens.size() && tokens[j].begin == tokens[j - 1].end &&
                                      tokens[j].kind == TSQLToken::Symbol && OperatorCharacter(tokens[j].text) &&
                                      run.size() < kLongestOperator;
               ++j)
            operators_.insert(run += tokens[j].text);
          continue;
        }
        if ((t.kind != TSQLToken::Word && t.kind != TSQLToken::QuotedName) || t.text.empty()) continue;
        const std::string name = t.kind == TSQLToken::Word ? Lower(t.text) : t.text;
        for (const std::string& f : {t.text, name}) {
          if (words_.insert(f).second) fresh.insert(f);
          if (writes) written_.insert(f);
          if (i + 1 < tokens.size() && tokens[i + 1].IsSymbol('(')) calls_.insert(f);
        }
      }
    }
  }
}


void TDryRunEffects::RefuseTablesWithoutTransactions(const std::vector<TPreparedKind>&) {}

bool TDryRunEffects::ReachesOutside() const { return false; }

std::vector<TReason> TDryRunEffects::Reasons(const TDryRunOptions&) { return {}; }

TRows TDryRunEffects::ViewBodies(const std::set<std::string>&) { return {}; }

void TDryRunEffects::RefuseOutsideEffects(const TDryRunOptions& options) {
  if (!ReachesOutside() || (options.allowTriggers && options.allowVolatile)) return;
  ExpandThroughViews();
  const std::vector<TReason> reasons = Reasons(options);
  if (reasons.empty()) return;
  std::string why;
  for (const TReason& r : reasons) why += (why.empty() ? "" : "; ") + r.text + " (" + r.flag + " runs it anyway)";
  throw EDryRunRefused(c_.FailureMessage("The dry run refuses to run", why), reasons);
}

std::vector<std::string> TDryRunEffects::RoleWarnings() { return {}; }

TDryRunEffects::TSnapshot TDryRunEffects::Snapshot() { return {}; }

std::vector<TUndoneChange> TDryRunEffects::Compare(const TSnapshot& before, const TSnapshot& after) {
  std::map<std::pair<std::string, std::string>, const TValue*> later;
  for (const TValue& v : after.values) later[{v.kind, v.name}] = &v;
  std::vector<TUndoneChange> changes;
  for (const TValue& v : before.values) {
    const auto it = later.find({v.kind, v.name});
    if (it == later.end() || it->second->value == v.value) continue;
    changes.push_back({v.kind, v.name, v.value, it->second->value, v.columnDefault});
  }
  return changes;
}
