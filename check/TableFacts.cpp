/*
 * Picks the columns that identify a row: the primary key at once if there is one, otherwise the
 * best unique key found in a single pass. The pass keeps pointers into facts and copies only the
 * winner.
 */
#include "check/TableFacts.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

TChosenKey ChooseKey(const TTableFacts& facts) {
  if (facts.primaryKey && !facts.uniqueKeys.empty() && !facts.uniqueKeys.front().empty())
    return {facts.uniqueKeys.front(), {}, true};
  std::unordered_map<std::string_view, bool> nullable;
  for (const TColumnFacts& c : facts.columns) nullable.emplace(c.name, c.nullable);
  const std::vector<std::string>* best = nullptr;
  const std::string* bestName = nullptr;
  for (std::size_t i = 0; i < facts.uniqueKeys.size(); ++i) {
    const std::vector<std::string>& key = facts.uniqueKeys[i];
    // A NULL is unlike every other NULL, so a key column that takes one does not tell rows apart.
    const bool notNull = !key.empty() && std::all_of(key.begin(), key.end(), [&](const std::string& k) {
      // A key column absent from the column list counts as nullable, which rules the key out.
      const auto it = nullable.find(k);
      return it != nullable.end() && !it->second;
    });
    if (!notNull) continue;
    const std::string& name = i < facts.uniqueKeyNames.size() ? facts.uniqueKeyNames[i] : key.front();
    // Fewer columns win, then the smaller name: among (a, b), (c) named "y" and (d) named "x", (d)
    // is taken.
    if (!best || key.size() < best->size() || (key.size() == best->size() && name < *bestName)) {
      best = &key;
      bestName = &name;
    }
  }
  if (!best) return {};
  return {*best, *bestName, false};
}
