/*
 * Turns named parameters into the engine's placeholders and back, and maps offsets between the two
 * texts and to lines. Both directions work on the tokens of the dialect, so colons and question
 * marks in strings, comments and quoted names stay as they are, and the text between parameters is
 * copied unchanged. FromNativePlaceholders records where each parameter stands in both texts, and
 * OriginalOffset searches that list.
 */
#include "check/StatementParams.h"

#include "check/SQLLexer.h"

#include <algorithm>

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
  // With numbers, :A + :B + :A becomes $1 + $2 + $1 and lists A, B; with a ? for each occurrence
  // it becomes ? + ? + ? and lists A, B, A.
  for (TStatementParameter& p : StatementParameters(text, dialect)) {
    native.sql.append(text.substr(at, p.begin - at));
    at = p.end;
    if (dialect.placeholders == TPlaceholderStyle::QuestionEach) {
      native.sql += '?';
      native.placeholders.push_back(std::move(p.name));
      continue;
    }
    // The number is the place, counted from 1, that a new name is about to take in the list, so it
    // has to be worked out before the name is added.
    auto [it, added] = numbers.try_emplace(p.name, native.placeholders.size() + 1);
    if (added) native.placeholders.push_back(p.name);
    native.sql += (dialect.placeholders == TPlaceholderStyle::DollarNumbered ? "$" : "?") + std::to_string(it->second);
  }
  native.sql.append(text.substr(at));
  return native;
}

TNativeStatement ToPositionalPlaceholders(std::string_view text, const TSQLDialect& dialect) {
  TSQLDialect positional = dialect;
  if (positional.placeholders == TPlaceholderStyle::QuestionNumbered) positional.placeholders = TPlaceholderStyle::QuestionEach;
  return ToNativePlaceholders(text, positional);
}

namespace {
// Narrower than the tokenizer's rule: names with a $ or bytes beyond ASCII are written quoted,
// which reads back to the same name.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// A name that reads back whole as :NAME; any other takes the quoted form.
bool IsPlainName(const std::string& name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (const char c : name)
    if (!IsNameStart(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::string NamedParameter(const std::string& name) {
  if (IsPlainName(name)) return ':' + name;
  std::string quoted = ":\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}
}  // namespace

TNamedStatement FromNativePlaceholders(std::string_view text, const std::vector<std::string>& names,
                                       const TSQLDialect& dialect) {
  TNamedStatement named;
  named.sql.reserve(text.size());
  const std::vector<TSQLToken> tokens = TokenizeSQL(text, dialect.backslashEscapes);
  const bool dollar = dialect.placeholders == TPlaceholderStyle::DollarNumbered;
  const char lead = dollar ? '$' : '?';
  // A number right after the lead is part of the placeholder ($n, and SQLite's ?NNN).
  const bool numbered = dialect.placeholders != TPlaceholderStyle::QuestionEach;
  std::vector<bool> used(names.size(), false);
  std::size_t at = 0, next = 0;
  for (std::size_t i = 0; i < tokens.size() && named.fault.empty(); ++i) {
    if (!tokens[i].IsSymbol(lead)) continue;
    const bool hasNumber = numbered && i + 1 < tokens.size() && tokens[i + 1].kind == TSQLToken::Number &&
                           tokens[i + 1].begin == tokens[i].end;
    // A lone $ is no placeholder; the $ and its number are two tokens that must touch.
    if (dollar && !hasNumber) continue;
    std::size_t end = tokens[i].end, index = next;
    if (hasNumber) {
      const std::string& digits = tokens[i + 1].text;
      // Nine digits at most keep std::stoul in range, and the digit test comes first because it
      // throws on text without a number. Zero is refused, since the index would wrap below 0.
      if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(digits) == 0) {
        named.fault = "\"" + std::string(text.substr(tokens[i].begin, tokens[i + 1].end - tokens[i].begin)) +
                      "\" is no placeholder number";
        break;
      }
      index = std::stoul(digits) - 1;
      // This steps onto the number token, so the placeholder's start is taken from token i - 1
      // below.
      end = tokens[++i].end;
    }
    next = index + 1;
    if (index >= names.size()) {
      named.fault = "placeholder " + std::to_string(index + 1) + " has no parameter in the list of " +
                    std::to_string(names.size());
      break;
    }
    used[index] = true;
    const std::size_t begin = tokens[hasNumber ? i - 1 : i].begin;
    named.sql.append(text.substr(at, begin - at));
    const std::size_t namedBegin = named.sql.size();
    named.sql += NamedParameter(names[index]);
    // Places are added in text order, so their starts ascend, as the binary search in
    // OriginalOffset needs.
    named.places.push_back({namedBegin, named.sql.size(), begin, end});
    at = end;
  }
  for (std::size_t i = 0; i < used.size() && named.fault.empty(); ++i)
    if (!used[i]) named.fault = "the parameter " + names[i] + " listed " + std::to_string(i + 1) + " has no placeholder";
  named.sql.append(text.substr(at));
  return named;
}

std::size_t OriginalOffset(const TNamedStatement& named, std::size_t offset) {
  // Finds the last parameter that starts at or before the offset. When x = $1 or has become x =
  // :ID or, offset 5 lies inside the parameter and gives 4, while offset 8 gives 6 + (8 - 7) = 7.
  const auto after = std::upper_bound(named.places.begin(), named.places.end(), offset,
                                      [](std::size_t o, const TNamedStatement::TPlace& p) { return o < p.namedBegin; });
  if (after == named.places.begin()) return offset;
  const TNamedStatement::TPlace& p = *(after - 1);
  // Past a parameter the texts run alike again from where it ended in each.
  return offset < p.namedEnd ? p.givenBegin : p.givenEnd + (offset - p.namedEnd);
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

std::size_t OffsetOf(std::string_view text, int line, int column) {
  std::size_t at = 0;
  for (int l = 1; l < line; ++l) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return text.size();
    ++at;
  }
  // A column below 1 counts as 1, so no negative value reaches the unsigned sum.
  return std::min(text.size(), at + static_cast<std::size_t>(std::max(column, 1) - 1));
}
