#include "host/db/StatementPrepare.h"

#include "check/SQLLexer.h"

#include <utility>

namespace {
// The engine saw the text with its own placeholders; the user wrote :NAME. Between two
// parameters both texts are the same, so an offset maps back piece by piece.
std::size_t TextOffset(std::string_view text, const TSQLDialect& dialect, const std::string& native, std::size_t offset) {
  std::size_t textAt = 0, nativeAt = 0;
  for (const TStatementParameter& p : StatementParameters(text, dialect)) {
    const std::size_t same = p.begin - textAt;
    if (offset < nativeAt + same) return textAt + (offset - nativeAt);
    nativeAt += same;
    std::size_t placeholder = 1;  // ? or $ and the digits after it
    while (nativeAt + placeholder < native.size() && native[nativeAt + placeholder] >= '0' &&
           native[nativeAt + placeholder] <= '9')
      ++placeholder;
    if (offset < nativeAt + placeholder) return p.begin;
    nativeAt += placeholder;
    textAt = p.end;
  }
  return std::min(textAt + (offset - nativeAt), text.size());
}
}  // namespace

std::vector<TPreparedKind> PrepareEach(TSQLConnection& connection, const TCheckRequest& request, bool classify,
                                       std::vector<TFinding>& findings) {
  const TEngineTraits& engine = connection.Traits();
  const TSQLDialect& dialect = engine.dialect;
  const std::pair<TStatementKind, const std::string*> texts[] = {{TStatementKind::Insert, &request.insertSQL},
                                                                 {TStatementKind::Modify, &request.modifySQL},
                                                                 {TStatementKind::Delete, &request.deleteSQL},
                                                                 {TStatementKind::Refresh, &request.refreshSQL}};
  std::vector<TPreparedKind> prepared;
  for (const auto& [kind, text] : texts) {
    // Blanks and comments alone: a component may leave a statement empty on purpose.
    if (TokenizeSQL(*text, dialect.backslashEscapes).empty()) continue;
    TPreparedKind p;
    p.kind = kind;
    p.text = *text;
    p.native = ToNativePlaceholders(*text, dialect);
    // The client libraries end a text at its first NUL: what follows would pass every check
    // unseen and be dropped without a word, so the text is never handed to the engine.
    if (const std::size_t nul = text->find('\0'); nul != std::string::npos) {
      TFinding f;
      f.statement = kind;
      f.severity = TSeverity::Error;
      f.message = "The statement holds a NUL character, where the engine would stop reading it; remove it.";
      f.kind = TFindingKind::NulCharacter;
      LineAndColumn(*text, nul, f.line, f.column);
      findings.push_back(std::move(f));
      p.verdict.refused = true;
      prepared.push_back(std::move(p));
      continue;
    }
    QSqlDatabase& db = connection.Connection();
    try {
      p.verdict = engine.Client().Prepare(db, p.native.sql, classify, connection.Timeouts());
    } catch (const EEngineFailure& e) {
      connection.RaiseFailure(std::string("Preparing the ") + StatementKindName(kind) + " statement failed", e);
    }
    if (p.verdict.refused) {
      TFinding f;
      f.statement = kind;
      f.severity = TSeverity::Error;
      f.message = std::string(dialect.title) + " refuses the statement: " + p.verdict.message;
      f.engine = true;
      f.kind = TFindingKind::EngineRefused;
      f.placed = p.verdict.offset >= 0;
      if (f.placed)
        LineAndColumn(*text, TextOffset(*text, dialect, p.native.sql, static_cast<std::size_t>(p.verdict.offset)),
                      f.line, f.column);
      findings.push_back(std::move(f));
    }
    prepared.push_back(std::move(p));
  }
  return prepared;
}

std::vector<TFinding> PrepareStatements(TSQLConnection& connection, const TCheckRequest& request) {
  std::vector<TFinding> findings;
  PrepareEach(connection, request, false, findings);
  return findings;
}
