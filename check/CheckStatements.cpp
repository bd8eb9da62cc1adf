#include "check/CheckStatements.h"

#include "check/TChecker.h"

#include <algorithm>
#include <utility>

const char* StatementKindName(TStatementKind kind) {
  switch (kind) {
    case TStatementKind::Insert: return "insert";
    case TStatementKind::Modify: return "modify";
    case TStatementKind::Delete: return "delete";
    case TStatementKind::Refresh: return "refresh";
  }
  return "?";
}

const char* SeverityName(TSeverity severity) {
  switch (severity) {
    case TSeverity::Error: return "error";
    case TSeverity::Warning: return "warning";
    case TSeverity::Note: return "note";
  }
  return "?";
}

std::vector<TFinding> CheckStatements(const TCheckRequest& request) {
  std::vector<TFinding> findings;
  TChecker checker(request);
  const std::pair<TStatementKind, const std::string*> statements[] = {
      {TStatementKind::Insert, &request.insertSQL},
      {TStatementKind::Modify, &request.modifySQL},
      {TStatementKind::Delete, &request.deleteSQL},
      {TStatementKind::Refresh, &request.refreshSQL},
  };
  for (const auto& [kind, text] : statements) {
    if (!text->empty()) checker.Check(kind, *text, findings);
  }
  // Without a primary key the key is one the check chose; the user should know which.
  const TTableFacts& table = request.table;
  const TChosenKey key = table.known && !table.primaryKey ? ChooseKey(table) : TChosenKey{};
  if (!key.columns.empty() && std::is_permutation(key.columns.begin(), key.columns.end(), request.keys.begin(),
                                                   request.keys.end())) {
    std::string columns;
    for (const std::string& c : key.columns) columns += (columns.empty() ? "" : ", ") + c;
    // On the first statement that compares by the key, ahead of its other findings.
    for (const auto& statement : statements) {
      const TStatementKind kind = statement.first;
      if (kind == TStatementKind::Insert || statement.second->empty()) continue;
      TFinding note;
      note.severity = TSeverity::Note;
      note.statement = kind;
      note.message = "The table " + table.name + " has no primary key; its unique index " + key.index + " on (" +
                     columns + "), whose columns are all NOT NULL, serves as the key.";
      const auto at = std::find_if(findings.begin(), findings.end(),
                                   [&](const TFinding& f) { return f.statement >= kind; });
      findings.insert(at, std::move(note));
      break;
    }
  }
  return findings;
}
