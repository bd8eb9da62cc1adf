#pragma once
// The four statements of an update-SQL component checked against the dataset they are meant
// for: what the engine or the parameter binder would read differently from what the user meant,
// found before the application fails at run time. Pure: the engine's rules, its reserved words
// and the table's facts come in the request.
#include "check/SQLDialect.h"
#include "check/TableFacts.h"
#include "check/Wording.h"

#include <optional>
#include <string>
#include <vector>

enum class TStatementKind { Insert, Modify, Delete, Refresh };
// "insert", "modify", "delete", "refresh"
const char* StatementKindName(TStatementKind kind);

// A note tells what the check took for granted, such as the key it compared by; it fails nothing.
enum class TSeverity { Error, Warning, Note };
// "error", "warning", "note"
const char* SeverityName(TSeverity severity);

struct TFinding {
  TStatementKind statement = TStatementKind::Insert;
  TSeverity severity = TSeverity::Error;
  std::string message;
  int line = 1;    // 1-based line of the statement's text
  int column = 1;  // 1-based byte column in that line
  // The column or table the database lacks, as the statement names it, for a finding of that;
  // empty for any other.
  std::string missing;
  // What the engine refused when it prepared the statement, rather than what the check read;
  // `placed` false when the engine named no place (line and column then stand at the start).
  bool engine = false;
  bool placed = true;
};

struct TCheckRequest {
  // The texts as the component holds them (CR LF line breaks; LF is read too). CheckStatements
  // passes over an empty text; EmptyStatementFindings tells what that leaves unchecked.
  std::string insertSQL, modifySQL, deleteSQL, refreshSQL;
  // For a text written with the engine's own placeholders ($1, ?), as --params positional writes
  // it: the parameter behind each placeholder in order. Nothing for a text of named parameters.
  std::optional<std::vector<std::string>> insertParams, modifyParams, deleteParams, refreshParams;
  std::vector<std::string> fields;  // the dataset's field names, as the engine describes them
  std::vector<std::string> keys;    // the key fields
  std::string quoteString;
  TSQLDialect dialect;
  // Words the engine reserves; an unquoted name that is one of them is read as the keyword.
  std::vector<std::string> reservedWords;
  TTableFacts table;
  TWording wording = TWording::Designer;
};

// Empty, or nothing but blanks and line breaks: a statement the component does not have.
bool IsBlankStatement(const std::string& text);

// What a component's statements leave unchecked: all four empty is an error (nothing to
// check), each other empty one a warning that names it.
std::vector<TFinding> EmptyStatementFindings(const TCheckRequest& request);

// Pure: reads no database. Findings in statement order (insert, modify, delete, refresh), then
// in text order.
std::vector<TFinding> CheckStatements(const TCheckRequest& request);
