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

// The placeholders a client library's prepare call takes, one listed name for each in text
// order: PostgreSQL $1 … $n, every other engine a plain ? for each occurrence (SQLite's own ?NNN
// would number each name once, which no list in order can say).
TNativeStatement ToPositionalPlaceholders(std::string_view text, const TSQLDialect& dialect);

// A statement written with the engine's placeholders read back as named parameters, so that the
// check and the dry run see it as they see a component's text. `names` lists the parameter of
// each placeholder as ToPositionalPlaceholders or ToNativePlaceholders lists them.
struct TNamedStatement {
  std::string sql;
  // Empty when the text reads back; else why not (a placeholder with no listed name, a listed
  // name with no placeholder).
  std::string fault;
  // Where each parameter stands in sql and in the given text, for OriginalOffset.
  struct TPlace {
    std::size_t namedBegin, namedEnd, givenBegin, givenEnd;
  };
  std::vector<TPlace> places;
};
TNamedStatement FromNativePlaceholders(std::string_view text, const std::vector<std::string>& names,
                                       const TSQLDialect& dialect);
// The offset in the given text of an offset in the named one; inside a parameter, its start.
std::size_t OriginalOffset(const TNamedStatement& named, std::size_t offset);

// The offset of a 1-based line and byte column, as LineAndColumn gives them; the text's end when
// it has no such place.
std::size_t OffsetOf(std::string_view text, int line, int column);

// 1-based line and byte column of an offset; lines end at LF (a CR before it belongs to it).
void LineAndColumn(std::string_view text, std::size_t offset, int& line, int& column);
