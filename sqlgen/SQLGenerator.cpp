#include "sqlgen/SQLGenerator.h"

#include <string_view>

namespace {

const std::string_view kCrLf = "\r\n";
const std::string_view kWhere = "\r\nWHERE\r\n  ";

// Appends text with every occurrence of quote doubled. A name read from a database may hold the
// quote character; doubled, it stays part of the one identifier instead of closing it.
void AppendDoubled(std::string& out, std::string_view text, std::string_view quote) {
  if (quote.empty()) {
    out += text;
    return;
  }
  size_t start = 0;
  for (size_t hit = text.find(quote); hit != std::string_view::npos; hit = text.find(quote, start)) {
    out.append(text, start, hit + quote.size() - start);
    out += quote;
    start = hit + quote.size();
  }
  out.append(text, start);
}

void AppendIdentifier(std::string& out, std::string_view name, std::string_view quote) {
  out += quote;
  AppendDoubled(out, name, quote);
  out += quote;
}

// Builds the six lists in one pass. Each list remembers whether it has an entry yet, which is
// what decides whether a separator goes before the next one.
class TStatementBuilder {
public:
  explicit TStatementBuilder(const TGenOptions& options) : options_(options) {
    if (options.QuoteTable)
      AppendIdentifier(table_, options.TableText, options.QuoteString);
    else
      table_ = options.TableText;
  }

  void Reserve(size_t fieldCount, size_t nameBytes) {
    // Room for each list at its largest; std::string grows geometrically past a low guess anyway.
    const size_t perField = 16 + 2 * options_.QuoteString.size();
    columns_.reserve(nameBytes + fieldCount * perField);
    values_.reserve(nameBytes + fieldCount * perField);
    sets_.reserve(2 * nameBytes + fieldCount * 2 * perField);
    selects_.reserve(nameBytes + fieldCount * perField);
  }

  void Add(std::string_view rawName, bool key, bool update) {
    if (!key && !update) return;
    ident_.clear();
    if (options_.QuoteFields)
      AppendIdentifier(ident_, rawName, options_.QuoteString);
    else
      ident_ = rawName;

    if (hasColumns_) {
      columns_ += ", ";
      values_ += ", ";
    }
    hasColumns_ = true;
    columns_ += ident_;
    AppendParam(values_, rawName, false);

    if (update) {
      if (hasSets_) {
        sets_ += ",\r\n  ";
        selects_ += ", ";
      }
      hasSets_ = true;
      sets_ += ident_;
      sets_ += " = ";
      AppendParam(sets_, rawName, false);
      selects_ += ident_;
    }
    if (key) {
      if (hasKeys_) {
        oldKeys_ += "\r\n  AND ";
        newKeys_ += "\r\n  AND ";
      }
      hasKeys_ = true;
      oldKeys_ += ident_;
      oldKeys_ += " = ";
      AppendParam(oldKeys_, rawName, true);
      newKeys_ += ident_;
      newKeys_ += " = ";
      AppendParam(newKeys_, rawName, false);
    }
  }

  TGenStatements Finish() const {
    TGenStatements s;
    s.Insert = Join({"INSERT INTO ", table_, kCrLf, "  (", columns_, ")", kCrLf, "VALUES", kCrLf, "  (",
                     values_, ")"});
    s.Modify = Join({"UPDATE ", table_, kCrLf, "SET", kCrLf, "  ", sets_, kWhere, oldKeys_});
    s.Delete = Join({"DELETE FROM ", table_, kWhere, oldKeys_});
    s.Refresh = Join({"SELECT ", selects_, kCrLf, "FROM ", table_, kWhere, newKeys_});
    return s;
  }

private:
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

  static std::string Join(std::initializer_list<std::string_view> pieces) {
    size_t size = 0;
    for (std::string_view p : pieces) size += p.size();
    std::string text;
    text.reserve(size);
    for (std::string_view p : pieces) text += p;
    return text;
  }

  const TGenOptions& options_;
  std::string table_;
  std::string ident_;
  std::string columns_, values_, sets_, selects_, oldKeys_, newKeys_;
  bool hasColumns_ = false, hasSets_ = false, hasKeys_ = false;
};

}  // namespace

std::string QuoteIdentifier(const std::string& name, const std::string& quoteString) {
  std::string out;
  out.reserve(name.size() + 2 * quoteString.size());
  AppendIdentifier(out, name, quoteString);
  return out;
}

TGenStatements GenerateSQL(const TGenRequest& request) {
  TStatementBuilder builder(request);
  size_t nameBytes = 0;
  for (const TGenField& f : request.Fields) nameBytes += f.Name.size();
  builder.Reserve(request.Fields.size(), nameBytes);
  for (const TGenField& f : request.Fields) builder.Add(f.Name, f.Key, f.Update);
  return builder.Finish();
}

TGenStatements GenerateSQL(const TGenOptions& options, const TGenFieldSource& fields) {
  TStatementBuilder builder(options);
  const int count = fields.Count;
  for (int i = 0; i < count; ++i) {
    const std::string name = fields.Name(i);
    const bool key = fields.Key(i);
    const bool update = fields.Update(i);
    builder.Add(name, key, update);
  }
  return builder.Finish();
}
