/*
 * Answers engine-specific questions for the statement check by looking up the engine's traits and
 * handing the work to its client or dialect. Reserved words and table facts are read through a
 * catalog session on the connection. For table facts, the table text is first turned into one or
 * more references, which are then tried in order until the catalog knows one.
 */
#include "host/db/StatementCheck.h"

#include "check/SQLLexer.h"
#include "host/db/EDatabaseError.h"
#include "host/db/SQLCatalog.h"
#include "text/TextUtil.h"

#include <string_view>

using TEngine = TSQLConnection::TEngine;

TSQLDialect EngineDialect(TEngine engine) { return EngineTraits(engine).dialect; }

const char* EngineTitle(TEngine engine) { return EngineDialect(engine).title; }

std::vector<TStatementParameter> StatementParameters(std::string_view text, TEngine engine) {
  return StatementParameters(text, EngineDialect(engine));
}

// ---- reserved words ------------------------------------------------------------------------------

std::vector<std::string> ReservedWords(TEngine engine, TSQLConnection* connection) {
  const TEngineClient& client = EngineTraits(engine).Client();
  // A connection to a different engine counts as none, since its server would answer for another
  // grammar.
  if (!connection || connection->Engine() != engine) return client.ReservedWords(nullptr);
  TConnectionCatalog session(*connection, nullptr, "Reading the reserved words failed");
  return client.ReservedWords(&session);
}

// ---- table facts ---------------------------------------------------------------------------------

namespace {

// A table text whose parts are quoted is read as the engine reads it: quoted parts exactly,
// unquoted ones folded where the engine folds them. Any other text goes the way the key fields
// are looked up.
std::vector<TTableRef> TableRefs(const std::string& text, TEngine engine) {
  const TSQLDialect dialect = EngineDialect(engine);
  const std::vector<TSQLToken> tokens = TokenizeSQL(text, dialect.backslashEscapes);
  // Only one or three tokens can be NAME or SCHEMA.NAME: "a"."b" gives three and passes, while
  // a.b.c gives five and goes to TableCandidates.
  bool quoted = false, shaped = !tokens.empty() && tokens.size() <= 3 && tokens.size() % 2 == 1;
  std::vector<std::string> parts;
  for (std::size_t i = 0; shaped && i < tokens.size(); ++i) {
    const TSQLToken& t = tokens[i];
    if (i % 2 == 1) {
      shaped = t.IsSymbol('.');
      continue;
    }
    if (t.kind == TSQLToken::QuotedName && !t.text.empty()) {
      quoted = true;
      parts.push_back(t.text);
    } else if (t.kind == TSQLToken::Word) {
      parts.push_back(EngineTraits(engine).Fold(t.text));
    } else {
      shaped = false;
    }
  }
  if (!shaped || !quoted) return TableCandidates(text, engine);
  if (parts.size() == 1) return {{{}, parts[0]}};
  return {{parts[0], parts[1]}};
}

}  // namespace

TTableFacts ReadTableFacts(TSQLConnection& connection, const std::string& tableText) {
  const std::string what = "Reading the columns and keys of table " + tableText + " failed";
  if (tableText.empty()) throw EDatabaseError(connection.FailureMessage(what, "no table name given"));
  const TEngineTraits& engine = connection.Traits();
  TConnectionCatalog session(connection, &connection.Connection(), what);
  for (const TTableRef& ref : TableRefs(tableText, engine.id)) {
    // Fresh for each candidate, so nothing filled in for a failed one leaks into the next; the
    // first match wins, so the order of the references matters.
    TTableFacts facts;
    if (engine.Client().OneTableFacts(session, ref, facts)) {
      facts.known = true;
      return facts;
    }
  }
  // No candidate matched: the lookup ran and found no table, which is an answer and not an
  // exception.
  TTableFacts none;
  none.missing = true;
  return none;
}
