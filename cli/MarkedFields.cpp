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
    const std::string& name = defs.GetFieldDef(i).Name;
    const bool key = keys.Contains(name);
    fields.push_back({name, key, !key});
  }
  return fields;
}
