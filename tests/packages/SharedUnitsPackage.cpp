// A design package that contains two unit names the real package contains too, and registers
// a class of its own with an editor.
#include "host/classes/Palette.h"
#include "host/design/TComponentEditor.h"
#include "host/packages/HostPackageNames.h"
#include "host/packages/PackageInfo.h"
#include "tests/packages/PackageLog.h"

#include <iterator>

class TTestGadget : public TComponent {
  Q_OBJECT
public:
  // Q_INVOKABLE makes the constructor callable through the meta-object, for code that knows the
  // class only as a TComponentClass.
  Q_INVOKABLE explicit TTestGadget(TComponent* owner = nullptr) : TComponent(owner) {}
};

class TTestGadgetEditor : public TComponentEditor {
public:
  using TComponentEditor::TComponentEditor;
  int GetVerbCount() override { return 1; }
};

namespace {
const char* const kRequires[] = {KOVREL_RUNTIME_PACKAGE, kHostDesignPackage};
// The first and last names are this package's alone. The middle two also occur in the real
// packages, "sysinit" there in another letter case, so a loader that compared names exactly would
// start it twice and the log would show it.
const TPackageUnitEntry kUnits[] = {
    {"testshared", KOVREL_UF_MAIN_UNIT | KOVREL_UF_PACKAGE_UNIT, [] { Log("shared:testshared:init"); },
     [] { Log("shared:testshared:fin"); }},
    {"KVRUpdateSQLForm", 0, [] { Log("shared:KVRUpdateSQLForm:init"); }, [] { Log("shared:KVRUpdateSQLForm:fin"); }},
    {"sysinit", 0, [] { Log("shared:SysInit:init"); }, [] { Log("shared:SysInit:fin"); }},
    {"TestSharedReg", 0, [] { Log("shared:TestSharedReg:init"); }, [] { Log("shared:TestSharedReg:fin"); }},
};
}  // namespace

// The counts come from the arrays, so a new unit or requirement is counted without a change here.
// The closing 0 and null mean no resources.
extern "C" KOVREL_PACKAGE_EXPORT const TPackageInfo KovrelPackageInfo = {
    KOVREL_PACKAGE_MAGIC, KOVREL_PACKAGE_FORMAT, KOVREL_PF_DESIGN_ONLY, std::size(kRequires), kRequires,
    std::size(kUnits),    kUnits,                0,                     nullptr};

extern "C" KOVREL_PACKAGE_EXPORT void Register() {
  Log("shared:Register");
  const TComponentClass classes[] = {&TTestGadget::staticMetaObject};
  // The last argument is the highest index, not the count: 0 for one class.
  RegisterComponents("Testing", classes, 0);
  RegisterComponentEditor(&TTestGadget::staticMetaObject,
                          ComponentEditorClassOf<TTestGadgetEditor>("TTestGadgetEditor"));
}

#include "SharedUnitsPackage.moc"
