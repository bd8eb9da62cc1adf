// A statements file as check --statements reads it: any bytes give four statements or a refusal
// with a message, never another failure, and statements read from any form come back the same
// from the JSON that generate and table write.
#include "cli/Output.h"
#include "cli/StatementsFile.h"
#include "fuzz/FuzzCheck.h"

namespace {

bool Same(const TGenStatements& a, const TGenStatements& b) {
  return a.Insert == b.Insert && a.Modify == b.Modify && a.Delete == b.Delete && a.Refresh == b.Refresh;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TGenStatements statements;
  try {
    // Both a table that a schema line names and one that none does.
    ParseStatementsFile(bytes, "t");
    statements = ParseStatementsFile(bytes, "no such table");
  } catch (const TCommandError& e) {
    FUZZ_CHECK(e.what()[0] != '\0', "a refusal without a message");
    return 0;
  }
  TGenStatements again;
  try {
    again = ParseStatementsFile(StatementsJson(statements), "t");
  } catch (const TCommandError&) {
    FUZZ_CHECK(false, "the JSON of statements that were read is refused");
  }
  FUZZ_CHECK(Same(again, statements), "the statements read change on their way through JSON");
  return 0;
}
