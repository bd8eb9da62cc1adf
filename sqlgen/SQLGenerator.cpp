#include "sqlgen/SQLGenerator.h"

#include "text/TextUtil.h"

#include <stdexcept>
#include <string_view>

namespace {

const std::string_view kCrLf = "\r\n";
const std::string_view kWhere = "\r\nWHERE\r\n  ";

size_t Occurrences(std::string_view text, std::string_view quote) {
  if (quote.empty()) return 0;
  size_t n = 0;
  for (size_t hit = text.find(quote); hit != std::string_view::npos; hit = text.find(quote, hit + quote.size())) ++n;
  return n;
}

// Builds the four texts in one pass over the fields. The column, set and select lists grow in
// place inside the INSERT, UPDATE and refresh SELECT texts, so the big lists are written once
// and never copied; only the value list and the two key-condition lists are joined at the end.
// Each list remembers whether it has an entry yet, which decides whether a separator goes first.
class TStatementBuilder {
public:
  explicit TStatementBuilder(const TGenOptions& options)
      : options_(options), equals_(GenEquals(options)), whereAll_(options.Where == TGenWhere::All) {
    if (options.QuoteTable)
      AppendIdentifier(table_, options.TableText, options.QuoteString);
    else
      table_ = options.TableText;
  }

  // What the lists will take, so that each text is allocated once. Every entry is counted with
  // its separator, which overshoots by at most one separator per list.
  struct TSizes {
    size_t Columns = 0, Values = 0, Sets = 0, Selects = 0, OldKeys = 0, NewKeys = 0;
  };

  void Measure(TSizes& sizes, std::string_view rawName, bool key, bool update) const {
    if (!key && !update) return;
    const size_t ident = IdentifierLength(rawName);
    const size_t param = ParamLength(rawName);
    sizes.Columns += ident + 2;
    sizes.Values += param + 2;
    if (update) {
      sizes.Sets += ident + 3 + param + 5;
      sizes.Selects += ident + 2;
    }
    if (key || whereAll_) sizes.OldKeys += ident + equals_.size() + param + 4 + 8;
    if (key) sizes.NewKeys += ident + equals_.size() + param + 8;
  }

  // The fixed words of each text are counted in the constants: INSERT 32, UPDATE 27, SELECT 25.
  void Reserve(const TSizes& sizes) {
    insert_.reserve(32 + table_.size() + sizes.Columns + sizes.Values);
    values_.reserve(sizes.Values);
    modify_.reserve(27 + table_.size() + sizes.Sets + sizes.OldKeys);
    refresh_.reserve(25 + table_.size() + sizes.Selects + sizes.NewKeys);
    oldKeys_.reserve(sizes.OldKeys);
    newKeys_.reserve(sizes.NewKeys);
  }

  void Start() {
    insert_ += "INSERT INTO ";
    insert_ += table_;
    insert_ += "\r\n  (";
    modify_ += "UPDATE ";
    modify_ += table_;
    modify_ += "\r\nSET\r\n  ";
    refresh_ += "SELECT ";
  }

  void Add(std::string_view rawName, bool key, bool update) {
    if (!key && !update) return;
    ident_.clear();
    if (options_.QuoteFields)
      AppendIdentifier(ident_, rawName, options_.QuoteString);
    else
      ident_ = rawName;

    if (hasColumns_) {
      insert_ += ", ";
      values_ += ", ";
    }
    hasColumns_ = true;
    insert_ += ident_;
    AppendParam(values_, rawName, false);

    if (update) {
      if (hasSets_) {
        modify_ += ",\r\n  ";
        refresh_ += ", ";
      }
      hasSets_ = true;
      modify_ += ident_;
      modify_ += " = ";
      AppendParam(modify_, rawName, false);
      refresh_ += ident_;
    }
    if (key || whereAll_) {
      if (hasOldKeys_) oldKeys_ += "\r\n  AND ";
      hasOldKeys_ = true;
      oldKeys_ += ident_;
      oldKeys_ += equals_;
      AppendParam(oldKeys_, rawName, true);
    }
    if (key) {
      if (hasNewKeys_) newKeys_ += "\r\n  AND ";
      hasNewKeys_ = true;
      newKeys_ += ident_;
      newKeys_ += equals_;
      AppendParam(newKeys_, rawName, false);
    }
  }

  TGenStatements Finish() && {
    TGenStatements s;
    Append(insert_, {")", kCrLf, "VALUES", kCrLf, "  (", values_, ")"});
    Append(modify_, {kWhere, oldKeys_});
    Append(s.Delete, {"DELETE FROM ", table_, kWhere, oldKeys_});
    Append(refresh_, {kCrLf, "FROM ", table_, kWhere, newKeys_});
    s.Insert = std::move(insert_);
    s.Modify = std::move(modify_);
    s.Refresh = std::move(refresh_);
    return s;
  }

private:
  size_t IdentifierLength(std::string_view rawName) const {
    if (!options_.QuoteFields) return rawName.size();
    const std::string& quote = options_.QuoteString;
    return rawName.size() + (Occurrences(rawName, quote) + 2) * quote.size();
  }

  size_t ParamLength(std::string_view rawName) const {
    return options_.QuoteFields ? 3 + rawName.size() + Occurrences(rawName, "\"") : 1 + rawName.size();
  }

  void AppendParam(std::string& out, std::string_view rawName, bool old) const {
    out += ':';
    if (options_.QuoteFields) out += '"';
    if (old) out += "OLD_";
    if (options_.QuoteFields) {
      AppendDoubled(out, rawName, "\"");
      out += '"';
    } else {
      out += rawName;
    }
  }

  static void Append(std::string& text, std::initializer_list<std::string_view> pieces) {
    size_t size = text.size();
    for (std::string_view p : pieces) size += p.size();
    text.reserve(size);
    for (std::string_view p : pieces) text += p;
  }

  const TGenOptions& options_;
  const std::string_view equals_;
  // With every field compared, the old-value condition takes each field that reaches Add.
  const bool whereAll_;
  std::string table_;
  std::string ident_;
  std::string insert_, values_, modify_, refresh_, oldKeys_, newKeys_;
  bool hasColumns_ = false, hasSets_ = false, hasOldKeys_ = false, hasNewKeys_ = false;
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
  TStatementBuilder builder(request);
  TStatementBuilder::TSizes sizes;
  for (const TGenField& f : request.Fields) builder.Measure(sizes, f.Name, f.Key, f.Update);
  builder.Reserve(sizes);
  builder.Start();
  for (const TGenField& f : request.Fields) builder.Add(f.Name, f.Key, f.Update);
  return std::move(builder).Finish();
}

TGenStatements GenerateSQL(const TGenOptions& options, const TGenFieldSource& fields) {
  TStatementBuilder builder(options);
  const int count = fields.Count;
  // The names are not known before they are read: room for update-marked names of a usual
  // length, past which the texts grow geometrically.
  TStatementBuilder::TSizes one;
  builder.Measure(one, "TYPICAL_NAME", false, true);
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  builder.Reserve({one.Columns * n, one.Values * n, one.Sets * n, one.Selects * n, 0, 0});
  builder.Start();
  for (int i = 0; i < count; ++i) {
    const std::string name = fields.Name(i);
    const bool key = fields.Key(i);
    const bool update = fields.Update(i);
    builder.Add(name, key, update);
  }
  return std::move(builder).Finish();
}
