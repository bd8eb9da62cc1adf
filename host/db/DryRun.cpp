#include "host/db/DryRun.h"

#include "check/SQLLexer.h"
#include "host/db/DryRunEffects.h"
#include "host/db/SQLCatalog.h"
#include "host/db/StatementPrepare.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

namespace {
using TEngine = TSQLConnection::TEngine;

// The row is changed in place, read again, deleted and put back.
constexpr TStatementKind kRunOrder[] = {TStatementKind::Modify, TStatementKind::Refresh, TStatementKind::Delete,
                                        TStatementKind::Insert};

std::string QuoteName(const std::string& name, TEngine engine) {
  return QuoteIdentifier(name, engine == TEngine::MariaDB ? "`" : "\"");
}

// The n-th (1-based) placeholder in the engine's own form.
std::string Placeholder(TEngine engine, std::size_t n) {
  switch (engine) {
    case TEngine::PostgreSQL: return "$" + std::to_string(n);
    case TEngine::SQLite: return "?" + std::to_string(n);
    case TEngine::MariaDB: return "?";
  }
  return "?";
}

class TDryRunner {
public:
  TDryRunner(TSQLConnection& connection, const TCheckRequest& request, const std::string& tableText,
             const std::vector<std::pair<std::string, std::string>>& row, const TDryRunOptions& options)
      : c_(connection), request_(request), tableText_(tableText), row_(row), options_(options),
        engine_(connection.Engine()) {}

  TDryRunResult Run();

private:
  TRows Rows(const std::string& sql, const std::vector<std::string>& params, const std::string& what) {
    try {
      return NativeRows(engine_, c_.Connection(), sql, params, c_.Timeouts());
    } catch (const EEngineFailure& e) {
      c_.RaiseFailure(what, e);
    }
  }
  [[noreturn]] void Refuse(const std::string& what, const std::string& why) {
    throw EDatabaseError(c_.FailureMessage(what, why));
  }
  std::string ResolveTable();
  void RefuseTablesWithoutTransactions(const std::vector<TPreparedKind>& statements);
  std::vector<std::string> KeyColumns() const;
  std::string RowQuery(const std::string& table, const std::vector<std::string>& keys, std::vector<TCell>& values);
  // The chosen row's columns by name, as written and in any case.
  struct TRowColumns {
    const TRowValues* values = nullptr;
    std::unordered_map<std::string, std::size_t> exact, anyCase;
  };
  std::vector<const TCell*> Bind(const TPreparedKind& p, const TRowColumns& row);
  std::string LimitText(const EEngineFailure& e) const;
  TStatementKind FirstToRun(const std::vector<TPreparedKind>& statements) const;
  void ReportNotUndone(TStatementKind kind, const TDryRunEffects::TSnapshot& before,
                       const TDryRunEffects::TSnapshot& after);
  void Finding(TStatementKind kind, TSeverity severity, std::string message, int line = 1, int column = 1) {
    result_.findings.push_back({kind, severity, std::move(message), line, column});
  }

  TSQLConnection& c_;
  const TCheckRequest& request_;
  const std::string& tableText_;
  const std::vector<std::pair<std::string, std::string>>& row_;
  const TDryRunOptions& options_;
  TEngine engine_;
  TDryRunResult result_;
};

std::string TDryRunner::ResolveTable() {
  const std::string what = "Reading table " + tableText_ + " for the dry run failed";
  if (tableText_.empty()) Refuse(what, "no table given");
  for (const TTableRef& ref : TableCandidates(tableText_, engine_)) {
    std::string quoted = QuoteName(ref.table, engine_);
    if (!ref.schema.empty()) quoted = QuoteName(ref.schema, engine_) + "." + quoted;
    TRows rows;
    switch (engine_) {
      case TEngine::SQLite:
        rows = ref.schema.empty() ? Rows("SELECT count(*) FROM pragma_table_info(?1)", {ref.table}, what)
                                  : Rows("SELECT count(*) FROM pragma_table_info(?1, ?2)", {ref.table, ref.schema}, what);
        if (!rows.empty() && rows[0][0] != "0") return quoted;
        break;
      case TEngine::PostgreSQL:
        rows = Rows("SELECT to_regclass(CAST($1 AS text)) IS NOT NULL", {quoted}, what);
        if (!rows.empty() && CatalogTrue(rows[0][0])) return quoted;
        break;
      case TEngine::MariaDB: {
        // information_schema compares names without case; the engine here does not.
        const std::string where = " AND TABLE_NAME = ? AND CAST(TABLE_NAME AS BINARY) = CAST(? AS BINARY)";
        rows = ref.schema.empty()
                   ? Rows("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()" + where,
                          {ref.table, ref.table}, what)
                   : Rows("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?" + where,
                          {ref.schema, ref.table, ref.table}, what);
        if (!rows.empty() && rows[0][0] != "0") return quoted;
        break;
      }
    }
  }
  Refuse(what, "there is no such table");
}

// A rollback leaves every change to a MariaDB table without transactions (MyISAM, Aria,
// MEMORY, CSV ...) in place. Any such table that the statements, or the triggers, views and
// routines they reach, could name is refused: the names are taken from the tokens of all of
// them, which can only make the net wider than what the engine will touch.
void TDryRunner::RefuseTablesWithoutTransactions(const std::vector<TPreparedKind>& statements) {
  const std::string what = "Checking the tables of the dry run failed";
  std::set<std::string> names, added;
  const auto collect = [&](const std::string& sql) {
    for (const TSQLToken& t : TokenizeSQL(sql, true))
      if ((t.kind == TSQLToken::Word || t.kind == TSQLToken::QuotedName) && !t.text.empty() &&
          names.insert(Lower(t.text)).second)
        added.insert(Lower(t.text));
  };
  for (const TPreparedKind& p : statements) collect(p.text);
  for (const TTableRef& ref : TableCandidates(tableText_, engine_)) {
    if (!ref.schema.empty() && names.insert(Lower(ref.schema)).second) added.insert(Lower(ref.schema));
    if (names.insert(Lower(ref.table)).second) added.insert(Lower(ref.table));
  }
  const auto list = [](std::size_t n) {
    std::string marks;
    for (std::size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
    return marks;
  };
  // Triggers, views and routines bring the names of their own bodies; a few rounds reach
  // what a chain of them can, and each round asks only for the names new in it.
  for (int round = 0; round < 8 && !added.empty(); ++round) {
    std::vector<std::string> fresh(added.begin(), added.end());
    added.clear();
    // Each in its schema or one the names could mean: a scan of every schema would also open
    // other databases' tables and wait for their locks.
    const std::vector<std::string> known(names.begin(), names.end());
    const std::string in = "(" + list(fresh.size()) + ")";
    const std::string schemas = " = DATABASE() OR %1 IN (" + list(known.size()) + "))";
    const auto inSchema = [&](const std::string& column) {
      std::string text = schemas;
      return " AND (" + column + text.replace(text.find("%1"), 2, column);
    };
    std::vector<std::string> params;
    for (int i = 0; i < 3; ++i) {
      params.insert(params.end(), fresh.begin(), fresh.end());
      params.insert(params.end(), known.begin(), known.end());
    }
    const TRows bodies = Rows("SELECT ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_TABLE IN " +
                                  in + inSchema("EVENT_OBJECT_SCHEMA") +
                                  " UNION ALL SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_NAME IN " +
                                  in + inSchema("TABLE_SCHEMA") +
                                  " UNION ALL SELECT ROUTINE_DEFINITION FROM information_schema.ROUTINES"
                                  " WHERE ROUTINE_NAME IN " + in + inSchema("ROUTINE_SCHEMA"),
                              params, what);
    for (const auto& body : bodies) collect(body[0]);
  }
  std::vector<std::string> all(names.begin(), names.end());
  const std::string in = "(" + list(all.size()) + ")";
  std::vector<std::string> params = all;
  params.insert(params.end(), all.begin(), all.end());
  const TRows tables = Rows("SELECT t.TABLE_SCHEMA, t.TABLE_NAME, t.ENGINE FROM information_schema.TABLES t"
                            " JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE"
                            " WHERE e.TRANSACTIONS <> 'YES' AND t.TABLE_TYPE = 'BASE TABLE'"
                            " AND (t.TABLE_SCHEMA = DATABASE() OR t.TABLE_SCHEMA IN " + in + ")"
                            " AND t.TABLE_NAME IN " + in + " ORDER BY t.TABLE_SCHEMA, t.TABLE_NAME",
                            params, what);
  if (tables.empty()) return;
  std::string listed;
  for (const auto& t : tables) listed += (listed.empty() ? "" : ", ") + t[0] + "." + t[1] + " (" + t[2] + ")";
  Refuse("The dry run refuses to run", "a rollback cannot undo changes to a table whose engine has no transactions, "
                                       "and the statements may reach " + listed);
}

std::vector<std::string> TDryRunner::KeyColumns() const {
  if (!request_.keys.empty()) return request_.keys;
  if (!request_.table.uniqueKeys.empty()) return request_.table.uniqueKeys.front();
  return {};
}

std::string TDryRunner::RowQuery(const std::string& table, const std::vector<std::string>& keys,
                                 std::vector<TCell>& values) {
  std::string where, order;
  if (!row_.empty()) {
    const std::string what = "Choosing the row of the dry run failed";
    if (keys.empty()) Refuse(what, "table " + tableText_ + " has no key to choose a row by");
    std::vector<const std::string*> given(keys.size(), nullptr);
    for (const auto& [column, value] : row_) {
      std::size_t found = keys.size();
      for (std::size_t k = 0; k < keys.size() && found == keys.size(); ++k)
        if (keys[k] == column) found = k;
      for (std::size_t k = 0; k < keys.size() && found == keys.size(); ++k)
        if (Lower(keys[k]) == Lower(column)) found = k;
      std::string keyList;
      for (const std::string& k : keys) keyList += (keyList.empty() ? "" : ", ") + k;
      if (found == keys.size()) Refuse(what, column + " is not a key column (the key is " + keyList + ")");
      if (given[found]) Refuse(what, "key column " + keys[found] + " is given twice");
      given[found] = &value;
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (!given[k]) Refuse(what, "no value is given for key column " + keys[k]);
      TCell cell;
      cell.type = TCell::Text;
      cell.bytes = *given[k];
      values.push_back(std::move(cell));
      where += (k ? " AND " : " WHERE ") + QuoteName(keys[k], engine_) + " = " + Placeholder(engine_, k + 1);
    }
  }
  for (std::size_t k = 0; k < keys.size(); ++k) order += (k ? ", " : " ORDER BY ") + QuoteName(keys[k], engine_);
  // SELECT * leaves MariaDB's invisible columns out, and the statements may name them.
  std::string columns = "*";
  for (const TColumnFacts& c : request_.table.columns)
    if (c.invisible) columns += ", " + QuoteName(c.name, engine_);
  return "SELECT " + columns + " FROM " + table + where + order + " LIMIT 1";
}

// :x and :OLD_x take the value of column x: the row is written back as it was.
std::vector<const TCell*> TDryRunner::Bind(const TPreparedKind& p, const TRowColumns& row) {
  const auto find = [&](const std::string& name) -> const TCell* {
    auto it = row.exact.find(name);
    if (it != row.exact.end()) return &row.values->cells[it->second];
    it = row.anyCase.find(Lower(name));
    return it == row.anyCase.end() ? nullptr : &row.values->cells[it->second];
  };
  std::vector<const TCell*> values;
  values.reserve(p.native.placeholders.size());
  std::set<std::string> reported;
  std::vector<TStatementParameter> places;
  for (const std::string& name : p.native.placeholders) {
    const bool old = name.size() > 4 && Upper(name.substr(0, 4)) == "OLD_";
    const TCell* v = row.exact.count(name) || !old ? find(name) : find(name.substr(4));
    values.push_back(v);
    if (!v && reported.insert(name).second) {
      if (places.empty()) places = StatementParameters(p.text, engine_);
      int line = 1, column = 1;
      for (const TStatementParameter& sp : places)
        if (sp.name == name) {
          LineAndColumn(p.text, sp.begin, line, column);
          break;
        }
      Finding(p.kind, TSeverity::Warning,
              "The dry run bound :" + name + " to NULL: the row has no column " + (old ? name.substr(4) : name), line,
              column);
    }
  }
  return values;
}

std::string TDryRunner::LimitText(const EEngineFailure& e) const {
  const TTimeouts& t = c_.Timeouts();
  if (e.Kind() == EEngineFailure::LockTimeout)
    return "the lock limit of " + std::to_string(t.lock) + " s (" + kLockTimeoutKey +
           " in Params) was reached waiting for a lock that another session holds: " + e.what();
  return "the statement limit of " + std::to_string(t.statement) + " s (" + kStatementTimeoutKey +
         " in Params) was reached: " + e.what();
}

// Findings that belong to no one statement go to the first that runs.
TStatementKind TDryRunner::FirstToRun(const std::vector<TPreparedKind>& statements) const {
  for (const TStatementKind kind : kRunOrder)
    if (std::any_of(statements.begin(), statements.end(),
                    [&](const TPreparedKind& p) { return p.kind == kind && !p.verdict.refused; }))
      return kind;
  return TStatementKind::Modify;
}

void TDryRunner::ReportNotUndone(TStatementKind kind, const TDryRunEffects::TSnapshot& before,
                                 const TDryRunEffects::TSnapshot& after) {
  result_.notUndone = TDryRunEffects::Compare(before, after);
  const auto shown = [](const std::string& v) { return v.empty() ? std::string("unused") : v; };
  for (const TUndoneChange& u : result_.notUndone) {
    const std::string moved = "The " + u.kind + " " + u.name + " went from " + shown(u.before) + " to " +
                              shown(u.after) + " and the rollback did not undo it";
    if (u.columnDefault)
      Finding(kind, TSeverity::Note,
              moved + ": a column default of a table the statements write took a number, which leaves a gap as "
                      "every rolled-back insert does");
    else
      Finding(kind, TSeverity::Error,
              moved + ": something the statements reached took or set a value outside the transaction (or another "
                      "session did meanwhile)");
  }
  const std::string& unseen = !after.unseen.empty() ? after.unseen : before.unseen;
  if (!unseen.empty()) Finding(kind, TSeverity::Note, unseen);
}

TDryRunResult TDryRunner::Run() {
  std::vector<TPreparedKind> statements = PrepareEach(c_, request_, true, result_.findings);

  // Everything a rollback cannot undo is refused before anything runs.
  for (const TPreparedKind& p : statements)
    if (!p.verdict.refused && !p.verdict.undoable)
      Refuse(std::string("The dry run refuses the ") + StatementKindName(p.kind) + " statement", p.verdict.whyNot);
  const std::string table = ResolveTable();
  if (engine_ == TEngine::MariaDB) RefuseTablesWithoutTransactions(statements);
  TDryRunEffects effects(c_, statements, tableText_);
  effects.RefuseOutsideEffects(options_);
  const TStatementKind first = FirstToRun(statements);
  for (std::string& warning : effects.RoleWarnings()) Finding(first, TSeverity::Warning, std::move(warning));
  const std::vector<std::string> keys = KeyColumns();
  std::vector<TCell> keyValues;
  const std::string rowQuery = RowQuery(table, keys, keyValues);

  // Read outside the transaction, and again after it, so that what stayed is what differs.
  const TDryRunEffects::TSnapshot before = effects.Snapshot();
  QSqlDatabase& db = c_.Connection();
  std::optional<TRolledBackTransaction> tx;
  // The transaction goes first, while its handle is alive: RaiseFailure closes a connection
  // that broke, and with it the handle.
  const auto fail = [&](const std::string& what, const EEngineFailure& e) {
    tx.reset();
    c_.RaiseFailure(what, e);
  };
  try {
    tx.emplace(engine_, db, c_.Timeouts());
  } catch (const EEngineFailure& e) {
    if (e.Kind() != EEngineFailure::LockTimeout) fail("Starting the dry run failed", e);
    // SQLite takes its write lock at the start; the finding goes to the first statement that
    // would have run.
    Finding(first, TSeverity::Error, "The dry run could not start: " + LimitText(e));
    return result_;
  }

  TRowValues row;
  std::vector<const TCell*> keyPointers;
  for (const TCell& v : keyValues) keyPointers.push_back(&v);
  try {
    tx->Run(rowQuery, keyPointers, &row);
  } catch (const EEngineFailure& e) {
    fail("Reading the row of the dry run failed", e);
  }
  if (row.names.empty()) {
    // Nothing to run on: the statements were prepared, and that is all the engine can tell.
    try {
      tx->Rollback();
    } catch (const EEngineFailure& e) {
      fail("Rolling back the dry run failed", e);
    }
    return result_;
  }
  result_.rowsTouched = true;
  TRowColumns columns;
  columns.values = &row;
  for (std::size_t i = 0; i < row.names.size(); ++i) {
    columns.exact.emplace(row.names[i], i);
    columns.anyCase.emplace(Lower(row.names[i]), i);
  }

  const auto statement = [&](TStatementKind kind) -> const TPreparedKind* {
    for (const TPreparedKind& p : statements)
      if (p.kind == kind) return p.verdict.refused ? nullptr : &p;
    return nullptr;
  };
  bool stopped = false;
  for (const TStatementKind kind : kRunOrder) {
    const TPreparedKind* p = statement(kind);
    if (!p || stopped) continue;
    const std::string word = StatementKindName(kind);
    if (kind == TStatementKind::Insert && result_.counts.deleteRows <= 0) {
      Finding(kind, TSeverity::Warning,
              "The dry run did not run the insert: the delete did not remove the row, which the insert would then "
              "add a second time");
      continue;
    }
    long long count = -1;
    try {
      count = tx->Run(p->native.sql, Bind(*p, columns));
    } catch (const EEngineFailure& e) {
      switch (e.Kind()) {
        case EEngineFailure::LockTimeout:
        case EEngineFailure::StatementTimeout:
          Finding(kind, TSeverity::Error, "The dry run's " + word + " was cancelled: " + LimitText(e));
          stopped = true;
          break;
        case EEngineFailure::Failed:
          Finding(kind, TSeverity::Error, "The dry run's " + word + " failed: " + e.what());
          stopped = tx->Ended();
          break;
        default:
          fail("Running the dry run's " + word + " failed", e);
      }
      continue;
    }
    switch (kind) {
      case TStatementKind::Insert: result_.counts.insert = count; break;
      case TStatementKind::Modify: result_.counts.modify = count; break;
      case TStatementKind::Delete: result_.counts.deleteRows = count; break;
      case TStatementKind::Refresh: result_.counts.refresh = count; break;
    }
    if (count != 1) {
      const std::string verb = kind == TStatementKind::Refresh ? "returned" : "touched";
      const std::string rows = count == 0 ? "no row" : std::to_string(count) + " rows";
      Finding(kind, TSeverity::Error,
              "The dry run's " + word + " " + verb + " " + rows + "; it must " +
                  (kind == TStatementKind::Refresh ? "return" : "touch") + " exactly the one row it is run for");
    }
  }
  try {
    tx->Rollback();
  } catch (const EEngineFailure& e) {
    fail("Rolling back the dry run failed", e);
  }
  tx.reset();
  ReportNotUndone(first, before, effects.Snapshot());
  return result_;
}
}  // namespace

TDryRunResult DryRun(TSQLConnection& connection, const TCheckRequest& request, const std::string& tableText,
                     const std::vector<std::pair<std::string, std::string>>& row, const TDryRunOptions& options) {
  return TDryRunner(connection, request, tableText, row, options).Run();
}
