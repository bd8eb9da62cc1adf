#include "cli/TableLookup.h"

#include "host/db/EDatabaseError.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"

#include <vector>

TTableName ReadFields(TKVRTable& table, TKVRConnection& connection, const TTableName& given) {
  const TEngineTraits& engine = connection.Traits();
  std::vector<TTableName> candidates{given};
  for (const TTableName& folded : {TTableName{given.Qualifier, engine.Fold(given.Name)},
                                   TTableName{engine.Fold(given.Qualifier), given.Name},
                                   TTableName{engine.Fold(given.Qualifier), engine.Fold(given.Name)}}) {
    bool seen = false;
    for (const TTableName& c : candidates) seen = seen || (c.Qualifier == folded.Qualifier && c.Name == folded.Name);
    if (!seen) candidates.push_back(folded);
  }
  // As given first: a table whose name holds capitals wins over its folded namesake.
  for (const TTableName& candidate : candidates) {
    table.SetTableName(candidate.Text());
    try {
      table.FieldDefs()->Update();
      return candidate;
    } catch (const EDatabaseError&) {
      if (candidates.size() == 1) throw;
    }
  }
  table.SetTableName(given.Text());
  table.FieldDefs()->Update();  // the error about the name as it was given
  return given;
}
