/*
 * Splits the dataset's list of key fields into names and looks each field definition up in it, so
 * that a field gets exactly one mark.
 */
#include "cli/MarkedFields.h"

#include "host/classes/TStrings.h"

std::vector<TGenField> MarkedFields(TDataSet& dataSet) {
  TStringList keys;
  keys.SetCommaText(dataSet.PSGetKeyFields());
  const TFieldDefs& defs = *dataSet.FieldDefs();
  std::vector<TGenField> fields;
  fields.reserve(static_cast<size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) {
    const std::string& name = defs.GetFieldDef(i).Name;
    const bool key = keys.IndexOf(name) >= 0;
    fields.push_back({name, key, !key});
  }
  return fields;
}
