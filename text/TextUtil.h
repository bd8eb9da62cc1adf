#pragma once
// ASCII text helpers and identifier quoting for every layer, the statement generator included:
// header-only and on the standard library alone, so that no layer takes on a dependency for
// them. Names, keys and SQL words fold only A-Z and a-z; the locale must not change what a key
// or a SQL word means, nor touch the bytes of a UTF-8 name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

// A set of names that ignores letter case, asked once for every field of a table that may have
// hundreds of thousands: one probe into a flat table, nothing allocated per question.
class TNameSet {
public:
  explicit TNameSet(const std::vector<std::string>& names) : names_(names) {
    size_t capacity = 16;
    while (capacity < 2 * names_.size()) capacity *= 2;
    mask_ = capacity - 1;
    slots_.assign(capacity, {});
    for (size_t i = 0; i < names_.size(); ++i) {
      const uint64_t hash = Hash(names_[i]);
      size_t slot = hash & mask_;
      while (slots_[slot].entry != 0) slot = (slot + 1) & mask_;
      slots_[slot] = {hash, i + 1};
    }
  }

  bool Contains(std::string_view name) const {
    const uint64_t hash = Hash(name);
    for (size_t slot = hash & mask_; slots_[slot].entry != 0; slot = (slot + 1) & mask_) {
      if (slots_[slot].hash == hash && EqualIgnoringCase(names_[slots_[slot].entry - 1], name)) return true;
    }
    return false;
  }

private:
  // FNV-1a over the folded bytes, so that names differing only in case meet in one slot.
  static uint64_t Hash(std::string_view s) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : s) hash = (hash ^ static_cast<unsigned char>(LowerChar(c))) * 1099511628211ull;
    return hash ^ (hash >> 29);
  }

  struct TSlot {
    uint64_t hash = 0;
    size_t entry = 0;  // position in names_ plus one; 0 is a free slot
  };
  std::vector<std::string> names_;
  std::vector<TSlot> slots_;
  size_t mask_ = 0;
};

// The value of a hexadecimal digit, or -1.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends a Unicode code point as UTF-8; the caller has checked that it is one (not a surrogate).
inline void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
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
