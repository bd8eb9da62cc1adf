#include "host/db/engines/MariaDBClient.h"

#include "check/SQLLexer.h"
#include "host/db/engines/TEngineEffects.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {
using TReason = TEffectReason;

// Sequences read in one statement.
constexpr std::size_t kSequencesPerQuery = 200;

// MariaDB's built-in functions whose effect a rollback leaves in place or that wait outside any
// limit of the transaction: sequences, named locks, sleeping, the last insert id of the session.
// The engine has no catalog of its built-ins to ask.
constexpr const char* kMariaDBBuiltins[] = {"NEXTVAL",      "SETVAL",          "LASTVAL",          "GET_LOCK",
                                            "RELEASE_LOCK", "RELEASE_ALL_LOCKS", "SLEEP",          "BENCHMARK",
                                            "MASTER_POS_WAIT", "MASTER_GTID_WAIT", "SOURCE_POS_WAIT", "LAST_INSERT_ID"};


// n MariaDB placeholders, or a NULL that matches nothing where there are none.
std::string Marks(std::size_t n) {
  if (n == 0) return "NULL";
  std::string marks;
  for (std::size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
  return marks;
}

void Append(std::vector<std::string>& params, const std::set<std::string>& values) {
  params.insert(params.end(), values.begin(), values.end());
}


// The current user's and role's GRANTEE as information_schema writes them: 'user'@'host' and
// 'role'. A user name may hold "@"; the host cannot.
constexpr char kMariaDBGrantees[] =
    "(CONCAT('''', LEFT(CURRENT_USER(), CHAR_LENGTH(CURRENT_USER()) - CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), "
    "'@', -1)) - 1), '''@''', SUBSTRING_INDEX(CURRENT_USER(), '@', -1), ''''), CONCAT('''', CURRENT_ROLE(), ''''))";

// Triggers, stored functions and the built-ins that act outside the transaction, read from
// information_schema; tables on an engine without transactions; sequences and auto-increment
// counters.
class TMariaDBEffects : public TEngineEffects {
public:
  explicit TMariaDBEffects(const TEngineTraits& engine) : engine_(engine) {}
  // NEXT VALUE FOR s is MariaDB's NEXTVAL(s), and SETVAL's effect follows it.
  TEffectWordRules WordRules() const override { return {false, true}; }
  bool ReachesOutside() const override { return true; }
  TRows ViewBodies(TEffectSession& session, const std::set<std::string>& fresh, const TEffectWords& words) override;
  std::vector<TReason> Reasons(TEffectSession& session, const TEffectWords& words,
                               const TDryRunOptions& options) override;
  void RefuseTablesWithoutTransactions(TEffectSession& session, const std::vector<std::string>& texts,
                                       const std::vector<TTableRef>& table) override;
  std::vector<std::string> RoleWarnings(TEffectSession& session) override;
  TEffectSnapshot Snapshot(TEffectSession& session, const TEffectWords& words) override;

private:
  const TEngineTraits& engine_;
};

TRows TMariaDBEffects::ViewBodies(TEffectSession& session, const std::set<std::string>& fresh,
                                  const TEffectWords& words) {
  std::vector<std::string> params(fresh.begin(), fresh.end());
  Append(params, words.words);
  return session.Rows("SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_NAME IN (" +
                  Marks(fresh.size()) + ") AND (TABLE_SCHEMA = DATABASE() OR TABLE_SCHEMA IN (" +
                  Marks(words.words.size()) + "))",
              params);
}

// A rollback leaves every change to a table without transactions (MyISAM, Aria, MEMORY, CSV
// ...) in place. Any such table that the statements, or the triggers, views and routines they
// reach, could name is refused: the names are taken from the tokens of all of them, which can
// only make the net wider than what the engine will touch.
void TMariaDBEffects::RefuseTablesWithoutTransactions(TEffectSession& session, const std::vector<std::string>& texts,
                                                      const std::vector<TTableRef>& table) {
  const std::string what = "Checking the tables of the dry run failed";
  std::set<std::string> names, added;
  const auto collect = [&](const std::string& sql) {
    for (const TSQLToken& t : TokenizeSQL(sql, true))
      if ((t.kind == TSQLToken::Word || t.kind == TSQLToken::QuotedName) && !t.text.empty() &&
          names.insert(Lower(t.text)).second)
        added.insert(Lower(t.text));
  };
  for (const std::string& text : texts) collect(text);
  for (const TTableRef& ref : table) {
    if (!ref.schema.empty() && names.insert(Lower(ref.schema)).second) added.insert(Lower(ref.schema));
    if (names.insert(Lower(ref.table)).second) added.insert(Lower(ref.table));
  }
  // Triggers, views and routines bring the names of their own bodies; a few rounds reach
  // what a chain of them can, and each round asks only for the names new in it.
  for (int round = 0; round < 8 && !added.empty(); ++round) {
    std::vector<std::string> fresh(added.begin(), added.end());
    added.clear();
    // Each in its schema or one the names could mean: a scan of every schema would also open
    // other databases' tables and wait for their locks.
    const std::vector<std::string> known(names.begin(), names.end());
    const std::string in = "(" + Marks(fresh.size()) + ")";
    const std::string schemas = " = DATABASE() OR %1 IN (" + Marks(known.size()) + "))";
    const auto inSchema = [&](const std::string& column) {
      std::string text = schemas;
      return " AND (" + column + text.replace(text.find("%1"), 2, column);
    };
    std::vector<std::string> params;
    for (int i = 0; i < 3; ++i) {
      params.insert(params.end(), fresh.begin(), fresh.end());
      params.insert(params.end(), known.begin(), known.end());
    }
    const TRows bodies =
        session.Rows("SELECT ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_TABLE IN " + in +
                         inSchema("EVENT_OBJECT_SCHEMA") +
                         " UNION ALL SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_NAME IN " + in +
                         inSchema("TABLE_SCHEMA") +
                         " UNION ALL SELECT ROUTINE_DEFINITION FROM information_schema.ROUTINES"
                         " WHERE ROUTINE_NAME IN " +
                         in + inSchema("ROUTINE_SCHEMA"),
                     params, what);
    for (const auto& body : bodies) collect(body[0]);
  }
  std::vector<std::string> all(names.begin(), names.end());
  const std::string in = "(" + Marks(all.size()) + ")";
  std::vector<std::string> params = all;
  params.insert(params.end(), all.begin(), all.end());
  const TRows tables = session.Rows("SELECT t.TABLE_SCHEMA, t.TABLE_NAME, t.ENGINE FROM information_schema.TABLES t"
                            " JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE"
                            " WHERE e.TRANSACTIONS <> 'YES' AND t.TABLE_TYPE = 'BASE TABLE'"
                            " AND (t.TABLE_SCHEMA = DATABASE() OR t.TABLE_SCHEMA IN " + in + ")"
                            " AND t.TABLE_NAME IN " + in + " ORDER BY t.TABLE_SCHEMA, t.TABLE_NAME",
                            params, what);
  if (tables.empty()) return;
  std::string listed;
  for (const auto& t : tables) listed += (listed.empty() ? "" : ", ") + t[0] + "." + t[1] + " (" + t[2] + ")";
  session.Refuse("The dry run refuses to run", "a rollback cannot undo changes to a table whose engine has no "
                                               "transactions, and the statements may reach " + listed);
}

std::vector<TReason> TMariaDBEffects::Reasons(TEffectSession& session, const TEffectWords& words,
                                              const TDryRunOptions& options) {
  std::vector<TReason> reasons;
  const std::string schemas = "DATABASE() OR %1 IN (" + Marks(words.words.size()) + "))";
  const auto inSchemas = [&](const std::string& column) {
    std::string text = schemas;
    return " AND (" + column + " = " + text.replace(text.find("%1"), 2, column);
  };
  if (!options.allowTriggers) {
    std::vector<std::string> params(words.written.begin(), words.written.end());
    Append(params, words.words);
    const TRows triggers = session.Rows(
        "SELECT CONCAT(TRIGGER_SCHEMA, '.', TRIGGER_NAME, ' on ', EVENT_OBJECT_TABLE)"
        " FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_TABLE IN (" +
            Marks(words.written.size()) + ")" + inSchemas("EVENT_OBJECT_SCHEMA") + " ORDER BY 1",
        params);
    if (!triggers.empty())
      reasons.push_back({"the tables the statements write have triggers, which may act outside the transaction "
                         "(write a file, move a sequence, change a table without transactions) where a rollback "
                         "does not undo it: " +
                             Listed(FirstColumn(triggers)),
                         kAllowTriggers});
    // information_schema.TRIGGERS shows a table's triggers only to those with the TRIGGER
    // privilege on it, at whatever level it was granted.
    const std::string grantees = kMariaDBGrantees;
    const TRows hidden = session.Rows(
        "SELECT CONCAT(t.TABLE_SCHEMA, '.', t.TABLE_NAME) FROM information_schema.TABLES t"
        " WHERE t.TABLE_NAME IN (" +
            Marks(words.written.size()) + ")" + inSchemas("t.TABLE_SCHEMA") +
            " AND t.TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED')"
            " AND NOT EXISTS (SELECT 1 FROM information_schema.USER_PRIVILEGES u WHERE u.PRIVILEGE_TYPE = 'TRIGGER'"
            " AND u.GRANTEE IN " +
            grantees +
            ")"
            " AND NOT EXISTS (SELECT 1 FROM information_schema.SCHEMA_PRIVILEGES s WHERE s.PRIVILEGE_TYPE = 'TRIGGER'"
            " AND s.GRANTEE IN " +
            grantees +
            " AND (s.TABLE_SCHEMA = t.TABLE_SCHEMA OR t.TABLE_SCHEMA LIKE s.TABLE_SCHEMA))"
            " AND NOT EXISTS (SELECT 1 FROM information_schema.TABLE_PRIVILEGES p WHERE p.PRIVILEGE_TYPE = 'TRIGGER'"
            " AND p.GRANTEE IN " +
            grantees +
            " AND p.TABLE_SCHEMA = t.TABLE_SCHEMA AND p.TABLE_NAME = t.TABLE_NAME)"
            " ORDER BY 1",
        params);
    if (!hidden.empty())
      reasons.push_back({"the user has no TRIGGER privilege on tables the statements write, so MariaDB does not show "
                         "what their triggers do, and they run with their definer's rights: " +
                             Listed(FirstColumn(hidden)),
                         kAllowTriggers});
  }
  if (!options.allowVolatile) {
    std::vector<std::string> found;
    for (const std::string& call : words.calls)
      for (const char* builtin : kMariaDBBuiltins)
        if (Upper(call) == builtin && std::find(found.begin(), found.end(), builtin) == found.end())
          found.push_back(builtin);
    std::sort(found.begin(), found.end());
    std::vector<std::string> params(words.calls.begin(), words.calls.end());
    Append(params, words.words);
    const TRows routines = session.Rows(
        "SELECT CONCAT(ROUTINE_SCHEMA, '.', ROUTINE_NAME) FROM information_schema.ROUTINES"
        " WHERE ROUTINE_TYPE = 'FUNCTION' AND ROUTINE_NAME IN (" +
            Marks(words.calls.size()) + ")" + inSchemas("ROUTINE_SCHEMA") +
            " AND (IS_DETERMINISTIC <> 'YES' OR SQL_DATA_ACCESS = 'MODIFIES SQL DATA')"
            " ORDER BY 1",
        params);
    if (!found.empty())
      reasons.push_back({"the statements call built-in functions whose effect a rollback does not undo (a sequence, "
                         "a named lock, a wait): " + Listed(found),
                         kAllowVolatile});
    if (!routines.empty())
      reasons.push_back({"the statements call stored functions that are not DETERMINISTIC or that MODIFY SQL DATA, "
                         "which may act outside the transaction: " +
                             Listed(FirstColumn(routines)),
                         kAllowVolatile});
  }
  return reasons;
}

std::vector<std::string> TMariaDBEffects::RoleWarnings(TEffectSession& session) {
  std::vector<std::string> warnings;
  const TRows rows = session.Rows(std::string("SELECT DISTINCT PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES"
                                      " WHERE PRIVILEGE_TYPE IN ('FILE', 'SUPER') AND GRANTEE IN ") +
                              kMariaDBGrantees + " ORDER BY 1",
                          {});
  if (!rows.empty()) {
    std::string said;
    for (const auto& row : rows) said += (said.empty() ? "" : " and ") + row[0];
    warnings.push_back("The user has the " + said + " privilege" + (rows.size() > 1 ? "s" : "") +
                       ", so what the dry run calls may write server files or act beyond the transaction, which "
                       "a rollback does not undo; run it as a user with no more rights than the application's");
  }
  return warnings;
}

TEffectSnapshot TMariaDBEffects::Snapshot(TEffectSession& session, const TEffectWords& words) {
  TEffectSnapshot snapshot;
  std::vector<std::string> params;
  Append(params, words.words);
  const TRows tables = session.Rows(
      "SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, AUTO_INCREMENT FROM information_schema.TABLES"
      " WHERE (TABLE_SCHEMA = DATABASE() OR TABLE_SCHEMA IN (" +
          Marks(words.words.size()) +
          ")) AND (TABLE_TYPE = 'SEQUENCE' OR AUTO_INCREMENT IS NOT NULL)"
          " ORDER BY TABLE_SCHEMA, TABLE_NAME",
      params);
  const auto written = [&](const std::string& name) {
    return words.written.count(name) || words.written.count(Lower(name));
  };
  // The sequences a written table's column defaults take from.
  std::vector<std::string> defaultParams(words.written.begin(), words.written.end());
  Append(defaultParams, words.words);
  std::set<std::string> defaultWords;
  for (const auto& row :
       session.Rows("SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_NAME IN (" +
                        Marks(words.written.size()) + ") AND (TABLE_SCHEMA = DATABASE() OR TABLE_SCHEMA IN (" +
                        Marks(words.words.size()) + ")) AND COLUMN_DEFAULT IS NOT NULL",
                    defaultParams))
    for (const TSQLToken& t : TokenizeSQL(row[0], true))
      if (t.kind == TSQLToken::Word || t.kind == TSQLToken::QuotedName) defaultWords.insert(Lower(t.text));
  std::vector<std::pair<std::string, bool>> sequences;  // quoted name, taken by a default
  for (const auto& row : tables) {
    const std::string name = row[0] + "." + row[1];
    if (row[2] == "SEQUENCE") {
      sequences.emplace_back(engine_.QuoteQualified(row[0], row[1]),
                             defaultWords.count(Lower(row[1])) > 0);
      snapshot.values.push_back({"sequence", name, {}, defaultWords.count(Lower(row[1])) > 0});
    } else {
      snapshot.values.push_back({"auto-increment", name, row[3], written(row[1])});
    }
  }
  // The next value the server has not handed out of its cache, and the last one this
  // session took: NEXTVAL inside the cache moves only the second, SETVAL the first.
  std::map<std::string, std::string> values;
  for (std::size_t from = 0; from < sequences.size(); from += kSequencesPerQuery) {
    std::string sql;
    for (std::size_t i = from; i < sequences.size() && i < from + kSequencesPerQuery; ++i) {
      const std::string& q = sequences[i].first;
      sql += (sql.empty() ? "" : " UNION ALL ") + std::string("SELECT ") + std::to_string(i) +
             ", next_not_cached_value, PREVIOUS VALUE FOR " + q + " FROM " + q;
    }
    try {
      for (const auto& row : session.NativeRows(sql, {}))
        values[row[0]] = "(next uncached " + row[1] + ", last taken " + (row[2].empty() ? "none" : row[2]) + ")";
    } catch (const EEngineFailure& e) {
      if (e.Kind() != EEngineFailure::Failed) session.Raise("Reading the sequences for the dry run failed", e);
      snapshot.unseen = std::string("The dry run could not read the sequences, so a value one of them gave would "
                                    "go unseen: ") + e.what();
    }
  }
  std::size_t s = 0;
  for (TEffectValue& v : snapshot.values)
    if (v.kind == "sequence") v.value = values[std::to_string(s++)];
  return snapshot;
}
}  // namespace

std::unique_ptr<TEngineEffects> TMariaDBClient::DryRunEffects() const {
  return std::make_unique<TMariaDBEffects>(Traits());
}
