#include "host/db/DryRun.h"

#include "check/SQLLexer.h"
#include "host/db/ConnectionParams.h"
#include "host/db/DryRunEffects.h"
#include "host/db/SQLCatalog.h"
#include "host/db/StatementPrepare.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

namespace {
// The row is changed in place, read again, deleted and put back.
constexpr TStatementKind kRunOrder[] = {TStatementKind::Modify, TStatementKind::Refresh, TStatementKind::Delete,
                                        TStatementKind::Insert};

class TDryRunner {
public:
  TDryRunner(TSQLConnection& connection, const TCheckRequest& request, const std::string& tableText,
             const std::vector<std::pair<std::string, std::string>>& row, const TDryRunOptions& options)
      : c_(connection), request_(request), tableText_(tableText), row_(row), options_(options),
        engine_(connection.Traits()) {}

  TDryRunResult Run();

private:
  TRows Rows(const std::string& sql, const std::vector<std::string>& params, const std::string& what) {
    try {
      return engine_.Client().NativeRows(c_.Connection(), sql, params, c_.Timeouts());
    } catch (const EEngineFailure& e) {
      c_.RaiseFailure(what, e);
    }
  }
  [[noreturn]] void Refuse(const std::string& what, const std::string& why) {
    throw EDatabaseError(c_.FailureMessage(what, why));
  }
  std::string ResolveTable();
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
  void Finding(TStatementKind statement, TSeverity severity, TFindingKind kind, std::string message, int line = 1,
               int column = 1) {
    result_.findings.push_back({statement, severity, std::move(message), line, column});
    result_.findings.back().kind = kind;
  }

  TSQLConnection& c_;
  const TCheckRequest& request_;
  const std::string& tableText_;
  const std::vector<std::pair<std::string, std::string>>& row_;
  const TDryRunOptions& options_;
  const TEngineTraits& engine_;
  TDryRunResult result_;
};

std::string TDryRunner::ResolveTable() {
  const std::string what = "Reading table " + tableText_ + " for the dry run failed";
  if (tableText_.empty()) Refuse(what, "no table given");
  const TRowsQuery rows = [&](const std::string& sql, const std::vector<std::string>& params) {
    return Rows(sql, params, what);
  };
  for (const TTableRef& ref : TableCandidates(tableText_, engine_.id)) {
    const std::string quoted = engine_.QuoteQualified(ref.schema, ref.table);
    if (engine_.Client().HasTable(rows, ref, quoted)) return quoted;
  }
  Refuse(what, "there is no such table");
}

// Keys given in the request win over the table's first unique key. Without either the result is
// empty, and RowQuery can then only take whichever row comes first.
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
      where += (k ? " AND " : " WHERE ") + engine_.Quote(keys[k]) + " = :kovrel_key_" + std::to_string(k + 1);
    }
  }
  for (std::size_t k = 0; k < keys.size(); ++k) order += (k ? ", " : " ORDER BY ") + engine_.Quote(keys[k]);
  // SELECT * leaves MariaDB's invisible columns out, and the statements may name them.
  std::string columns = "*";
  for (const TColumnFacts& c : request_.table.columns)
    if (c.invisible) columns += ", " + engine_.Quote(c.name);
  // Each key's parameter once, in key order: the engine's placeholders bind the values in that order.
  return ToNativePlaceholders("SELECT " + columns + " FROM " + table + where + order + engine_.firstRowOnly,
                              engine_.dialect)
      .sql;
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
      if (places.empty()) places = StatementParameters(p.text, engine_.id);
      int line = 1, column = 1;
      for (const TStatementParameter& sp : places)
        if (sp.name == name) {
          LineAndColumn(p.text, sp.begin, line, column);
          break;
        }
      Finding(p.kind, TSeverity::Warning, TFindingKind::DryRunBoundNull,
              "The dry run bound :" + name + " to NULL: the row has no column " + (old ? name.substr(4) : name), line,
              column);
    }
  }
  return values;
}

std::string TDryRunner::LimitText(const EEngineFailure& e) const {
  const TTimeouts& t = c_.Timeouts();
  if (e.Kind() == EEngineFailure::LockTimeout)
    return "the lock limit of " + std::to_string(t.lock) + " s (" + ParamsSetting(kLockTimeoutKey, c_.Wording()) +
           ") was reached waiting for a lock that another session holds: " + e.what();
  return "the statement limit of " + std::to_string(t.statement) + " s (" +
         ParamsSetting(kStatementTimeoutKey, c_.Wording()) + ") was reached: " + e.what();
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
      Finding(kind, TSeverity::Note, TFindingKind::DryRunCounterGap,
              moved +
                  ": a column default of a table the statements write took a number, which leaves a gap as "
                  "every rolled-back insert does");
    else
      Finding(kind, TSeverity::Error, TFindingKind::DryRunNotUndone,
              moved +
                  ": something the statements reached took or set a value outside the transaction (or another "
                  "session did meanwhile)");
  }
  const std::string& unseen = !after.unseen.empty() ? after.unseen : before.unseen;
  if (!unseen.empty()) Finding(kind, TSeverity::Note, TFindingKind::DryRunUnseen, unseen);
}

TDryRunResult TDryRunner::Run() {
  std::vector<TPreparedKind> statements = PrepareEach(c_, request_, true, result_.findings);

  // Everything a rollback cannot undo is refused before anything runs.
  for (const TPreparedKind& p : statements)
    if (!p.verdict.refused && !p.verdict.undoable)
      Refuse(std::string("The dry run refuses the ") + StatementKindName(p.kind) + " statement", p.verdict.whyNot);
  const std::string table = ResolveTable();
  TDryRunEffects effects(c_, statements, tableText_);
  effects.RefuseTablesWithoutTransactions(statements);
  effects.RefuseOutsideEffects(options_);
  const TStatementKind first = FirstToRun(statements);
  for (std::string& warning : effects.RoleWarnings())
    Finding(first, TSeverity::Warning, TFindingKind::DryRunUnseen, std::move(warning));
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
    tx.emplace(engine_.Client(), db, c_.Timeouts());
  } catch (const EEngineFailure& e) {
    if (e.Kind() != EEngineFailure::LockTimeout) fail("Starting the dry run failed", e);
    // SQLite takes its write lock at the start; the finding goes to the first statement that
    // would have run.
    Finding(first, TSeverity::Error, TFindingKind::DryRunLimit, "The dry run could not start: " + LimitText(e));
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
    // Nothing to run on: the statements were prepared, and that is all the engine can tell. A
    // run that ran nothing is no pass.
    try {
      tx->Rollback();
    } catch (const EEngineFailure& e) {
      fail("Rolling back the dry run failed", e);
    }
    Finding(first, TSeverity::Error, TFindingKind::DryRunNoRow,
            row_.empty() ? "The dry run found no row in the table to run on, so no statement ran; the statements "
                           "were prepared only"
                         : "No row of the table has the key values given, so the dry run ran no statement; the "
                           "statements were prepared only");
    return result_;
  }
  result_.rowFound = true;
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
      Finding(kind, TSeverity::Warning, TFindingKind::DryRunSkipped,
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
          Finding(kind, TSeverity::Error, TFindingKind::DryRunLimit,
                  "The dry run's " + word + " was cancelled: " + LimitText(e));
          stopped = true;
          break;
        case EEngineFailure::Failed:
          Finding(kind, TSeverity::Error, TFindingKind::DryRunFailed, "The dry run's " + word + " failed: " + e.what());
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
      Finding(kind, TSeverity::Error, TFindingKind::DryRunRowCount,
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
  const TDryRunCounts& n = result_.counts;
  result_.rowsTouched = n.insert > 0 || n.modify > 0 || n.deleteRows > 0 || n.refresh > 0;
  // A statement that failed or was cancelled has its error already; one that the engine refused
  // at preparing has too. What is left is a run that silently did nothing.
  const bool erred = std::any_of(result_.findings.begin(), result_.findings.end(),
                                 [](const TFinding& f) { return f.severity == TSeverity::Error; });
  if (n.insert < 0 && n.modify < 0 && n.deleteRows < 0 && n.refresh < 0 && !erred)
    Finding(first, TSeverity::Error, TFindingKind::DryRunNothingRan, "The dry run ran no statement");
  ReportNotUndone(first, before, effects.Snapshot());
  return result_;
}
}  // namespace

TDryRunResult DryRun(TSQLConnection& connection, const TCheckRequest& request, const std::string& tableText,
                     const std::vector<std::pair<std::string, std::string>>& row, const TDryRunOptions& options) {
  return TDryRunner(connection, request, tableText, row, options).Run();
}
