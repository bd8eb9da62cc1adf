// The database-script splitter (SplitSQLScript) against SQLite's own reading of the same script.
//
// SQLite's reading: its shell ends a statement at a ';' once sqlite3_complete says the text
// since the last end is complete (that is how a CREATE TRIGGER's body keeps its own ';'). The
// script falls into those pieces, and the splitter must cut exactly there:
//  - splitting the whole script gives the statements of splitting each piece alone, in order,
//    on the same lines, so no end of ours lies inside a piece and none is missing;
//  - a piece gives one statement when SQLite finds one in it (sqlite3_prepare_v2 on an empty
//    in-memory database, which parses and runs nothing) and none when the piece is only
//    blanks, comments and the ';';
//  - the statement we hand on reads as the piece does: taking the comments out changes
//    neither whether it prepares nor, when it does, its columns, parameters, read-only flag and
//    EXPLAIN flag, nor whether text follows it; an error is the same message.
// Out of scope, because SQLite reads only up to them or refuses them as characters: scripts
// holding a NUL byte or a vertical tab (which the splitter takes for a blank), and those that end
// in "/*", which SQLite reads as a '/' and the splitter as an empty comment. Error messages
// are not compared where a Tcl-style variable ($a(…), :a(…)) could take a comment into its
// token. Where SQLite's own two readings part (a CASE … END; inside a trigger body, which
// sqlite3_complete takes for the trigger's end; a byte-order mark, a blank to the parser and a
// character to sqlite3_complete), the splitter follows sqlite3_complete, as the shell does.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzSQLite.h"
#include "host/db/ScriptDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

struct TPrepared {
  int Code = SQLITE_OK;
  bool Statement = false;
  bool MoreAfter = false;  // text after the statement that holds another one
  std::string Error;
  int Columns = 0, Parameters = 0;
  bool ReadOnly = false, Explain = false;

  bool operator==(const TPrepared&) const = default;
};

TPrepared Prepare(const std::string& sql) {
  TPrepared p;
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  p.Code = sqlite3_prepare_v2(FuzzDatabase(), sql.c_str(), static_cast<int>(sql.size()) + 1, &stmt, &tail);
  if (p.Code != SQLITE_OK) {
    p.Error = sqlite3_errmsg(FuzzDatabase());
    return p;
  }
  if (!stmt) return p;
  p.Statement = true;
  p.Columns = sqlite3_column_count(stmt);
  p.Parameters = sqlite3_bind_parameter_count(stmt);
  p.ReadOnly = sqlite3_stmt_readonly(stmt) != 0;
  p.Explain = sqlite3_stmt_isexplain(stmt) != 0;
  sqlite3_finalize(stmt);
  if (tail && *tail) {
    const TPrepared rest = Prepare(tail);
    p.MoreAfter = rest.Code != SQLITE_OK || rest.Statement;
  }
  return p;
}

// Offsets just past each ';' at which SQLite's shell ends a statement.
std::vector<std::size_t> SQLiteEnds(const std::string& script) {
  std::vector<std::size_t> ends;
  std::size_t start = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != ';') continue;
    // The state after an end is the start state again, so the text since the last end will do.
    if (sqlite3_complete(script.substr(start, i + 1 - start).c_str())) {
      ends.push_back(i + 1);
      start = i + 1;
    }
  }
  return ends;
}

bool IdChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// $a(, @a(, :a( or #a(: SQLite reads up to the next blank or ')' as one variable.
bool HoldsTclVariable(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '$' && s[i] != '@' && s[i] != ':' && s[i] != '#') continue;
    std::size_t j = i + 1;
    while (j < s.size() && IdChar(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i + 1 && j < s.size() && s[j] == '(') return true;
  }
  return false;
}

void CheckShape(const std::string& script, const std::vector<TScriptStatement>& statements) {
  const int lines = 1 + static_cast<int>(std::count(script.begin(), script.end(), '\n'));
  int last = 1;
  for (const TScriptStatement& s : statements) {
    FUZZ_CHECK(!s.Text.empty(), "an empty statement");
    FUZZ_CHECK(s.Line >= last && s.Line <= lines, "a statement's line out of order or past the script");
    last = s.Line;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  const std::vector<TScriptStatement> whole = SplitSQLScript(script);
  CheckShape(script, whole);
  if (script.find('\0') != std::string::npos || script.find('\v') != std::string::npos) return 0;
  // SQLite reads a "/*" that ends the text as a '/', not as a comment.
  if (script.size() >= 2 && script.compare(script.size() - 2, 2, "/*") == 0) return 0;

  const bool compareErrors = !HoldsTclVariable(script);
  const std::vector<std::size_t> ends = SQLiteEnds(script);
  std::vector<std::size_t> bounds = ends;
  if (bounds.empty() || bounds.back() != script.size()) bounds.push_back(script.size());

  std::vector<TScriptStatement> joined;
  std::size_t start = 0;
  int linesBefore = 0;
  for (const std::size_t end : bounds) {
    const std::string piece = script.substr(start, end - start);
    const std::vector<TScriptStatement> own = SplitSQLScript(piece);
    FUZZ_CHECK(own.size() <= 1, "the splitter cuts a statement that SQLite reads as one");

    const TPrepared sqlite = Prepare(piece);
    const bool sqliteHasStatement = sqlite.Code != SQLITE_OK || sqlite.Statement;
    // A byte-order mark is a blank to the parser but a character to sqlite3_complete.
    if (!sqliteHasStatement && piece.find("\xef\xbb\xbf") == std::string::npos)
      FUZZ_CHECK(own.empty(), "a statement where SQLite finds only blanks and comments");
    if (sqliteHasStatement) FUZZ_CHECK(own.size() == 1, "no statement where SQLite finds one");

    if (own.size() == 1) {
      // What the splitter hands on has no ';' after it; the piece without its end ';' is the same text.
      const bool endsWithSemicolon = std::binary_search(ends.begin(), ends.end(), end);
      const std::string raw = endsWithSemicolon ? piece.substr(0, piece.size() - 1) : piece;
      TPrepared ours = Prepare(own[0].Text);
      TPrepared theirs = Prepare(raw);
      if (!compareErrors) ours.Error = theirs.Error = {};
      if (!(ours == theirs))
        std::fprintf(stderr, "piece [%s]\nours  [%s]\nrc %d/%d, error [%s]/[%s]\n", raw.c_str(), own[0].Text.c_str(),
                     theirs.Code, ours.Code, theirs.Error.c_str(), ours.Error.c_str());
      FUZZ_CHECK(ours == theirs, "the statement without its comments reads otherwise than the script's text");
    }
    for (TScriptStatement s : own) {
      s.Line += linesBefore;
      joined.push_back(std::move(s));
    }
    linesBefore += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
    start = end;
  }

  FUZZ_CHECK(joined.size() == whole.size(), "another number of statements than SQLite reads");
  for (std::size_t i = 0; i < whole.size(); ++i) {
    FUZZ_CHECK(whole[i].Text == joined[i].Text, "a statement that ends elsewhere than SQLite's");
    FUZZ_CHECK(whole[i].Line == joined[i].Line, "a statement on another line than in its piece");
  }
  return 0;
}
