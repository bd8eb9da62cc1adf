#include "cli/MarkedFields.h"

#include "host/classes/TStrings.h"
#include "text/TextUtil.h"

#include <unordered_set>

std::vector<TGenField> MarkedFields(TDataSet& dataSet) {
  TStringList keyList;
  keyList.SetCommaText(dataSet.PSGetKeyFields());
  // A table may have thousands of fields and as many keys: a set, not a search of the list per
  // field, with the list's own disregard of ASCII case.
  std::unordered_set<std::string> keys;
  keys.reserve(keyList.Items().size());
  for (const std::string& key : keyList.Items()) keys.insert(Lower(key));
  const TFieldDefs& defs = *dataSet.FieldDefs();
  std::vector<TGenField> fields;
  fields.reserve(static_cast<size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) {
    const std::string& name = defs.GetFieldDef(i).Name;
    const bool key = keys.count(Lower(name)) > 0;
    fields.push_back({name, key, !key});
  }
  return fields;
}
