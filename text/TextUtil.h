#pragma once
// ASCII text helpers and identifier quoting for every layer, the statement generator included:
// header-only and on the standard library alone, so that no layer takes on a dependency for
// them. Names, keys and SQL words fold only A-Z and a-z; the locale must not change what a key
// or a SQL word means, nor touch the bytes of a UTF-8 name.
#include <string>
#include <string_view>

inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperChar(c);
  return out;
}

inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerChar(c);
  return out;
}

inline std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// An engine's message on one line, runs of blanks as one.
inline std::string Simplified(std::string_view s) {
  std::string out;
  bool blank = true;
  for (char c : s) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && blank) continue;
    blank = c == ' ';
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Appends text with every occurrence of quote doubled. A name read from a database may hold the
// quote string; doubled, it stays part of the one identifier instead of closing it.
inline void AppendDoubled(std::string& out, std::string_view text, std::string_view quote) {
  if (quote.empty()) {
    out += text;
    return;
  }
  std::size_t start = 0;
  for (std::size_t hit = text.find(quote); hit != std::string_view::npos; hit = text.find(quote, start)) {
    out.append(text, start, hit + quote.size() - start);
    out += quote;
    start = hit + quote.size();
  }
  out.append(text, start);
}

// Appends name between two quote strings, the quote string inside it doubled; an empty quote
// string leaves the name as it is.
inline void AppendIdentifier(std::string& out, std::string_view name, std::string_view quote) {
  out += quote;
  AppendDoubled(out, name, quote);
  out += quote;
}

inline std::string QuoteIdentifier(std::string_view name, std::string_view quote) {
  std::string out;
  out.reserve(name.size() + 2 * quote.size());
  AppendIdentifier(out, name, quote);
  return out;
}

// qualifier.name with each part quoted on its own. Quoting "S.T" as one identifier would name a
// table whose name holds a dot, not table T of schema S. An empty qualifier leaves the name alone.
inline std::string QuoteQualifiedIdentifier(std::string_view qualifier, std::string_view name,
                                            std::string_view quote) {
  std::string out;
  if (!qualifier.empty()) {
    AppendIdentifier(out, qualifier, quote);
    out += '.';
  }
  AppendIdentifier(out, name, quote);
  return out;
}
