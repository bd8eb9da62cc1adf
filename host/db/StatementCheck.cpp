#include "host/db/StatementCheck.h"

#include "host/db/EDatabaseError.h"
#include "host/db/SQLCatalog.h"
#include "host/db/SQLLexer.h"
#include "text/TextUtil.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

using TEngine = TSQLConnection::TEngine;

const char* StatementKindName(TStatementKind kind) {
  switch (kind) {
    case TStatementKind::Insert: return "insert";
    case TStatementKind::Modify: return "modify";
    case TStatementKind::Delete: return "delete";
    case TStatementKind::Refresh: return "refresh";
  }
  return "?";
}

const char* SeverityName(TSeverity severity) {
  switch (severity) {
    case TSeverity::Error: return "error";
    case TSeverity::Warning: return "warning";
    case TSeverity::Note: return "note";
  }
  return "?";
}

const char* EngineTitle(TEngine engine) {
  switch (engine) {
    case TEngine::SQLite: return "SQLite";
    case TEngine::PostgreSQL: return "PostgreSQL";
    case TEngine::MariaDB: return "MariaDB";
  }
  return "the engine";
}

namespace {

// ---- names as the engines read them -------------------------------------------------------------

// The dialog's two switches, as the developer reads them on the Options page.
const char* const kFieldSwitch = "\"Quote Field Names\"";
const char* const kTableSwitch = "\"Quote Table Name\"";

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The tokenizer's word characters, which are what all three engines accept in an unquoted name
// (bytes beyond ASCII are letters of UTF-8 names to them, and each takes $ after the start).
bool IsWordStart(unsigned char c) { return IsAsciiLetter(c) || c == '_' || c >= 0x80; }
bool IsWordPart(unsigned char c) { return IsWordStart(c) || IsDigit(c) || c == '$'; }

// ASCII capitals of eight bytes at once made small; other bytes stay.
std::uint64_t LowerEight(std::uint64_t x) {
  const std::uint64_t low7 = x & 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t atLeastA = low7 + 0x3F3F3F3F3F3F3F3Full;  // high bit set from 'A' on
  const std::uint64_t pastZ = low7 + 0x2525252525252525ull;     // high bit set after 'Z'
  const std::uint64_t capital = atLeastA & ~pastZ & ~x & 0x8080808080808080ull;
  return x | (capital >> 2);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y && LowerEight(x) != LowerEight(y)) return false;
  }
  for (; i < a.size(); ++i)
    if (a[i] != b[i] && LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A parameter name the binder reads whole without quotes: the tokenizer's :NAME.
bool IsPlainParameterName(std::string_view name) {
  if (name.empty() || !IsWordStart(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return IsWordPart(static_cast<unsigned char>(c)); });
}

// Why an unquoted name is not read as the one name it is.
std::string UnquotedReason(std::string_view name) {
  if (name.empty()) return "it is empty";
  if (IsDigit(static_cast<unsigned char>(name[0]))) return "it starts with a digit";
  for (char c : name) {
    if (IsWordPart(static_cast<unsigned char>(c))) continue;
    if (c == ' ') return "it holds a blank";
    if (c == '\t' || c == '\r' || c == '\n') return "it holds a line break or tab";
    return std::string("it holds the character ") + c;
  }
  return "it is not a plain name";
}

// Where the binder stops reading an unquoted parameter name that goes on.
std::string StopText(char c) {
  if (c == ' ') return "the blank";
  if (c == '\t' || c == '\r' || c == '\n') return "the line break or tab";
  return std::string("the character ") + c;
}

// MariaDB takes a name that starts with a digit unless it reads as a number.
bool MariaDBReadsAsNumber(std::string_view s) {
  auto all = [](std::string_view v, auto pred) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [&](char c) { return pred(static_cast<unsigned char>(c)); });
  };
  if (all(s, IsDigit)) return true;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    return all(s.substr(2), [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B'))
    return all(s.substr(2), [](unsigned char c) { return c == '0' || c == '1'; });
  const std::size_t e = s.find_first_of("eE");
  return e != std::string_view::npos && e > 0 && all(s.substr(0, e), IsDigit) && all(s.substr(e + 1), IsDigit);
}

// Eight bytes at a time: the check looks up every name of statements that may hold 100,000.
template <bool Fold>
std::uint64_t HashName(std::string_view s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull * (s.size() + 1);
  auto mix = [&h](std::uint64_t x) {
    if (Fold) x = LowerEight(x);
    h = (h ^ x) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    mix(x);
  }
  if (i < s.size()) {
    std::uint64_t x = 0;
    std::memcpy(&x, s.data() + i, s.size() - i);
    mix(x);
  }
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// Names found as the engine compares them: byte for byte, or ignoring ASCII letter case. One
// open-addressed table each, built on first use; the names must outlive the index.
class TNameIndex {
public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  void Add(std::string_view name) { names_.push_back(name); }
  void Reserve(std::size_t n) { names_.reserve(n); }
  bool Empty() const { return names_.empty(); }
  std::string_view Name(std::size_t index) const { return names_[index]; }

  std::size_t Exact(std::string_view name) const {
    return Find(exact_, [&] { return HashName<false>(name); }, [&](std::string_view n) { return n == name; });
  }
  // A name that equals the text in lower case, as PostgreSQL reads an unquoted name.
  std::size_t ExactLowered(std::string_view text) const {
    return Find(exact_, [&] { return HashName<true>(text); }, [&](std::string_view n) {
      if (n.size() != text.size()) return false;
      for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] != LowerChar(text[i])) return false;
      return true;
    });
  }
  std::size_t Folded(std::string_view text) const {
    return Find(folded_, [&] { return HashName<true>(text); }, [&](std::string_view n) { return EqualNoCase(n, text); });
  }

private:
  // A key of a few fields is looked through faster than hashed.
  static constexpr std::size_t kFewNames = 8;
  static constexpr std::size_t kAhead = 4;

  struct TSlot {
    std::uint32_t check = 0;
    std::uint32_t index = 0;  // 1-based; 0 for an empty slot
  };
  struct TTable {
    bool built = false;
    bool folded = false;
    std::vector<TSlot> entries;
  };

  // Statements name the fields in the order of the field list, leaving out the few that carry
  // no mark, and each list of a statement starts again from the top: the names just after the
  // last one found, then the first few, are tried before any hashing.
  template <class THash, class TEqual>
  std::size_t Find(TTable& table, THash hash, TEqual equal) const {
    for (const std::size_t from : {next_, std::size_t{0}}) {
      for (std::size_t i = from; i < names_.size() && i < from + kAhead; ++i) {
        if (equal(names_[i])) {
          next_ = i + 1;
          return i;
        }
      }
    }
    if (names_.size() <= kFewNames) {
      for (std::size_t i = 0; i < names_.size(); ++i)
        if (equal(names_[i])) return i;
      return npos;
    }
    const std::size_t found = Probe(table, hash(), equal);
    if (found != npos) next_ = found + 1;
    return found;
  }

  template <class TEqual>
  std::size_t Probe(TTable& table, std::uint64_t h, TEqual equal) const {
    if (!table.built) Build(table);
    if (table.entries.empty()) return npos;
    const std::size_t mask = table.entries.size() - 1;
    const auto check = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      const TSlot& slot = table.entries[at];
      if (slot.index == 0) return npos;
      if (slot.check == check && equal(names_[slot.index - 1])) return slot.index - 1;
    }
  }

  // The first of several names that compare equal wins.
  void Build(TTable& table) const {
    table.built = true;
    if (names_.empty()) return;
    std::size_t size = 8;
    while (size < names_.size() * 2) size *= 2;
    table.entries.assign(size, {});
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string_view name = names_[i];
      const std::uint64_t h = table.folded ? HashName<true>(name) : HashName<false>(name);
      const auto check = static_cast<std::uint32_t>(h >> 32);
      for (std::size_t at = h & mask;; at = (at + 1) & mask) {
        TSlot& slot = table.entries[at];
        if (slot.index == 0) {
          slot = {check, static_cast<std::uint32_t>(i + 1)};
          break;
        }
        const std::string_view other = names_[slot.index - 1];
        if (slot.check == check && (table.folded ? EqualNoCase(other, name) : other == name)) break;
      }
    }
  }

  std::vector<std::string_view> names_;
  mutable std::size_t next_ = 0;
  mutable TTable exact_{false, false, {}};
  mutable TTable folded_{false, true, {}};
};

struct TFound {
  std::size_t offset;
  TSeverity severity;
  std::string message;
  std::string missing;
};

// How a name in the text compares with a name the database holds.
enum class TMatch { Same, FoldsAway, KeepsCase, None };

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// A dotted name: its parts stand at first, first + 2, …, with the dots between them.
struct TName {
  std::size_t first = 0, count = 0, after = 0;
  std::size_t Part(std::size_t k) const { return first + 2 * k; }
  std::size_t Last() const { return Part(count - 1); }
};

class TChecker {
public:
  explicit TChecker(const TCheckRequest& request) : r_(request), engine_(request.engine) {
    fields_.Reserve(r_.fields.size());
    for (const std::string& f : r_.fields) {
      fields_.Add(f);
      maxFieldLength_ = std::max(maxFieldLength_, f.size());
      oldNamedField_ = oldNamedField_ || StartsWith(f, "OLD_");
    }
    if (r_.table.known) {
      columns_.Reserve(r_.table.columns.size());
      for (const TColumnFacts& c : r_.table.columns) columns_.Add(c.name);
    }
    for (const std::string& k : r_.keys) keys_.Add(k);
    for (const std::string& w : r_.reservedWords) {
      reserved_.Add(w);
      if (!w.empty()) reservedEnds_[Ends(w)] = true;
    }
    if (!r_.quoteString.empty()) quote_ = r_.quoteString;
    else quote_ = engine_ == TEngine::MariaDB ? "`" : "\"";
  }

  void Check(TStatementKind kind, const std::string& text, std::vector<TFinding>& out) {
    kind_ = kind;
    text_ = text;
    const bool backslash = engine_ == TEngine::MariaDB;
    t_ = TokenSpansSQL(text_, backslash);
    n_ = t_.size();
    unescaped_.clear();
    found_.clear();
    tableIsFacts_ = false;
    end_ = n_;
    for (std::size_t i = 0, depth = 0; i < n_; ++i) {
      if (IsSymbol(i, '(')) ++depth;
      else if (IsSymbol(i, ')') && depth > 0) --depth;
      else if (depth == 0 && IsSymbol(i, ';')) {
        end_ = i;
        break;
      }
    }
    for (std::size_t i = 0; i < n_; ++i) {
      if (t_[i].kind == TSQLToken::Parameter) CheckParameter(i);
      else if (IsSymbol(i, ':')) CheckColon(i);
    }
    CheckStructure();
    Emit(out);
  }

private:
  // ---- tokens ----

  // The token's text as TokenizeSQL gives it, copied only when quotes inside it must be undone.
  std::string_view Text(std::size_t i) const {
    const TSQLSpan& t = t_[i];
    const std::string_view raw = text_.substr(t.begin, t.end - t.begin);
    bool backslash = engine_ == TEngine::MariaDB;
    std::size_t skip = 0;
    char close = 0;
    if (t.kind == TSQLToken::QuotedName) {
      skip = 1;
      close = raw[0] == '[' ? ']' : raw[0];
    } else if (t.kind == TSQLToken::Parameter) {
      if (raw.size() < 2 || raw[1] != '"') return raw.substr(1);
      skip = 2;
      close = '"';
      backslash = false;
    } else {
      return raw;
    }
    if (raw.size() > skip && raw.back() == close) {
      const std::string_view inner = raw.substr(skip, raw.size() - skip - 1);
      if (inner.find(close) == std::string_view::npos && !(backslash && close == '"' && inner.find('\\') != std::string_view::npos))
        return inner;
    }
    auto [it, added] = unescaped_.try_emplace(i);
    if (added) it->second = SpanText(text_, t, engine_ == TEngine::MariaDB);
    return it->second;
  }

  bool IsSymbol(std::size_t i, char c) const {
    return t_[i].kind == TSQLToken::Symbol && t_[i].end == t_[i].begin + 1 && text_[t_[i].begin] == c;
  }
  bool IsWord(std::size_t i, std::string_view upperWord) const {
    if (t_[i].kind != TSQLToken::Word || t_[i].end - t_[i].begin != upperWord.size()) return false;
    for (std::size_t k = 0; k < upperWord.size(); ++k) {
      char c = text_[t_[i].begin + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != upperWord[k]) return false;
    }
    return true;
  }

  // ---- findings ----

  void Add(std::size_t offset, TSeverity severity, std::string message) {
    found_.push_back({offset, severity, std::move(message)});
  }
  void Error(std::size_t token, std::string message) { Add(t_[token].begin, TSeverity::Error, std::move(message)); }
  // The database has no column or table of the name that the token `name` holds.
  void Missing(std::size_t at, std::size_t name, std::string message) {
    Error(at, std::move(message));
    found_.back().missing = std::string(Text(name));
  }
  void Warning(std::size_t token, std::string message) { Add(t_[token].begin, TSeverity::Warning, std::move(message)); }

  // In text order; line and column counted in one pass however many findings there are.
  void Emit(std::vector<TFinding>& out) {
    std::stable_sort(found_.begin(), found_.end(), [](const TFound& a, const TFound& b) { return a.offset < b.offset; });
    int line = 1;
    std::size_t lineStart = 0, at = 0;
    for (TFound& f : found_) {
      for (; at < f.offset && at < text_.size(); ++at) {
        if (text_[at] == '\n') {
          ++line;
          lineStart = at + 1;
        }
      }
      out.push_back({kind_, f.severity, std::move(f.message), line, static_cast<int>(f.offset - lineStart) + 1,
                     std::move(f.missing)});
    }
  }

  std::string_view Raw(std::size_t first, std::size_t last) const {
    return text_.substr(t_[first].begin, t_[last - 1].end - t_[first].begin);
  }
  std::string Source(std::size_t token) const { return std::string(Raw(token, token + 1)); }

  // ---- parameters ----

  // The field a parameter name stands for: :X the new value, :OLD_X the old one.
  std::size_t FieldOf(std::string_view name, bool& old) const {
    old = false;
    const bool oldForm = StartsWith(name, "OLD_");
    // A field whose own name starts with OLD_ is rare; without one, :OLD_X looks up X alone.
    std::size_t f = oldForm && !oldNamedField_ ? TNameIndex::npos : fields_.Exact(name);
    if (f != TNameIndex::npos) return f;
    if (oldForm) {
      f = fields_.Exact(name.substr(4));
      if (f != TNameIndex::npos) old = true;
    }
    return f;
  }

  static std::string ParameterFor(std::string_view name, bool old) {
    const std::string full = (old ? "OLD_" : "") + std::string(name);
    if (IsPlainParameterName(full)) return ":" + full;
    return ":" + QuoteIdentifier(full, "\"");
  }

  // The longest field name (or OLD_ and a field name) that the text from `start` spells out,
  // ending where one of the tokens from `token` on ends. Bounded by the longest field name, so
  // a long line costs no more than a short one.
  std::size_t LongestFieldFrom(std::size_t start, std::size_t token, bool& old, std::size_t& length) const {
    std::size_t best = TNameIndex::npos;
    const std::size_t limit = maxFieldLength_ + 4;
    for (std::size_t j = token; j < n_ && t_[j].end > start && t_[j].end - start <= limit; ++j) {
      bool isOld = false;
      const std::size_t f = FieldOf(text_.substr(start, t_[j].end - start), isOld);
      if (f != TNameIndex::npos) {
        best = f;
        old = isOld;
        length = t_[j].end - start;
      }
    }
    return best;
  }

  void CheckParameter(std::size_t i) {
    const TSQLSpan& p = t_[i];
    const std::string_view name = Text(i);
    const bool quoted = p.begin + 1 < text_.size() && text_[p.begin + 1] == '"';
    bool old = false;
    const std::size_t field = FieldOf(name, old);
    if (field != TNameIndex::npos) {
      if (old && kind_ == TStatementKind::Insert)
        Error(i, "The parameter " + Source(i) + " asks for an old value, which a new row does not have; write " +
                     ParameterFor(fields_.Name(field), false) + ".");
      return;
    }
    if (!quoted) {
      // An unquoted name stops at the first character that is no word character; the field
      // it was meant for goes on in the text.
      std::size_t length = 0;
      const std::size_t longer = LongestFieldFrom(p.begin + 1, i, old, length);
      if (longer != TNameIndex::npos && length > name.size()) {
        Error(i, "The parameter " + Source(i) + " is read only up to " + StopText(text_[p.end]) +
                     " after it, so it does not name the field " + std::string(fields_.Name(longer)) + "; tick " +
                     kFieldSwitch + " to write " + ParameterFor(fields_.Name(longer), old) + ".");
        return;
      }
    }
    // Parameter names keep their letter case: another case binds nothing.
    std::size_t near = fields_.Folded(name);
    bool nearOld = false;
    if (near == TNameIndex::npos && name.size() > 4 && EqualNoCase(name.substr(0, 4), "OLD_")) {
      near = fields_.Folded(name.substr(4));
      nearOld = near != TNameIndex::npos;
    }
    if (near != TNameIndex::npos && !(nearOld && kind_ == TStatementKind::Insert)) {
      Error(i, "The parameter " + Source(i) + " names no field, because parameter names keep their letter case; write " +
                   ParameterFor(fields_.Name(near), nearOld) + ".");
      return;
    }
    Error(i, "The parameter " + Source(i) + " names no field of the dataset.");
  }

  // A colon that the binder does not take for a parameter, followed by a field's name that
  // needs quotes (a leading digit, say).
  void CheckColon(std::size_t i) {
    if (i + 1 >= n_ || t_[i + 1].begin != t_[i].end) return;
    bool old = false;
    std::size_t length = 0;
    const std::size_t field = LongestFieldFrom(t_[i].end, i + 1, old, length);
    if (field == TNameIndex::npos) return;
    const std::string full = (old ? "OLD_" : "") + std::string(fields_.Name(field));
    if (IsPlainParameterName(full)) return;  // a colon right after a word: the binder's rule, not the name
    Error(i, ":" + full + " is not read as a parameter, because " + UnquotedReason(full) + "; tick " + kFieldSwitch +
                 " to write " + ParameterFor(fields_.Name(field), old) + ".");
  }

  // ---- statement structure ----

  bool IsClause(std::size_t i, std::string_view word) const {
    if (i >= end_ || !IsWord(i, word)) return false;
    // A name that happens to be the keyword: it stands where only a name can stand.
    if (i + 1 < n_ && (IsSymbol(i + 1, '=') || IsSymbol(i + 1, ',') || IsSymbol(i + 1, ')') || IsSymbol(i + 1, '.') ||
                       IsWord(i + 1, word)))
      return false;
    if (i > 0 && (IsSymbol(i - 1, ',') || IsSymbol(i - 1, '.') || IsSymbol(i - 1, '('))) return false;
    return true;
  }

  // The first of `words` that opens a clause at the depth of `from`, before `to`.
  std::size_t FindClause(std::size_t from, std::size_t to, std::initializer_list<std::string_view> words) const {
    int depth = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (IsSymbol(i, '(')) ++depth;
      else if (IsSymbol(i, ')')) {
        if (--depth < 0) return npos;
      } else if (depth == 0 && t_[i].kind == TSQLToken::Word) {
        for (std::string_view w : words)
          if (IsClause(i, w)) return i;
      }
    }
    return npos;
  }

  bool IsNamePart(std::size_t i) const {
    return t_[i].kind == TSQLToken::Word || (t_[i].kind == TSQLToken::QuotedName && !Text(i).empty()) ||
           t_[i].kind == TSQLToken::Number;
  }

  // A dotted name from `b` on, before `e`.
  TName ParseName(std::size_t b, std::size_t e) const {
    TName name{b, 0, b};
    if (b >= e || !IsNamePart(b)) return name;
    name.count = 1;
    std::size_t i = b + 1;
    while (i + 1 < e && IsSymbol(i, '.') && IsNamePart(i + 1)) {
      ++name.count;
      i += 2;
    }
    name.after = i;
    return name;
  }

  bool IsNameItem(std::size_t b, std::size_t e) const { return e > b && ParseName(b, e).after == e; }

  bool WrongQuote(std::size_t i) const {
    const char open = text_[t_[i].begin];
    switch (engine_) {
      case TEngine::SQLite: return false;  // it takes "…", `…` and […]
      case TEngine::PostgreSQL: return open != '"';
      case TEngine::MariaDB: return open != '`';
    }
    return false;
  }

  bool IsReserved(std::string_view word) const {
    if (word.empty() || !reservedEnds_[Ends(word)]) return false;
    return reserved_.Folded(word) != TNameIndex::npos;
  }
  // First and last letter, without case: most names share them with no reserved word, which
  // spares hashing each name once more.
  static std::size_t Ends(std::string_view w) {
    return (static_cast<std::size_t>(w.front() & 31) << 5) | static_cast<std::size_t>(w.back() & 31);
  }

  // What stands against a name part whatever the database holds; true when one was found.
  bool CheckNamePart(std::size_t i, const char* toggle) {
    const TSQLSpan& t = t_[i];
    if (t.kind == TSQLToken::QuotedName) {
      if (!WrongQuote(i)) return false;
      const char* engineQuote = engine_ == TEngine::MariaDB ? "`" : "\"";
      std::string message = std::string(EngineTitle(engine_)) + " does not read " + Source(i) +
                            " as a quoted name, since it quotes names with " + engineQuote;
      if (engine_ == TEngine::MariaDB && text_[t.begin] == '"')
        message += ", and reads it as a string unless sql_mode holds ANSI_QUOTES";
      Error(i, message + ".");
      return true;
    }
    if (t.kind == TSQLToken::Number) {
      if (engine_ == TEngine::MariaDB && !MariaDBReadsAsNumber(Text(i))) return false;
      Error(i, "The name " + Source(i) + " starts with a digit, so unquoted " + EngineTitle(engine_) +
                   " does not read it as a name; tick " + toggle + ".");
      return true;
    }
    if (IsReserved(Text(i))) {
      Error(i, Source(i) + " is a reserved word of " + EngineTitle(engine_) +
                   ", so unquoted it is read as the keyword; tick " + toggle + ".");
      return true;
    }
    return false;
  }

  // Compares a name part with a table name the database holds, by the engine's rules.
  TMatch CompareTable(std::size_t i, std::string_view stored) const {
    const std::string_view text = Text(i);
    const bool quoted = t_[i].kind == TSQLToken::QuotedName;
    switch (engine_) {
      case TEngine::SQLite:
        return EqualNoCase(text, stored) ? TMatch::Same : TMatch::None;
      case TEngine::MariaDB:
        return text == stored ? TMatch::Same : EqualNoCase(text, stored) ? TMatch::KeepsCase : TMatch::None;
      case TEngine::PostgreSQL:
        if (quoted) return text == stored ? TMatch::Same : EqualNoCase(text, stored) ? TMatch::KeepsCase : TMatch::None;
        if (Lower(text) == stored) return TMatch::Same;
        return EqualNoCase(text, stored) ? TMatch::FoldsAway : TMatch::None;
    }
    return TMatch::None;
  }

  // The name in `index` that a column name part stands for, by the engine's rules; npos with
  // `match` telling how close the nearest came, and `near` which name that was.
  std::size_t Lookup(std::size_t i, const TNameIndex& index, TMatch& match, std::size_t& near) const {
    const std::string_view text = Text(i);
    match = TMatch::None;
    near = TNameIndex::npos;
    if (engine_ != TEngine::PostgreSQL) {
      const std::size_t f = index.Folded(text);
      if (f != TNameIndex::npos) match = TMatch::Same;
      return f;
    }
    const bool quoted = t_[i].kind == TSQLToken::QuotedName;
    const std::size_t f = quoted ? index.Exact(text) : index.ExactLowered(text);
    if (f != TNameIndex::npos) {
      match = TMatch::Same;
      return f;
    }
    near = index.Exact(text);
    if (near == TNameIndex::npos) near = index.Folded(text);
    if (near != TNameIndex::npos) match = quoted ? TMatch::KeepsCase : TMatch::FoldsAway;
    return TNameIndex::npos;
  }

  bool UseFacts() const { return r_.table.known && tableIsFacts_; }

  // Several tokens where one name should stand: the name of a field (or column, or the table)
  // that holds characters the engine does not read unquoted.
  bool CheckSplitName(std::size_t b, std::size_t e, bool table) {
    if (e <= b) return false;
    const std::string_view raw = Raw(b, e);
    bool known;
    if (table) {
      const TTableFacts& f = r_.table;
      known = !f.name.empty() && (raw == f.name || (!f.schema.empty() && raw == f.schema + "." + f.name));
    } else {
      known = fields_.Exact(raw) != TNameIndex::npos || columns_.Exact(raw) != TNameIndex::npos;
    }
    if (!known) return false;
    Error(b, std::string("The ") + (table ? "table" : "field") + " name " + std::string(raw) +
                 " is not quoted, and unquoted " + EngineTitle(engine_) + " does not read it as one name because " +
                 UnquotedReason(raw) + "; tick " + (table ? kTableSwitch : kFieldSwitch) + ".");
    return true;
  }

  // A column named at tokens [b, e): its index among the facts when they are used and it is
  // found there (`resolved`), otherwise npos.
  std::size_t CheckColumn(std::size_t b, std::size_t e, bool& resolved) {
    resolved = false;
    if (e <= b) return npos;
    const TName name = ParseName(b, e);
    if (name.after != e || name.count == 0) {
      CheckSplitName(b, e, false);
      return npos;
    }
    if (name.count > 1 && CheckSplitName(b, e, false)) return npos;  // a dot in the name
    for (std::size_t k = 0; k < name.count; ++k)
      if (CheckNamePart(name.Part(k), kFieldSwitch)) return npos;
    const std::size_t last = name.Last();
    const bool facts = UseFacts();
    const TNameIndex& index = facts ? columns_ : fields_;
    TMatch match;
    std::size_t near;
    const std::size_t found = Lookup(last, index, match, near);
    if (found != TNameIndex::npos) {
      resolved = facts;
      return facts ? found : npos;
    }
    if (near != TNameIndex::npos) {
      const std::string stored(index.Name(near));
      const char* what = facts ? "column" : "field";
      if (match == TMatch::FoldsAway)
        Error(last, "PostgreSQL folds the unquoted name " + Source(last) + " to " + Lower(Text(last)) + ", but the " +
                        what + " is " + stored + "; tick " + kFieldSwitch + ".");
      else
        Error(last, "Quoted, " + Source(last) + " keeps its letter case, but the " + what + " is " + stored +
                        "; write " + quote_ + stored + quote_ + ".");
      return npos;
    }
    if (facts) Missing(last, last, "The table " + r_.table.name + " has no column " + Source(last) + ".");
    return npos;
  }

  // The table named at tokens [b, e) after INSERT INTO, UPDATE, DELETE FROM or FROM.
  void CheckTable(std::size_t b, std::size_t e) {
    static const std::initializer_list<std::string_view> options = {
        "ONLY", "LOW_PRIORITY", "IGNORE", "QUICK", "DELAYED", "HIGH_PRIORITY", "OR", "ROLLBACK", "ABORT", "REPLACE", "FAIL"};
    while (b + 1 < e && std::any_of(options.begin(), options.end(), [&](std::string_view w) { return IsWord(b, w); }))
      ++b;
    if (b >= e) return;
    // Several tables, joins: not the one-table statement that the check reads.
    for (std::size_t i = b; i < e; ++i)
      if (IsSymbol(i, ',') || IsSymbol(i, '(') || IsWord(i, "JOIN")) return;
    const TName name = ParseName(b, e);
    if (name.after != e) {
      if (CheckSplitName(b, e, true)) return;
      // A name and an alias: check the name.
      std::size_t alias = name.after;
      if (alias < e && IsWord(alias, "AS")) ++alias;
      const bool aliased = name.count > 0 && alias + 1 == e && t_[alias].kind == TSQLToken::Word && !IsReserved(Text(alias));
      if (!aliased) {
        const std::string raw(Raw(b, e));
        Error(b, "The table name " + raw + " is not read as one name, because " + UnquotedReason(raw) + "; tick " +
                     kTableSwitch + ".");
        return;
      }
    }
    for (std::size_t k = 0; k < name.count; ++k)
      if (CheckNamePart(name.Part(k), kTableSwitch)) return;
    const std::string shown(Raw(name.first, name.Last() + 1));
    const TTableFacts& facts = r_.table;
    if (facts.missing) {
      Missing(name.first, name.Last(), "The database has no table " + shown + ".");
      return;
    }
    if (!facts.known || facts.name.empty()) return;
    const std::size_t last = name.Last();
    TMatch match = CompareTable(last, facts.name);
    if (match == TMatch::Same && name.count > 1 && !facts.schema.empty() &&
        CompareTable(name.Part(name.count - 2), facts.schema) != TMatch::Same)
      match = TMatch::None;
    switch (match) {
      case TMatch::Same:
        tableIsFacts_ = true;
        return;
      case TMatch::FoldsAway:
        Error(last, "PostgreSQL folds the unquoted name " + Source(last) + " to " + Lower(Text(last)) +
                        ", but the table is " + facts.name + "; tick " + kTableSwitch + ".");
        return;
      case TMatch::KeepsCase:
        if (engine_ == TEngine::MariaDB)
          Warning(last, "The table is " + facts.name + ", not " + std::string(Text(last)) +
                            ", and MariaDB tells table names apart by letter case unless lower_case_table_names is set.");
        else
          Error(last, "Quoted, " + Source(last) + " keeps its letter case, but the table is " + facts.name +
                          "; untick " + kTableSwitch + " or write " + quote_ + facts.name + quote_ + ".");
        return;
      case TMatch::None:
        Warning(name.first, "The statement names the table " + shown + ", not " + facts.name +
                                " whose columns were read, so its columns are not checked.");
        return;
    }
  }

  // Tokens [b, e) split at commas of their own depth, each part handed to `visit`.
  template <class TVisit>
  void ForEachItem(std::size_t b, std::size_t e, TVisit visit) {
    int depth = 0;
    std::size_t start = b;
    bool any = false;
    for (std::size_t i = b; i < e; ++i) {
      if (t_[i].kind != TSQLToken::Symbol) continue;
      if (IsSymbol(i, '(')) ++depth;
      else if (IsSymbol(i, ')')) --depth;
      else if (depth == 0 && IsSymbol(i, ',')) {
        visit(start, i);
        start = i + 1;
        any = true;
      }
    }
    if (start < e || any) visit(start, e);
  }

  // The plain = of a comparison or assignment among [b, e), at their depth.
  std::size_t FindEquals(std::size_t b, std::size_t e) const {
    int depth = 0;
    for (std::size_t i = b; i < e; ++i) {
      if (IsSymbol(i, '(')) ++depth;
      else if (IsSymbol(i, ')')) --depth;
      else if (depth == 0 && IsSymbol(i, '=')) {
        const bool joinedBefore = i > b && t_[i - 1].end == t_[i].begin &&
                                  (IsSymbol(i - 1, '<') || IsSymbol(i - 1, '>') || IsSymbol(i - 1, '!'));
        const bool joinedAfter = i + 1 < e && t_[i + 1].begin == t_[i].end && IsSymbol(i + 1, '>');
        if (joinedBefore || joinedAfter) return npos;
        return i;
      }
    }
    return npos;
  }

  // The engines' NULL-safe equality at depth 0 of [b, e): MariaDB's <=>, IS NOT DISTINCT FROM, and
  // SQLite's IS (not IS NOT). The operator's tokens are [*opB, *opE).
  bool FindNullSafeEquals(std::size_t b, std::size_t e, std::size_t* opB, std::size_t* opE) const {
    int depth = 0;
    for (std::size_t i = b; i < e; ++i) {
      if (IsSymbol(i, '(')) ++depth;
      else if (IsSymbol(i, ')')) --depth;
      if (depth != 0) continue;
      if (i + 2 < e && IsSymbol(i, '<') && IsSymbol(i + 1, '=') && IsSymbol(i + 2, '>') &&
          t_[i].end == t_[i + 1].begin && t_[i + 1].end == t_[i + 2].begin) {
        *opB = i;
        *opE = i + 3;
        return true;
      }
      if (!IsWord(i, "IS")) continue;
      *opB = i;
      if (i + 1 < e && IsWord(i + 1, "NOT")) {
        if (!(i + 3 < e && IsWord(i + 2, "DISTINCT") && IsWord(i + 3, "FROM"))) return false;
        *opE = i + 4;
      } else {
        *opE = i + 1;
      }
      return true;
    }
    return false;
  }

  bool IsValue(std::size_t b, std::size_t e) const {
    return e == b + 1 && (t_[b].kind == TSQLToken::Parameter || t_[b].kind == TSQLToken::Number ||
                          t_[b].kind == TSQLToken::String);
  }

  const char* ChangeVerb() const {
    switch (kind_) {
      case TStatementKind::Delete: return "be deleted";
      case TStatementKind::Refresh: return "be read";
      default: return "change";
    }
  }

  // The WHERE at `where`, its conditions up to `e`.
  void CheckWhere(std::size_t where, std::size_t e) {
    if (where + 1 >= e) {
      Error(where, "WHERE is followed by no condition, which the engine refuses; mark at least one key field and "
                   "generate the statements again.");
      return;
    }
    bool hasOr = false, allResolved = true;
    std::vector<std::size_t> compared;  // facts columns compared with one value
    std::size_t termStart = where + 1;
    int depth = 0;
    for (std::size_t i = where + 1; i <= e; ++i) {
      if (i < e) {
        if (IsSymbol(i, '(')) ++depth;
        else if (IsSymbol(i, ')')) --depth;
        if (depth != 0) continue;
        const bool name = i + 1 < e && IsSymbol(i + 1, '=');  // a column named like the word
        if (IsWord(i, "OR") && !name) hasOr = true;
        if (!(IsWord(i, "AND") && !name && i > termStart)) continue;
      }
      const std::size_t termEnd = i;
      std::size_t eq = FindEquals(termStart, termEnd), eqEnd = eq + 1;
      // A NULL-safe comparison finds one row just as = does, and also the row whose value is NULL.
      const bool nullSafe = eq == npos && FindNullSafeEquals(termStart, termEnd, &eq, &eqEnd);
      if (eq != npos) {
        std::size_t columnB = npos, columnE = npos;
        if (IsValue(eqEnd, termEnd) && IsNameItem(termStart, eq)) {
          columnB = termStart;
          columnE = eq;
        } else if (IsValue(termStart, eq) && IsNameItem(eqEnd, termEnd)) {
          columnB = eqEnd;
          columnE = termEnd;
        }
        if (columnB != npos) {
          bool resolved = false;
          const std::size_t column = CheckColumn(columnB, columnE, resolved);
          if (resolved) {
            compared.push_back(column);
            const TColumnFacts& facts = r_.table.columns[column];
            if (facts.nullable && !nullSafe)
              Warning(columnE - 1, "The column " + facts.name + " in WHERE may be NULL, and = never matches NULL, "
                                   "so a row whose " + facts.name + " is NULL is not found.");
            if (facts.floating)
              Warning(columnE - 1, "The column " + facts.name + " in WHERE is floating-point, and = on such values "
                                   "may miss the row once its value has been rounded on the way.");
          } else {
            allResolved = false;
          }
        } else if (!nullSafe && !IsNameItem(termStart, eq)) {
          CheckSplitName(termStart, eq, false);
        }
      }
      termStart = i + 1;
    }
    if (!UseFacts() || hasOr || !allResolved) return;
    const TTableFacts& facts = r_.table;
    if (facts.uniqueKeys.empty()) {
      Warning(where, "The table " + facts.name + " has no primary key or unique index, so this WHERE may match more "
                     "than one row.");
      return;
    }
    std::unordered_set<std::string_view> names;
    for (std::size_t c : compared) names.insert(facts.columns[c].name);
    for (const std::vector<std::string>& key : facts.uniqueKeys) {
      if (!key.empty() && std::all_of(key.begin(), key.end(), [&](const std::string& k) { return names.count(k) > 0; }))
        return;
    }
    std::string list;
    for (std::size_t c : compared) {
      if (!list.empty()) list += ", ";
      list += facts.columns[c].name;
    }
    if (list.empty())
      Warning(where, std::string("The WHERE compares no column of ") + facts.name +
                         " with one value, so more than one row may " + ChangeVerb() + ".");
    else
      Warning(where, "The WHERE compares only " + list + ", which " + (compared.size() == 1 ? "is" : "are") +
                         " not the primary key or a unique index of " + facts.name + ", so more than one row may " +
                         ChangeVerb() + ".");
  }

  // Where the conditions of a WHERE end.
  std::size_t WhereEnd(std::size_t from) const {
    const std::size_t stop = FindClause(from, end_,
                                        {"RETURNING", "ORDER", "GROUP", "LIMIT", "HAVING", "WINDOW", "OFFSET", "FETCH",
                                         "FOR", "UNION", "EXCEPT", "INTERSECT"});
    return stop == npos ? end_ : stop;
  }

  bool KeyField(std::size_t part) const {
    TMatch match;
    std::size_t near;
    return Lookup(part, keys_, match, near) != TNameIndex::npos;
  }

  void CheckInsert() {
    std::size_t into = npos;
    for (std::size_t i = 1; i < std::min<std::size_t>(end_, 4); ++i)
      if (IsWord(i, "INTO")) {
        into = i;
        break;
      }
    if (into == npos) return;
    std::size_t open = npos;
    std::size_t i = into + 1;
    for (; i < end_; ++i) {
      if (IsSymbol(i, '(')) {
        open = i;
        break;
      }
      if (IsClause(i, "VALUES") || IsClause(i, "VALUE") || IsClause(i, "SELECT") || IsClause(i, "DEFAULT") ||
          IsClause(i, "SET"))
        break;
    }
    CheckTable(into + 1, i);
    if (open == npos) return;
    std::size_t close = npos;
    for (std::size_t j = open + 1, depth = 0; j < end_; ++j) {
      if (IsSymbol(j, '(')) ++depth;
      else if (IsSymbol(j, ')')) {
        if (depth == 0) {
          close = j;
          break;
        }
        --depth;
      }
    }
    if (close == npos) return;
    // A query in the parentheses is no column list.
    if (close > open + 1 && (IsWord(open + 1, "SELECT") || IsWord(open + 1, "WITH"))) return;
    ForEachItem(open + 1, close, [&](std::size_t b, std::size_t e) {
      bool resolved;
      const std::size_t column = CheckColumn(b, e, resolved);
      if (resolved) CheckWritable(column, e - 1, "the INSERT");
    });
  }

  // A value written to a column that the engine computes is refused when the statement runs.
  void CheckWritable(std::size_t column, std::size_t token, const char* statement) {
    const TColumnFacts& facts = r_.table.columns[column];
    if (!facts.generated) return;
    const std::string what = facts.assigned ? " is an identity GENERATED ALWAYS: the engine numbers it"
                                            : " is a generated column: the engine computes it";
    Error(token, "The column " + facts.name + what + " and refuses a value written to it; leave it out of " +
                     statement + " (generate the statements again).");
  }

  void CheckModify() {
    const std::size_t set = FindClause(1, end_, {"SET"});
    if (set == npos) return;
    CheckTable(1, set);
    const std::size_t where = FindClause(set + 1, end_, {"WHERE"});
    const std::size_t setEnd = where != npos ? where : WhereEnd(set + 1);
    if (setEnd == set + 1) {
      Error(set, "SET is followed by no assignment, which the engine refuses; mark at least one update field and "
                 "generate the statements again.");
    } else {
      ForEachItem(set + 1, setEnd, [&](std::size_t b, std::size_t e) {
        const std::size_t eq = FindEquals(b, e);
        if (eq == npos || eq == b) return;
        bool resolved;
        const std::size_t before = found_.size();
        const std::size_t column = CheckColumn(b, eq, resolved);
        if (resolved) CheckWritable(column, eq - 1, "SET");
        if (found_.size() == before && IsNameItem(b, eq) && KeyField(eq - 1))
          Warning(eq - 1, "The key field " + Source(eq - 1) + " is assigned in SET, so saving a row may change its key.");
      });
    }
    if (where == npos)
      Error(0, "The UPDATE has no WHERE, so it changes every row of the table.");
    else
      CheckWhere(where, WhereEnd(where + 1));
  }

  void CheckDelete() {
    const std::size_t from = FindClause(1, end_, {"FROM"});
    if (from == npos) return;
    const std::size_t where = FindClause(from + 1, end_, {"WHERE"});
    CheckTable(from + 1, where != npos ? where : WhereEnd(from + 1));
    if (where == npos)
      Error(0, "The DELETE has no WHERE, so it deletes every row of the table.");
    else
      CheckWhere(where, WhereEnd(where + 1));
  }

  void CheckSelect() {
    const std::size_t from = FindClause(1, end_, {"FROM"});
    if (from == npos) return;
    const std::size_t where = FindClause(from + 1, end_, {"WHERE"});
    // The table first: whether the columns can be checked against it depends on it.
    CheckTable(from + 1, where != npos ? where : WhereEnd(from + 1));
    std::size_t b = 1;
    while (b + 1 < from && (IsWord(b, "DISTINCT") || IsWord(b, "ALL")) && !IsSymbol(b + 1, ',')) ++b;
    ForEachItem(b, from, [&](std::size_t ib, std::size_t ie) {
      if (IsNameItem(ib, ie)) {
        bool resolved;
        CheckColumn(ib, ie, resolved);
      } else {
        CheckSplitName(ib, ie, false);
      }
    });
    if (where == npos) {
      if (kind_ == TStatementKind::Refresh)
        Error(0, "The refresh SELECT has no WHERE, so it reads every row of the table instead of the one row.");
    } else {
      CheckWhere(where, WhereEnd(where + 1));
    }
  }

  void CheckStructure() {
    if (end_ == 0 || t_[0].kind != TSQLToken::Word) return;
    const bool insert = IsWord(0, "INSERT") || IsWord(0, "REPLACE");
    const bool update = IsWord(0, "UPDATE"), del = IsWord(0, "DELETE"), select = IsWord(0, "SELECT");
    if (!insert && !update && !del && !select) return;  // a call or anything else: the engine judges it
    static const char* const expected[] = {"an INSERT", "an UPDATE", "a DELETE", "a SELECT"};
    const int want = static_cast<int>(kind_);
    const int is = insert ? 0 : update ? 1 : del ? 2 : 3;
    if (want != is)
      Warning(0, std::string("The ") + StatementKindName(kind_) + " statement is " + expected[is] + ", not " +
                     expected[want] + ".");
    if (insert) CheckInsert();
    else if (update) CheckModify();
    else if (del) CheckDelete();
    else CheckSelect();
  }

  const TCheckRequest& r_;
  const TEngine engine_;
  TNameIndex fields_, columns_, keys_, reserved_;
  std::vector<bool> reservedEnds_ = std::vector<bool>(1024);
  std::size_t maxFieldLength_ = 0;
  bool oldNamedField_ = false;
  std::string quote_;

  TStatementKind kind_ = TStatementKind::Insert;
  std::string_view text_;
  std::vector<TSQLSpan> t_;
  // The texts that quotes inside had to be taken out of, by token.
  mutable std::unordered_map<std::size_t, std::string> unescaped_;
  std::size_t n_ = 0, end_ = 0;
  std::vector<TFound> found_;
  bool tableIsFacts_ = false;
};

}  // namespace

std::vector<TFinding> CheckStatements(const TCheckRequest& request) {
  std::vector<TFinding> findings;
  TChecker checker(request);
  const std::pair<TStatementKind, const std::string*> statements[] = {
      {TStatementKind::Insert, &request.insertSQL},
      {TStatementKind::Modify, &request.modifySQL},
      {TStatementKind::Delete, &request.deleteSQL},
      {TStatementKind::Refresh, &request.refreshSQL},
  };
  for (const auto& [kind, text] : statements) {
    if (!text->empty()) checker.Check(kind, *text, findings);
  }
  // Without a primary key the key is one the check chose; the user should know which.
  const TTableFacts& table = request.table;
  const TChosenKey key = table.known && !table.primaryKey ? ChooseKey(table) : TChosenKey{};
  if (!key.columns.empty() && std::is_permutation(key.columns.begin(), key.columns.end(), request.keys.begin(),
                                                   request.keys.end())) {
    std::string columns;
    for (const std::string& c : key.columns) columns += (columns.empty() ? "" : ", ") + c;
    // On the first statement that compares by the key, ahead of its other findings.
    for (const auto& statement : statements) {
      const TStatementKind kind = statement.first;
      if (kind == TStatementKind::Insert || statement.second->empty()) continue;
      TFinding note;
      note.severity = TSeverity::Note;
      note.statement = kind;
      note.message = "The table " + table.name + " has no primary key; its unique index " + key.index + " on (" +
                     columns + "), whose columns are all NOT NULL, serves as the key.";
      const auto at = std::find_if(findings.begin(), findings.end(),
                                   [&](const TFinding& f) { return f.statement >= kind; });
      findings.insert(at, std::move(note));
      break;
    }
  }
  return findings;
}

// ---- reserved words ------------------------------------------------------------------------------

namespace {

// Each word is tried unquoted as a column name in the places where the generator puts one; a
// word the parser refuses in any of them is reserved for the check. `table` stands for a table
// that holds the word as a column, `w` for the word.
const char* const kProbeShapes[] = {
    "INSERT INTO kovrel_probe (a, w, b) VALUES (1, 2, 3)",
    "INSERT INTO kovrel_probe (w, a) VALUES (1, 2)",
    "UPDATE kovrel_probe SET w = 1, a = 2, w = 3 WHERE w = 1 AND a = 2 AND w = 3",
    "SELECT w, a, w FROM kovrel_probe WHERE w = 1 AND a = 1",
};

std::string ProbeText(const char* shape, std::string_view word) {
  std::string sql;
  for (const char* c = shape; *c; ++c) {
    if (*c == 'w' && (c == shape || !IsWordPart(static_cast<unsigned char>(c[-1]))) &&
        !IsWordPart(static_cast<unsigned char>(c[1])))
      sql += word;
    else
      sql += *c;
  }
  return sql;
}

bool IsWord(std::string_view s) {
  return !s.empty() && IsWordStart(static_cast<unsigned char>(s[0])) &&
         std::all_of(s.begin(), s.end(), [](char c) { return IsWordPart(static_cast<unsigned char>(c)); });
}

std::vector<std::string> Sorted(std::vector<std::string> words) {
  for (std::string& w : words) w = Upper(std::move(w));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// SQLite takes most of its keywords as names where no keyword fits; its own parser, on a
// private in-memory database, tells which it does not.
std::vector<std::string> SQLiteReservedWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> keywords;
    for (int i = 0; i < sqlite3_keyword_count(); ++i) {
      const char* name = nullptr;
      int length = 0;
      if (sqlite3_keyword_name(i, &name, &length) == SQLITE_OK && name) keywords.emplace_back(name, length);
    }
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    std::string create = "CREATE TABLE kovrel_probe (a, b";
    for (const std::string& k : keywords) create += ", \"" + k + "\"";
    create += ")";
    if (opened != SQLITE_OK || sqlite3_exec(db.get(), create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return Sorted(keywords);  // no answer: every keyword counts
    std::vector<std::string> reserved;
    for (const std::string& k : keywords) {
      for (const char* shape : kProbeShapes) {
        const std::string sql = ProbeText(shape, k);
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) {
          reserved.push_back(k);
          break;
        }
      }
    }
    return Sorted(reserved);
  }();
  return words;
}

// What PostgreSQL 15 and MariaDB 10.11 answer below, for when no server can be asked.
const char* const kPostgreSQLWords =
    "ALL ANALYSE ANALYZE AND ANY ARRAY AS ASC ASYMMETRIC AUTHORIZATION BINARY BOTH CASE CAST CHECK COLLATE "
    "COLLATION COLUMN CONCURRENTLY CONSTRAINT CREATE CROSS CURRENT_CATALOG CURRENT_DATE CURRENT_ROLE "
    "CURRENT_SCHEMA CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER DEFAULT DEFERRABLE DESC DISTINCT DO ELSE END "
    "EXCEPT FALSE FETCH FOR FOREIGN FREEZE FROM FULL GRANT GROUP HAVING ILIKE IN INITIALLY INNER INTERSECT INTO "
    "IS ISNULL JOIN LATERAL LEADING LEFT LIKE LIMIT LOCALTIME LOCALTIMESTAMP NATURAL NOT NOTNULL NULL OFFSET ON "
    "ONLY OR ORDER OUTER OVERLAPS PLACING PRIMARY REFERENCES RETURNING RIGHT SELECT SESSION_USER SIMILAR SOME "
    "SYMMETRIC TABLE TABLESAMPLE THEN TO TRAILING TRUE UNION UNIQUE USER USING VARIADIC VERBOSE WHEN WHERE "
    "WINDOW WITH";
const char* const kMariaDBWords =
    "ACCESSIBLE ADD ALL ALTER ANALYZE AND AS ASC ASENSITIVE BEFORE BETWEEN BIGINT BINARY BLOB BOTH BY CALL "
    "CASCADE CASE CHANGE CHAR CHARACTER CHECK COLLATE COLUMN CONDITION CONSTRAINT CONTINUE CONVERT CREATE CROSS "
    "CURRENT_DATE CURRENT_ROLE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER CURSOR DATABASES DAY_HOUR "
    "DAY_MICROSECOND DAY_MINUTE DAY_SECOND DEC DECIMAL DECLARE DEFAULT DELAYED DELETE DELETE_DOMAIN_ID DESC "
    "DESCRIBE DETERMINISTIC DISTINCT DISTINCTROW DIV DOUBLE DO_DOMAIN_IDS DROP DUAL EACH ELSE ELSEIF ENCLOSED "
    "ESCAPED EXCEPT EXISTS EXIT EXPLAIN FALSE FETCH FLOAT FLOAT4 FLOAT8 FOR FORCE FOREIGN FROM FULLTEXT GRANT "
    "GROUP HAVING HIGH_PRIORITY HOUR_MICROSECOND HOUR_MINUTE HOUR_SECOND IF IGNORE IGNORE_DOMAIN_IDS IN INDEX "
    "INFILE INNER INOUT INSENSITIVE INSERT INT INT1 INT2 INT3 INT4 INT8 INTEGER INTERSECT INTERVAL INTO IS "
    "ITERATE JOIN KEY KEYS KILL LEADING LEAVE LEFT LIKE LIMIT LINEAR LINES LOAD LOCALTIME LOCALTIMESTAMP LOCK "
    "LONG LONGBLOB LONGTEXT LOOP LOW_PRIORITY MASTER_DEMOTE_TO_REPLICA MASTER_DEMOTE_TO_SLAVE "
    "MASTER_SSL_VERIFY_SERVER_CERT MATCH MAXVALUE MEDIUMBLOB MEDIUMINT MEDIUMTEXT MIDDLEINT MINUTE_MICROSECOND "
    "MINUTE_SECOND MOD MODIFIES NATURAL NOT NO_WRITE_TO_BINLOG NULL NUMERIC OFFSET ON OPTIMIZE OPTIONALLY OR "
    "ORDER OUT OUTER OUTFILE OVER PAGE_CHECKSUM PARSE_VCOL_EXPR PARTITION PORTION PRECISION PRIMARY PROCEDURE "
    "PURGE RANGE READ READS READ_WRITE REAL RECURSIVE REFERENCES REF_SYSTEM_ID REGEXP RELEASE RENAME REPEAT "
    "REPLACE REQUIRE RESIGNAL RESTRICT RETURN RETURNING REVOKE RIGHT RLIKE ROWS ROW_NUMBER SCHEMAS "
    "SECOND_MICROSECOND SELECT SENSITIVE SEPARATOR SET SHOW SIGNAL SMALLINT SPATIAL SPECIFIC SQL SQLEXCEPTION "
    "SQLSTATE SQLWARNING SQL_BIG_RESULT SQL_BUFFER_RESULT SQL_CACHE SQL_CALC_FOUND_ROWS SQL_NO_CACHE "
    "SQL_SMALL_RESULT SSL STARTING STATS_AUTO_RECALC STATS_PERSISTENT STATS_SAMPLE_PAGES STRAIGHT_JOIN TABLE "
    "TERMINATED THEN TINYBLOB TINYINT TINYTEXT TO TRAILING TRIGGER TRUE UNDO UNION UNIQUE UNLOCK UNSIGNED UPDATE "
    "USAGE USE USING UTC_DATE UTC_TIME UTC_TIMESTAMP VALUES VARBINARY VARCHAR VARCHARACTER VARYING WHEN WHERE "
    "WHILE WITH WRITE XOR YEAR_MONTH ZEROFILL";

std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return words;
}

// Reserved (R) and type or function names (T) are what the parser refuses as a column name;
// unreserved words and column-name words (U, C) it takes.
std::vector<std::string> PostgreSQLReservedWords(TSQLConnection& connection) {
  std::vector<std::string> words;
  for (auto& row : CatalogRows(connection, connection.Connection(),
                               "SELECT word FROM pg_catalog.pg_get_keywords() WHERE catcode IN ('R', 'T')", {},
                               "Reading the reserved words failed"))
    words.push_back(std::move(row[0]));
  return Sorted(std::move(words));
}

// MariaDB lists its keywords without telling which are reserved, and which are depends on its
// version and sql_mode: its parser, asked to prepare (never run) the probes, tells. An UPDATE and
// a SELECT are enough there: no word fails in an INSERT's column list alone.
std::vector<std::string> MariaDBReservedWords(TSQLConnection& connection) {
  const std::string what = "Reading the reserved words failed";
  QSqlDatabase& db = connection.Connection();
  const TCatalogRows mode = CatalogRows(connection, db, "SELECT VERSION(), @@SESSION.sql_mode", {}, what);
  const std::string key = mode.empty() ? std::string() : mode[0][0] + "|" + mode[0][1];
  static std::mutex lock;
  static std::map<std::string, std::vector<std::string>> answered;
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = answered.find(key);
    if (it != answered.end()) return it->second;
  }
  std::vector<std::string> reserved;
  for (const auto& row : CatalogRows(connection, db, "SELECT WORD FROM information_schema.KEYWORDS", {}, what)) {
    const std::string& word = row[0];
    if (!IsWord(word)) continue;  // operators such as && are listed too
    for (const char* shape : {kProbeShapes[2], kProbeShapes[3]}) {
      std::string failure;
      bool refused = false;
      {
        QSqlQuery query(db);
        if (!query.prepare(QString::fromStdString(ProbeText(shape, word)))) {
          const QSqlError error = query.lastError();
          refused = error.nativeErrorCode() == "1064";  // ER_PARSE_ERROR; no such table is fine
          const QString code = error.nativeErrorCode();
          if (code == "2006" || code == "2013" || code.isEmpty()) failure = Simplified(error.text().toStdString());
        }
      }
      if (!failure.empty()) {
        connection.CloseIfLost();
        throw EDatabaseError(connection.FailureMessage(what, failure));
      }
      if (refused) {
        reserved.push_back(word);
        break;
      }
    }
  }
  reserved = Sorted(std::move(reserved));
  std::lock_guard<std::mutex> guard(lock);
  answered[key] = reserved;
  return reserved;
}
}  // namespace

std::vector<std::string> ReservedWords(TEngine engine, TSQLConnection* connection) {
  const bool ask = connection && connection->Engine() == engine;
  switch (engine) {
    case TEngine::SQLite: return SQLiteReservedWords();
    case TEngine::PostgreSQL: return ask ? PostgreSQLReservedWords(*connection) : SplitWords(kPostgreSQLWords);
    case TEngine::MariaDB: return ask ? MariaDBReservedWords(*connection) : SplitWords(kMariaDBWords);
  }
  return {};
}

// ---- table facts ---------------------------------------------------------------------------------

namespace {

QString Quoted(const std::string& name) { return QString::fromStdString(QuoteIdentifier(name, "\"")); }

// A table text whose parts are quoted is read as the engine reads it: quoted parts exactly,
// unquoted ones folded by PostgreSQL. Any other text goes the way the key fields are looked up.
std::vector<TTableRef> TableRefs(const std::string& text, TEngine engine) {
  const std::vector<TSQLToken> tokens = TokenizeSQL(text, engine == TEngine::MariaDB);
  bool quoted = false, shaped = !tokens.empty() && tokens.size() <= 3 && tokens.size() % 2 == 1;
  std::vector<std::string> parts;
  for (std::size_t i = 0; shaped && i < tokens.size(); ++i) {
    const TSQLToken& t = tokens[i];
    if (i % 2 == 1) {
      shaped = t.IsSymbol('.');
      continue;
    }
    if (t.kind == TSQLToken::QuotedName && !t.text.empty()) {
      quoted = true;
      parts.push_back(t.text);
    } else if (t.kind == TSQLToken::Word) {
      parts.push_back(engine == TEngine::PostgreSQL ? Lower(t.text) : t.text);
    } else {
      shaped = false;
    }
  }
  if (!shaped || !quoted) return TableCandidates(text, engine);
  if (parts.size() == 1) return {{{}, parts[0]}};
  return {{parts[0], parts[1]}};
}

bool SQLiteFacts(TSQLConnection& c, QSqlDatabase& db, const TTableRef& ref, const std::string& what, TTableFacts& facts) {
  QVariantList args{QString::fromStdString(ref.table)};
  if (!ref.schema.empty()) args << QString::fromStdString(ref.schema);
  const QString from = ref.schema.empty() ? "(?)" : "(?, ?)";
  const TCatalogRows columns =
      CatalogRows(c, db, QString("SELECT ") + kSQLiteColumnFields + " FROM pragma_table_xinfo" + from + " ORDER BY cid",
                  args, what);
  if (columns.empty()) return false;
  // The table list takes no schema argument; without one, SQLite looks in temp before main.
  const TCatalogRows list =
      ref.schema.empty()
          ? CatalogRows(c, db,
                        "SELECT schema, name, wr, type FROM pragma_table_list(?)"
                        " ORDER BY schema <> 'temp', schema <> 'main'",
                        {QString::fromStdString(ref.table)}, what)
          : CatalogRows(c, db, "SELECT schema, name, wr, type FROM pragma_table_list(?) WHERE schema = ? COLLATE NOCASE", args,
                        what);
  const bool withoutRowid = !list.empty() && list[0][2] == "1";
  facts.schema = list.empty() ? ref.schema : list[0][0];
  facts.name = list.empty() ? ref.table : list[0][1];
  facts.view = !list.empty() && list[0][3] == "view";

  // Unique constraints and indexes over plain columns; a partial index is unique only among the
  // rows it covers, and an index over an expression says nothing about the columns alone.
  const QString indexInfo = ref.schema.empty() ? "pragma_index_info(il.name)" : "pragma_index_info(il.name, ?)";
  QVariantList indexArgs = args;
  if (!ref.schema.empty()) indexArgs << QString::fromStdString(ref.schema);
  const TCatalogRows indexes = CatalogRows(
      c, db,
      "SELECT il.name, ii.name IS NULL, ii.name FROM pragma_index_list" + from + " AS il JOIN " + indexInfo +
          " AS ii WHERE il.\"unique\" = 1 AND il.partial = 0 AND il.origin <> 'pk' ORDER BY il.seq DESC, ii.seqno",
      indexArgs, what);
  AddSQLiteFacts(columns, withoutRowid, indexes, facts);
  if (facts.view) AddSQLiteViewFacts(c, db, facts, what);
  return true;
}

bool PostgreSQLFacts(TSQLConnection& c, QSqlDatabase& db, const TTableRef& ref, const std::string& what,
                     TTableFacts& facts) {
  QString qualified = Quoted(ref.table);
  if (!ref.schema.empty()) qualified = Quoted(ref.schema) + "." + qualified;
  const TCatalogRows table = CatalogRows(c, db,
                                         "SELECT c.oid, n.nspname, c.relname, c.relkind IN ('v', 'm'), c.relkind,"
                                         " CASE WHEN c.relkind IN ('v', 'm')"
                                         " THEN pg_catalog.pg_relation_is_updatable(CAST(c.oid AS regclass), true) END"
                                         " FROM pg_catalog.pg_class c"
                                         " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                                         " WHERE c.oid = to_regclass(CAST(? AS text))",
                                         {qualified}, what);
  if (table.empty()) return false;
  const QString oid = QString::fromStdString(table[0][0]);
  facts.schema = table[0][1];
  facts.name = table[0][2];
  facts.view = CatalogTrue(table[0][3]);
  for (const auto& row : CatalogRows(c, db,
                                     QString("SELECT ") + kPostgreSQLColumnFields +
                                         " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid"
                                     " WHERE a.attrelid = CAST(? AS oid) AND a.attnum > 0 AND NOT a.attisdropped"
                                     " ORDER BY a.attnum",
                                     {oid}, what))
    facts.columns.push_back(PostgreSQLColumnFacts(row));
  // Key columns only (not the INCLUDE ones); no partial or expression index.
  AppendUniqueKeys(CatalogRows(c, db,
                                     "SELECT ic.relname, a.attname, i.indisprimary FROM pg_catalog.pg_index i"
                                     " JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid"
                                     " CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[])) WITH ORDINALITY AS k(attnum, ord)"
                                     " JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
                                     " WHERE i.indrelid = CAST(? AS oid) AND i.indisunique AND i.indisvalid"
                                     " AND i.indpred IS NULL AND i.indexprs IS NULL AND k.ord <= i.indnkeyatts"
                                     " ORDER BY i.indisprimary DESC, i.indexrelid, k.ord",
                                     {oid}, what),
                   facts);
  if (facts.view) {
    facts.viewRefusal = PostgreSQLViewRefusal(facts.name, table[0][4], table[0][5]);
    if (facts.viewRefusal.empty()) {
      TCatalogRows keys = CatalogRows(c, db, PostgreSQLViewKeysSQL("= CAST(? AS oid)"), {oid}, what);
      for (auto& row : keys) row.erase(row.begin());
      AddPostgreSQLViewKey(keys, facts);
    }
  }
  return true;
}

bool MariaDBFacts(TSQLConnection& c, QSqlDatabase& db, const TTableRef& ref, const std::string& what, TTableFacts& facts) {
  const QString schema = ref.schema.empty() ? QString("DATABASE()") : QString("?");
  QVariantList values;
  if (!ref.schema.empty()) values << QString::fromStdString(ref.schema);
  values << QString::fromStdString(ref.table) << QString::fromStdString(ref.table);
  // information_schema compares names without case; table names here do not.
  const QString where =
      " WHERE TABLE_SCHEMA = " + schema + " AND TABLE_NAME = ? AND CAST(TABLE_NAME AS BINARY) = CAST(? AS BINARY)";
  const TCatalogRows table =
      CatalogRows(c, db, "SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE = 'VIEW' FROM information_schema.TABLES" + where,
                  values, what);
  if (table.empty()) return false;
  facts.schema = table[0][0];
  facts.name = table[0][1];
  facts.view = table[0][2] == "1";
  for (const auto& row : CatalogRows(c, db,
                                     QString("SELECT ") + kMariaDBColumnFields + " FROM information_schema.COLUMNS" +
                                         where + " ORDER BY ORDINAL_POSITION",
                                     values, what))
    facts.columns.push_back(MariaDBColumnFacts(row));
  AppendUniqueKeys(CatalogRows(c, db,
                                     "SELECT INDEX_NAME, COLUMN_NAME, INDEX_NAME = 'PRIMARY' FROM information_schema.STATISTICS" + where +
                                         " AND NON_UNIQUE = 0 ORDER BY INDEX_NAME <> 'PRIMARY', INDEX_NAME, SEQ_IN_INDEX",
                                     values, what),
                   facts);
  if (facts.view) {
    const TCatalogRows view =
        CatalogRows(c, db, "SELECT IS_UPDATABLE, VIEW_DEFINITION FROM information_schema.VIEWS" + where, values, what);
    facts.viewRefusal = MariaDBViewRefusal(facts.name, view.empty() ? std::string() : view[0][0]);
    if (facts.viewRefusal.empty()) AddMariaDBViewKey(c, db, facts, view[0][1], what);
  }
  return true;
}
}  // namespace

TTableFacts ReadTableFacts(TSQLConnection& connection, const std::string& tableText) {
  const std::string what = "Reading the columns and keys of table " + tableText + " failed";
  if (tableText.empty()) throw EDatabaseError(connection.FailureMessage(what, "no table name given"));
  const TEngine engine = connection.Engine();
  QSqlDatabase& db = connection.Connection();
  for (const TTableRef& ref : TableRefs(tableText, engine)) {
    TTableFacts facts;
    bool found = false;
    switch (engine) {
      case TEngine::SQLite: found = SQLiteFacts(connection, db, ref, what, facts); break;
      case TEngine::PostgreSQL: found = PostgreSQLFacts(connection, db, ref, what, facts); break;
      case TEngine::MariaDB: found = MariaDBFacts(connection, db, ref, what, facts); break;
    }
    if (found) {
      facts.known = true;
      return facts;
    }
  }
  TTableFacts none;
  none.missing = true;
  return none;
}
