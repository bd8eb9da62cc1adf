// The run-time package's declaration: the designer loads this package when a design package
// requires it, and initializes its units first.
#include "host/packages/HostPackageNames.h"
#include "host/packages/PackageInfo.h"
#include "runtime/KovrelClasses.h"

#include <array>
#include <iterator>

namespace {

constexpr char16_t kDescription[] = u"Kovrel Software Kovrel components";

const char* const kRequires[] = {kHostVclPackage};

// The package unit, one unit per class, then the system unit.
constexpr auto kUnits = [] {
  std::array<TPackageUnitEntry, kKovrelClassCount + 2> units{};
  units.front() = {"kovrelrt", KOVREL_UF_MAIN_UNIT | KOVREL_UF_PACKAGE_UNIT, nullptr, nullptr};
  for (std::size_t i = 0; i < kKovrelClassCount; ++i) units[i + 1] = {kKovrelClasses[i].UnitName, 0, nullptr, nullptr};
  units.back() = {"SysInit", 0, nullptr, nullptr};
  return units;
}();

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
    kUnits.data(),
    static_cast<uint32_t>(std::size(kResources)),
    kResources,
};
