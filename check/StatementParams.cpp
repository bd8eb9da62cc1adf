#include "check/StatementParams.h"

#include "check/SQLLexer.h"

#include <unordered_map>

std::vector<TStatementParameter> StatementParameters(std::string_view text, const TSQLDialect& dialect) {
  std::vector<TStatementParameter> result;
  for (TSQLToken& t : TokenizeSQL(text, dialect.backslashEscapes)) {
    if (t.kind != TSQLToken::Parameter) continue;
    const bool quoted = t.begin + 1 < text.size() && text[t.begin + 1] == '"';
    result.push_back({std::move(t.text), quoted, t.begin, t.end});
  }
  return result;
}

TNativeStatement ToNativePlaceholders(std::string_view text, const TSQLDialect& dialect) {
  TNativeStatement native;
  native.sql.reserve(text.size());
  std::unordered_map<std::string, std::size_t> numbers;
  std::size_t at = 0;
  for (TStatementParameter& p : StatementParameters(text, dialect)) {
    native.sql.append(text.substr(at, p.begin - at));
    at = p.end;
    if (dialect.placeholders == TPlaceholderStyle::QuestionEach) {
      native.sql += '?';
      native.placeholders.push_back(std::move(p.name));
      continue;
    }
    auto [it, added] = numbers.try_emplace(p.name, native.placeholders.size() + 1);
    if (added) native.placeholders.push_back(p.name);
    native.sql += (dialect.placeholders == TPlaceholderStyle::DollarNumbered ? "$" : "?") + std::to_string(it->second);
  }
  native.sql.append(text.substr(at));
  return native;
}

void LineAndColumn(std::string_view text, std::size_t offset, int& line, int& column) {
  line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  column = static_cast<int>(offset - lineStart) + 1;
}
