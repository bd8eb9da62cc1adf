#pragma once
// What the engines' catalog readers share: the filter that picks a listing's tables, the rows
// grouped by table, a view's refusal in words and its key.
#include "host/db/engines/CatalogTypes.h"
#include "host/db/engines/EngineTraits.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The tables that a listing's queries read, with the values their placeholders take. Each query
// repeats it, so that the columns and keys are read for the same tables as the list, and no
// list of names travels back to the server.
struct TTableFilter {
  QString sql;
  QVariantList values;
};

// Each table with its key for the grouping: SQLite's and MariaDB's name, PostgreSQL's oid; for
// SQLite whether it has no rowid; for a PostgreSQL view its relkind and updatable bits.
struct TListedTable {
  TCatalogTable table;
  std::string key;
  bool withoutRowid = false;
  std::string relkind, updatable;
};

// The rows of one query grouped by the table their first column names, that column taken off.
std::vector<TCatalogRows> GroupByTable(TCatalogRows rows, const std::unordered_map<std::string, std::size_t>& index,
                                       std::size_t tables);

// The probes that tell a reserved word: each word is tried unquoted as a column name in the
// places where the generator puts one. A word the parser refuses in any of them is reserved.
extern const char* const kProbeShapes[4];
// `shape` with the word in place of each w that stands alone.
std::string ProbeText(const char* shape, std::string_view word);
// What `ask` answers for an engine's `key` (its version, and what else changes the answer), asked
// once per process however many connections ask: probing every keyword takes hundreds of prepares.
std::vector<std::string> AskedOnce(const char* engine, const std::string& key,
                                   const std::function<std::vector<std::string>()>& ask);
// The words in upper case, sorted, each once.
std::vector<std::string> Sorted(std::vector<std::string> words);
// The words of a text that blanks part.
std::vector<std::string> SplitWords(const char* text);

struct TRefused {
  const char* kind;
  std::string words;
};

// "SQLite refuses insert, update and delete on view v: <its words>"; kinds that the engine
// refuses in the same words are named together.
std::string RefusalText(const TEngineTraits& engine, const std::string& view, const std::vector<TRefused>& refused);

// The view's key as the view names its columns; a key column NOT NULL in the base is NOT NULL
// here too, which a view's own catalog row does not say.
void SetViewKey(TTableFacts& view, std::vector<std::string> key, const TChosenKey& chosen,
                const std::unordered_set<std::string>& notNull);
