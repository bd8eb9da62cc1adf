#pragma once
// Unit KVRUpdateSQLForm: the update-SQL editor dialog and the component editor that opens it.
#include "host/design/DesignIntf.h"
#include "host/design/TComponentEditor.h"

// The class filter that every dialog hands to the designer: stands for TDataSet once the unit
// has been initialized.
extern TTypeInfo DataSetTypeInfo;

// Unit initialization and finalization, run by the package loader.
void KVRUpdateSQLForm_Initialize();
void KVRUpdateSQLForm_Finalize();

class TKVRUpdateSQLEditor : public TComponentEditor {
public:
  using TComponentEditor::TComponentEditor;
};
