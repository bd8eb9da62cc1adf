#pragma once
// The named parameters of an update-SQL statement (:NAME, :OLD_NAME, :"NAME") and the same
// statement with the engine's own placeholders, so that a server can prepare or run it: the
// quoted form is no engine's syntax, and Qt's emulation breaks on a parameter in a comment.
#include "check/SQLDialect.h"

#include <string>
#include <string_view>
#include <vector>

struct TStatementParameter {
  std::string name;  // without the colon and, for :"…", without the quotes (a doubled " as one)
  bool quoted = false;
  std::size_t begin = 0;  // offsets of the whole parameter in the text
  std::size_t end = 0;
};

// The parameters in text order, as the tokenizer of the engine's dialect finds them.
std::vector<TStatementParameter> StatementParameters(std::string_view text, const TSQLDialect& dialect);

struct TNativeStatement {
  std::string sql;
  // The parameter name behind each placeholder: numbered placeholders ($1..$n, ?1..?n) number
  // each name once; plain ? stand for one occurrence each, in text order.
  std::vector<std::string> placeholders;
};

TNativeStatement ToNativePlaceholders(std::string_view text, const TSQLDialect& dialect);

// 1-based line and byte column of an offset; lines end at LF (a CR before it belongs to it).
void LineAndColumn(std::string_view text, std::size_t offset, int& line, int& column);
