#include "sqlgen/SQLGenerator.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view kInsertHead = "INSERT INTO ";
constexpr std::string_view kInsertColumns = "\r\n  (";
constexpr std::string_view kInsertValues = ")\r\nVALUES\r\n  (";
constexpr std::string_view kInsertEnd = ")";
constexpr std::string_view kReturning = "\r\nRETURNING ";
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
// Two overlapping loads and stores cover any length from half a word to a word.
[[gnu::always_inline]] inline char* Put(char* out, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else if (n < 4) {
    // One to three bytes in three stores, the middle one shared.
    if (n) {
      out[0] = from[0];
      out[n / 2] = from[n / 2];
      out[n - 1] = from[n - 1];
    }
  } else {
    std::memcpy(out, from, n);
  }
  return out + n;
}

[[gnu::always_inline]] inline char* Put(char* out, std::string_view text) { return Put(out, text.data(), text.size()); }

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

// Whether text holds the byte c: a word at a time for names of a usual length, where a call
// to memchr would cost more than the search.
[[gnu::always_inline]] inline bool Holds(std::string_view text, char c) {
  const size_t n = text.size();
  if (n < 8 || n > 16) return std::memchr(text.data(), c, n) != nullptr;
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  uint64_t head, tail;
  std::memcpy(&head, text.data(), 8);
  std::memcpy(&tail, text.data() + n - 8, 8);
  const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  const auto zeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return (zeroByte(head ^ pattern) | zeroByte(tail ^ pattern)) != 0;
}

// Occurrences, quick where there are none, as in nearly every name.
[[gnu::always_inline]] inline size_t QuotesIn(std::string_view text, std::string_view quote) {
  if (quote.size() == 1 && !Holds(text, quote[0])) return 0;
  return Occurrences(text, quote);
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

// The fields as the two passes read them: a count, and a cursor over the names and marks. It
// is passed by value and holds plain pointers and iterators, so that these stay in registers
// while bytes are stored through char pointers, which may alias anything reached through memory.
struct TRequestFields {
  const TGenField* Field;
  size_t Count;
  std::string_view Name() const { return Field->Name; }
  bool Key() const { return Field->Key; }
  bool Update() const { return Field->Update; }
  bool Generated() const { return Field->Generated; }
  bool Assigned() const { return Field->Assigned; }
  void Next() { ++Field; }
};

struct TListFields {
  const std::string* Names;
  size_t Count;
  std::vector<bool>::const_iterator Keys, Updates;
  std::string_view Name() const { return *Names; }
  bool Key() const { return *Keys; }
  bool Update() const { return *Updates; }
  bool Generated() const { return false; }
  bool Assigned() const { return false; }
  void Next() {
    ++Names;
    ++Keys;
    ++Updates;
  }
};

struct TListFieldsWithKinds : TListFields {
  std::vector<bool>::const_iterator Generateds, Assigneds;
  bool Generated() const { return *Generateds; }
  bool Assigned() const { return *Assigneds; }
  void Next() {
    TListFields::Next();
    ++Generateds;
    ++Assigneds;
  }
};

// Where one marked field goes beyond its marks: into INSERT, into SET, into RETURNING.
struct TPlaces {
  bool Insert, Set, Returned;
};

// Gives text its length without first filling it: at a million fields a fill is one more pass
// over the output, and every byte is written after this anyway.
void Size(std::string& text, size_t length) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  // The length, not the operation's second argument: GCC 12 passes the capacity there.
  text.resize_and_overwrite(length, [length](char*, size_t) { return length; });
#else
  text.resize(length);
#endif
}

// What the fields of one kind (every marked field, the update-marked, the key-marked) add up to: their number, name bytes and quotes to double.
struct TTally {
  size_t Count = 0, NameBytes = 0, Quotes = 0, DoubleQuotes = 0;
  void Take(bool taken, size_t name) {
    Count += taken;
    NameBytes += taken ? name : 0;
  }
  // Apart, since nearly no name holds a quote.
  void TakeQuotes(bool taken, size_t quotes, size_t doubleQuotes) {
    Quotes += taken ? quotes : 0;
    DoubleQuotes += taken ? doubleQuotes : 0;
  }
};

// A name read once and written many times: up to sixteen bytes, it stays in two words.
struct TName {
  // A text of eight to sixteen bytes given as its first and last eight.
  TName(size_t size, uint64_t head, uint64_t tail) : Text(nullptr, size), Head(head), Tail(tail) {}
  explicit TName(std::string_view name) : Text(name) {
    const size_t n = name.size();
    if (n >= 8 && n <= 16) {
      std::memcpy(&Head, name.data(), 8);
      std::memcpy(&Tail, name.data() + n - 8, 8);
    }
  }
  [[gnu::always_inline]] char* PutTo(char* out) const {
    const size_t n = Text.size();
    if (n < 8 || n > 16) return Put(out, Text);
    std::memcpy(out, &Head, 8);
    std::memcpy(out + n - 8, &Tail, 8);
    return out + n;
  }
  std::string_view Text;
  uint64_t Head = 0, Tail = 0;
};

// The second pass: a cursor per list, each entry written after its separator. A cursor starts
// a separator's length before its list, so the first separator lands on the fixed words before
// it, which are written after the lists, and no entry asks whether it is the first. The writer
// is a value of its own so that its cursors and choices stay in registers: through members of
// the statement writer, every byte stored through a char pointer would make the compiler read
// them again.
struct TListWriter {
  char *Columns, *Values, *Sets, *Selects, *OldKeys, *DeleteKeys, *NewKeys, *Returned;
  std::string_view Quote, Equals;
  // The quote string's one byte, held apart: read through Quote, it would be read again after
  // every byte written.
  char QuoteChar;
  bool OneCharQuote, WhereAll, Doubling;

  [[gnu::always_inline]] char* PutQuote(char* out) const {
    if (OneCharQuote) {
      *out = QuoteChar;
      return out + 1;
    }
    return Put(out, Quote);
  }

  template <bool QuoteFields>
  [[gnu::always_inline]] char* PutIdentifier(char* out, const TName& name) const {
    if (!QuoteFields) return name.PutTo(out);
    out = PutQuote(out);
    out = Doubling ? PutDoubled(out, name.Text, Quote) : name.PutTo(out);
    return PutQuote(out);
  }

  // ":NAME" or ":OLD_NAME"; quoted ':"NAME"' or ':"OLD_NAME"', the prefix inside the quotes.
  template <bool QuoteFields, bool Old = false>
  [[gnu::always_inline]] char* PutParam(char* out, const TName& name) const {
    *out++ = ':';
    if (QuoteFields) *out++ = '"';
    if (Old) out = Put(out, kOld);
    if (!QuoteFields) return name.PutTo(out);
    out = Doubling ? PutDoubled(out, name.Text, "\"") : name.PutTo(out);
    *out++ = '"';
    return out;
  }

  // Every piece is written from the name itself, not copied back out of a text just written,
  // which would wait on the stores that wrote it.
  template <bool QuoteFields>
  [[gnu::always_inline]] void Add(std::string_view rawName, bool key, bool update, TPlaces places) {
    const TName name(rawName);
    // A quoted identifier and parameter of a usual name are built once, in registers from the
    // name's two words (shifted as the bytes of a little-endian word lie), and each is then two
    // word stores wherever it goes.
    const size_t n = rawName.size();
    if (std::endian::native == std::endian::little && QuoteFields && OneCharQuote && !Doubling && n >= 8 && n <= 13) {
      const uint64_t quote = static_cast<unsigned char>(QuoteChar);
      const TName ident(n + 2, (name.Head << 8) | quote, (name.Tail >> 8) | (quote << 56));
      const TName param(n + 3, (name.Head << 16) | ('"' << 8) | ':', (name.Tail >> 8) | (uint64_t{'"'} << 56));
      if (places.Insert) {
        Columns = ident.PutTo(Put(Columns, kListComma));
        Values = param.PutTo(Put(Values, kListComma));
      }
      if (places.Set) Sets = param.PutTo(Put(ident.PutTo(Put(Sets, kSetComma)), kAssign));
      if (update) Selects = ident.PutTo(Put(Selects, kListComma));
      if (places.Returned) Returned = ident.PutTo(Put(Returned, kListComma));
      AddConditions<QuoteFields>(name, key);
      return;
    }
    if (places.Insert) {
      Columns = PutIdentifier<QuoteFields>(Put(Columns, kListComma), name);
      Values = PutParam<QuoteFields>(Put(Values, kListComma), name);
    }
    if (places.Set)
      Sets = PutParam<QuoteFields>(Put(PutIdentifier<QuoteFields>(Put(Sets, kSetComma), name), kAssign), name);
    if (update) Selects = PutIdentifier<QuoteFields>(Put(Selects, kListComma), name);
    if (places.Returned) Returned = PutIdentifier<QuoteFields>(Put(Returned, kListComma), name);
    AddConditions<QuoteFields>(name, key);
  }

  template <bool QuoteFields>
  [[gnu::always_inline]] void AddConditions(const TName& name, bool key) {
    if (key || WhereAll) {
      OldKeys = PutParam<QuoteFields, true>(Put(PutIdentifier<QuoteFields>(Put(OldKeys, kAnd), name), Equals), name);
      DeleteKeys =
          PutParam<QuoteFields, true>(Put(PutIdentifier<QuoteFields>(Put(DeleteKeys, kAnd), name), Equals), name);
    }
    if (key) NewKeys = PutParam<QuoteFields>(Put(PutIdentifier<QuoteFields>(Put(NewKeys, kAnd), name), Equals), name);
  }
};

// Writes the four texts in two passes over the fields. The first adds up each text's exact
// length, so that each is allocated once; the second writes every list straight into its place.
class TStatementWriter {
public:
  explicit TStatementWriter(const TGenOptions& options)
      : quoteFields_(options.QuoteFields),
        returning_(options.Returning),
        whereAll_(options.Where == TGenWhere::All),
        quote_(options.QuoteString),
        equals_(GenEquals(options)),
        quoteIsDoubleQuote_(quote_ == "\"") {
    if (options.QuoteTable) {
      table_.resize(options.TableText.size() + (Occurrences(options.TableText, quote_) + 2) * quote_.size());
      Put(PutDoubled(Put(table_.data(), quote_), options.TableText, quote_), quote_);
    } else {
      table_ = options.TableText;
    }
  }

  // Kinds: whether any field may be Generated or Assigned; without, every marked field goes into
  // INSERT and every update-marked one into SET, and the loops ask nothing more.
  template <bool Kinds, class TFields>
  TGenStatements Write(TFields fields) {
    return quoteFields_ ? Write<true, Kinds>(fields) : Write<false, Kinds>(fields);
  }

private:
  template <bool Kinds, class TFields>
  [[gnu::always_inline]] TPlaces Places(const TFields& field, bool update) const {
    if (!Kinds) return {true, update, false};
    const bool generated = field.Generated(), assigned = field.Assigned();
    return {!generated && !(returning_ && assigned), update && !generated, returning_ && (generated || assigned)};
  }

  template <bool QuoteFields, bool Kinds, class TFields>
  TGenStatements Write(TFields fields) {
    TFields measured = fields;
    for (size_t i = 0; i < fields.Count; ++i, measured.Next()) {
      const bool key = measured.Key(), update = measured.Update();
      if (key || update) Measure<QuoteFields, Kinds>(measured.Name(), key, update, Places<Kinds>(measured, update));
    }
    TGenStatements s;
    TListWriter lists = Start<QuoteFields, Kinds>(s);
    TFields written = fields;
    for (size_t i = 0; i < fields.Count; ++i, written.Next()) {
      const bool key = written.Key(), update = written.Update();
      if (key || update) lists.Add<QuoteFields>(written.Name(), key, update, Places<Kinds>(written, update));
    }
    Finish(s);
    return s;
  }

  template <bool QuoteFields, bool Kinds>
  [[gnu::always_inline]] void Measure(std::string_view name, bool key, bool update, TPlaces places) {
    size_t quotes = 0, doubleQuotes = 0;
    if (QuoteFields) {
      quotes = QuotesIn(name, quote_);
      doubleQuotes = quoteIsDoubleQuote_ ? quotes : QuotesIn(name, "\"");
    }
    marked_.Take(true, name.size());
    updated_.Take(update, name.size());
    keyed_.Take(key, name.size());
    if (Kinds) {
      inserted_.Take(places.Insert, name.size());
      set_.Take(places.Set, name.size());
      returned_.Take(places.Returned, name.size());
    }
    if (quotes || doubleQuotes) {
      marked_.TakeQuotes(true, quotes, doubleQuotes);
      updated_.TakeQuotes(update, quotes, doubleQuotes);
      keyed_.TakeQuotes(key, quotes, doubleQuotes);
      if (Kinds) {
        inserted_.TakeQuotes(places.Insert, quotes, doubleQuotes);
        set_.TakeQuotes(places.Set, quotes, doubleQuotes);
        returned_.TakeQuotes(places.Returned, quotes, doubleQuotes);
      }
    }
  }

  // The bytes the fields of a tally take as identifiers and as parameters.
  template <bool QuoteFields>
  size_t Identifiers(const TTally& t) const {
    return t.NameBytes + (QuoteFields ? (t.Quotes + 2 * t.Count) * quote_.size() : 0);
  }
  template <bool QuoteFields>
  size_t Params(const TTally& t) const {
    return t.NameBytes + t.Count + (QuoteFields ? 2 * t.Count + t.DoubleQuotes : 0);
  }
  static size_t Separators(const TTally& t, std::string_view separator) {
    return (t.Count ? t.Count - 1 : 0) * separator.size();
  }

  // Sizes the four texts and places each list's cursor.
  template <bool QuoteFields, bool Kinds>
  TListWriter Start(TGenStatements& s) {
    const TTally& inserted = Kinds ? inserted_ : marked_;
    const TTally& set = Kinds ? set_ : updated_;
    const size_t columns = Identifiers<QuoteFields>(inserted) + Separators(inserted, kListComma);
    const size_t values = Params<QuoteFields>(inserted) + Separators(inserted, kListComma);
    const size_t sets = Identifiers<QuoteFields>(set) + set.Count * kAssign.size() + Params<QuoteFields>(set) +
                        Separators(set, kSetComma);
    const size_t returned = returned_.Count ? kReturning.size() + Identifiers<QuoteFields>(returned_) +
                                                  Separators(returned_, kListComma)
                                            : 0;
    const size_t selects = Identifiers<QuoteFields>(updated_) + Separators(updated_, kListComma);
    // The old-value condition takes the key fields, or with every field compared all of them.
    const TTally& compared = whereAll_ ? marked_ : keyed_;
    const size_t oldKeys = Identifiers<QuoteFields>(compared) + compared.Count * (equals_.size() + kOld.size()) +
                           Params<QuoteFields>(compared) + Separators(compared, kAnd);
    const size_t newKeys = Identifiers<QuoteFields>(keyed_) + keyed_.Count * equals_.size() +
                           Params<QuoteFields>(keyed_) + Separators(keyed_, kAnd);

    columnsAt_ = kInsertHead.size() + table_.size() + kInsertColumns.size();
    valuesAt_ = columnsAt_ + columns + kInsertValues.size();
    insertEndAt_ = valuesAt_ + values;
    Size(s.Insert, insertEndAt_ + kInsertEnd.size() + returned);
    setsAt_ = kModifyHead.size() + table_.size() + kModifySets.size();
    oldKeysAt_ = setsAt_ + sets + kWhere.size();
    Size(s.Modify, oldKeysAt_ + oldKeys);
    deleteKeysAt_ = kDeleteHead.size() + table_.size() + kWhere.size();
    Size(s.Delete, deleteKeysAt_ + oldKeys);
    selectsAt_ = kRefreshHead.size();
    newKeysAt_ = selectsAt_ + selects + kRefreshFrom.size() + table_.size() + kWhere.size();
    Size(s.Refresh, newKeysAt_ + newKeys);

    TListWriter lists{};
    lists.Columns = s.Insert.data() + columnsAt_ - kListComma.size();
    lists.Values = s.Insert.data() + valuesAt_ - kListComma.size();
    if (returned_.Count)
      lists.Returned = s.Insert.data() + insertEndAt_ + kInsertEnd.size() + kReturning.size() - kListComma.size();
    lists.Sets = s.Modify.data() + setsAt_ - kSetComma.size();
    lists.OldKeys = s.Modify.data() + oldKeysAt_ - kAnd.size();
    lists.DeleteKeys = s.Delete.data() + deleteKeysAt_ - kAnd.size();
    lists.Selects = s.Refresh.data() + selectsAt_ - kListComma.size();
    lists.NewKeys = s.Refresh.data() + newKeysAt_ - kAnd.size();
    lists.Quote = quote_;
    lists.OneCharQuote = quote_.size() == 1;
    lists.QuoteChar = quote_.empty() ? '\0' : quote_[0];
    lists.Equals = equals_;
    lists.WhereAll = whereAll_;
    lists.Doubling = marked_.Quotes || marked_.DoubleQuotes;
    return lists;
  }

  // The fixed words, over the first separators of the lists that had entries.
  void Finish(TGenStatements& s) const {
    Put(Put(Put(s.Insert.data(), kInsertHead), table_), kInsertColumns);
    Put(s.Insert.data() + valuesAt_ - kInsertValues.size(), kInsertValues);
    // The returning list's first separator lands on the end of the values, written after it.
    Put(s.Insert.data() + insertEndAt_, kInsertEnd);
    if (returned_.Count) Put(s.Insert.data() + insertEndAt_ + kInsertEnd.size(), kReturning);
    Put(Put(Put(s.Modify.data(), kModifyHead), table_), kModifySets);
    Put(s.Modify.data() + oldKeysAt_ - kWhere.size(), kWhere);
    Put(Put(Put(s.Delete.data(), kDeleteHead), table_), kWhere);
    Put(s.Refresh.data(), kRefreshHead);
    Put(Put(Put(s.Refresh.data() + newKeysAt_ - kWhere.size() - table_.size() - kRefreshFrom.size(), kRefreshFrom),
            table_),
        kWhere);
  }

  const bool quoteFields_;
  const bool returning_;
  // With every field compared, the old-value condition takes each marked field.
  const bool whereAll_;
  const std::string_view quote_;
  const std::string_view equals_;
  const bool quoteIsDoubleQuote_;
  std::string table_;
  // Marked, update-marked (the refresh SELECT), key-marked; with kinds also what goes into
  // INSERT, into SET and into RETURNING.
  TTally marked_, updated_, keyed_, inserted_, set_, returned_;
  size_t columnsAt_ = 0, valuesAt_ = 0, insertEndAt_ = 0, setsAt_ = 0, oldKeysAt_ = 0, deleteKeysAt_ = 0, selectsAt_ = 0, newKeysAt_ = 0;
};

}  // namespace

std::string_view GenEquals(const TGenOptions& options) {
  if (!options.NullSafe) return " = ";
  switch (options.Engine) {
    case TGenEngine::PostgreSQL:
    case TGenEngine::Firebird: return " IS NOT DISTINCT FROM ";
    case TGenEngine::MariaDB: return " <=> ";
    case TGenEngine::SQLite: return " IS ";
    case TGenEngine::Unspecified: break;
  }
  throw std::invalid_argument("a NULL-safe comparison needs the engine it is written for");
}

TGenStatements GenerateSQL(const TGenRequest& request) {
  const TRequestFields fields{request.Fields.data(), request.Fields.size()};
  const bool kinds = std::any_of(request.Fields.begin(), request.Fields.end(),
                                 [](const TGenField& f) { return f.Generated || f.Assigned; });
  TStatementWriter writer(request);
  return kinds ? writer.Write<true>(fields) : writer.Write<false>(fields);
}

TGenStatements GenerateSQL(const TGenOptions& options, std::span<const std::string> names,
                           const std::vector<bool>& keys, const std::vector<bool>& updates) {
  if (keys.size() != names.size() || updates.size() != names.size())
    throw std::invalid_argument("the key and update marks must have one entry per field name");
  return TStatementWriter(options).Write<false>(TListFields{names.data(), names.size(), keys.begin(), updates.begin()});
}

TGenStatements GenerateSQL(const TGenOptions& options, std::span<const std::string> names,
                           const std::vector<bool>& keys, const std::vector<bool>& updates,
                           const std::vector<bool>& generated, const std::vector<bool>& assigned) {
  if (keys.size() != names.size() || updates.size() != names.size() || generated.size() != names.size() ||
      assigned.size() != names.size())
    throw std::invalid_argument("the key and update marks and the kinds must have one entry per field name");
  TListFieldsWithKinds fields{{names.data(), names.size(), keys.begin(), updates.begin()}, generated.begin(),
                              assigned.begin()};
  return TStatementWriter(options).Write<true>(fields);
}

TGenStatements GenerateSQL(const TGenOptions& options, const TGenFieldSource& fields) {
  // Each name is asked for once, so the two passes read copies.
  std::vector<TGenField> copies;
  copies.reserve(fields.Count > 0 ? static_cast<size_t>(fields.Count) : 0);
  for (int i = 0; i < fields.Count; ++i) {
    TGenField& f = copies.emplace_back();
    f.Name = fields.Name(i);
    f.Key = fields.Key(i);
    f.Update = fields.Update(i);
  }
  return TStatementWriter(options).Write<false>(TRequestFields{copies.data(), copies.size()});
}
