#include "runtime/UpdateSQLCheck.h"

#include "host/classes/TStrings.h"
#include "host/db/EDatabaseError.h"
#include "runtime/TKVRUpdateSQL.h"
#include "check/StatementParams.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cctype>

namespace {

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// Whether the text holds the name as a name of its own, letter case ignored: an engine may
// report a name folded.
bool NamesName(const std::string& text, const std::string& name) {
  const std::string t = Lower(text), n = Lower(name);
  if (n.empty()) return false;
  for (std::size_t at = t.find(n); at != std::string::npos; at = t.find(n, at + 1)) {
    const std::size_t end = at + n.size();
    if ((at == 0 || !IsNameChar(t[at - 1])) && (end == t.size() || !IsNameChar(t[end]))) return true;
  }
  return false;
}

// The engine stops at the first fault of a statement. A refusal at the very place of an error
// that the check found, or one without a place that names the column or table the check found
// missing, is that fault once more: the check's finding, with its place and remedy, says it.
bool RepeatsACheckedError(const TFinding& refusal, const std::vector<TFinding>& checked) {
  if (!refusal.engine) return false;
  return std::any_of(checked.begin(), checked.end(), [&](const TFinding& f) {
    if (f.engine || f.statement != refusal.statement || f.severity != TSeverity::Error) return false;
    if (refusal.placed) return f.line == refusal.line && f.column == refusal.column;
    return NamesName(refusal.message, f.missing);
  });
}

// The check's findings, then what the engine or the dry run found that they do not say already.
void AddFindings(std::vector<TFinding>& findings, std::vector<TFinding> more) {
  for (TFinding& f : more) {
    if (!RepeatsACheckedError(f, findings)) findings.push_back(std::move(f));
  }
}

}  // namespace

TCheckRequest CheckRequestFor(TDataSet& dataSet, const std::string& tableText, bool readFields) {
  TCheckRequest request;
  if (readFields) dataSet.FieldDefs()->Update();
  TFieldDefs& defs = *dataSet.FieldDefs();
  request.fields.reserve(static_cast<size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) request.fields.push_back(defs.GetFieldDef(i).Name);
  TStringList keys;
  keys.SetCommaText(dataSet.PSGetKeyFields());
  request.keys = keys.Items();
  request.quoteString = dataSet.PSGetQuoteChar();
  TSQLConnection& connection = dataSet.RequireConnection();
  request.dialect = EngineDialect(connection.Engine());
  request.wording = connection.Wording();
  request.reservedWords = ReservedWords(connection.Engine(), &connection);
  const TTableFacts* facts = dataSet.SourceTableFacts(tableText);
  request.table = facts ? *facts : ReadTableFacts(connection, tableText);
  return request;
}

std::string UpdateSQLTable(TKVRUpdateSQL& update) {
  TDataSet* dataSet = update.DataSet();
  if (!dataSet) throw EDatabaseError(update.Name() + " has no dataset");
  std::string table = dataSet->PSGetTableName();
  if (table.empty()) throw EDatabaseError("the table that " + dataSet->Name() + " reads cannot be told");
  return table;
}

void TakeStatements(TKVRUpdateSQL& update, TCheckRequest& request) {
  request.modifySQL = update.GetSQLIndex(ukModify)->Text();
  request.insertSQL = update.GetSQLIndex(ukInsert)->Text();
  request.deleteSQL = update.GetSQLIndex(ukDelete)->Text();
  request.refreshSQL = update.GetSQLIndex(ukRefresh)->Text();
}

namespace {
// The statements of a request that were written with the engine's placeholders, read back as
// named parameters, and the way back to their places in the texts as given.
struct TPositionalTexts {
  std::optional<TCheckRequest> request;  // the request with named texts; nothing when none was positional
  std::array<std::optional<TNamedStatement>, 4> named;
  std::array<const std::string*, 4> given{};
  std::vector<TFinding> faults;  // placeholders and listed names that do not match

  explicit TPositionalTexts(const TCheckRequest& r) {
    const std::optional<std::vector<std::string>>* params[] = {&r.insertParams, &r.modifyParams, &r.deleteParams,
                                                               &r.refreshParams};
    if (std::none_of(std::begin(params), std::end(params), [](const auto* p) { return p->has_value(); })) return;
    request = r;
    std::string* texts[] = {&request->insertSQL, &request->modifySQL, &request->deleteSQL, &request->refreshSQL};
    const std::string* givenTexts[] = {&r.insertSQL, &r.modifySQL, &r.deleteSQL, &r.refreshSQL};
    for (std::size_t k = 0; k < 4; ++k) {
      given[k] = givenTexts[k];
      if (!params[k]->has_value()) continue;
      named[k] = FromNativePlaceholders(*givenTexts[k], **params[k], r.dialect);
      if (!named[k]->fault.empty()) {
        TFinding f;
        f.statement = static_cast<TStatementKind>(k);
        f.message = "the placeholders do not match the parameters listed: " + named[k]->fault;
        f.kind = TFindingKind::PlaceholderMismatch;
        faults.push_back(std::move(f));
      }
      *texts[k] = named[k]->sql;
    }
  }

  // A finding's place in the named text, told in the text as it was given.
  void PlaceInGiven(TFinding& f) const {
    const auto k = static_cast<std::size_t>(f.statement);
    if (!named[k]) return;
    const std::size_t offset = OriginalOffset(*named[k], OffsetOf(named[k]->sql, f.line, f.column));
    LineAndColumn(*given[k], offset, f.line, f.column);
  }
};
}  // namespace

TCheckOutcome CheckRequest(TSQLConnection& connection, const TCheckRequest& givenRequest, const std::string& tableText,
                           bool dryRun, const std::vector<std::pair<std::string, std::string>>& row,
                           const TDryRunOptions& options) {
  TCheckOutcome outcome;
  const TPositionalTexts positional(givenRequest);
  if (!positional.faults.empty()) {
    // Read with the wrong names, the statements would be checked and run as nobody wrote them.
    outcome.findings = positional.faults;
    return outcome;
  }
  const TCheckRequest& request = positional.request ? *positional.request : givenRequest;
  outcome.findings = EmptyStatementFindings(request);
  // Its error says there is nothing to check; a dry run would only repeat it.
  if (HasErrorFinding(outcome.findings)) return outcome;
  for (TFinding& f : CheckStatements(request)) outcome.findings.push_back(std::move(f));
  if (dryRun) {
    // The dry run prepares every statement first; its findings hold what the engine refused.
    TDryRunResult result = DryRun(connection, request, tableText, row, options);
    AddFindings(outcome.findings, result.findings);
    outcome.dryRun = std::move(result);
  } else {
    AddFindings(outcome.findings, PrepareStatements(connection, request));
  }
  for (TFinding& f : outcome.findings) positional.PlaceInGiven(f);
  SortFindings(outcome.findings);
  return outcome;
}

TCheckOutcome CheckUpdateSQL(TKVRUpdateSQL& update, bool dryRun,
                             const std::vector<std::pair<std::string, std::string>>& row,
                             const TDryRunOptions& options) {
  const std::string table = UpdateSQLTable(update);
  TCheckRequest request = CheckRequestFor(*update.DataSet(), table);
  TakeStatements(update, request);
  return CheckRequest(update.DataSet()->RequireConnection(), request, table, dryRun, row, options);
}

std::string DryRunSummary(const TDryRunResult& result, bool rowGiven) {
  if (!result.rowFound)
    return rowGiven ? "dry run: no row has the key values given; the statements were prepared only and no row was touched"
                    : "dry run: the table has no row to run on; the statements were prepared only and no row was touched";
  const auto count = [](const char* kind, long long n) {
    return std::string(kind) + (n < 0 ? " not run" : " " + std::to_string(n));
  };
  const TDryRunCounts& c = result.counts;
  const std::size_t kept = result.notUndone.size();
  // The findings above name each one.
  const std::string how = kept == 0 ? "rolled back"
                                    : "rolled back, except " + std::to_string(kept) + " change" + (kept > 1 ? "s" : "") +
                                          " outside the transaction that the rollback did not undo";
  return "dry run (" + how + "): " + count("insert", c.insert) + ", " + count("modify", c.modify) + ", " +
         count("delete", c.deleteRows) + ", " + count("refresh", c.refresh) + " rows";
}

void SortFindings(std::vector<TFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const TFinding& a, const TFinding& b) {
    if (a.statement != b.statement) return a.statement < b.statement;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
}

bool HasErrorFinding(const std::vector<TFinding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const TFinding& f) { return f.severity == TSeverity::Error; });
}
