// A run-time package that nothing links: the loader finds it beside the package that needs it.
#include "host/packages/HostPackageNames.h"
#include "host/packages/PackageInfo.h"
#include "tests/packages/PackageLog.h"

#include <iterator>

namespace {
const char* const kRequires[] = {kHostVclPackage};
const TPackageUnitEntry kUnits[] = {
    {"testrt", KOVREL_UF_MAIN_UNIT | KOVREL_UF_PACKAGE_UNIT, [] { Log("testrt:testrt:init"); },
     [] { Log("testrt:testrt:fin"); }},
    {"TestRtUnit", 0, [] { Log("testrt:TestRtUnit:init"); }, [] { Log("testrt:TestRtUnit:fin"); }},
};
constexpr char16_t kDescription[] = u"Test run-time package";
const TPackageResource kResources[] = {{KOVREL_RT_RCDATA, KOVREL_RES_DESCRIPTION, kDescription, sizeof kDescription}};
}  // namespace

extern "C" KOVREL_PACKAGE_EXPORT const TPackageInfo KovrelPackageInfo = {
    KOVREL_PACKAGE_MAGIC, KOVREL_PACKAGE_FORMAT, 0, std::size(kRequires), kRequires,
    std::size(kUnits),    kUnits,                std::size(kResources), kResources};

// A run-time package is not registered, even when it has a procedure of that name.
extern "C" KOVREL_PACKAGE_EXPORT void Register() { Log("testrt:Register"); }
