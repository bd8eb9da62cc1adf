#include "editor/KVRUpdateSQLForm.h"

#include "host/db/TDataSet.h"

TTypeInfo DataSetTypeInfo;

void KVRUpdateSQLForm_Initialize() {
  if (!DataSetTypeInfo.ClassType) DataSetTypeInfo.ClassType = &TDataSet::staticMetaObject;
}

void KVRUpdateSQLForm_Finalize() {}
