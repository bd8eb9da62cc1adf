#pragma once
// The rules of the four engines as data, the way the host hands them to the check, so that the
// check's tests read SQL as each engine does without a connection.
#include "check/SQLDialect.h"

enum class TTestEngine { SQLite, PostgreSQL, MariaDB, Firebird };

inline TSQLDialect TestDialect(TTestEngine engine) {
  switch (engine) {
    case TTestEngine::SQLite:
      return {.title = "SQLite", .nameQuotes = "\"`[", .columnNamesIgnoreCase = true, .tableNamesIgnoreCase = true};
    case TTestEngine::PostgreSQL:
      return {.title = "PostgreSQL", .unquotedFold = TNameFold::Lower, .placeholders = TPlaceholderStyle::DollarNumbered};
    case TTestEngine::MariaDB:
      return {.title = "MariaDB",
              .quote = "`",
              .nameQuotes = "`",
              .backslashEscapes = true,
              .doubleQuotedNameWhen = "sql_mode holds ANSI_QUOTES",
              .columnNamesIgnoreCase = true,
              .tableCaseIgnoredWhen = "lower_case_table_names is set",
              .digitName = TDigitName::NameUnlessNumber,
              .placeholders = TPlaceholderStyle::QuestionEach};
    case TTestEngine::Firebird:
      return {.title = "Firebird", .unquotedFold = TNameFold::Upper, .placeholders = TPlaceholderStyle::QuestionEach};
  }
  return {};
}
