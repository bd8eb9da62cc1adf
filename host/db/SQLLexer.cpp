/*
 * Cuts SQL text into tokens in one pass from left to right, dropping blanks and comments. The
 * first character, sometimes with the next one, picks the branch in TokenizeSQL, and the order of
 * the branches settles the overlaps. ReadQuoted and DollarTagLength handle the quoted forms.
 * Unclosed quotes and comments run to the end of the text instead of raising an error.
 */
#include "host/db/SQLLexer.h"

namespace {
bool IsWordStart(unsigned char c) {
  // Bytes from 0x80 up count as letters, which keeps names in UTF-8 whole.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool IsWordPart(unsigned char c) { return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Reads a name or literal closed by `close`, where a doubled `close` stands for one. Returns the
// offset after the closing character (or the end of the text).
std::size_t ReadQuoted(std::string_view s, std::size_t i, char close, bool backslashEscapes,
                       std::string& out) {
  while (i < s.size()) {
    char c = s[i];
    // Tested before the closing character, so an escaped quote does not end the literal. The
    // escape is not translated: \n yields the letter n.
    if (backslashEscapes && c == '\\' && i + 1 < s.size()) {
      out += s[i + 1];
      i += 2;
      continue;
    }
    if (c == close) {
      // In 'it''s' the pair adds one quote and reading goes on, giving it's.
      if (i + 1 < s.size() && s[i + 1] == close) {
        out += close;
        i += 2;
        continue;
      }
      return i + 1;
    }
    out += c;
    ++i;
  }
  return i;
}

// A PostgreSQL dollar-quote opener at i ($$ or $tag$), or 0 when there is none.
std::size_t DollarTagLength(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  // A tag cannot start with a digit, so $1 is no opener. IsWordPart accepts '$', hence the
  // separate test that stops at the closing one: $tag$ gives 5, $$ gives 2.
  if (j < s.size() && IsWordStart(static_cast<unsigned char>(s[j]))) {
    while (j < s.size() && IsWordPart(static_cast<unsigned char>(s[j])) && s[j] != '$') ++j;
  }
  if (j < s.size() && s[j] == '$') return j + 1 - i;
  return 0;
}
}  // namespace

// Folds ASCII letters of the token only; upperWord must already be in upper case. A quoted name
// never matches, even if it spells a keyword.
bool TSQLToken::IsWord(std::string_view upperWord) const {
  if (kind != Word || text.size() != upperWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upperWord[i]) return false;
  }
  return true;
}

std::vector<TSQLToken> TokenizeSQL(std::string_view s, bool backslashEscapes) {
  std::vector<TSQLToken> tokens;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t start = i;
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      i += 2;
      while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) ++i;
      i = i < n ? i + 2 : n;
      continue;
    }
    // Symbol is the default kind, which the "::" branch and the last one leave as it is.
    TSQLToken t{TSQLToken::Symbol, {}, start, start};
    if (c == '\'') {
      t.kind = TSQLToken::String;
      i = ReadQuoted(s, i + 1, '\'', backslashEscapes, t.text);
    } else if ((c == 'E' || c == 'e') && i + 1 < n && s[i + 1] == '\'' &&
               (i == 0 || !IsWordPart(static_cast<unsigned char>(s[i - 1])))) {
      t.kind = TSQLToken::String;
      // An E'...' literal reads backslashes whatever the caller passed.
      i = ReadQuoted(s, i + 2, '\'', true, t.text);
    } else if (c == '"' || c == '`' || c == '[') {
      t.kind = TSQLToken::QuotedName;
      i = ReadQuoted(s, i + 1, c == '[' ? ']' : static_cast<char>(c), backslashEscapes && c == '"', t.text);
    } else if (c == '$' && DollarTagLength(s, i) > 0) {
      const std::size_t tagLength = DollarTagLength(s, i);
      const std::string_view tag = s.substr(i, tagLength);
      const std::size_t bodyStart = i + tagLength;
      // Looks for the whole tag, so a body within $a$ may contain $$.
      const std::size_t close = s.find(tag, bodyStart);
      t.kind = TSQLToken::String;
      if (close == std::string_view::npos) {
        t.text = std::string(s.substr(bodyStart));
        i = n;
      } else {
        t.text = std::string(s.substr(bodyStart, close - bodyStart));
        i = close + tagLength;
      }
    } else if (IsWordStart(c)) {
      t.kind = TSQLToken::Word;
      while (i < n && IsWordPart(static_cast<unsigned char>(s[i]))) ++i;
      t.text = std::string(s.substr(start, i - start));
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(static_cast<unsigned char>(s[i + 1])))) {
      // Letters and dots belong to the number: 0x1F and 1.5 are one token each, but 1e-5 becomes
      // 1e, - and 5.
      t.kind = TSQLToken::Number;
      while (i < n && (IsWordPart(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      t.text = std::string(s.substr(start, i - start));
    } else if (c == ':' && i + 1 < n && s[i + 1] == ':') {
      // Taken as a pair; otherwise the second colon of x::int would follow a symbol and make int a
      // parameter.
      t.text = "::";
      i += 2;
    } else if (c == ':' && i + 1 < n && IsWordStart(static_cast<unsigned char>(s[i + 1])) &&
               (tokens.empty() || tokens.back().end != start || tokens.back().kind == TSQLToken::Symbol)) {
      // A colon that touches a preceding token other than a symbol is not a parameter: "=:id" and
      // "x :id" have one, "12:mi" does not.
      t.kind = TSQLToken::Parameter;
      i += 1;
      while (i < n && IsWordPart(static_cast<unsigned char>(s[i]))) ++i;
      t.text = std::string(s.substr(start + 1, i - start - 1));
    } else if (c == ':' && i + 1 < n && s[i + 1] == '"') {
      t.kind = TSQLToken::Parameter;
      i = ReadQuoted(s, i + 2, '"', false, t.text);
    } else {
      t.text = std::string(1, static_cast<char>(c));
      ++i;
    }
    // Offsets are half-open and cover the quotes and the colon that text leaves out: in "a = :id"
    // the parameter's text is id, from 4 to 7.
    t.end = i;
    tokens.push_back(std::move(t));
  }
  return tokens;
}
