// The FROM-clause scanner and the SQL tokenizer under it (both ways of reading string literals):
// any text is scanned without fault, the tokens stay inside the text in order, and a table name
// is only ever made of the text's names.
#include "check/SQLLexer.h"
#include "fuzz/FuzzCheck.h"
#include "runtime/SQLTableName.h"

#include <string>

namespace {

void CheckTokens(const std::string& sql, const std::vector<TSQLToken>& tokens) {
  std::size_t last = 0;
  for (const TSQLToken& t : tokens) {
    FUZZ_CHECK(t.begin >= last && t.begin < t.end && t.end <= sql.size(), "a token outside the text or out of order");
    last = t.end;
    if (t.kind == TSQLToken::Word || t.kind == TSQLToken::Number)
      FUZZ_CHECK(t.text == sql.substr(t.begin, t.end - t.begin), "a bare token's text is not its source");
    else
      FUZZ_CHECK(t.text.size() <= t.end - t.begin, "a token's text is longer than its source");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);

  const std::vector<TSQLToken> tokens = TokenizeSQL(sql);
  CheckTokens(sql, tokens);
  // MariaDB reads backslash escapes in every string literal.
  CheckTokens(sql, TokenizeSQL(sql, true));

  const std::string table = ExtractTableName(sql);
  FUZZ_CHECK(table.size() <= sql.size(), "a table name longer than the statement");
  if (!table.empty()) {
    bool isName = false;
    for (const TSQLToken& t : tokens)
      isName = isName || (!t.text.empty() && (t.kind == TSQLToken::Word || t.kind == TSQLToken::QuotedName) &&
                          table.compare(0, t.text.size(), t.text) == 0);
    FUZZ_CHECK(isName, "a table name that starts with none of the statement's names");
  }
  return 0;
}
