/*
 * Turns the four statement texts of a request into findings a caller can report.
 * EmptyStatementFindings tells which texts are blank; CheckStatements hands the non-empty ones to
 * one TChecker and may add a note on the key the check chose. Neither calls the other, so a caller
 * that wants both results calls both. Both walk the statements in the order insert, modify,
 * delete, refresh, which is also the order of the enum values, and placing the note relies on
 * that.
 */
#include "check/CheckStatements.h"

#include "check/TChecker.h"

#include <algorithm>
#include <array>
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

// An empty text counts as blank too, since all_of holds for an empty range. Any character beyond
// these four, a NUL for one, makes the text a statement.
bool IsBlankStatement(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

namespace {
using TStatementTexts = std::array<std::pair<TStatementKind, const std::string*>, 4>;

// Holds pointers into the request rather than copies, so the request must outlive the result.
TStatementTexts StatementTexts(const TCheckRequest& request) {
  return {{{TStatementKind::Insert, &request.insertSQL},
           {TStatementKind::Modify, &request.modifySQL},
           {TStatementKind::Delete, &request.deleteSQL},
           {TStatementKind::Refresh, &request.refreshSQL}}};
}

// Completes the warning in EmptyStatementFindings, so each phrase has to read on from "no SQL to",
// as in "no SQL to delete a row with."
const char* StatementPurpose(TStatementKind kind) {
  switch (kind) {
    case TStatementKind::Insert: return "insert a row with";
    case TStatementKind::Modify: return "save a changed row with";
    case TStatementKind::Delete: return "delete a row with";
    case TStatementKind::Refresh: return "read a row back with";
  }
  return "run";
}
}  // namespace

const char* SeverityName(TSeverity severity) {
  switch (severity) {
    case TSeverity::Error: return "error";
    case TSeverity::Warning: return "warning";
    case TSeverity::Note: return "note";
  }
  return "?";
}

std::vector<TFinding> EmptyStatementFindings(const TCheckRequest& request) {
  const TStatementTexts statements = StatementTexts(request);
  std::vector<TFinding> findings;
  if (std::all_of(statements.begin(), statements.end(),
                  [](const auto& statement) { return IsBlankStatement(*statement.second); })) {
    // A gate in a build script must not pass a component that has no statements yet.
    findings.push_back({TStatementKind::Insert, TSeverity::Error, "All four statements are empty: nothing to check.", 1, 1});
    // The braces above fill only the leading members of TFinding; kind is its last one, so it is
    // set afterwards.
    findings.back().kind = TFindingKind::EmptyStatements;
    return findings;
  }
  for (const auto& [kind, text] : statements) {
    if (!IsBlankStatement(*text)) continue;
    findings.push_back({kind, TSeverity::Warning,
                        std::string("The ") + StatementKindName(kind) +
                            " statement is empty, so it is not checked and the component has no SQL to " +
                            StatementPurpose(kind) + ".",
                        1, 1});
    findings.back().kind = TFindingKind::EmptyStatement;
  }
  return findings;
}

// The texts are matched to the members of TRemedyWords by position, so both lists must keep the
// same order. Being static, they stay valid for callers that hold on to the reference.
const TRemedyWords& RemedyWords(TWording wording) {
  static const TRemedyWords designer{
      "tick \"Quote Field Names\"", "tick \"Quote Table Name\"", "untick \"Quote Table Name\"",
      "mark at least one key field", "mark at least one update field"};
  // A request for generate spells the same choices as keys, so both are named.
  static const TRemedyWords commandLine{
      "quote the field names (--quote-fields, or \"quoteFields\": true in a request)",
      "quote the table name (--quote-table, or \"quoteTable\": true in a request)",
      "leave out --quote-table (\"quoteTable\" in a request)",
      "name a key column (--key COL, or \"key\": true on a field of a request)",
      "name an update column (--update COL, or \"update\": true on a field of a request)"};
  return wording == TWording::CommandLine ? commandLine : designer;
}

std::vector<TFinding> CheckStatements(const TCheckRequest& request) {
  std::vector<TFinding> findings;
  TChecker checker(request);
  const TStatementTexts statements = StatementTexts(request);
  for (const auto& [kind, text] : statements) {
    if (!text->empty()) checker.Check(kind, *text, findings);
  }
  // Without a primary key the key is one the check chose; the user should know which.
  const TTableFacts& table = request.table;
  // Unknown table facts or a primary key leave the key empty, and then no note is added.
  const TChosenKey key = table.known && !table.primaryKey ? ChooseKey(table) : TChosenKey{};
  // The note is due only when the request compares by exactly the chosen columns, in whatever
  // order: B, A matches an index on (A, B), while A alone does not.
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
      note.kind = TFindingKind::ChosenKey;
      note.message = "The table " + table.name + " has no primary key; its unique index " + key.index + " on (" +
                     columns + "), whose columns are all NOT NULL, serves as the key.";
      // Keeps the findings in statement order. With findings for insert, insert, delete and an
      // empty modify text, the note belongs to delete and goes in at index 2; if no finding is
      // that late, it is appended.
      const auto at = std::find_if(findings.begin(), findings.end(),
                                   [&](const TFinding& f) { return f.statement >= kind; });
      findings.insert(at, std::move(note));
      break;
    }
  }
  return findings;
}
