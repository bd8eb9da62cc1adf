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

// What a finding is about, whatever its message says: a report that groups findings, or a CI system
// that tracks them from run to run, goes by this. New kinds are added at the end, so that the
// value of each stays what it was.
enum class TFindingKind {
  Unclassified,
  EmptyStatements,     // all four statements empty: nothing to check
  EmptyStatement,      // one statement empty
  UnknownParameter,    // a parameter that names no field
  ParameterCase,       // a parameter that names a field in another letter case
  ParameterCutShort,   // an unquoted parameter that stops inside the field's name
  OldValueInInsert,    // :OLD_X in an insert
  ColonNotParameter,   // a colon the binder does not read as a parameter
  ForeignNameQuote,    // a name quoted with a quote the engine does not read as one
  NameNeedsQuotes,     // a name the engine does not read unquoted as one name
  ReservedWord,        // an unquoted name that is a reserved word
  NameCase,            // a name that the engine's letter-case rules keep from matching
  MissingColumn,       // a column the table does not have
  MissingTable,        // a table the database does not have
  OtherTable,          // a statement on another table than the dataset's
  EmptyClause,         // SET or WHERE followed by nothing
  NoWhere,             // an UPDATE, DELETE or refresh SELECT without WHERE
  WhereNotKey,         // a WHERE that may match more than the one row
  UnsafeComparison,    // = on a column that may be NULL or is floating-point
  ComputedColumn,      // a value written to a column the engine computes
  KeyAssigned,         // a key field assigned in SET
  WrongStatement,      // a statement of another kind than its place asks for
  ChosenKey,           // the key the check chose for a table without a primary key
  PlaceholderMismatch, // placeholders that do not match the parameters listed for them
  NulCharacter,        // a NUL inside a statement
  EngineRefused,       // what the engine refused when it prepared the statement
  DryRunBoundNull,     // the dry run bound a parameter to NULL
  DryRunNotUndone,     // a change the rollback did not undo
  DryRunCounterGap,    // a counter the rolled-back run moved, as every rolled-back insert does
  DryRunUnseen,        // what the dry run could not compare or see
  DryRunLimit,         // a limit stopped the dry run or a statement of it
  DryRunNoRow,         // no row to run on
  DryRunFailed,        // a statement of the dry run failed
  DryRunRowCount,      // a statement touched or returned another number of rows than one
  DryRunSkipped,       // a statement the dry run left out
  DryRunNothingRan,    // the dry run ran no statement
};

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
  TFindingKind kind = TFindingKind::Unclassified;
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
