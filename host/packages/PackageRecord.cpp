/*
 * Copies what a package module says of itself out of the module's memory into a TPackageRecord,
 * checking each table before using it. ReadPackageRecord finds the information symbol, matches
 * magic and format, then walks the required packages, units and resources. The description and
 * version are decoded afterwards because they come from the resources gathered there. Names and
 * bytes are copied, but unit procedures and Register remain addresses inside the module, usable
 * only while it is loaded. A failed check throws, so no half-filled record reaches the caller.
 */
#include "host/packages/PackageRecord.h"

#include "text/TextUtil.h"

#include <QString>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

// dlsym on a handle also searches the module's dependencies; a package's symbols must be its own,
// or a plain library that links the run-time package would pass for it.
bool InModule(void* handle, const void* address) {
  // The dynamic linker keeps one link_map entry per loaded module, so comparing the handle's entry
  // with that of the address's owner tells whose symbol it is. If either query fails, the symbol
  // counts as foreign.
  link_map* module = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 || !module) return false;
  Dl_info info;
  link_map* owner = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return false;
  return owner == module;
}

// A fixed-size text field of the version record, which must end within the field.
bool ReadText(const char (&field)[KOVREL_VERSION_TEXT_SIZE], std::string& text) {
  // The search is bounded by the field, so a text that fills it without a NUL is refused instead
  // of being read past its end.
  const void* end = std::memchr(field, '\0', sizeof field);
  if (!end) return false;
  text.assign(field, static_cast<const char*>(end));
  return true;
}

}  // namespace

bool SamePackageName(const std::string& a, const std::string& b) { return EqualIgnoringCase(a, b); }

const std::vector<unsigned char>* TPackageRecord::Resource(uint32_t type, const std::string& name) const {
  // Keys are stored upper-cased, so the name must be too: "Description" finds DESCRIPTION. The
  // result points into this record's map and lives no longer than the record.
  auto it = Resources.find({type, Upper(name)});
  return it == Resources.end() ? nullptr : &it->second;
}

TPackageRecord ReadPackageRecord(void* handle, const std::string& fileName) {
  TPackageRecord record;
  auto damaged = [&](const std::string& what) {
    return EPackageError("Package " + fileName + " has damaged package information: " + what);
  };

  dlerror();
  const void* symbol = dlsym(handle, KOVREL_PACKAGE_INFO_SYMBOL);
  if (!symbol || !InModule(handle, symbol))
    throw EPackageError(fileName + " is not a package: it has no package information");
  const auto* info = static_cast<const TPackageInfo*>(symbol);
  // The magic and format are checked before any other field, because the layout of the rest is
  // known only for the format this host reads.
  if (info->Magic != KOVREL_PACKAGE_MAGIC)
    throw EPackageError(fileName + " is not a package: its package information is not valid");
  if (info->Format != KOVREL_PACKAGE_FORMAT)
    throw EPackageError("Package " + fileName + " has package information of format " +
                        std::to_string(info->Format) + "; this host reads format " +
                        std::to_string(KOVREL_PACKAGE_FORMAT));
  record.Flags = info->Flags;

  // A null table is accepted when its count is zero; the same holds for units and resources below.
  if (info->RequiresCount && !info->Requires) throw damaged("the required packages are missing");
  for (uint32_t i = 0; i < info->RequiresCount; ++i) {
    const char* name = info->Requires[i];
    // Required packages are found beside the package, so they are plain file names.
    if (!name || !*name || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
      throw damaged("required package " + std::to_string(i) + " is not a file name");
    record.Requires.emplace_back(name);
  }

  if (info->UnitCount && !info->Units) throw damaged("the unit table is missing");
  for (uint32_t i = 0; i < info->UnitCount; ++i) {
    const TPackageUnitEntry& entry = info->Units[i];
    if (!entry.Name || !*entry.Name) throw damaged("unit " + std::to_string(i) + " has no name");
    // Letter case is ignored here, so "Main" and "MAIN" in one package count as the same unit.
    for (const auto& unit : record.Units)
      if (SamePackageName(unit.Name, entry.Name)) throw damaged("unit " + unit.Name + " is contained twice");
    record.Units.push_back({entry.Name, entry.Flags});
    // Both vectors grow in the same step, which keeps a unit's code at its index in Units.
    record.UnitCode.push_back({entry.Initialize, entry.Finalize});
  }

  if (info->ResourceCount && !info->Resources) throw damaged("the resource table is missing");
  const TPackageResource* versionResource = nullptr;
  for (uint32_t i = 0; i < info->ResourceCount; ++i) {
    const TPackageResource& res = info->Resources[i];
    if (!res.Name || !*res.Name) throw damaged("resource " + std::to_string(i) + " has no name");
    if (res.Size && !res.Data) throw damaged("resource " + std::string(res.Name) + " has no data");
    // The type is part of the key, so a bitmap and a data resource may share a name, while "Logo"
    // and "LOGO" of one type clash.
    auto key = std::make_pair(res.Type, Upper(res.Name));
    if (record.Resources.count(key)) throw damaged("resource " + std::string(res.Name) + " is there twice");
    const auto* bytes = static_cast<const unsigned char*>(res.Data);
    record.Resources[key].assign(bytes, bytes + res.Size);
    // The first version resource in table order is the one decoded, whatever its name.
    if (res.Type == KOVREL_RT_VERSION && !versionResource) versionResource = &res;
  }

  if (const auto* text = record.Resource(KOVREL_RT_RCDATA, KOVREL_RES_DESCRIPTION)) {
    // The size test comes first, since the last two bytes can be indexed only when there are at
    // least two.
    if (text->size() < 2 || text->size() % 2 || (*text)[text->size() - 1] || (*text)[text->size() - 2])
      throw damaged("the description is not NUL-terminated UTF-16 text");
    // Leaves out the terminator: 12 bytes are 6 units, of which 5 are text. The bytes are copied
    // because a byte vector's contents should not be read directly as char16_t.
    std::u16string units(text->size() / 2 - 1, u'\0');
    std::memcpy(units.data(), text->data(), units.size() * 2);
    // Text after an embedded NUL is not part of the description.
    units.resize(std::char_traits<char16_t>::length(units.c_str()));
    record.Description = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
  }

  if (versionResource) {
    TPackageVersionInfo versionInfo;
    // The size must match exactly, because the next line copies a whole structure from the
    // resource.
    if (versionResource->Size != sizeof versionInfo) throw damaged("the version record has the wrong size");
    std::memcpy(&versionInfo, versionResource->Data, sizeof versionInfo);
    if (versionInfo.Signature != KOVREL_VERSION_SIGNATURE) throw damaged("the version record is not valid");
    TPackageVersion& v = record.Version;
    for (int i = 0; i < 4; ++i) {
      v.FileVersion[i] = versionInfo.FileVersion[i];
      v.ProductVersion[i] = versionInfo.ProductVersion[i];
    }
    v.Language = versionInfo.Language;
    v.CodePage = versionInfo.CodePage;
    if (!ReadText(versionInfo.FileVersionText, v.FileVersionText) ||
        !ReadText(versionInfo.ProductVersionText, v.ProductVersionText) ||
        !ReadText(versionInfo.ProductName, v.ProductName) || !ReadText(versionInfo.FileDescription, v.FileDescription) ||
        !ReadText(versionInfo.CompanyName, v.CompanyName) || !ReadText(versionInfo.LegalCopyright, v.LegalCopyright))
      throw damaged("a text of the version record is not NUL-terminated");
    record.HasVersion = true;
  }

  dlerror();
  // Register is optional: without one of the module's own, the pointer stays null and the record
  // is still valid.
  if (void* proc = dlsym(handle, KOVREL_PACKAGE_REGISTER_SYMBOL); proc && InModule(handle, proc))
    record.Register = reinterpret_cast<void (*)()>(proc);
  return record;
}

