#pragma once
// How one engine reads the SQL of an update-SQL component, as data: the tokenizer, the parameter
// scan and the checker follow these rules and never ask which engine it is.

// What the engine does to a name written without quotes before it compares it.
enum class TNameFold { None, Lower, Upper };

// How the engine reads a name that starts with a digit.
enum class TDigitName {
  Number,            // always as a number: such a name needs quotes
  NameUnlessNumber,  // as a name, unless the whole of it reads as a number (12, 0x1F, 2e5)
};

// The placeholders the engine prepares in place of named parameters.
enum class TPlaceholderStyle {
  QuestionNumbered,  // ?1, ?2, …: one number for each name
  DollarNumbered,    // $1, $2, …: one number for each name
  QuestionEach,      // ?: one for each occurrence, in text order
};

struct TSQLDialect {
  // The engine as a message names it.
  const char* title = "the engine";
  // The quote the engine puts around a name, and every character that opens a quoted name to it.
  const char* quote = "\"";
  const char* nameQuotes = "\"";
  // A backslash escapes the next character in '…' and "…".
  bool backslashEscapes = false;
  // Set when the engine reads "…" as a string: when it reads it as a name after all, as a
  // message tells it ("sql_mode holds …").
  const char* doubleQuotedNameWhen = nullptr;
  TNameFold unquotedFold = TNameFold::None;
  bool columnNamesIgnoreCase = false;
  bool tableNamesIgnoreCase = false;
  // Set when table names tell letter case apart only by the server's configuration: when they
  // ignore it, as a message tells it. A table name in another case is then a warning, not an error.
  const char* tableCaseIgnoredWhen = nullptr;
  TDigitName digitName = TDigitName::Number;
  TPlaceholderStyle placeholders = TPlaceholderStyle::QuestionNumbered;
};
