// The run-time package's declaration: the designer loads this package when a design package
// requires it, and initializes its units first.
#include "host/packages/PackageInfo.h"

#include <iterator>

namespace {

constexpr char16_t kDescription[] = u"Kovrel Software Kovrel components";

const char* const kRequires[] = {"vcl70.bpl"};

const TPackageUnitEntry kUnits[] = {
    {"kovrelrt", KOVREL_UF_MAIN_UNIT | KOVREL_UF_PACKAGE_UNIT, nullptr, nullptr},
    {"KVRConnection", 0, nullptr, nullptr},
    {"KVRDataSet", 0, nullptr, nullptr},
    {"KVRQuery", 0, nullptr, nullptr},
    {"KVRStoredProc", 0, nullptr, nullptr},
    {"KVRTable", 0, nullptr, nullptr},
    {"KVRUpdateSQL", 0, nullptr, nullptr},
    {"KVRSQLProcessor", 0, nullptr, nullptr},
    {"KVREvents", 0, nullptr, nullptr},
    {"SysInit", 0, nullptr, nullptr},
};

const TPackageResource kResources[] = {
    {KOVREL_RT_RCDATA, KOVREL_RES_DESCRIPTION, kDescription, sizeof kDescription},
};

}  // namespace

extern "C" KOVREL_PACKAGE_EXPORT const TPackageInfo KovrelPackageInfo = {
    KOVREL_PACKAGE_MAGIC,
    KOVREL_PACKAGE_FORMAT,
    0,  // used by applications too
    static_cast<uint32_t>(std::size(kRequires)),
    kRequires,
    static_cast<uint32_t>(std::size(kUnits)),
    kUnits,
    static_cast<uint32_t>(std::size(kResources)),
    kResources,
};
