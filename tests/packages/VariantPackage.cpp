// Small design packages that differ in one way each, chosen by one VARIANT_ definition:
//   BADMAGIC wrong magic, NOTDESIGN not design-only, MISSING requires a package that is not
//   there, NOTPACKAGE requires a file that is no package, REGISTERFAILS Register fails halfway,
//   INITFAILS a unit fails to initialize, NEEDSRT requires a run-time package found beside it,
//   PATHREQUIRED names a required package by a path that leads out of its folder, CHAIN requires
//   MISSING (so a package two steps away is missing), CYCLEA requires CYCLEB, which requires
//   CYCLEC, which requires CYCLEB again.
#include "host/classes/Exception.h"
#include "host/classes/Palette.h"
#include "host/packages/HostPackageNames.h"
#include "host/packages/PackageInfo.h"
#include "tests/packages/PackageLog.h"

#include <iterator>

class TVariantThing : public TComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TVariantThing(TComponent* owner = nullptr) : TComponent(owner) {}
};
class TVariantOther : public TComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TVariantOther(TComponent* owner = nullptr) : TComponent(owner) {}
};

namespace {
#if defined(VARIANT_MISSING)
const char* const kRequires[] = {KOVREL_RUNTIME_PACKAGE, "libkovrel_nosuchpackage.so", kHostVclPackage};
#elif defined(VARIANT_NOTPACKAGE)
const char* const kRequires[] = {"libkovrel_testpkg_plain.so"};
#elif defined(VARIANT_NEEDSRT)
const char* const kRequires[] = {"libkovrel_testrt.so", kHostVclPackage};
#elif defined(VARIANT_PATHREQUIRED)
const char* const kRequires[] = {kHostVclPackage, "../bin/libkovrel_testrt.so"};
#elif defined(VARIANT_CHAIN)
const char* const kRequires[] = {kHostVclPackage, "libkovrel_testpkg_missing.so"};
#elif defined(VARIANT_CYCLEA) || defined(VARIANT_CYCLEC)
const char* const kRequires[] = {"libkovrel_testpkg_cycleb.so"};
#elif defined(VARIANT_CYCLEB)
const char* const kRequires[] = {"libkovrel_testpkg_cyclec.so"};
#else
const char* const kRequires[] = {kHostVclPackage};
#endif

const TPackageUnitEntry kUnits[] = {
    {"variant", KOVREL_UF_MAIN_UNIT | KOVREL_UF_PACKAGE_UNIT, [] { Log("variant:variant:init"); },
     [] { Log("variant:variant:fin"); }},
#if defined(VARIANT_INITFAILS)
    {"VariantBroken", 0, [] { throw EComponentError("the unit cannot start"); }, [] { Log("variant:VariantBroken:fin"); }},
#endif
    {"VariantReg", 0, [] { Log("variant:VariantReg:init"); }, [] { Log("variant:VariantReg:fin"); }},
};
}  // namespace

extern "C" KOVREL_PACKAGE_EXPORT const TPackageInfo KovrelPackageInfo = {
#if defined(VARIANT_BADMAGIC)
    0x4B565251u,
#else
    KOVREL_PACKAGE_MAGIC,
#endif
    KOVREL_PACKAGE_FORMAT,
#if defined(VARIANT_NOTDESIGN)
    KOVREL_PF_NEVER_BUILD,
#else
    KOVREL_PF_DESIGN_ONLY,
#endif
    std::size(kRequires), kRequires, std::size(kUnits), kUnits, 0, nullptr};

extern "C" KOVREL_PACKAGE_EXPORT void Register() {
  Log("variant:Register");
  const TComponentClass classes[] = {&TVariantThing::staticMetaObject};
  RegisterComponents("Variant", classes, 0);
#if defined(VARIANT_REGISTERFAILS)
  throw EComponentError("the palette is full today");
#endif
  const TComponentClass others[] = {&TVariantOther::staticMetaObject};
  RegisterComponents("Variant", others, 0);
}

#include "VariantPackage.moc"
