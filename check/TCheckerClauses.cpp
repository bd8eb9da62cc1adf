/*
 * Walks the clauses of one tokenized statement and reports names, assignments and conditions that
 * the engine would refuse or that may touch the wrong rows. CheckStructure picks the walker by the
 * statement's first word; the walker locates its clauses, passes the table's tokens to CheckTable,
 * and only then sends column names to CheckColumn, because the table decides whether the database
 * facts apply. UPDATE, DELETE and SELECT share CheckWhere, which judges whether the conditions pin
 * down one row. Token ranges are half-open, npos means not found, and findings collect in found_.
 */
#include "check/TChecker.h"

#include <algorithm>
#include <unordered_set>

// The template's body stands here, ahead of its callers, so a call from another source file would
// not link.
template <class TVisit>
void TChecker::ForEachItem(std::size_t b, std::size_t e, TVisit visit) {
  // Commas inside parentheses do not split: "a, f(b, c)" gives two items, a and f(b, c).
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
  // After a comma the rest is visited even when empty, so "a," yields a second item with b == e; a
  // range with no tokens yields none.
  if (start < e || any) visit(start, e);
}

// Only the first = at depth 0 counts. If it touches <, > or ! before it, or > after it, the result
// is npos and the search stops, so "a <= 5" has no plain equals. The same holds for <=>, which
// leaves it to FindNullSafeEquals.
std::size_t TChecker::FindEquals(std::size_t b, std::size_t e) const {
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

bool TChecker::FindNullSafeEquals(std::size_t b, std::size_t e, std::size_t* opB, std::size_t* opE) const {
  int depth = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (IsSymbol(i, '(')) ++depth;
    else if (IsSymbol(i, ')')) --depth;
    if (depth != 0) continue;
    // The lexer gives <=> as three symbols, so they must also touch in the text; the operator then
    // ends at i + 3.
    if (i + 2 < e && IsSymbol(i, '<') && IsSymbol(i + 1, '=') && IsSymbol(i + 2, '>') &&
        t_[i].end == t_[i + 1].begin && t_[i + 1].end == t_[i + 2].begin) {
      *opB = i;
      *opE = i + 3;
      return true;
    }
    if (!IsWord(i, "IS")) continue;
    *opB = i;
    // IS NOT counts only as the start of IS NOT DISTINCT FROM, four tokens long; "a IS NOT NULL"
    // is no equality. A bare IS is accepted whatever follows, and the caller's IsValue test then
    // drops "a IS NULL", since NULL is a word and not a value.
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

// Exactly one token, so an expression, a function call or another column does not count as a value
// that pins a column down.
bool TChecker::IsValue(std::size_t b, std::size_t e) const {
  return e == b + 1 && (t_[b].kind == TSQLToken::Parameter || t_[b].kind == TSQLToken::Number ||
                        t_[b].kind == TSQLToken::String);
}

const char* TChecker::ChangeVerb() const {
  switch (kind_) {
    case TStatementKind::Delete: return "be deleted";
    case TStatementKind::Refresh: return "be read";
    default: return "change";
  }
}

// Splits the conditions at each AND of depth 0, collects the columns compared with a single value,
// and warns when those columns cover no unique key. Missing conditions are an error and end the
// check.
void TChecker::CheckWhere(std::size_t where, std::size_t e) {
  if (where + 1 >= e) {
    Error(where, TFindingKind::EmptyClause,
          std::string("WHERE is followed by no condition, which the engine refuses; ") + words_.markKey +
              " and generate the statements again.");
    return;
  }
  bool hasOr = false, allResolved = true;
  std::vector<std::size_t> compared;  // facts columns compared with one value
  std::size_t termStart = where + 1;
  int depth = 0;
  // Runs to i == e inclusive, so that the last term, which no AND follows, is handled by the same
  // code.
  for (std::size_t i = where + 1; i <= e; ++i) {
    if (i < e) {
      if (IsSymbol(i, '(')) ++depth;
      else if (IsSymbol(i, ')')) --depth;
      if (depth != 0) continue;
      const bool name = i + 1 < e && IsSymbol(i + 1, '=');  // a column named like the word
      if (IsWord(i, "OR") && !name) hasOr = true;
      // BETWEEN's AND splits too, harmlessly: "a BETWEEN 1 AND 2 AND b = 3" gives "a BETWEEN 1",
      // "2" and "b = 3", and only the last holds an equality.
      if (!(IsWord(i, "AND") && !name && i > termStart)) continue;
    }
    const std::size_t termEnd = i;
    std::size_t eq = FindEquals(termStart, termEnd), eqEnd = eq + 1;
    // A NULL-safe comparison finds one row just as = does, and also the row whose value is NULL.
    const bool nullSafe = eq == npos && FindNullSafeEquals(termStart, termEnd, &eq, &eqEnd);
    if (eq != npos) {
      std::size_t columnB = npos, columnE = npos;
      // The column may stand on either side, as in "id = :id" or ":id = id".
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
        // Only a resolved column has an index into r_.table.columns, so the facts may be read in
        // this branch alone.
        if (resolved) {
          compared.push_back(column);
          const TColumnFacts& facts = r_.table.columns[column];
          // Named as the statement spells it: under NULL-safe equality that is no plain =.
          const std::string op(Raw(eq, eqEnd));
          if (facts.nullable && !nullSafe)
            Warning(columnE - 1, TFindingKind::UnsafeComparison,
                    "The column " + facts.name + " in WHERE may be NULL, and " + op +
                        " never matches NULL, so a row whose " + facts.name + " is NULL is not found.");
          if (facts.floating)
            Warning(columnE - 1, TFindingKind::UnsafeComparison,
                    "The column " + facts.name + " in WHERE is floating-point, and " + op +
                        " on such values may miss the row once its value has been rounded on the way.");
        } else {
          allResolved = false;
        }
      } else if (!nullSafe && !IsNameItem(termStart, eq)) {
        // The left side is neither a value nor one name, as in "A B = :X", which may be a field
        // name lacking its quotes.
        CheckSplitName(termStart, eq, false);
      }
    }
    termStart = i + 1;
  }
  // An OR means that the collected comparisons need not all hold, and an unresolved name may
  // itself be the key column, so neither case allows a verdict about the key.
  if (!UseFacts() || hasOr || !allResolved) return;
  const TTableFacts& facts = r_.table;
  if (facts.uniqueKeys.empty()) {
    Warning(where, TFindingKind::WhereNotKey,
            "The table " + facts.name +
                " has no primary key or unique index, so this WHERE may match more "
                "than one row.");
    return;
  }
  // The views point into the request's table facts, which outlive this set.
  std::unordered_set<std::string_view> names;
  for (std::size_t c : compared) names.insert(facts.columns[c].name);
  for (const std::vector<std::string>& key : facts.uniqueKeys) {
    // One fully compared key is enough: with keys (id) and (a, b), comparing a and b passes, while
    // a alone does not. The empty test matters because all_of is true for an empty key, which
    // would let every WHERE pass.
    if (!key.empty() && std::all_of(key.begin(), key.end(), [&](const std::string& k) { return names.count(k) > 0; }))
      return;
  }
  std::string list;
  for (std::size_t c : compared) {
    if (!list.empty()) list += ", ";
    list += facts.columns[c].name;
  }
  if (list.empty())
    Warning(where, TFindingKind::WhereNotKey,
            std::string("The WHERE compares no column of ") + facts.name +
                " with one value, so more than one row may " + ChangeVerb() + ".");
  else
    Warning(where, TFindingKind::WhereNotKey,
            "The WHERE compares only " + list + ", which " + (compared.size() == 1 ? "is" : "are") +
                " not the primary key or a unique index of " + facts.name + ", so more than one row may " +
                ChangeVerb() + ".");
}

// Also bounds a table name or SET list when there is no WHERE: "SET a = :a RETURNING id" ends
// before RETURNING.
std::size_t TChecker::WhereEnd(std::size_t from) const {
  const std::size_t stop = FindClause(from, end_,
                                      {"RETURNING", "ORDER", "GROUP", "LIMIT", "HAVING", "WINDOW", "OFFSET", "FETCH",
                                       "FOR", "UNION", "EXCEPT", "INTERSECT"});
  return stop == npos ? end_ : stop;
}

// Only a name that Lookup resolves counts; how close a miss came is dropped.
bool TChecker::KeyField(std::size_t part) const {
  TMatch match;
  std::size_t near;
  return Lookup(part, keys_, match, near) != TNameIndex::npos;
}

void TChecker::CheckInsert() {
  std::size_t into = npos;
  // INTO is sought among tokens 1 to 3, which leaves room for "INSERT OR REPLACE INTO"; without it
  // nothing further is checked.
  for (std::size_t i = 1; i < std::min<std::size_t>(end_, 4); ++i)
    if (IsWord(i, "INTO")) {
      into = i;
      break;
    }
  if (into == npos) return;
  std::size_t open = npos;
  std::size_t i = into + 1;
  // Stops at the column list's parenthesis or at the word that starts the data. In "INSERT INTO t
  // VALUES (1)" it stops at VALUES, so open stays npos and the values are not read as columns.
  // Either way, i ends the table name.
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
  // Counting starts inside the opening parenthesis, so the ) met at depth 0 is its partner.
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

// The index must come from a resolved CheckColumn. A column that is assigned but not generated,
// such as a serial, accepts a written value and passes; assigned merely picks the wording here.
void TChecker::CheckWritable(std::size_t column, std::size_t token, const char* statement) {
  const TColumnFacts& facts = r_.table.columns[column];
  if (!facts.generated) return;
  const std::string what = facts.assigned ? " is an identity GENERATED ALWAYS: the engine numbers it"
                                          : " is a generated column: the engine computes it";
  Error(token, TFindingKind::ComputedColumn,
        "The column " + facts.name + what + " and refuses a value written to it; leave it out of " + statement +
            " (generate the statements again).");
}

void TChecker::CheckModify() {
  const std::size_t set = FindClause(1, end_, {"SET"});
  if (set == npos) return;
  CheckTable(1, set);
  const std::size_t where = FindClause(set + 1, end_, {"WHERE"});
  // Without a WHERE, a trailing clause such as RETURNING must still not be read as part of the
  // last assignment.
  const std::size_t setEnd = where != npos ? where : WhereEnd(set + 1);
  if (setEnd == set + 1) {
    Error(set, TFindingKind::EmptyClause,
          std::string("SET is followed by no assignment, which the engine refuses; ") + words_.markUpdate +
              " and generate the statements again.");
  } else {
    ForEachItem(set + 1, setEnd, [&](std::size_t b, std::size_t e) {
      const std::size_t eq = FindEquals(b, e);
      // An item with no plain = or with nothing before it names no column to check.
      if (eq == npos || eq == b) return;
      bool resolved;
      // The count shows whether this item has already drawn a finding; if so, the key warning is
      // withheld and the user sees one remedy at a time.
      const std::size_t before = found_.size();
      const std::size_t column = CheckColumn(b, eq, resolved);
      if (resolved) CheckWritable(column, eq - 1, "SET");
      if (found_.size() == before && IsNameItem(b, eq) && KeyField(eq - 1))
        Warning(eq - 1, TFindingKind::KeyAssigned,
                "The key field " + Source(eq - 1) + " is assigned in SET, so saving a row may change its key.");
    });
  }
  if (where == npos)
    Error(0, TFindingKind::NoWhere, "The UPDATE has no WHERE, so it changes every row of the table.");
  else
    CheckWhere(where, WhereEnd(where + 1));
}

void TChecker::CheckDelete() {
  const std::size_t from = FindClause(1, end_, {"FROM"});
  if (from == npos) return;
  const std::size_t where = FindClause(from + 1, end_, {"WHERE"});
  CheckTable(from + 1, where != npos ? where : WhereEnd(from + 1));
  // The finding sits on the first token, as there is no WHERE to point at.
  if (where == npos)
    Error(0, TFindingKind::NoWhere, "The DELETE has no WHERE, so it deletes every row of the table.");
  else
    CheckWhere(where, WhereEnd(where + 1));
}

void TChecker::CheckSelect() {
  const std::size_t from = FindClause(1, end_, {"FROM"});
  if (from == npos) return;
  const std::size_t where = FindClause(from + 1, end_, {"WHERE"});
  // The table first: whether the columns can be checked against it depends on it.
  CheckTable(from + 1, where != npos ? where : WhereEnd(from + 1));
  // Skips DISTINCT and ALL, but keeps them as column names before a comma or as the last token
  // ahead of FROM: in "SELECT ALL FROM t", b stays at 1.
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
    // Reading every row is reported only for a refresh, which is meant to fetch one row.
    if (kind_ == TStatementKind::Refresh)
      Error(0, TFindingKind::NoWhere,
            "The refresh SELECT has no WHERE, so it reads every row of the table instead of the one row.");
  } else {
    CheckWhere(where, WhereEnd(where + 1));
  }
}

// The text's own first word chooses the checks, not the kind asked for: an UPDATE given as the
// insert statement draws a warning and is then checked as an UPDATE.
void TChecker::CheckStructure() {
  if (end_ == 0 || t_[0].kind != TSQLToken::Word) return;
  const bool insert = IsWord(0, "INSERT") || IsWord(0, "REPLACE");
  const bool update = IsWord(0, "UPDATE"), del = IsWord(0, "DELETE"), select = IsWord(0, "SELECT");
  if (!insert && !update && !del && !select) return;  // a call or anything else: the engine judges it
  // Indexed both by the numeric value of kind_ and by the numbers in `is`, so its order must
  // follow TStatementKind.
  static const char* const expected[] = {"an INSERT", "an UPDATE", "a DELETE", "a SELECT"};
  const int want = static_cast<int>(kind_);
  const int is = insert ? 0 : update ? 1 : del ? 2 : 3;
  if (want != is)
    Warning(0, TFindingKind::WrongStatement,
            std::string("The ") + StatementKindName(kind_) + " statement is " + expected[is] + ", not " +
                expected[want] + ".");
  if (insert) CheckInsert();
  else if (update) CheckModify();
  else if (del) CheckDelete();
  else CheckSelect();
}
