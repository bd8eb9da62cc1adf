#include "cli/MarkedFields.h"

#include "host/classes/TStrings.h"
#include "text/TextUtil.h"

std::vector<TGenField> MarkedFields(TDataSet& dataSet) {
  TStringList keyList;
  keyList.SetCommaText(dataSet.PSGetKeyFields());
  // A table may have thousands of fields and as many keys: the dialog's set, not a search of
  // the list per field, with the list's own disregard of ASCII case.
  const TNameSet keys(keyList.Items());
  const TFieldDefs& defs = *dataSet.FieldDefs();
  std::vector<TGenField> fields;
  fields.reserve(static_cast<size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& def = defs.GetFieldDef(i);
    const bool key = keys.Contains(def.Name);
    // A computed field keeps its update mark: the generator never writes it, and the refresh
    // SELECT reads the value the engine gave it.
    fields.push_back({def.Name, key, !key, def.Generated, def.Assigned});
  }
  return fields;
}
