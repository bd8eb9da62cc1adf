// The statement check on any text: never a fault, findings in statement order and then in text
// order, each at a line and column inside its statement. The first byte picks the engine and
// whether the table's facts are known; the rest is the four statements, the fields and the
// keys, apart at NUL bytes (fields and keys one a line).
#include "fuzz/FuzzCheck.h"
#include "host/db/StatementCheck.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& s, char at) {
  std::vector<std::string> parts(1);
  for (char c : s) {
    if (c == at) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// The offset that a finding's line and column name, or npos when they point outside the text.
std::size_t Offset(const std::string& text, int line, int column) {
  std::size_t at = 0;
  for (int l = 1; l < line; ++l) {
    at = text.find('\n', at);
    if (at == std::string::npos) return std::string::npos;
    ++at;
  }
  const std::size_t offset = at + static_cast<std::size_t>(column - 1);
  return offset < text.size() ? offset : std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  using TEngine = TSQLConnection::TEngine;
  static const std::vector<std::string> words[] = {ReservedWords(TEngine::SQLite, nullptr),
                                                   ReservedWords(TEngine::PostgreSQL, nullptr),
                                                   ReservedWords(TEngine::MariaDB, nullptr),
                                                   ReservedWords(TEngine::Firebird, nullptr)};
  const unsigned char mode = data[0];
  std::vector<std::string> parts = Split(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), '\0');
  parts.resize(6);

  TCheckRequest r;
  r.dialect = EngineDialect(static_cast<TEngine>(mode % 4));
  r.reservedWords = words[mode % 4];
  r.quoteString.assign(1, (mode & 8) ? '`' : '"');
  r.insertSQL = parts[0];
  r.modifySQL = parts[1];
  r.deleteSQL = parts[2];
  r.refreshSQL = parts[3];
  r.fields = Split(parts[4], '\n');
  r.keys = Split(parts[5], '\n');
  if (mode & 16) {
    r.table.missing = true;
  } else if (mode & 32) {
    r.table.known = true;
    r.table.name = r.fields.front();
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
      r.table.columns.push_back({r.fields[i], i % 2 == 0, i % 3 == 0});
      // Columns the engine computes or numbers, and keys that are no primary key.
      r.table.columns.back().generated = (mode & 4) && i % 4 == 1;
      r.table.columns.back().assigned = (mode & 4) && i % 5 == 0;
    }
    if (mode & 64) {
      r.table.uniqueKeys.push_back(r.keys);
      r.table.uniqueKeyNames.push_back("k");
      r.table.primaryKey = (mode & 128) != 0;
    }
  }

  const std::string* texts[] = {&r.insertSQL, &r.modifySQL, &r.deleteSQL, &r.refreshSQL};
  std::size_t lastKind = 0, lastOffset = 0;
  for (const TFinding& f : CheckStatements(r)) {
    const std::size_t kind = static_cast<std::size_t>(f.statement);
    FUZZ_CHECK(kind < 4 && kind >= lastKind, "findings out of statement order");
    if (kind != lastKind) lastOffset = 0;
    lastKind = kind;
    FUZZ_CHECK(!texts[kind]->empty(), "a finding in an empty statement");
    FUZZ_CHECK(f.line >= 1 && f.column >= 1, "a finding before the text");
    const std::size_t offset = Offset(*texts[kind], f.line, f.column);
    FUZZ_CHECK(offset != std::string::npos, "a finding past the text");
    FUZZ_CHECK(offset >= lastOffset, "findings out of text order");
    lastOffset = offset;
    FUZZ_CHECK(!f.message.empty() && f.message.back() == '.', "a message that is no sentence");
  }
  return 0;
}
