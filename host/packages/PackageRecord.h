#pragma once
// What a package module says of itself: its information record, resources and version record,
// read and checked before anything of the package runs.
#include "host/classes/Exception.h"
#include "host/packages/PackageInfo.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A package could not be loaded, registered or unloaded. The message names the package file.
class EPackageError : public Exception {
public:
  explicit EPackageError(const std::string& message, std::string cause = {})
      : Exception(message), cause_(std::move(cause)) {}
  // The message of the error that caused this one, when another error did.
  const std::string& Cause() const { return cause_; }

private:
  std::string cause_;
};

// A package's version record as the host reads it.
struct TPackageVersion {
  std::array<int, 4> FileVersion{};
  std::array<int, 4> ProductVersion{};
  std::string FileVersionText, ProductVersionText, ProductName, FileDescription, CompanyName,
      LegalCopyright;
  int Language = 0;
  int CodePage = 0;
};

struct TPackageUnit {
  std::string Name;
  uint32_t Flags = 0;  // KOVREL_UF_*
};

struct TPackageUnitCode {
  TPackageUnitProc Initialize = nullptr;
  TPackageUnitProc Finalize = nullptr;
};

struct TPackageRecord {
  uint32_t Flags = 0;  // KOVREL_PF_*
  // The DESCRIPTION resource in UTF-8; empty when the package has none.
  std::string Description;
  TPackageVersion Version;
  bool HasVersion = false;
  // Plain file names, in the record's order.
  std::vector<std::string> Requires;
  // The unit table, and each unit's code at the same index.
  std::vector<TPackageUnit> Units;
  std::vector<TPackageUnitCode> UnitCode;
  // By type and upper-cased name.
  std::map<std::pair<uint32_t, std::string>, std::vector<unsigned char>> Resources;
  void (*Register)() = nullptr;

  // The bytes of a resource, by type (KOVREL_RT_*) and name (letter case ignored), or none.
  const std::vector<unsigned char>* Resource(uint32_t type, const std::string& name) const;
};

// Reads the record of the module behind `handle`; only symbols of the module itself count, not
// those of its dependencies. Anything missing or damaged is an EPackageError naming `fileName`.
TPackageRecord ReadPackageRecord(void* handle, const std::string& fileName);

// Unit and host package names follow the host's rules: letter case does not tell them apart.
bool SamePackageName(const std::string& a, const std::string& b);
