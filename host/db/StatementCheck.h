#pragma once
// The statement check's use of a connection: the engine's rules and reserved words, the table's
// facts from the catalog, and the server's own reading of each statement. The check itself is
// pure (check/CheckStatements.h).
#include "check/CheckStatements.h"
#include "check/StatementParams.h"
#include "host/db/TSQLConnection.h"

#include <string>
#include <string_view>
#include <vector>

// How the engine reads SQL, as the check, the tokenizer and the parameter scan take it.
TSQLDialect EngineDialect(TSQLConnection::TEngine engine);
// "SQLite", "PostgreSQL", "MariaDB" as a message names the engine.
const char* EngineTitle(TSQLConnection::TEngine engine);
// The parameters of a statement as the engine's tokenizer finds them.
std::vector<TStatementParameter> StatementParameters(std::string_view text, TSQLConnection::TEngine engine);

// The words that the engine will not take as an unquoted column name, asked of the engine:
// SQLite's and MariaDB's parsers prepare (never run) probe statements with each keyword,
// PostgreSQL's pg_get_keywords() tells its reserved ones. Without a connection for PostgreSQL
// or MariaDB, the words that PostgreSQL 15 and MariaDB 10.11 give.
std::vector<std::string> ReservedWords(TSQLConnection::TEngine engine, TSQLConnection* connection);

// The table's columns and unique keys from the connection's catalog; `known` false when there is
// no such table. Bounded by the connection's limits; failures are EDatabaseError.
TTableFacts ReadTableFacts(TSQLConnection& connection, const std::string& tableText);

// Each statement that is not empty, prepared by the server and never run: what the engine
// refuses (a column or table it does not have, a syntax error) as an error finding, with the
// engine's own words and, where it tells one, the place.
std::vector<TFinding> PrepareStatements(TSQLConnection& connection, const TCheckRequest& request);
