#pragma once
// One pass over each statement of a check request: its tokens, then its parameters and its
// clauses, each name read by the request's dialect. The names and parameters are in
// TChecker.cpp, the clauses in TCheckerClauses.cpp.
#include "check/CheckStatements.h"
#include "check/NameIndex.h"
#include "check/SQLLexer.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What a finding asks the user to do, in the words of the place it is shown; each completes
// "...; <words>." or "...; <words> to write :\"A B\"".
struct TRemedyWords {
  const char* quoteFields;
  const char* quoteTable;
  const char* unquoteTable;  // followed by " or write \"T\""
  const char* markKey;
  const char* markUpdate;
};
const TRemedyWords& RemedyWords(TWording wording);

struct TFound {
  std::size_t offset;
  TSeverity severity;
  std::string message;
  std::string missing;
  TFindingKind kind;
};

// How a name in the text compares with a name the database holds.
enum class TMatch { Same, FoldsAway, KeepsCase, None };

// A dotted name: its parts stand at first, first + 2, …, with the dots between them.
struct TName {
  std::size_t first = 0, count = 0, after = 0;
  std::size_t Part(std::size_t k) const { return first + 2 * k; }
  std::size_t Last() const { return Part(count - 1); }
};

class TChecker {
public:
  explicit TChecker(const TCheckRequest& request);

  void Check(TStatementKind kind, const std::string& text, std::vector<TFinding>& out);

private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // ---- tokens ----

  // The token's text as TokenizeSQL gives it, copied only when quotes inside it must be undone.
  std::string_view Text(std::size_t i) const;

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

  void Add(std::size_t offset, TSeverity severity, TFindingKind kind, std::string message) {
    found_.push_back({offset, severity, std::move(message), {}, kind});
  }
  void Error(std::size_t token, TFindingKind kind, std::string message) {
    Add(t_[token].begin, TSeverity::Error, kind, std::move(message));
  }
  void Warning(std::size_t token, TFindingKind kind, std::string message) {
    Add(t_[token].begin, TSeverity::Warning, kind, std::move(message));
  }
  // The database has no column or table of the name that the token `name` holds.
  void Missing(std::size_t at, std::size_t name, TFindingKind kind, std::string message) {
    Error(at, kind, std::move(message));
    found_.back().missing = std::string(Text(name));
  }

  // In text order; line and column counted in one pass however many findings there are.
  void Emit(std::vector<TFinding>& out);

  std::string_view Raw(std::size_t first, std::size_t last) const {
    return text_.substr(t_[first].begin, t_[last - 1].end - t_[first].begin);
  }
  std::string Source(std::size_t token) const { return std::string(Raw(token, token + 1)); }
  // An unquoted name as the engine folds it.
  std::string Folded(std::string_view name) const {
    return dialect_.unquotedFold == TNameFold::Upper ? Upper(name) : Lower(name);
  }

  // ---- parameters ----

  // The field a parameter name stands for: :X the new value, :OLD_X the old one.
  std::size_t FieldOf(std::string_view name, bool& old) const;

  static std::string ParameterFor(std::string_view name, bool old);

  // The longest field name (or OLD_ and a field name) that the text from `start` spells out,
  // ending where one of the tokens from `token` on ends. Bounded by the longest field name, so
  // a long line costs no more than a short one.
  std::size_t LongestFieldFrom(std::size_t start, std::size_t token, bool& old, std::size_t& length) const;

  void CheckParameter(std::size_t i);

  // A colon that the binder does not take for a parameter, followed by a field's name that
  // needs quotes (a leading digit, say).
  void CheckColon(std::size_t i);

  // ---- statement structure ----

  bool IsClause(std::size_t i, std::string_view word) const;

  // The first of `words` that opens a clause at the depth of `from`, before `to`.
  std::size_t FindClause(std::size_t from, std::size_t to, std::initializer_list<std::string_view> words) const;

  bool IsNamePart(std::size_t i) const {
    return t_[i].kind == TSQLToken::Word || (t_[i].kind == TSQLToken::QuotedName && !Text(i).empty()) ||
           t_[i].kind == TSQLToken::Number;
  }

  // A dotted name from `b` on, before `e`.
  TName ParseName(std::size_t b, std::size_t e) const;

  bool IsNameItem(std::size_t b, std::size_t e) const { return e > b && ParseName(b, e).after == e; }

  bool WrongQuote(std::size_t i) const;

  bool IsReserved(std::string_view word) const;
  // First and last letter, without case: most names share them with no reserved word, which
  // spares hashing each name once more.
  static std::size_t Ends(std::string_view w);

  // What stands against a name part whatever the database holds; true when one was found.
  bool CheckNamePart(std::size_t i, const char* remedy);

  // Compares a name part with a table name the database holds, by the engine's rules.
  TMatch CompareTable(std::size_t i, std::string_view stored) const;

  // The name in `index` that a column name part stands for, by the engine's rules; npos with
  // `match` telling how close the nearest came, and `near` which name that was.
  std::size_t Lookup(std::size_t i, const TNameIndex& index, TMatch& match, std::size_t& near) const;

  bool UseFacts() const { return r_.table.known && tableIsFacts_; }

  // Several tokens where one name should stand: the name of a field (or column, or the table)
  // that holds characters the engine does not read unquoted.
  bool CheckSplitName(std::size_t b, std::size_t e, bool table);

  // A column named at tokens [b, e): its index among the facts when they are used and it is
  // found there (`resolved`), otherwise npos.
  std::size_t CheckColumn(std::size_t b, std::size_t e, bool& resolved);

  // The table named at tokens [b, e) after INSERT INTO, UPDATE, DELETE FROM or FROM.
  void CheckTable(std::size_t b, std::size_t e);

  // ---- clauses ----

  // Tokens [b, e) split at commas of their own depth, each part handed to `visit`.
  template <class TVisit>
  void ForEachItem(std::size_t b, std::size_t e, TVisit visit);

  // The plain = of a comparison or assignment among [b, e), at their depth.
  std::size_t FindEquals(std::size_t b, std::size_t e) const;

  // The engines' NULL-safe equality at depth 0 of [b, e): MariaDB's <=>, IS NOT DISTINCT FROM, and
  // SQLite's IS (not IS NOT). The operator's tokens are [*opB, *opE).
  bool FindNullSafeEquals(std::size_t b, std::size_t e, std::size_t* opB, std::size_t* opE) const;

  bool IsValue(std::size_t b, std::size_t e) const;

  const char* ChangeVerb() const;

  // The WHERE at `where`, its conditions up to `e`.
  void CheckWhere(std::size_t where, std::size_t e);

  // Where the conditions of a WHERE end.
  std::size_t WhereEnd(std::size_t from) const;

  bool KeyField(std::size_t part) const;

  void CheckInsert();

  // A value written to a column that the engine computes is refused when the statement runs.
  void CheckWritable(std::size_t column, std::size_t token, const char* statement);

  void CheckModify();

  void CheckDelete();

  void CheckSelect();

  void CheckStructure();

  const TCheckRequest& r_;
  const TSQLDialect& dialect_;
  const TRemedyWords& words_;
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
