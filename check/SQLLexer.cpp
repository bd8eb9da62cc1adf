/*
 * Cuts SQL text into tokens in one pass from left to right, dropping blanks and comments.
 * TokenSpansSQL settles the kind and offsets of each token, SpanText reads a token's text back
 * from its span, and TokenizeSQL joins the two. ReadQuoted serves both steps, without an output
 * string while scanning and with one for the text, so they agree on where a literal ends as long
 * as both get the same backslash setting.
 */
#include "check/SQLLexer.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {
// One table of character classes: the scan runs over statements of megabytes.
enum : unsigned char { kWordStart = 1, kWordPart = 2, kDigit = 4, kSpace = 8 };
// Indexed by byte, so callers pass unsigned char: a negative char would index before the table.
// The $ is part of a word but not its start, which leaves $1 and $tag$ to other branches of the
// scan.
struct TClasses {
  unsigned char of[256] = {};
  constexpr TClasses() {
    for (int c = 0; c < 256; ++c) {
      const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
      const bool digit = c >= '0' && c <= '9';
      of[c] = static_cast<unsigned char>((start ? kWordStart : 0) | (start || digit || c == '$' ? kWordPart : 0) |
                                         (digit ? kDigit : 0) |
                                         (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' ? kSpace : 0));
    }
  }
};
constexpr TClasses kClasses;

bool IsWordStart(unsigned char c) { return kClasses.of[c] & kWordStart; }
bool IsWordPart(unsigned char c) { return kClasses.of[c] & kWordPart; }
bool IsDigit(unsigned char c) { return kClasses.of[c] & kDigit; }
bool IsSpace(unsigned char c) { return kClasses.of[c] & kSpace; }

// Reads a name or literal closed by `close`, where a doubled `close` stands for one. Returns the
// offset after the closing character (or the end of the text). The text goes to `out` when given.
std::size_t ReadQuoted(std::string_view s, std::size_t i, char close, bool backslashEscapes, std::string* out) {
  while (i < s.size()) {
    char c = s[i];
    // A backslash that is the last byte has nothing to escape and is kept as an ordinary
    // character, so i never jumps past the end.
    if (backslashEscapes && c == '\\' && i + 1 < s.size()) {
      if (out) *out += s[i + 1];
      i += 2;
      continue;
    }
    if (c == close) {
      if (i + 1 < s.size() && s[i + 1] == close) {
        if (out) *out += close;
        i += 2;
        continue;
      }
      return i + 1;
    }
    if (out) *out += c;
    ++i;
  }
  return i;
}

// A PostgreSQL dollar-quote opener at i ($$ or $tag$), or 0 when there is none.
std::size_t DollarTagLength(std::string_view s, std::size_t i) {
  // The length counts both dollars: 2 for $$, 5 for $tag$. A tag cannot start with a digit, so $1
  // gives 0.
  std::size_t j = i + 1;
  if (j < s.size() && IsWordStart(static_cast<unsigned char>(s[j]))) {
    while (j < s.size() && IsWordPart(static_cast<unsigned char>(s[j])) && s[j] != '$') ++j;
  }
  if (j < s.size() && s[j] == '$') return j + 1 - i;
  return 0;
}

// The end of a run of word characters from i, eight bytes at a time where eight are left. The
// first byte of a load is its lowest: the lowest flagged byte is the first character that ends
// the word.
static_assert(std::endian::native == std::endian::little, "WordEnd counts bytes from the low end");
// Bytes are masked to seven bits before the additions, so no sum exceeds 0xFF and no carry reaches
// the next byte. The last loop takes the final bytes, where a load of eight would read past the
// text.
std::size_t WordEnd(std::string_view s, std::size_t i) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k7F = 0x7F7F7F7F7F7F7F7Full, k80 = 0x8080808080808080ull;
  const auto from = [](unsigned char c) { return k01 * (0x80 - c); };       // high bit: byte >= c
  const auto past = [](unsigned char c) { return k01 * (0x7F - c); };       // high bit: byte > c
  const auto is = [&](std::uint64_t v, unsigned char c) {                   // high bit: byte == c
    const std::uint64_t t = v ^ (k01 * c);
    return ~(((t & k7F) + k7F) | t) & k80;
  };
  while (i + 8 <= s.size()) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    const std::uint64_t v = x & k7F;
    // Setting 0x20 turns A to Z into a to z, and no other ASCII byte lands in that range: [
    // becomes {, just past z.
    const std::uint64_t folded = v | (k01 * 0x20);
    const std::uint64_t letter = (folded + from('a')) & ~(folded + past('z'));
    const std::uint64_t digit = (v + from('0')) & ~(v + past('9'));
    const std::uint64_t word = (x & k80) | ((letter | digit | is(v, '_') | is(v, '$')) & ~x & k80);
    const std::uint64_t other = ~word & k80;
    // Flags sit on the top bit of each byte, so a first flag at bit 23 gives 23 / 8 = 2, the third
    // character.
    if (other) return i + static_cast<std::size_t>(__builtin_ctzll(other)) / 8;
    i += 8;
  }
  while (i < s.size() && IsWordPart(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

bool IsEStringStart(std::string_view s, std::size_t i) {
  // In nameE'x' the E ends a longer word and is no prefix.
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && s[i + 1] == '\'' &&
         (i == 0 || !IsWordPart(static_cast<unsigned char>(s[i - 1])));
}
}  // namespace

bool TSQLToken::IsWord(std::string_view upperWord) const {
  // The token's ASCII letters are raised, so upperWord must come in capitals; a lower-case letter
  // in it never matches.
  if (kind != Word || text.size() != upperWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upperWord[i]) return false;
  }
  return true;
}

std::vector<TSQLSpan> TokenSpansSQL(std::string_view s, bool backslashEscapes) {
  std::vector<TSQLSpan> tokens;
  // About one token in five bytes of SQL: one allocation for most statements.
  tokens.reserve(s.size() / 5 + 4);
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
    // The E'…' test has to come before the one for words, since E starts a word. The :: is taken
    // whole, or the second colon of a::int would open a parameter.
    TSQLToken::Kind kind = TSQLToken::Symbol;
    if (c == '\'') {
      kind = TSQLToken::String;
      i = ReadQuoted(s, i + 1, '\'', backslashEscapes, nullptr);
    } else if (IsEStringStart(s, i)) {
      kind = TSQLToken::String;
      i = ReadQuoted(s, i + 2, '\'', true, nullptr);
    } else if (c == '"' || c == '`' || c == '[') {
      kind = TSQLToken::QuotedName;
      i = ReadQuoted(s, i + 1, c == '[' ? ']' : static_cast<char>(c), backslashEscapes && c == '"', nullptr);
    } else if (c == '$' && DollarTagLength(s, i) > 0) {
      const std::size_t tagLength = DollarTagLength(s, i);
      // The closing tag must repeat the whole opener, so $b$ inside $a$…$a$ is text.
      const std::size_t close = s.find(s.substr(i, tagLength), i + tagLength);
      kind = TSQLToken::String;
      i = close == std::string_view::npos ? n : close + tagLength;
    } else if (IsWordStart(c)) {
      kind = TSQLToken::Word;
      i = WordEnd(s, i + 1);
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(static_cast<unsigned char>(s[i + 1])))) {
      // Word characters and dots are taken in, so 0x1F, 1.5 and 2nd are one token each, and a name
      // with a leading digit comes out as a Number.
      kind = TSQLToken::Number;
      while (i < n && (IsWordPart(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    } else if (c == ':' && i + 1 < n && s[i + 1] == ':') {
      i += 2;
    } else if (c == ':' && i + 1 < n && IsWordStart(static_cast<unsigned char>(s[i + 1])) &&
               (tokens.empty() || tokens.back().end != start || tokens.back().kind == TSQLToken::Symbol)) {
      // A colon that touches a token before it other than a symbol opens no parameter: a:b gives a
      // word, a colon and a word, while (:b gives a parameter.
      kind = TSQLToken::Parameter;
      i = WordEnd(s, i + 1);
    } else if (c == ':' && i + 1 < n && s[i + 1] == '"') {
      kind = TSQLToken::Parameter;
      i = ReadQuoted(s, i + 2, '"', false, nullptr);
    } else {
      ++i;
    }
    // Each branch has moved i by at least one byte, so the loop ends on malformed text too.
    tokens.push_back({kind, start, i});
  }
  return tokens;
}

std::string SpanText(std::string_view s, const TSQLSpan& t, bool backslashEscapes) {
  std::string text;
  const std::size_t b = t.begin;
  switch (t.kind) {
    case TSQLToken::String:
      if (s[b] == '\'') {
        ReadQuoted(s, b + 1, '\'', backslashEscapes, &text);
      } else if (s[b] == '$') {
        const std::size_t tagLength = DollarTagLength(s, b);
        const std::string_view raw = s.substr(b, t.end - b);
        // Searching from after the opener keeps it from matching itself. In $a$x$a$ the tag length
        // is 3 and close is 4, which leaves x.
        const std::size_t close = raw.find(raw.substr(0, tagLength), tagLength);
        text = std::string(close == std::string_view::npos ? raw.substr(tagLength)
                                                           : raw.substr(tagLength, close - tagLength));
      } else {
        ReadQuoted(s, b + 2, '\'', true, &text);
      }
      break;
    case TSQLToken::QuotedName: {
      const char open = s[b];
      ReadQuoted(s, b + 1, open == '[' ? ']' : open, backslashEscapes && open == '"', &text);
      break;
    }
    case TSQLToken::Parameter:
      if (b + 1 < s.size() && s[b + 1] == '"') ReadQuoted(s, b + 2, '"', false, &text);
      else text = std::string(s.substr(b + 1, t.end - b - 1));
      break;
    default:
      text = std::string(s.substr(b, t.end - b));
      break;
  }
  return text;
}

std::vector<TSQLToken> TokenizeSQL(std::string_view s, bool backslashEscapes) {
  const std::vector<TSQLSpan> spans = TokenSpansSQL(s, backslashEscapes);
  std::vector<TSQLToken> tokens;
  tokens.reserve(spans.size());
  for (const TSQLSpan& span : spans) tokens.push_back({span.kind, SpanText(s, span, backslashEscapes), span.begin, span.end});
  return tokens;
}
