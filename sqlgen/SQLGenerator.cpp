#include "sqlgen/SQLGenerator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view kInsertHead = "INSERT INTO ";
constexpr std::string_view kInsertColumns = "\r\n  (";
constexpr std::string_view kInsertValues = ")\r\nVALUES\r\n  (";
constexpr std::string_view kInsertEnd = ")";
constexpr std::string_view kModifyHead = "UPDATE ";
constexpr std::string_view kModifySets = "\r\nSET\r\n  ";
constexpr std::string_view kDeleteHead = "DELETE FROM ";
constexpr std::string_view kRefreshHead = "SELECT ";
constexpr std::string_view kRefreshFrom = "\r\nFROM ";
constexpr std::string_view kWhere = "\r\nWHERE\r\n  ";
constexpr std::string_view kListComma = ", ";
constexpr std::string_view kSetComma = ",\r\n  ";
constexpr std::string_view kAnd = "\r\n  AND ";
constexpr std::string_view kAssign = " = ";
constexpr std::string_view kOld = "OLD_";

// Names are short: a call into the library's memcpy for each would cost more than its bytes.
inline char* Put(char* out, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else {
    std::memcpy(out, from, n);
  }
  return out + n;
}

inline char* Put(char* out, std::string_view text) { return Put(out, text.data(), text.size()); }

inline const char* Find(const char* from, const char* end, std::string_view quote) {
  if (quote.size() == 1) {
    const void* hit = std::memchr(from, quote[0], static_cast<size_t>(end - from));
    return hit ? static_cast<const char*>(hit) : end;
  }
  return std::search(from, end, quote.begin(), quote.end());
}

size_t Occurrences(std::string_view text, std::string_view quote) {
  if (quote.empty()) return 0;
  size_t n = 0;
  const char* const end = text.data() + text.size();
  for (const char* hit = Find(text.data(), end, quote); hit != end; hit = Find(hit + quote.size(), end, quote)) ++n;
  return n;
}

// Copies text with every quote in it doubled.
char* PutDoubled(char* out, std::string_view text, std::string_view quote) {
  if (quote.empty()) return Put(out, text);
  const char* from = text.data();
  const char* const end = from + text.size();
  for (const char* hit = Find(from, end, quote); hit != end; hit = Find(from, end, quote)) {
    out = Put(out, from, static_cast<size_t>(hit - from) + quote.size());
    out = Put(out, quote);
    from = hit + quote.size();
  }
  return Put(out, from, static_cast<size_t>(end - from));
}

// The fields as the two passes read them: a count, and a name and two marks per index.
struct TRequestFields {
  const std::vector<TGenField>& Fields;
  size_t Size() const { return Fields.size(); }
  std::string_view Name(size_t i) const { return Fields[i].Name; }
  bool Key(size_t i) const { return Fields[i].Key; }
  bool Update(size_t i) const { return Fields[i].Update; }
};

struct TListFields {
  std::span<const std::string> Names;
  const std::vector<bool>& Keys;
  const std::vector<bool>& Updates;
  size_t Size() const { return Names.size(); }
  std::string_view Name(size_t i) const { return Names[i]; }
  bool Key(size_t i) const { return Keys[i]; }
  bool Update(size_t i) const { return Updates[i]; }
};

// One list inside a text: first what its entries take, then a cursor writing them in place.
struct TList {
  size_t Count = 0, Bytes = 0;
  char* At = nullptr;

  void Take(size_t bytes) {
    ++Count;
    Bytes += bytes;
  }
  size_t Joined(std::string_view separator) const { return Bytes + (Count ? Count - 1 : 0) * separator.size(); }
  // Places the cursor at out and returns where the list ends.
  char* Place(char* out, std::string_view separator) {
    char* const end = out + Joined(separator);
    At = out;
    Count = 0;
    return end;
  }
  // Where the next entry goes, after its separator when it is not the first.
  char*& Entry(std::string_view separator) {
    if (Count++) At = Put(At, separator);
    return At;
  }
};

// Writes the four texts in two passes over the fields. The first adds up each text's exact
// length, so that each is allocated once; the second writes every list straight into its place
// through a cursor of its own. A field's identifier and parameters are built once and copied into
// every list that takes them.
class TStatementWriter {
public:
  explicit TStatementWriter(const TGenOptions& options)
      : quoteFields_(options.QuoteFields),
        whereAll_(options.Where == TGenWhere::All),
        quote_(options.QuoteString),
        equals_(GenEquals(options)) {
    if (options.QuoteTable) {
      table_.resize(options.TableText.size() + (Occurrences(options.TableText, quote_) + 2) * quote_.size());
      Put(PutDoubled(Put(table_.data(), quote_), options.TableText, quote_), quote_);
    } else {
      table_ = options.TableText;
    }
  }

  template <class TFields>
  TGenStatements Write(const TFields& fields) {
    const size_t count = fields.Size();
    for (size_t i = 0; i < count; ++i) {
      const bool key = fields.Key(i), update = fields.Update(i);
      if (key || update) Measure(fields.Name(i), key, update);
    }
    TGenStatements s;
    Start(s);
    for (size_t i = 0; i < count; ++i) {
      const bool key = fields.Key(i), update = fields.Update(i);
      if (key || update) Add(fields.Name(i), key, update);
    }
    return s;
  }

private:
  void Measure(std::string_view name, bool key, bool update) {
    size_t ident = name.size(), param = 1 + name.size();
    if (quoteFields_) {
      const size_t quotes = Occurrences(name, quote_);
      const size_t doubleQuotes = quote_ == "\"" ? quotes : Occurrences(name, "\"");
      if (quotes || doubleQuotes) doubling_ = true;
      ident += (quotes + 2) * quote_.size();
      param += 2 + doubleQuotes;
    }
    longest_ = std::max({longest_, ident, param + kOld.size()});
    columns_.Take(ident);
    values_.Take(param);
    if (update) {
      sets_.Take(ident + kAssign.size() + param);
      selects_.Take(ident);
    }
    if (key || whereAll_) oldKeys_.Take(ident + equals_.size() + param + kOld.size());
    if (key) newKeys_.Take(ident + equals_.size() + param);
  }

  // Sizes the four texts, writes their fixed words and places each list's cursor. The DELETE's
  // condition is the UPDATE's: written through a cursor of its own, it is not read back.
  void Start(TGenStatements& s) {
    s.Insert.resize(kInsertHead.size() + table_.size() + kInsertColumns.size() + columns_.Joined(kListComma) +
                    kInsertValues.size() + values_.Joined(kListComma) + kInsertEnd.size());
    char* p = Put(Put(Put(s.Insert.data(), kInsertHead), table_), kInsertColumns);
    p = Put(columns_.Place(p, kListComma), kInsertValues);
    Put(values_.Place(p, kListComma), kInsertEnd);

    s.Modify.resize(kModifyHead.size() + table_.size() + kModifySets.size() + sets_.Joined(kSetComma) +
                    kWhere.size() + oldKeys_.Joined(kAnd));
    deleteKeys_ = oldKeys_;
    p = Put(Put(Put(s.Modify.data(), kModifyHead), table_), kModifySets);
    p = Put(sets_.Place(p, kSetComma), kWhere);
    oldKeys_.Place(p, kAnd);

    s.Delete.resize(kDeleteHead.size() + table_.size() + kWhere.size() + deleteKeys_.Joined(kAnd));
    deleteKeys_.Place(Put(Put(Put(s.Delete.data(), kDeleteHead), table_), kWhere), kAnd);

    s.Refresh.resize(kRefreshHead.size() + selects_.Joined(kListComma) + kRefreshFrom.size() + table_.size() +
                     kWhere.size() + newKeys_.Joined(kAnd));
    p = selects_.Place(Put(s.Refresh.data(), kRefreshHead), kListComma);
    newKeys_.Place(Put(Put(Put(p, kRefreshFrom), table_), kWhere), kAnd);

    ident_.resize(longest_);
    param_.resize(longest_ + 1);
    oldParam_.resize(longest_ + 1);
  }

  void Add(std::string_view name, bool key, bool update) {
    // The identifier, the parameter and the old value's parameter, each built once.
    std::string_view ident = name;
    if (quoteFields_) {
      char* p = Put(ident_.data(), quote_);
      p = doubling_ ? PutDoubled(p, name, quote_) : Put(p, name);
      p = Put(p, quote_);
      ident = {ident_.data(), static_cast<size_t>(p - ident_.data())};
    }
    char* p = param_.data();
    *p++ = ':';
    char* const body = p;
    if (quoteFields_) *p++ = '"';
    p = quoteFields_ && doubling_ ? PutDoubled(p, name, "\"") : Put(p, name);
    if (quoteFields_) *p++ = '"';
    const std::string_view param{param_.data(), static_cast<size_t>(p - param_.data())};

    char*& column = columns_.Entry(kListComma);
    column = Put(column, ident);
    char*& value = values_.Entry(kListComma);
    value = Put(value, param);
    if (update) {
      char*& set = sets_.Entry(kSetComma);
      set = Put(Put(Put(set, ident), kAssign), param);
      char*& select = selects_.Entry(kListComma);
      select = Put(select, ident);
    }
    if (key || whereAll_) {
      // ":OLD_NAME", or quoted ':"OLD_NAME"': the prefix goes inside the parameter's quotes.
      const size_t quote = quoteFields_ ? 1 : 0;
      char* o = Put(oldParam_.data(), param_.data(), 1 + quote);
      o = Put(o, kOld);
      o = Put(o, body + quote, param.size() - 1 - quote);
      const std::string_view oldParam{oldParam_.data(), static_cast<size_t>(o - oldParam_.data())};
      char*& modify = oldKeys_.Entry(kAnd);
      modify = Put(Put(Put(modify, ident), equals_), oldParam);
      char*& del = deleteKeys_.Entry(kAnd);
      del = Put(Put(Put(del, ident), equals_), oldParam);
    }
    if (key) {
      char*& refresh = newKeys_.Entry(kAnd);
      refresh = Put(Put(Put(refresh, ident), equals_), param);
    }
  }

  const bool quoteFields_;
  // With every field compared, the old-value condition takes each marked field.
  const bool whereAll_;
  const std::string_view quote_;
  const std::string_view equals_;
  std::string table_;
  // Whether a name holds a quote that must be doubled; when none does, names are copied whole.
  bool doubling_ = false;
  size_t longest_ = 0;
  TList columns_, values_, sets_, selects_, oldKeys_, deleteKeys_, newKeys_;
  std::string ident_, param_, oldParam_;
};

}  // namespace

std::string_view GenEquals(const TGenOptions& options) {
  if (!options.NullSafe) return " = ";
  switch (options.Engine) {
    case TGenEngine::PostgreSQL: return " IS NOT DISTINCT FROM ";
    case TGenEngine::MariaDB: return " <=> ";
    case TGenEngine::SQLite: return " IS ";
    case TGenEngine::Unspecified: break;
  }
  throw std::invalid_argument("a NULL-safe comparison needs the engine it is written for");
}

TGenStatements GenerateSQL(const TGenRequest& request) {
  return TStatementWriter(request).Write(TRequestFields{request.Fields});
}

TGenStatements GenerateSQL(const TGenOptions& options, std::span<const std::string> names,
                           const std::vector<bool>& keys, const std::vector<bool>& updates) {
  if (keys.size() != names.size() || updates.size() != names.size())
    throw std::invalid_argument("the key and update marks must have one entry per field name");
  return TStatementWriter(options).Write(TListFields{names, keys, updates});
}

TGenStatements GenerateSQL(const TGenOptions& options, const TGenFieldSource& fields) {
  // Each name is asked for once, so the two passes read copies.
  const size_t count = fields.Count > 0 ? static_cast<size_t>(fields.Count) : 0;
  std::vector<std::string> names;
  std::vector<bool> keys, updates;
  names.reserve(count);
  keys.reserve(count);
  updates.reserve(count);
  for (int i = 0; i < fields.Count; ++i) {
    names.push_back(fields.Name(i));
    keys.push_back(fields.Key(i));
    updates.push_back(fields.Update(i));
  }
  return GenerateSQL(options, names, keys, updates);
}
