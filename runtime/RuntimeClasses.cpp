#include "runtime/RuntimeClasses.h"

#include "runtime/TKVRConnection.h"
#include "runtime/TKVRDataSet.h"
#include "runtime/TKVREvents.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRSQLProcessor.h"
#include "runtime/TKVRStoredProc.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

TComponentClass FindRuntimeClass(const std::string& className) {
  static const TComponentClass classes[] = {
      &TKVRConnection::staticMetaObject,   &TKVRDataSet::staticMetaObject,   &TKVRQuery::staticMetaObject,
      &TKVRStoredProc::staticMetaObject,   &TKVRTable::staticMetaObject,     &TKVRUpdateSQL::staticMetaObject,
      &TKVRSQLProcessor::staticMetaObject, &TKVREvents::staticMetaObject};
  for (TComponentClass cls : classes) {
    if (className == cls->className()) return cls;
  }
  return nullptr;
}
