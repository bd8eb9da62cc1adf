#include "runtime/SQLTableName.h"

#include "check/SQLLexer.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace {
bool IsOneOf(const TSQLToken& t, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (t.IsWord(w)) return true;
  }
  return false;
}

// Words that can follow FROM but never name a table: the FROM is then not followed by one.
bool IsClauseWord(const TSQLToken& t) {
  return IsOneOf(t, {"SELECT", "WHERE", "GROUP", "ORDER", "HAVING", "LIMIT", "UNION", "EXCEPT",
                     "INTERSECT", "JOIN", "ON", "USING", "WINDOW", "OFFSET", "FETCH", "FOR",
                     "LATERAL", "VALUES", "WITH", "AS", "FROM"});
}

bool IsNamePart(const TSQLToken& t) {
  return (t.kind == TSQLToken::Word && !IsClauseWord(t)) ||
         (t.kind == TSQLToken::QuotedName && !t.text.empty());
}
}  // namespace

std::string ExtractTableName(const std::string& sql) {
  try {
    const std::vector<TSQLToken> tokens = TokenizeSQL(sql);
    const std::size_t n = tokens.size();
    std::size_t i = 0;
    // A parenthesised first SELECT, as in "(SELECT …) UNION (SELECT …)", is the top level.
    int base = 0;
    while (i < n && tokens[i].IsSymbol('(')) {
      ++base;
      ++i;
    }
    if (i >= n) return {};
    const bool withClause = tokens[i].IsWord("WITH");
    if (!withClause && !tokens[i].IsWord("SELECT")) return {};

    // Find the statement's own SELECT (after any WITH list), then its FROM, both at the top level.
    int depth = base;
    bool inSelect = false;
    for (; i < n; ++i) {
      const TSQLToken& t = tokens[i];
      if (t.IsSymbol('(')) {
        ++depth;
        continue;
      }
      if (t.IsSymbol(')')) {
        if (--depth < base) return {};
        continue;
      }
      if (depth != base) continue;
      if (t.IsSymbol(';')) return {};
      if (!inSelect) {
        if (t.IsWord("SELECT")) {
          inSelect = true;
        } else if (IsOneOf(t, {"INSERT", "UPDATE", "DELETE", "MERGE", "VALUES", "TABLE"})) {
          return {};
        }
        continue;
      }
      if (!t.IsWord("FROM")) continue;

      std::size_t j = i + 1;
      if (j < n && tokens[j].IsWord("ONLY")) ++j;
      if (j >= n || !IsNamePart(tokens[j])) return {};
      std::string name = tokens[j].text;
      ++j;
      while (j + 1 < n && tokens[j].IsSymbol('.') && IsNamePart(tokens[j + 1])) {
        name += '.';
        name += tokens[j + 1].text;
        j += 2;
      }
      // A name followed by an argument list is a table function, not a table.
      if (j < n && tokens[j].IsSymbol('(')) return {};
      return name;
    }
  } catch (...) {
    // Only an allocation failure can get here; the name then can't be told.
  }
  return {};
}
