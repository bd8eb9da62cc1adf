// The SQL tokenizer (TokenizeSQL, as it reads SQLite: no backslash escapes) against SQLite's own
// reading of the same text, through sqlite3_complete and sqlite3_prepare_v2 on an in-memory
// database (which parses and runs nothing).
//
// Where we must agree, on any text in scope:
//  - semicolons: a ';' is a token of ours exactly where SQLite reads a ';' token, one that ends
//    a statement or one inside a trigger body (sqlite3_complete of the text since the last end,
//    with "END;" added for the body);
//  - comment ends: the text between two tokens of ours, before the first and after the last, is
//    only blanks and comments to SQLite (it prepares to no statement), and, unless it ends the
//    text, no comment of SQLite's is still open where our next token starts;
//  - token ends: each token of ours is something to SQLite, and, unless it runs to the end of
//    the text, no quote or comment of SQLite's is still open after it, alone or in its place.
// And where SQLite accepts the whole text (every statement prepares): each statement SQLite
// prepared ends at a ';' token of ours or at the end, no token of ours crosses that end, and each
// statement holds a token of ours that is not ';'.
// Out of scope, because the tokenizer also reads the other engines' dialects or SQLite reads
// only up to them: a NUL byte; '$' (PostgreSQL's dollar quotes); "]]" (a doubled ']' inside
// [...], which SQLite never accepts); a backslash together with E'/e' (PostgreSQL's escape
// strings); a '\r' not followed by '\n' (PostgreSQL ends a "--" comment there); a vertical tab
// and a byte-order mark (blanks to one side, characters to the other); a text that ends in
// "/*" (SQLite reads a '/'). For the accepted texts also Tcl-style variables ($a(…), :a(…)),
// which SQLite's parser reads further than sqlite3_complete does.
#include "check/SQLLexer.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzSQLite.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Only blanks and comments (and empty statements) to SQLite's parser.
bool BlankToSQLite(const std::string& text) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(FuzzDatabase(), text.c_str(), static_cast<int>(text.size()) + 1, &stmt, nullptr);
  sqlite3_finalize(stmt);
  return rc == SQLITE_OK && !stmt;
}

bool Complete(const std::string& text) { return sqlite3_complete(text.c_str()) != 0; }

// No quote or comment of SQLite's is open at the end of text (read from a statement's start):
// a ';' put there is a token, in a trigger body too.
bool OutsideQuotesAndComments(const std::string& text) { return Complete(text + ";") || Complete(text + ";END;"); }

bool IdChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

bool InScope(const std::string& s) {
  if (s.find('\0') != std::string::npos || s.find('$') != std::string::npos || s.find("]]") != std::string::npos ||
      s.find('\v') != std::string::npos || s.find("\xef\xbb\xbf") != std::string::npos)
    return false;
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/*") == 0) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) return false;
  if (s.find('\\') != std::string::npos && (s.find("E'") != std::string::npos || s.find("e'") != std::string::npos))
    return false;
  return true;
}

bool HoldsTclVariable(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '@' && s[i] != ':' && s[i] != '#') continue;
    std::size_t j = i + 1;
    while (j < s.size() && IdChar(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i + 1 && j < s.size() && (s[j] == '(' || s[j] == ':')) return true;
  }
  return false;
}

// The statements SQLite prepares one after the other: the offset each ends at and whether it
// was one (rather than blanks and empty statements at the end); empty when one fails.
bool PrepareAll(const std::string& s, std::vector<std::pair<std::size_t, bool>>& statements) {
  const char* at = s.c_str();
  const char* end = at + s.size();
  while (at < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(FuzzDatabase(), at, static_cast<int>(end - at) + 1, &stmt, &tail);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return false;
    FUZZ_CHECK(tail && tail >= at && tail <= end, "SQLite's tail is outside the text");
    statements.emplace_back(static_cast<std::size_t>(tail - s.c_str()), stmt != nullptr);
    if (tail == at) break;
    at = tail;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  const std::vector<TSQLToken> tokens = TokenizeSQL(s);
  if (!InScope(s)) return 0;

  std::set<std::size_t> ourSemicolons;
  for (const TSQLToken& t : tokens)
    if (t.IsSymbol(';')) ourSemicolons.insert(t.begin);

  // The places to look at in order: every ';' byte, and every token end that a gap follows.
  std::vector<std::size_t> gapStarts;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const std::size_t next = k + 1 < tokens.size() ? tokens[k + 1].begin : s.size();
    if (tokens[k].end < next) gapStarts.push_back(tokens[k].end);
  }
  std::size_t statementStart = 0;  // just past SQLite's last statement end
  std::size_t gap = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    for (; gap < gapStarts.size() && gapStarts[gap] == i; ++gap)
      FUZZ_CHECK(OutsideQuotesAndComments(s.substr(statementStart, i - statementStart)),
                 "a token of ours ends where SQLite is inside a quote or comment");
    if (i == s.size() || s[i] != ';') continue;
    const std::string upTo = s.substr(statementStart, i + 1 - statementStart);
    const bool ends = Complete(upTo);
    const bool token = ends || Complete(upTo + "END;");
    FUZZ_CHECK(token == (ourSemicolons.count(i) == 1),
               token ? "SQLite reads a ';' token that we do not" : "a ';' token of ours that SQLite does not read");
    if (ends) statementStart = i + 1;
  }

  std::size_t last = 0;
  for (const TSQLToken& t : tokens) {
    const std::string between = s.substr(last, t.begin - last);
    FUZZ_CHECK(BlankToSQLite(between) && !Complete(between), "SQLite reads something between two tokens of ours");
    FUZZ_CHECK(Complete(between + ";"), "a comment that we end where SQLite's goes on");
    if (!t.IsSymbol(';')) {
      const std::string source = s.substr(t.begin, t.end - t.begin);
      FUZZ_CHECK(!BlankToSQLite(source), "a token of ours that is a blank or comment to SQLite");
      if (t.end < s.size())
        FUZZ_CHECK(OutsideQuotesAndComments(source), "a token of ours that SQLite reads on past its end");
    }
    last = t.end;
  }
  const std::string after = s.substr(last);
  FUZZ_CHECK(BlankToSQLite(after) && !Complete(after), "SQLite reads something after our last token");

  std::vector<std::pair<std::size_t, bool>> statements;
  if (HoldsTclVariable(s) || !PrepareAll(s, statements)) return 0;
  std::size_t k = 0;
  for (const auto& [end, isStatement] : statements) {
    // Before the end of the text SQLite stops just past the ';' that ends the statement.
    if (end < s.size())
      FUZZ_CHECK(s[end - 1] == ';' && ourSemicolons.count(end - 1) == 1,
                 "a statement of SQLite's that ends at no ';' of ours");
    bool holdsToken = false;
    for (; k < tokens.size() && tokens[k].begin < end; ++k) {
      FUZZ_CHECK(tokens[k].end <= end, "a token of ours across the end of a statement of SQLite's");
      holdsToken = holdsToken || !tokens[k].IsSymbol(';');
    }
    FUZZ_CHECK(holdsToken == isStatement, isStatement ? "a statement of SQLite's without a token of ours"
                                                      : "tokens of ours where SQLite reads no statement");
  }
  return 0;
}
