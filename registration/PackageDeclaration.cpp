// The design-time package's declaration as the host's package system reads it: what kind of
// package it is, what it requires, the units it contains and its resources.
#include "editor/KVRUpdateSQLForm.h"
#include "host/packages/HostPackageNames.h"
#include "host/packages/PackageInfo.h"
#include "resources/PaletteBitmaps.h"

#include <iterator>

// A macro and not a constant, so that it can be joined to neighbouring string literals, the
// char16_t description included.
#define KOVREL_COMPANY "Kovrel Software"
#define KOVREL_STRINGIFY2(x) #x
// The extra step expands the argument before # turns it into text. With a macro N defined as 7,
// KOVREL_STRINGIFY(N) gives "7", while KOVREL_STRINGIFY2(N) gives "N".
#define KOVREL_STRINGIFY(x) KOVREL_STRINGIFY2(x)
#define KOVREL_VERSION_TEXT                                                                         \
  KOVREL_STRINGIFY(KOVREL_VERSION_MAJOR) "." KOVREL_STRINGIFY(KOVREL_VERSION_MINOR) "." KOVREL_STRINGIFY( \
      KOVREL_VERSION_PATCH) "." KOVREL_STRINGIFY(KOVREL_VERSION_BUILD)

// Declared ahead of its definition because kResources takes its address, while the definition in
// turn needs kResources.
extern "C" KOVREL_PACKAGE_EXPORT const TPackageInfo KovrelPackageInfo;

namespace {

// The company, one blank, the product.
constexpr char16_t kDescription[] = u"" KOVREL_COMPANY " Kovrel";

// The numbers and the texts of both versions come from the same macros, so a new version is
// entered in one place and they can't drift apart.
constexpr TPackageVersionInfo kVersion = {
    KOVREL_VERSION_SIGNATURE,
    {KOVREL_VERSION_MAJOR, KOVREL_VERSION_MINOR, KOVREL_VERSION_PATCH, KOVREL_VERSION_BUILD},
    {KOVREL_VERSION_MAJOR, KOVREL_VERSION_MINOR, KOVREL_VERSION_PATCH, KOVREL_VERSION_BUILD},
    0x0409,  // US English
    1252,
    KOVREL_VERSION_TEXT,
    KOVREL_VERSION_TEXT,
    "Kovrel",
    "Kovrel design-time package",
    KOVREL_COMPANY,
    "Copyright (C) 2026 " KOVREL_COMPANY,
};

// Build settings, kept with the package for whoever rebuilds it; the host does not read them.
constexpr char kOptions[] =
    "Description=" KOVREL_COMPANY " Kovrel\n"
    "DesignOnly=1\n"
    "ImplicitBuild=0\n"
    "Compiler=" __VERSION__ "\n"
    "Standard=C++20\n"
    "UnitAliases=Classes=kovrel_hostclasses;DesignIntf=kovrel_hostdesign;DB=kovrel_hostdb\n";

const char* const kRequires[] = {KOVREL_RUNTIME_PACKAGE, kHostDesignPackage, kHostVclPackage};

// KVRUpdateSQLForm is the one unit here with start and end functions; the others have null in both
// places.
const TPackageUnitEntry kUnits[] = {
    {"kovreldt", KOVREL_UF_MAIN_UNIT | KOVREL_UF_PACKAGE_UNIT, nullptr, nullptr},
    {"KVRUpdateSQLForm", 0, &KVRUpdateSQLForm_Initialize, &KVRUpdateSQLForm_Finalize},
    {"SysInit", 0, nullptr, nullptr},
    {"KVRReg", 0, nullptr, nullptr},
};

// The entries point at static data and give its size in bytes. For the texts, sizeof counts the
// closing zero as well, which takes two bytes in the char16_t description. The palette bitmaps are
// listed one by one, so another bitmap needs its own row. The palette asks for a bitmap by the
// class name in capitals, so the resource names have to agree with that.
const TPackageResource kResources[] = {
    {KOVREL_RT_RCDATA, KOVREL_RES_DESCRIPTION, kDescription, sizeof kDescription},
    {KOVREL_RT_VERSION, KOVREL_RES_VERSION, &kVersion, sizeof kVersion},
    {KOVREL_RT_RCDATA, KOVREL_RES_PACKAGEINFO, &KovrelPackageInfo, sizeof(TPackageInfo)},
    {KOVREL_RT_RCDATA, KOVREL_RES_PACKAGEOPTIONS, kOptions, sizeof kOptions},
    {KOVREL_RT_BITMAP, kPaletteBitmaps[0].ResourceName, kPaletteBitmaps[0].Data, kPaletteBitmaps[0].Size},
    {KOVREL_RT_BITMAP, kPaletteBitmaps[1].ResourceName, kPaletteBitmaps[1].Data, kPaletteBitmaps[1].Size},
    {KOVREL_RT_BITMAP, kPaletteBitmaps[2].ResourceName, kPaletteBitmaps[2].Data, kPaletteBitmaps[2].Size},
    {KOVREL_RT_BITMAP, kPaletteBitmaps[3].ResourceName, kPaletteBitmaps[3].Data, kPaletteBitmaps[3].Size},
    {KOVREL_RT_BITMAP, kPaletteBitmaps[4].ResourceName, kPaletteBitmaps[4].Data, kPaletteBitmaps[4].Size},
    {KOVREL_RT_BITMAP, kPaletteBitmaps[5].ResourceName, kPaletteBitmaps[5].Data, kPaletteBitmaps[5].Size},
    {KOVREL_RT_BITMAP, kPaletteBitmaps[6].ResourceName, kPaletteBitmaps[6].Data, kPaletteBitmaps[6].Size},
    {KOVREL_RT_BITMAP, kPaletteBitmaps[7].ResourceName, kPaletteBitmaps[7].Data, kPaletteBitmaps[7].Size},
};

}  // namespace

// Comes last, because std::size needs the finished arrays. The counts follow the arrays by
// themselves when a row is added or removed.
extern "C" KOVREL_PACKAGE_EXPORT const TPackageInfo KovrelPackageInfo = {
    KOVREL_PACKAGE_MAGIC,
    KOVREL_PACKAGE_FORMAT,
    KOVREL_PF_DESIGN_ONLY | KOVREL_PF_NEVER_BUILD,
    static_cast<uint32_t>(std::size(kRequires)),
    kRequires,
    static_cast<uint32_t>(std::size(kUnits)),
    kUnits,
    static_cast<uint32_t>(std::size(kResources)),
    kResources,
};
