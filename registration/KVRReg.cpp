#include "registration/KVRReg.h"

#include "editor/KVRUpdateSQLForm.h"
#include "host/classes/Palette.h"
#include "host/design/TComponentEditor.h"
#include "runtime/KovrelClasses.h"

namespace KVRReg {

void Register() {
  // The host takes the highest index, not the count.
  RegisterComponents("Kovrel", kKovrelComponentClasses.data(), static_cast<int>(kKovrelClassCount) - 1);
  RegisterComponentEditor(&TKVRUpdateSQL::staticMetaObject,
                          ComponentEditorClassOf<TKVRUpdateSQLEditor>("TKVRUpdateSQLEditor"));
}

}  // namespace KVRReg
