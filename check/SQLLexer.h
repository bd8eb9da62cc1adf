#pragma once
// Splits SQL text into tokens the way the three engines read it, for the checks and scans that
// must not be fooled by comments, string literals or quoted names.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TSQLToken {
  enum Kind {
    Word,         // an unquoted identifier or keyword
    QuotedName,   // "…", `…` or […]; Text holds the name without its quotes
    String,       // '…', E'…' or $tag$…$tag$
    Number,
    Parameter,    // :NAME or :"NAME"; Text holds the name
    Symbol,       // any other single character, or :: as one token
  };
  Kind kind;
  std::string text;
  std::size_t begin;  // offsets into the scanned text
  std::size_t end;

  bool IsWord(std::string_view upperWord) const;
  bool IsSymbol(char c) const { return kind == Symbol && text.size() == 1 && text[0] == c; }
};

// Never throws on malformed text and never reads past its end: an unterminated literal, name
// or comment simply runs to the end. With backslashEscapes (MariaDB's default mode) a backslash
// escapes the next character in '…' and "…".
std::vector<TSQLToken> TokenizeSQL(std::string_view sql, bool backslashEscapes = false);

// The same tokens without their texts, for scans over statements long enough that copying every
// name would cost more than reading them.
struct TSQLSpan {
  TSQLToken::Kind kind;
  std::size_t begin;
  std::size_t end;
};
std::vector<TSQLSpan> TokenSpansSQL(std::string_view sql, bool backslashEscapes = false);
// The text that TokenizeSQL gives the token; `sql` and `backslashEscapes` as the spans were made.
std::string SpanText(std::string_view sql, const TSQLSpan& span, bool backslashEscapes = false);
