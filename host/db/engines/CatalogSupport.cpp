/*
 * Turns catalog rows into key facts, builds statements that try out a word as a column name,
 * remembers answers already asked for, and words the refusals of a view. The helpers work
 * independently of each other, and only the cache in AskedOnce() lives on between calls. Rows are
 * read by position, so the order of a query's columns matters.
 */
#include "host/db/engines/CatalogSupport.h"

#include "check/NameRules.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

// Rows hold index, column and primary flag, and the rows of one index must be adjacent. Rows (pk,
// id), (u, a), (u, b) give the keys {id} and {a, b}.
void AppendUniqueKeys(const TCatalogRows& rows, TTableFacts& facts) {
  const std::size_t first = facts.uniqueKeys.size();
  std::string current;
  for (const auto& row : rows) {
    // The size test opens a key for the first row even if its index name is empty, as `current` is
    // at the start.
    if (facts.uniqueKeys.size() == first || row[0] != current) {
      facts.uniqueKeys.emplace_back();
      facts.uniqueKeyNames.push_back(row[0]);
      current = row[0];
      // Only the first key of the table can mark it as having a primary key, so the primary key's
      // rows must come first.
      if (facts.uniqueKeys.size() == 1 && CatalogTrue(row[2])) facts.primaryKey = true;
    }
    facts.uniqueKeys.back().push_back(row[1]);
  }
}

// A lone w marks where the word goes; the shapes put it first, in the middle and last in their
// lists.
const char* const kProbeShapes[4] = {
    "INSERT INTO kovrel_probe (a, w, b) VALUES (1, 2, 3)",
    "INSERT INTO kovrel_probe (w, a) VALUES (1, 2)",
    "UPDATE kovrel_probe SET w = 1, a = 2, w = 3 WHERE w = 1 AND a = 2 AND w = 3",
    "SELECT w, a, w FROM kovrel_probe WHERE w = 1 AND a = 1",
};

std::string ProbeText(const char* shape, std::string_view word) {
  std::string sql;
  for (const char* c = shape; *c; ++c) {
    // Replaces w only where it stands alone: with the word "order", "(a, w, b)" becomes "(a,
    // order, b)". The test for the start of the shape prevents a read before it.
    if (*c == 'w' && (c == shape || !IsWordPart(static_cast<unsigned char>(c[-1]))) &&
        !IsWordPart(static_cast<unsigned char>(c[1])))
      sql += word;
    else
      sql += *c;
  }
  return sql;
}

std::vector<std::string> AskedOnce(const char* engine, const std::string& key,
                                   const std::function<std::vector<std::string>()>& ask) {
  static std::mutex lock;
  static std::map<std::pair<std::string, std::string>, std::vector<std::string>> answered;
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = answered.find({engine, key});
    if (it != answered.end()) return it->second;
  }
  // Asked without the lock, so a slow answer does not hold up other keys. Two threads may
  // therefore ask the same question, and the later answer is stored. If ask() throws, nothing is
  // stored and the next call asks again.
  std::vector<std::string> words = ask();
  std::lock_guard<std::mutex> guard(lock);
  answered[{engine, key}] = words;
  return words;
}

std::vector<std::string> Sorted(std::vector<std::string> words) {
  // Upper case comes first, so that "order" and "Order" become one entry.
  for (std::string& w : words) w = Upper(std::move(w));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text;; ++c) {
    // The end of the text counts as a separator too, which stores the last word; runs of blanks
    // add no empty words.
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return words;
}

std::vector<TCatalogRows> GroupByTable(TCatalogRows rows, const std::unordered_map<std::string, std::size_t>& index,
                                       std::size_t tables) {
  std::vector<TCatalogRows> grouped(tables);
  for (auto& row : rows) {
    const auto it = index.find(row[0]);
    if (it == index.end()) continue;  // a table created between two of the queries
    // The table's key is taken off, so the remaining values move down by one position. Tables
    // without rows keep an empty group.
    row.erase(row.begin());
    grouped[it->second].push_back(std::move(row));
  }
  return grouped;
}

// Kinds refused in the same words share a clause, in order of first appearance: "... refuses
// INSERT and UPDATE on view v: x; DELETE: y". Nothing refused gives an empty text.
std::string RefusalText(const TEngineTraits& engine, const std::string& view, const std::vector<TRefused>& refused) {
  std::vector<std::pair<std::vector<const char*>, std::string>> groups;
  for (const TRefused& r : refused) {
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.second == r.words; });
    if (same == groups.end()) groups.push_back({{r.kind}, r.words});
    else same->first.push_back(r.kind);
  }
  const auto kinds = [](const std::vector<const char*>& k) {
    std::string text;
    for (std::size_t i = 0; i < k.size(); ++i)
      text += std::string(i == 0 ? "" : i + 1 == k.size() ? " and " : ", ") + k[i];
    return text;
  };
  std::string text;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    text += i == 0
                ? std::string(engine.dialect.title) + " refuses " + kinds(groups[i].first) + " on view " + view + ": "
                : "; " + kinds(groups[i].first) + ": ";
    text += groups[i].second;
  }
  return text;
}

// The view's key as the view names its columns; a key column NOT NULL in the base is NOT NULL
// here too, which a view's own catalog row does not say.
void SetViewKey(TTableFacts& view, std::vector<std::string> key, const TChosenKey& chosen,
                const std::unordered_set<std::string>& notNull) {
  for (TColumnFacts& column : view.columns)
    if (notNull.count(column.name)) column.nullable = false;
  // Replaces any keys the view had; keys and names stay parallel, with one entry each.
  view.uniqueKeys = {std::move(key)};
  view.uniqueKeyNames = {chosen.index};
  view.primaryKey = chosen.primary;
}
