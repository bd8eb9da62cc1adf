#include "host/db/engines/FirebirdClient.h"

#include "check/SQLLexer.h"
#include "host/db/engines/TEngineEffects.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {
using TReason = TEffectReason;

// Generators read in one statement, one column each.
constexpr std::size_t kGeneratorsPerQuery = 200;

// RDB$TRIGGER_TYPE of the database triggers that fire inside the dry run's own transaction: on
// its start and on its rollback.
constexpr const char* kTransactionTriggers = "8194, 8196";

TRows Trimmed(TRows rows) {
  for (auto& row : rows)
    for (std::string& cell : row) cell.erase(cell.find_last_not_of(' ') + 1);
  return rows;
}

// The words of a PSQL body that say it acts in a transaction of its own or runs text the catalog
// cannot see: read from the source text, since the engine records neither. A best effort: a
// body without its source (taken out by the owner) is refused for that too.
std::string OutsideWork(const std::string& source, bool hasSource) {
  if (!hasSource) return "its source is not in the catalog";
  std::vector<std::string> found;
  const std::vector<TSQLToken> tokens = TokenizeSQL(source, false);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].IsWord("EXECUTE") && tokens[i + 1].IsWord("STATEMENT") &&
        std::find(found.begin(), found.end(), "EXECUTE STATEMENT") == found.end())
      found.push_back("EXECUTE STATEMENT");
    if (tokens[i].IsWord("AUTONOMOUS") && tokens[i + 1].IsWord("TRANSACTION") &&
        std::find(found.begin(), found.end(), "IN AUTONOMOUS TRANSACTION") == found.end())
      found.push_back("IN AUTONOMOUS TRANSACTION");
  }
  std::string text;
  for (const std::string& f : found) text += (text.empty() ? "runs " : " and ") + f;
  return text;
}

// Triggers, procedures and functions, generators and external tables, read from the RDB$
// tables; which of them the statements reach is matched on our side, since the lists are short
// next to the words of a wide table's statements.
class TFirebirdEffects : public TEngineEffects {
public:
  explicit TFirebirdEffects(const TEngineTraits& engine) : engine_(engine) {}
  // NEXT VALUE FOR g moves g as GEN_ID(g, 1) does.
  TEffectWordRules WordRules() const override { return {false, true}; }
  bool ReachesOutside() const override { return true; }
  TRows ViewBodies(TEffectSession& session, const std::set<std::string>& fresh, const TEffectWords& words) override;
  std::vector<TReason> Reasons(TEffectSession& session, const TEffectWords& words,
                               const TDryRunOptions& options) override;
  void RefuseTablesWithoutTransactions(TEffectSession& session, const std::vector<std::string>& texts,
                                       const std::vector<TTableRef>& table) override;
  TEffectSnapshot Snapshot(TEffectSession& session, const TEffectWords& words) override;

private:
  const TEngineTraits& engine_;
};

TRows TFirebirdEffects::ViewBodies(TEffectSession& session, const std::set<std::string>& fresh, const TEffectWords&) {
  TRows bodies;
  for (auto& row : Trimmed(session.Rows(
           "SELECT RDB$RELATION_NAME, RDB$VIEW_SOURCE FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NOT NULL", {})))
    if (fresh.count(row[0])) bodies.push_back(std::move(row));
  return bodies;
}

std::vector<TReason> TFirebirdEffects::Reasons(TEffectSession& session, const TEffectWords& words,
                                               const TDryRunOptions& options) {
  std::vector<TReason> reasons;
  if (!options.allowTriggers) {
    // RDB$DEPENDENCIES records each generator a trigger moves (a trigger is type 2, a generator
    // 14); the rest is its text.
    std::map<std::string, std::string> moves;
    for (const auto& row : Trimmed(session.Rows("SELECT RDB$DEPENDENT_NAME, RDB$DEPENDED_ON_NAME FROM RDB$DEPENDENCIES"
                                                " WHERE RDB$DEPENDENT_TYPE = 2 AND RDB$DEPENDED_ON_TYPE = 14"
                                                " ORDER BY 1, 2",
                                                {}))) {
      std::string& listed = moves[row[0]];
      listed += (listed.empty() ? "" : ", ") + engine_.Quote(row[1]);
    }
    std::vector<std::string> triggers;
    for (const auto& row : Trimmed(session.Rows(
             std::string("SELECT T.RDB$TRIGGER_NAME, COALESCE(T.RDB$RELATION_NAME, ''), T.RDB$TRIGGER_SOURCE,"
                         " IIF(T.RDB$TRIGGER_SOURCE IS NULL, 0, 1)"
                         " FROM RDB$TRIGGERS T WHERE COALESCE(T.RDB$TRIGGER_INACTIVE, 0) = 0"
                         " AND COALESCE(T.RDB$SYSTEM_FLAG, 0) = 0"
                         " AND (T.RDB$RELATION_NAME IS NOT NULL OR T.RDB$TRIGGER_TYPE IN (") +
                 kTransactionTriggers + ")) ORDER BY 1",
             {}))) {
      const bool onTransaction = row[1].empty();
      if (!onTransaction && !words.written.count(row[1])) continue;
      std::string what = "trigger " + engine_.Quote(row[0]) +
                         (onTransaction ? " on the transaction's start or rollback" : " on " + engine_.Quote(row[1]));
      std::vector<std::string> does;
      const auto moved = moves.find(row[0]);
      if (moved != moves.end()) does.push_back("moves generator " + moved->second);
      const std::string outside = OutsideWork(row[2], row[3] == "1");
      if (!outside.empty()) does.push_back(outside);
      for (std::size_t i = 0; i < does.size(); ++i) what += (i ? " and " : " (") + does[i];
      triggers.push_back(does.empty() ? what : what + ")");
    }
    if (!triggers.empty())
      reasons.push_back({"the tables the statements write, or the transaction itself, have triggers, which may act "
                         "outside the transaction (move a generator, run EXECUTE STATEMENT in an autonomous "
                         "transaction) where a rollback does not undo it: " +
                             Listed(triggers),
                         kAllowTriggers});
  }
  if (!options.allowVolatile) {
    // Firebird marks no procedure as changing nothing, and a function only as DETERMINISTIC,
    // which says nothing of what it does: every one the statements name that moves a
    // generator, or whose text works outside, or is external.
    std::vector<std::string> called;
    if (words.calls.count("GEN_ID") || words.calls.count("NEXTVAL"))
      called.push_back("GEN_ID or NEXT VALUE FOR (moves a generator)");
    for (const auto& row : Trimmed(session.Rows(
             "SELECT 'procedure', P.RDB$PROCEDURE_NAME, P.RDB$PROCEDURE_SOURCE,"
             " IIF(P.RDB$PROCEDURE_SOURCE IS NULL, 0, 1), IIF(P.RDB$ENGINE_NAME IS NULL, 0, 1),"
             " (SELECT COUNT(*) FROM RDB$DEPENDENCIES D WHERE D.RDB$DEPENDENT_NAME = P.RDB$PROCEDURE_NAME"
             " AND D.RDB$DEPENDENT_TYPE = 5 AND D.RDB$DEPENDED_ON_TYPE = 14)"
             " FROM RDB$PROCEDURES P WHERE COALESCE(P.RDB$SYSTEM_FLAG, 0) = 0 AND P.RDB$PACKAGE_NAME IS NULL"
             " UNION ALL SELECT 'function', F.RDB$FUNCTION_NAME, F.RDB$FUNCTION_SOURCE,"
             " IIF(F.RDB$FUNCTION_SOURCE IS NULL, 0, 1), IIF(F.RDB$ENGINE_NAME IS NULL AND F.RDB$MODULE_NAME IS NULL, 0, 1),"
             " (SELECT COUNT(*) FROM RDB$DEPENDENCIES D WHERE D.RDB$DEPENDENT_NAME = F.RDB$FUNCTION_NAME"
             " AND D.RDB$DEPENDENT_TYPE = 15 AND D.RDB$DEPENDED_ON_TYPE = 14)"
             " FROM RDB$FUNCTIONS F WHERE COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0 AND F.RDB$PACKAGE_NAME IS NULL"
             " ORDER BY 2",
             {}))) {
      if (!words.words.count(row[1])) continue;
      std::string why = row[4] == "1" ? "is external" : row[5] != "0" ? "moves a generator" : OutsideWork(row[2], row[3] == "1");
      if (!why.empty()) called.push_back(row[0] + " " + engine_.Quote(row[1]) + " (" + why + ")");
    }
    if (!called.empty())
      reasons.push_back({"the statements call procedures, functions or built-ins that may act outside the "
                         "transaction where a rollback does not undo it: " +
                             Listed(called),
                         kAllowVolatile});
  }
  return reasons;
}

// Rows written to an external table go to its file at once, and no rollback takes them back.
void TFirebirdEffects::RefuseTablesWithoutTransactions(TEffectSession& session, const std::vector<std::string>& texts,
                                                       const std::vector<TTableRef>& table) {
  const TRows external = Trimmed(session.Rows(
      "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$EXTERNAL_FILE IS NOT NULL ORDER BY 1", {}));
  if (external.empty()) return;
  std::set<std::string> names;
  for (const TTableRef& ref : table) names.insert(ref.table);
  for (const std::string& text : texts)
    for (const TSQLToken& t : TokenizeSQL(text, false))
      if (t.kind == TSQLToken::QuotedName) names.insert(t.text);
      else if (t.kind == TSQLToken::Word) names.insert(Upper(t.text));
  std::vector<std::string> reached;
  for (const auto& row : external)
    if (names.count(row[0])) reached.push_back(engine_.Quote(row[0]));
  if (!reached.empty())
    session.Refuse("The dry run refuses to run",
                   "the statements could write external tables, whose rows go to their files where a rollback "
                   "does not undo it: " +
                       Listed(reached));
}

TEffectSnapshot TFirebirdEffects::Snapshot(TEffectSession& session, const TEffectWords& words) {
  TEffectSnapshot snapshot;
  // The user's generators and those of identity columns (RDB$SYSTEM_FLAG 6); an identity's of a
  // written table gives its numbers as a column default does. An identity's generator has a name
  // the engine made up (RDB$n), so it is named by its table and column, as the user wrote them.
  const TRows generators = Trimmed(session.Rows(
      "SELECT G.RDB$GENERATOR_NAME, RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME FROM RDB$GENERATORS G"
      " LEFT JOIN RDB$RELATION_FIELDS RF ON RF.RDB$GENERATOR_NAME = G.RDB$GENERATOR_NAME"
      " WHERE COALESCE(G.RDB$SYSTEM_FLAG, 0) IN (0, 6) ORDER BY 1",
      {}));
  for (std::size_t first = 0; first < generators.size(); first += kGeneratorsPerQuery) {
    const std::size_t end = std::min(generators.size(), first + kGeneratorsPerQuery);
    std::string sql = "SELECT ";
    for (std::size_t i = first; i < end; ++i)
      sql += (i == first ? "" : ", ") + std::string("GEN_ID(") + engine_.Quote(generators[i][0]) + ", 0)";
    const TRows values = session.Rows(sql + " FROM RDB$DATABASE", {});
    if (values.empty()) continue;
    for (std::size_t i = first; i < end; ++i) {
      const std::vector<std::string>& g = generators[i];
      const bool identity = !g[1].empty();
      snapshot.values.push_back({identity ? "identity" : "generator", identity ? g[1] + "." + g[2] : g[0],
                                 values[0][i - first], identity && words.written.count(g[1]) > 0});
    }
  }
  return snapshot;
}
}  // namespace

std::unique_ptr<TEngineEffects> TFirebirdClient::DryRunEffects() const {
  return std::make_unique<TFirebirdEffects>(Traits());
}
