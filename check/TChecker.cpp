/*
 * Checks the names and parameters of a statement against the dataset's fields, the facts read of
 * the table and the engine's dialect, and words a finding where they disagree. The constructor
 * builds the name indexes once; Check then clears the state of the previous statement, splits the
 * text into spans, tests parameters and colons, runs CheckStructure and lets Emit hand over the
 * findings. Most helpers take token numbers in t_, so they need the text and spans that Check has
 * set.
 */
#include "check/TChecker.h"

#include "check/NameRules.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <cstring>

TChecker::TChecker(const TCheckRequest& request)
    : r_(request), dialect_(request.dialect), words_(RemedyWords(request.wording)) {
  fields_.Reserve(r_.fields.size());
  for (const std::string& f : r_.fields) {
    fields_.Add(f);
    // Both values steer later lookups: maxFieldLength_ bounds the search in LongestFieldFrom, and
    // oldNamedField_ tells FieldOf whether a name with OLD_ in front can be a field of its own.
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
  else quote_ = dialect_.quote;
}

void TChecker::Check(TStatementKind kind, const std::string& text, std::vector<TFinding>& out) {
  kind_ = kind;
  text_ = text;
  t_ = TokenSpansSQL(text_, dialect_.backslashEscapes);
  n_ = t_.size();
  // Unescaped texts are kept by token number, so those of the previous statement must go before
  // Text is called.
  unescaped_.clear();
  found_.clear();
  tableIsFacts_ = false;
  end_ = n_;
  // Finds the first semicolon outside brackets. A stray closing bracket leaves depth at 0, since
  // the unsigned count would wrap and hide a later semicolon.
  for (std::size_t i = 0, depth = 0; i < n_; ++i) {
    if (IsSymbol(i, '(')) ++depth;
    else if (IsSymbol(i, ')') && depth > 0) --depth;
    else if (depth == 0 && IsSymbol(i, ';')) {
      end_ = i;
      break;
    }
  }
  // Runs to n_ and not to end_, so parameters after the semicolon are tested too.
  for (std::size_t i = 0; i < n_; ++i) {
    if (t_[i].kind == TSQLToken::Parameter) CheckParameter(i);
    else if (IsSymbol(i, ':')) CheckColon(i);
  }
  CheckStructure();
  Emit(out);
}

// Gives a quoted name without its quotes, as a view of the statement where no escape has to be
// undone. Other tokens come back as written, so a string literal keeps its quotes.
std::string_view TChecker::Text(std::size_t i) const {
  const TSQLSpan& t = t_[i];
  const std::string_view raw = text_.substr(t.begin, t.end - t.begin);
  bool backslash = dialect_.backslashEscapes;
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
  // An unterminated name fails this test and goes to SpanText, as does one with a doubled quote:
  // "a""b" has to become a"b. The size test keeps a lone opening quote from passing as its own
  // closing one.
  if (raw.size() > skip && raw.back() == close) {
    const std::string_view inner = raw.substr(skip, raw.size() - skip - 1);
    if (inner.find(close) == std::string_view::npos && !(backslash && close == '"' && inner.find('\\') != std::string_view::npos))
      return inner;
  }
  auto [it, added] = unescaped_.try_emplace(i);
  if (added) it->second = SpanText(text_, t, dialect_.backslashEscapes);
  return it->second;
}

void TChecker::Emit(std::vector<TFinding>& out) {
  // Ascending offsets let one forward walk count the lines for all findings. The sort is stable,
  // so findings at the same place keep the order in which they were made.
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
    out.back().kind = f.kind;
  }
}

// A field whose whole name is OLD_X wins over the old value of X and leaves old false. With ID as
// the one field, OLD_ID gives ID with old set to true; the prefix counts in capitals only.
std::size_t TChecker::FieldOf(std::string_view name, bool& old) const {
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

// The prefix goes inside the quotes, as in :"OLD_Order No", since the tokenizer takes the whole
// quoted text as the name. After a colon it accepts the double quote alone, whatever the dialect
// quotes names with.
std::string TChecker::ParameterFor(std::string_view name, bool old) {
  const std::string full = (old ? "OLD_" : "") + std::string(name);
  if (IsPlainName(full)) return ":" + full;
  return ":" + QuoteIdentifier(full, "\"");
}

// Tries the text from start to the end of each token in turn and keeps the last hit, which is the
// longest: for :Order No first Order, then Order No. On no hit, old and length stay untouched.
std::size_t TChecker::LongestFieldFrom(std::size_t start, std::size_t token, bool& old, std::size_t& length) const {
  std::size_t best = TNameIndex::npos;
  // The 4 is the length of OLD_; longer text can match no field, so the search stays short in a
  // long statement.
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

void TChecker::CheckParameter(std::size_t i) {
  const TSQLSpan& p = t_[i];
  const std::string_view name = Text(i);
  const bool quoted = p.begin + 1 < text_.size() && text_[p.begin + 1] == '"';
  bool old = false;
  const std::size_t field = FieldOf(name, old);
  if (field != TNameIndex::npos) {
    if (old && kind_ == TStatementKind::Insert)
      Error(i, TFindingKind::OldValueInInsert,
            "The parameter " + Source(i) + " asks for an old value, which a new row does not have; write " +
                ParameterFor(fields_.Name(field), false) + ".");
    return;
  }
  if (!quoted) {
    // An unquoted name stops at the first character that is no word character; the field
    // it was meant for goes on in the text.
    std::size_t length = 0;
    // The search begins after the colon with the parameter's own token. A hit that is longer than
    // the name reaches past p.end, so reading the character there is in bounds.
    const std::size_t longer = LongestFieldFrom(p.begin + 1, i, old, length);
    if (longer != TNameIndex::npos && length > name.size()) {
      Error(i, TFindingKind::ParameterCutShort,
            "The parameter " + Source(i) + " is read only up to " + StopText(text_[p.end]) +
                " after it, so it does not name the field " + std::string(fields_.Name(longer)) + "; " +
                words_.quoteFields + " to write " + ParameterFor(fields_.Name(longer), old) + ".");
      return;
    }
  }
  // Parameter names keep their letter case: another case binds nothing.
  std::size_t near = fields_.Folded(name);
  bool nearOld = false;
  // The prefix is compared without regard to case, so with a field ID the parameter :old_id leads
  // to :OLD_ID.
  if (near == TNameIndex::npos && name.size() > 4 && EqualNoCase(name.substr(0, 4), "OLD_")) {
    near = fields_.Folded(name.substr(4));
    nearOld = near != TNameIndex::npos;
  }
  // In an insert the corrected name would again ask for an old value, so the parameter is reported
  // as unknown instead.
  if (near != TNameIndex::npos && !(nearOld && kind_ == TStatementKind::Insert)) {
    Error(i, TFindingKind::ParameterCase,
          "The parameter " + Source(i) + " names no field, because parameter names keep their letter case; write " +
              ParameterFor(fields_.Name(near), nearOld) + ".");
    return;
  }
  Error(i, TFindingKind::UnknownParameter, "The parameter " + Source(i) + " names no field of the dataset.");
}

// The tokenizer leaves a colon as a symbol where no parameter can start. In :2nd a digit follows
// it, so if there is a field 2nd the message says to write :"2nd". A colon with a gap after it is
// passed over.
void TChecker::CheckColon(std::size_t i) {
  if (i + 1 >= n_ || t_[i + 1].begin != t_[i].end) return;
  bool old = false;
  std::size_t length = 0;
  const std::size_t field = LongestFieldFrom(t_[i].end, i + 1, old, length);
  if (field == TNameIndex::npos) return;
  const std::string full = (old ? "OLD_" : "") + std::string(fields_.Name(field));
  if (IsPlainName(full)) return;  // a colon right after a word: the binder's rule, not the name
  Error(i, TFindingKind::ColonNotParameter,
        ":" + full + " is not read as a parameter, because " + UnquotedReason(full) + "; " + words_.quoteFields +
            " to write " + ParameterFor(fields_.Name(field), old) + ".");
}

bool TChecker::IsClause(std::size_t i, std::string_view word) const {
  if (i >= end_ || !IsWord(i, word)) return false;
  // A name that happens to be the keyword: it stands where only a name can stand.
  if (i + 1 < n_ && (IsSymbol(i + 1, '=') || IsSymbol(i + 1, ',') || IsSymbol(i + 1, ')') || IsSymbol(i + 1, '.') ||
                     IsWord(i + 1, word)))
    return false;
  // After a comma, a dot or an opening bracket the word is a name, as in t.set. The test for a
  // repeated word above settles UPDATE set SET a = 1: the first set is the table, the second the
  // clause.
  if (i > 0 && (IsSymbol(i - 1, ',') || IsSymbol(i - 1, '.') || IsSymbol(i - 1, '('))) return false;
  return true;
}

// Looks at the bracket level of from alone, so the WHERE of a nested subquery is skipped, and
// gives up at the bracket that closes this level. The earliest token that is one of the words
// wins.
std::size_t TChecker::FindClause(std::size_t from, std::size_t to, std::initializer_list<std::string_view> words) const {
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

// Reads parts joined by dots. For s.t x the count is 2 and after is b + 3, the token x; a dot with
// no part behind it is not taken. Callers compare after with e to see whether the range is one
// name.
TName TChecker::ParseName(std::size_t b, std::size_t e) const {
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

bool TChecker::WrongQuote(std::size_t i) const {
  return std::strchr(dialect_.nameQuotes, text_[t_[i].begin]) == nullptr;
}

bool TChecker::IsReserved(std::string_view word) const {
  // The slot test turns words away without a lookup. Different words can share a slot, so a marked
  // one still has to be looked up.
  if (word.empty() || !reservedEnds_[Ends(word)]) return false;
  return reserved_.Folded(word) != TNameIndex::npos;
}

// Packs five bits each of the first and last byte into 0 to 1023. The bit that tells upper from
// lower case is masked off: SELECT and select both give 19 * 32 + 20 = 628. The word must not be
// empty.
std::size_t TChecker::Ends(std::string_view w) {
  return (static_cast<std::size_t>(w.front() & 31) << 5) | static_cast<std::size_t>(w.back() & 31);
}

// Returns true once it has reported a fault, and the callers then stop, so a name gets one
// finding. A quoted name is tested for its quote alone, as digits and reserved words are allowed
// inside quotes.
bool TChecker::CheckNamePart(std::size_t i, const char* remedy) {
  const TSQLSpan& t = t_[i];
  if (t.kind == TSQLToken::QuotedName) {
    if (!WrongQuote(i)) return false;
    std::string message = std::string(dialect_.title) + " does not read " + Source(i) +
                          " as a quoted name, since it quotes names with " + dialect_.quote;
    if (dialect_.doubleQuotedNameWhen && text_[t.begin] == '"')
      message += std::string(", and reads it as a string unless ") + dialect_.doubleQuotedNameWhen;
    Error(i, TFindingKind::ForeignNameQuote, message + ".");
    return true;
  }
  if (t.kind == TSQLToken::Number) {
    // Where names may start with a digit, 2nd passes, while 12 and 0x1F read as numbers and need
    // quotes.
    if (dialect_.digitName == TDigitName::NameUnlessNumber && !ReadsAsNumber(Text(i))) return false;
    Error(i, TFindingKind::NameNeedsQuotes,
          "The name " + Source(i) + " starts with a digit, so unquoted " + dialect_.title +
              " does not read it as a name; " + remedy + ".");
    return true;
  }
  if (IsReserved(Text(i))) {
    Error(i, TFindingKind::ReservedWord,
          Source(i) + " is a reserved word of " + dialect_.title + ", so unquoted it is read as the keyword; " +
              remedy + ".");
    return true;
  }
  return false;
}

// FoldsAway and KeepsCase both mean that the names differ by letter case alone. With folding to
// lower case, unquoted Orders is read as orders and misses a stored Orders, which gives FoldsAway;
// quoted "ORDERS" gives KeepsCase.
TMatch TChecker::CompareTable(std::size_t i, std::string_view stored) const {
  const std::string_view text = Text(i);
  const bool quoted = t_[i].kind == TSQLToken::QuotedName;
  if (dialect_.tableNamesIgnoreCase) return EqualNoCase(text, stored) ? TMatch::Same : TMatch::None;
  if (!quoted && dialect_.unquotedFold != TNameFold::None) {
    if (Folded(text) == stored) return TMatch::Same;
    return EqualNoCase(text, stored) ? TMatch::FoldsAway : TMatch::None;
  }
  return text == stored ? TMatch::Same : EqualNoCase(text, stored) ? TMatch::KeepsCase : TMatch::None;
}

// Returns a position only when the name matches by the dialect's rules. Otherwise near holds the
// entry that the advice can point to, if there is one.
std::size_t TChecker::Lookup(std::size_t i, const TNameIndex& index, TMatch& match, std::size_t& near) const {
  const std::string_view text = Text(i);
  match = TMatch::None;
  near = TNameIndex::npos;
  if (dialect_.columnNamesIgnoreCase) {
    const std::size_t f = index.Folded(text);
    if (f != TNameIndex::npos) match = TMatch::Same;
    return f;
  }
  const bool quoted = t_[i].kind == TSQLToken::QuotedName;
  const std::size_t f = quoted || dialect_.unquotedFold == TNameFold::None ? index.Exact(text)
                        : dialect_.unquotedFold == TNameFold::Lower ? index.ExactLowered(text)
                                                                    : index.ExactUppered(text);
  if (f != TNameIndex::npos) {
    match = TMatch::Same;
    return f;
  }
  // The spelling as written comes first: with Total and TOTAL both stored and folding to lower
  // case, unquoted Total leads to Total.
  near = index.Exact(text);
  if (near == TNameIndex::npos) near = index.Folded(text);
  if (near != TNameIndex::npos) match = quoted ? TMatch::KeepsCase : TMatch::FoldsAway;
  return TNameIndex::npos;
}

// Catches a known name that the tokenizer has split, such as Order No. The text must match it
// exactly, so other expressions are not taken for names and the caller goes on.
bool TChecker::CheckSplitName(std::size_t b, std::size_t e, bool table) {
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
  Error(b, TFindingKind::NameNeedsQuotes,
        std::string("The ") + (table ? "table" : "field") + " name " + std::string(raw) +
            " is not quoted, and unquoted " + dialect_.title + " does not read it as one name because " +
            UnquotedReason(raw) + "; " + (table ? words_.quoteTable : words_.quoteFields) + ".");
  return true;
}

// Gives a position only when the table's columns were searched, and then sets resolved. A name
// found merely among the dataset's fields gives npos without a finding.
std::size_t TChecker::CheckColumn(std::size_t b, std::size_t e, bool& resolved) {
  resolved = false;
  if (e <= b) return npos;
  const TName name = ParseName(b, e);
  if (name.after != e || name.count == 0) {
    CheckSplitName(b, e, false);
    return npos;
  }
  // Comes before the parts are tested on their own: a field Net.Price would otherwise be read as
  // the column Price of Net.
  if (name.count > 1 && CheckSplitName(b, e, false)) return npos;  // a dot in the name
  for (std::size_t k = 0; k < name.count; ++k)
    if (CheckNamePart(name.Part(k), words_.quoteFields)) return npos;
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
      Error(last, TFindingKind::NameCase,
            std::string(dialect_.title) + " folds the unquoted name " + Source(last) + " to " + Folded(Text(last)) +
                ", but the " + what + " is " + stored + "; " + words_.quoteFields + ".");
    else
      Error(last, TFindingKind::NameCase,
            "Quoted, " + Source(last) + " keeps its letter case, but the " + what + " is " + stored + "; write " +
                quote_ + stored + quote_ + ".");
    return npos;
  }
  // Without the table's columns an unmatched name is passed over, since the dataset's fields
  // cannot show what the table lacks.
  if (facts)
    Missing(last, last, TFindingKind::MissingColumn,
            "The table " + r_.table.name + " has no column " + Source(last) + ".");
  return npos;
}

void TChecker::CheckTable(std::size_t b, std::size_t e) {
  static const std::initializer_list<std::string_view> options = {
      "ONLY", "LOW_PRIORITY", "IGNORE", "QUICK", "DELAYED", "HIGH_PRIORITY", "OR", "ROLLBACK", "ABORT", "REPLACE", "FAIL"};
  // The last token is never skipped, so a table called ignore is still read as the name.
  while (b + 1 < e && std::any_of(options.begin(), options.end(), [&](std::string_view w) { return IsWord(b, w); }))
    ++b;
  if (b >= e) return;
  // Several tables, joins: not the one-table statement that the check reads.
  for (std::size_t i = b; i < e; ++i)
    if (IsSymbol(i, ',') || IsSymbol(i, '(') || IsWord(i, "JOIN")) return;
  const TName name = ParseName(b, e);
  if (name.after != e) {
    // Has to come before the alias is read: a table Sales Data would otherwise pass as Sales with
    // the alias Data.
    if (CheckSplitName(b, e, true)) return;
    // A name and an alias: check the name.
    std::size_t alias = name.after;
    if (alias < e && IsWord(alias, "AS")) ++alias;
    const bool aliased = name.count > 0 && alias + 1 == e && t_[alias].kind == TSQLToken::Word && !IsReserved(Text(alias));
    if (!aliased) {
      const std::string raw(Raw(b, e));
      Error(b, TFindingKind::NameNeedsQuotes,
            "The table name " + raw + " is not read as one name, because " + UnquotedReason(raw) + "; " +
                words_.quoteTable + ".");
      return;
    }
  }
  for (std::size_t k = 0; k < name.count; ++k)
    if (CheckNamePart(name.Part(k), words_.quoteTable)) return;
  const std::string shown(Raw(name.first, name.Last() + 1));
  const TTableFacts& facts = r_.table;
  if (facts.missing) {
    Missing(name.first, name.Last(), TFindingKind::MissingTable, "The database has no table " + shown + ".");
    return;
  }
  if (!facts.known || facts.name.empty()) return;
  const std::size_t last = name.Last();
  TMatch match = CompareTable(last, facts.name);
  // Schemas are compared only when the statement and the facts both give one. In a.b.c the schema
  // is b, the part before the last; another schema makes it another table.
  if (match == TMatch::Same && name.count > 1 && !facts.schema.empty() &&
      CompareTable(name.Part(name.count - 2), facts.schema) != TMatch::Same)
    match = TMatch::None;
  switch (match) {
    case TMatch::Same:
      // Check clears this mark before each statement, and the other outcomes here leave it false.
      tableIsFacts_ = true;
      return;
    case TMatch::FoldsAway:
      Error(last, TFindingKind::NameCase,
            std::string(dialect_.title) + " folds the unquoted name " + Source(last) + " to " + Folded(Text(last)) +
                ", but the table is " + facts.name + "; " + words_.quoteTable + ".");
      return;
    case TMatch::KeepsCase:
      if (dialect_.tableCaseIgnoredWhen)
        Warning(last, TFindingKind::NameCase,
                "The table is " + facts.name + ", not " + std::string(Text(last)) + ", and " + dialect_.title +
                    " tells table names apart by letter case unless " + dialect_.tableCaseIgnoredWhen + ".");
      else
        Error(last, TFindingKind::NameCase,
              "Quoted, " + Source(last) + " keeps its letter case, but the table is " + facts.name + "; " +
                  words_.unquoteTable + " or write " + quote_ + facts.name + quote_ + ".");
      return;
    case TMatch::None:
      Warning(name.first, TFindingKind::OtherTable,
              "The statement names the table " + shown + ", not " + facts.name +
                  " whose columns were read, so its columns are not checked.");
      return;
  }
}
