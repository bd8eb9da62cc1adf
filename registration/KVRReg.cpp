#include "registration/KVRReg.h"

#include "editor/KVRUpdateSQLForm.h"
#include "host/classes/Palette.h"
#include "host/design/TComponentEditor.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRDataSet.h"
#include "runtime/TKVREvents.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRSQLProcessor.h"
#include "runtime/TKVRStoredProc.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

#include <iterator>

namespace KVRReg {

void Register() {
  // The palette shows them in this order; each has a bitmap named after it in upper case.
  const TComponentClass classes[] = {
      &TKVRConnection::staticMetaObject, &TKVRDataSet::staticMetaObject,      &TKVRQuery::staticMetaObject,
      &TKVRStoredProc::staticMetaObject, &TKVRTable::staticMetaObject,        &TKVRUpdateSQL::staticMetaObject,
      &TKVRSQLProcessor::staticMetaObject, &TKVREvents::staticMetaObject,
  };
  // The host takes the highest index, not the count.
  RegisterComponents("Kovrel", classes, static_cast<int>(std::size(classes)) - 1);
  RegisterComponentEditor(&TKVRUpdateSQL::staticMetaObject,
                          ComponentEditorClassOf<TKVRUpdateSQLEditor>("TKVRUpdateSQLEditor"));
}

}  // namespace KVRReg
