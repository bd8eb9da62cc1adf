/*
 * Opens package modules with the dynamic linker, copies their information records into
 * TLoadedPackage objects and runs their unit and registration code. LoadPackage opens and checks
 * the package and its requirements into a TLoadPlan, then initializes units, then moves the
 * objects into packages_ and required_, and registers last. UnloadPackage goes the other way
 * through Release: registrations, units, the module, then requirements whose users_ count drops to
 * zero. The list units_ spans the packages and records which one must finalize a unit. Each
 * TLoadedPackage holds one dlopen reference, so a handle that turns out to be known is closed
 * again at once.
 */
#include "host/packages/PackageLoader.h"

#include "host/classes/Palette.h"
#include "host/packages/HostPackageNames.h"
#include "text/TextUtil.h"

#include <QString>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Unit and host package names follow the host's rules: letter case does not tell them apart.
bool SameName(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// dlerror also clears the pending message, so this can be read once per failure, and it gives null
// when nothing is pending.
std::string LastDlError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

// dlsym on a handle also searches the module's dependencies; a package's symbols must be its own,
// or a plain library that links the run-time package would pass for it.
bool InModule(void* handle, const void* address) {
  // Compares the link map behind the handle with the link map that owns the address; they are the
  // same object only if the symbol is defined in this very module. A lookup that fails counts as
  // not in the module.
  link_map* module = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 || !module) return false;
  Dl_info info;
  link_map* owner = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return false;
  return owner == module;
}

// The file the linker really mapped, which may differ from the path asked for when the module was
// already loaded. ResolveRequires searches beside this path, so it decides where the module's own
// requirements are looked for.
std::string ModulePath(void* handle, const std::string& fallback) {
  link_map* module = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 || !module || !module->l_name || !*module->l_name)
    return fallback;
  std::error_code ec;
  fs::path path = fs::canonical(module->l_name, ec);
  return ec ? std::string(module->l_name) : path.string();
}

// A fixed-size text field of the version record, which must end within the field.
bool ReadText(const char (&field)[KOVREL_VERSION_TEXT_SIZE], std::string& text) {
  // The search is limited to the field's size, so an unterminated field is refused and never read
  // past its end.
  const void* end = std::memchr(field, '\0', sizeof field);
  if (!end) return false;
  text.assign(field, static_cast<const char*>(end));
  return true;
}

// Must be called from inside a catch block: the bare throw raises the current exception again, and
// without one the process terminates. The text is returned as a copy, so it outlives the
// exception.
std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLoadedPackage

TLoadedPackage::~TLoadedPackage() {
  if (handle_) dlclose(handle_);
}

std::vector<std::string> TLoadedPackage::Units() const {
  std::vector<std::string> names;
  names.reserve(units_.size());
  for (const auto& unit : units_) names.push_back(unit.Name);
  return names;
}

// OpenModule stores names in upper case, so the lookup converts the name the same way. The pointer
// leads into the package's own copy of the bytes and is valid as long as the package object.
const std::vector<unsigned char>* TLoadedPackage::Resource(uint32_t type, const std::string& name) const {
  auto it = resources_.find({type, Upper(name)});
  return it == resources_.end() ? nullptr : &it->second;
}

const std::vector<unsigned char>* TLoadedPackage::Bitmap(const std::string& resourceName) const {
  return Resource(KOVREL_RT_BITMAP, resourceName);
}

// ---------------------------------------------------------------------------------------------
// TPackageLoader

// The modules opened while one LoadPackage checks what is required, before anything runs.
struct TPackageLoader::TLoadPlan {
  // Newly opened required packages, each after the ones it requires.
  std::vector<std::unique_ptr<TLoadedPackage>> Opened;
  // The chain of packages whose requirements are being resolved, to tell a cycle.
  std::vector<TLoadedPackage*> Resolving;

  // Opened lists requirements before the packages that need them, so taking from the back closes
  // each package ahead of what it requires. The vector's own destructor promises no such order.
  // After a successful load the list is empty and nothing is closed here.
  ~TLoadPlan() {
    while (!Opened.empty()) Opened.pop_back();
  }
};

TPackageLoader& TPackageLoader::Instance() {
  static TPackageLoader loader;
  return loader;
}

// Clearing the handles keeps ~TLoadedPackage from calling dlclose.
TPackageLoader::~TPackageLoader() {
  // At process exit the registries and Qt may be gone already: what is still loaded stays mapped
  // and its units are not finalized. The IDE unloads its packages before it ends.
  for (auto& p : packages_) p->handle_ = nullptr;
  for (auto& p : required_) p->handle_ = nullptr;
}

const std::vector<std::string>& TPackageLoader::HostPackages() {
  static const std::vector<std::string> names{kHostDesignPackage, kHostVclPackage};
  return names;
}

std::vector<std::string> TPackageLoader::InitializedUnits() const {
  std::vector<std::string> names;
  names.reserve(units_.size());
  for (const auto& unit : units_) names.push_back(unit.Name);
  return names;
}

bool TPackageLoader::IsUnitInitialized(const std::string& name) const {
  return std::any_of(units_.begin(), units_.end(), [&](const TUnitState& u) { return SameName(u.Name, name); });
}

// The linker gives the same handle for a module that is open already, so comparing pointers
// identifies a package even when it was reached by another path. Packages in Resolving are not in
// Opened yet and need their own search; without it a cycle would be opened again and again.
TLoadedPackage* TPackageLoader::FindByHandle(void* handle, const TLoadPlan* plan) const {
  for (const auto& p : packages_)
    if (p->handle_ == handle) return p.get();
  for (const auto& p : required_)
    if (p->handle_ == handle) return p.get();
  if (plan) {
    for (const auto& p : plan->Opened)
      if (p->handle_ == handle) return p.get();
    for (TLoadedPackage* p : plan->Resolving)
      if (p->handle_ == handle) return p;
  }
  return nullptr;
}

// Takes over the handle: from the moment the object holds it, each throw below closes the module.
// Units, names and resources are copied out, while the unit procedures and the register procedure
// stay pointers into the module and are valid only while it is open. None of them is called here.
std::unique_ptr<TLoadedPackage> TPackageLoader::OpenModule(void* handle, const std::string& fileName) {
  std::unique_ptr<TLoadedPackage> package(new TLoadedPackage);
  package->handle_ = handle;  // closed again by the package if it is refused
  package->fileName_ = fileName;
  auto damaged = [&](const std::string& what) {
    return EPackageError("Package " + fileName + " has damaged package information: " + what);
  };

  dlerror();
  const void* symbol = dlsym(handle, KOVREL_PACKAGE_INFO_SYMBOL);
  if (!symbol || !InModule(handle, symbol))
    throw EPackageError(fileName + " is not a package: it has no package information");
  // Magic is checked before Format, and both before the rest, because the meaning of the other
  // fields depends on them.
  const auto* info = static_cast<const TPackageInfo*>(symbol);
  if (info->Magic != KOVREL_PACKAGE_MAGIC)
    throw EPackageError(fileName + " is not a package: its package information is not valid");
  if (info->Format != KOVREL_PACKAGE_FORMAT)
    throw EPackageError("Package " + fileName + " has package information of format " +
                        std::to_string(info->Format) + "; this host reads format " +
                        std::to_string(KOVREL_PACKAGE_FORMAT));
  package->flags_ = info->Flags;

  if (info->RequiresCount && !info->Requires) throw damaged("the required packages are missing");
  for (uint32_t i = 0; i < info->RequiresCount; ++i) {
    const char* name = info->Requires[i];
    // Required packages are found beside the package, so they are plain file names.
    if (!name || !*name || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
      throw damaged("required package " + std::to_string(i) + " is not a file name");
    package->requires_.emplace_back(name);
  }

  if (info->UnitCount && !info->Units) throw damaged("the unit table is missing");
  for (uint32_t i = 0; i < info->UnitCount; ++i) {
    const TPackageUnitEntry& entry = info->Units[i];
    if (!entry.Name || !*entry.Name) throw damaged("unit " + std::to_string(i) + " has no name");
    // Names that differ only in letter case count as the same unit. InitializeUnits would skip the
    // second one, so the table is refused instead.
    for (const auto& unit : package->units_)
      if (SameName(unit.Name, entry.Name)) throw damaged("unit " + unit.Name + " is contained twice");
    package->units_.push_back({entry.Name, entry.Flags});
    package->unitCode_.push_back({entry.Initialize, entry.Finalize});
  }

  if (info->ResourceCount && !info->Resources) throw damaged("the resource table is missing");
  const TPackageResource* versionResource = nullptr;
  for (uint32_t i = 0; i < info->ResourceCount; ++i) {
    const TPackageResource& res = info->Resources[i];
    if (!res.Name || !*res.Name) throw damaged("resource " + std::to_string(i) + " has no name");
    if (res.Size && !res.Data) throw damaged("resource " + std::string(res.Name) + " has no data");
    // Type and upper-case name together form the key, so one name may appear under two types but
    // not twice under one.
    auto key = std::make_pair(res.Type, Upper(res.Name));
    if (package->resources_.count(key)) throw damaged("resource " + std::string(res.Name) + " is there twice");
    const auto* bytes = static_cast<const unsigned char*>(res.Data);
    package->resources_[key].assign(bytes, bytes + res.Size);
    // With several version resources under different names, the first in table order supplies the
    // version; the others remain available through Resource.
    if (res.Type == KOVREL_RT_VERSION && !versionResource) versionResource = &res;
  }

  if (const auto* text = package->Resource(KOVREL_RT_RCDATA, KOVREL_RES_DESCRIPTION)) {
    // The smallest valid text is the two zero bytes of an empty string. Two characters take 6
    // bytes: 6 / 2 - 1 gives 2 code units, and the terminator is left out.
    if (text->size() < 2 || text->size() % 2 || (*text)[text->size() - 1] || (*text)[text->size() - 2])
      throw damaged("the description is not NUL-terminated UTF-16 text");
    std::u16string units(text->size() / 2 - 1, u'\0');
    // Copied bytewise because a byte vector may not be read through a char16_t pointer.
    std::memcpy(units.data(), text->data(), units.size() * 2);
    // Text after an embedded NUL is not part of the description.
    units.resize(std::char_traits<char16_t>::length(units.c_str()));
    package->description_ = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
  }

  if (versionResource) {
    TPackageVersionInfo record;
    // The size must match exactly, since the whole record is copied into a local structure before
    // any field is looked at.
    if (versionResource->Size != sizeof record) throw damaged("the version record has the wrong size");
    std::memcpy(&record, versionResource->Data, sizeof record);
    if (record.Signature != KOVREL_VERSION_SIGNATURE) throw damaged("the version record is not valid");
    TPackageVersion& v = package->version_;
    for (int i = 0; i < 4; ++i) {
      v.FileVersion[i] = record.FileVersion[i];
      v.ProductVersion[i] = record.ProductVersion[i];
    }
    v.Language = record.Language;
    v.CodePage = record.CodePage;
    if (!ReadText(record.FileVersionText, v.FileVersionText) ||
        !ReadText(record.ProductVersionText, v.ProductVersionText) ||
        !ReadText(record.ProductName, v.ProductName) || !ReadText(record.FileDescription, v.FileDescription) ||
        !ReadText(record.CompanyName, v.CompanyName) || !ReadText(record.LegalCopyright, v.LegalCopyright))
      throw damaged("a text of the version record is not NUL-terminated");
    package->hasVersion_ = true;
  }

  dlerror();
  // The register procedure is optional. One found only in a dependency is ignored, or that other
  // module's registrations would be credited to this package.
  if (void* proc = dlsym(handle, KOVREL_PACKAGE_REGISTER_SYMBOL); proc && InModule(handle, proc))
    package->register_ = reinterpret_cast<void (*)()>(proc);
  return package;
}

// Works depth first: a required package is added to plan.Opened after its own requirements. If A
// requires B and B requires C, the list becomes C, B, which is the order InitializeUnits needs. An
// exception leaves the plan half filled, and its destructor closes what was opened.
void TPackageLoader::ResolveRequires(TLoadedPackage& package, TLoadPlan& plan) {
  const fs::path folder = fs::path(package.fileName_).parent_path();
  const auto& host = HostPackages();
  for (const std::string& name : package.requires_) {
    if (std::any_of(host.begin(), host.end(), [&](const std::string& h) { return SameName(h, name); })) continue;
    auto refuse = [&](const std::string& why) {
      return EPackageError("Package " + package.fileName_ + " requires package " + name + ", " + why);
    };

    dlerror();
    // RTLD_NOLOAD only finds a module that is already in the process, so a loaded copy wins over a
    // file beside the package. A hit still adds a reference that has to be given back or owned.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    const fs::path beside = folder / name;
    std::error_code ec;
    if (!handle && fs::is_regular_file(beside, ec)) {
      dlerror();
      // RTLD_NOW makes unresolved functions fail here, where the load can still be refused, and
      // not at their first call.
      handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) throw refuse("which cannot be loaded: " + LastDlError());
    }
    if (!handle) throw refuse("which cannot be found");

    if (TLoadedPackage* found = FindByHandle(handle, &plan)) {
      // The known package already holds its own reference, so the one just gained is returned.
      dlclose(handle);
      // If A requires B and B requires A, Resolving holds A and B when A's handle turns up again.
      // A package merely shared by two others is no longer in Resolving and passes.
      if (std::find(plan.Resolving.begin(), plan.Resolving.end(), found) != plan.Resolving.end())
        throw refuse("which requires it in turn");
      package.requiredPackages_.push_back(found);
      continue;
    }

    std::unique_ptr<TLoadedPackage> required;
    try {
      // OpenModule owns the handle from here on, also when it throws.
      required = OpenModule(handle, ModulePath(handle, beside.string()));
    } catch (const EPackageError& e) {
      throw refuse("which cannot be used: " + e.Message());
    }
    plan.Resolving.push_back(required.get());
    ResolveRequires(*required, plan);
    plan.Resolving.pop_back();
    package.requiredPackages_.push_back(required.get());
    plan.Opened.push_back(std::move(required));
  }
}

// Runs the units in table order and records the owner of each. The entry is added only after
// Initialize returns, so a unit that failed is not finalized later. The error is turned into an
// EPackageError with copied text, because the caller closes the module while the error is still on
// its way.
void TPackageLoader::InitializeUnits(TLoadedPackage& package) {
  for (size_t i = 0; i < package.units_.size(); ++i) {
    const std::string& name = package.units_[i].Name;
    // One copy of a unit serves the whole process, whichever package brought it first.
    if (IsUnitInitialized(name)) continue;
    const auto& code = package.unitCode_[i];
    try {
      if (code.Initialize) code.Initialize();
    } catch (...) {
      std::string cause = CurrentExceptionMessage();
      throw EPackageError("Unit " + name + " of package " + package.fileName_ + " failed to initialize: " + cause,
                          cause);
    }
    units_.push_back({name, &package, code.Finalize});
  }
}

// Walks units_ from the back, so the package's units end in the reverse of their starting order
// while other owners' entries stay. One failing unit does not stop the rest; the first message is
// kept in firstError.
void TPackageLoader::FinalizeUnits(TLoadedPackage& package, std::string& firstError) {
  for (size_t i = units_.size(); i-- > 0;) {
    if (units_[i].Owner != &package) continue;
    // Copied first, since erasing the entry invalidates any reference to it.
    TUnitState unit = units_[i];
    units_.erase(units_.begin() + static_cast<std::ptrdiff_t>(i));
    try {
      if (unit.Finalize) unit.Finalize();
    } catch (...) {
      if (firstError.empty())
        firstError = "Unit " + unit.Name + " of package " + package.fileName_ +
                     " failed to finalize: " + CurrentExceptionMessage();
    }
  }
}

// A failure before registration undoes the whole load, whereas a failing Register leaves the
// package installed. The returned reference stays good when the lists grow, because they hold
// pointers to the objects.
TLoadedPackage& TPackageLoader::LoadPackage(const std::string& file) {
  std::error_code ec;
  fs::path path = file.empty() ? fs::path() : fs::absolute(file, ec);
  if (file.empty() || ec || !fs::is_regular_file(path, ec)) throw EPackageError("Package file " + file + " cannot be found");
  // Resolving symbolic links makes the search for required packages start in the folder of the
  // real file.
  if (fs::path canonical = fs::canonical(path, ec); !ec) path = canonical;
  const std::string fileName = path.string();

  dlerror();
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw EPackageError("Package " + fileName + " cannot be loaded: " + LastDlError());

  if (TLoadedPackage* loaded = FindByHandle(handle, nullptr)) {
    dlclose(handle);
    for (const auto& p : packages_)
      if (p.get() == loaded) return *loaded;
    // Loaded so far only because another package requires it: now it is installed in its own
    // right, and registers.
    if (!loaded->DesignOnly()) throw EPackageError("Package " + fileName + " is not a design package");
    // Only ownership moves between the lists; the object, its users_ count and the pointers other
    // packages hold to it stay as they are. Its units already run, so just Register is left to do.
    auto it = std::find_if(required_.begin(), required_.end(), [&](const auto& p) { return p.get() == loaded; });
    packages_.push_back(std::move(*it));
    required_.erase(it);
    CallRegister(*loaded);
    return *loaded;
  }

  // Declared before the package so that it is destroyed after it: on an exception the package
  // closes first, then the modules it requires.
  TLoadPlan plan;
  std::unique_ptr<TLoadedPackage> package = OpenModule(handle, fileName);
  if (!package->DesignOnly()) throw EPackageError("Package " + fileName + " is not a design package");
  plan.Resolving.push_back(package.get());
  ResolveRequires(*package, plan);
  plan.Resolving.clear();

  // Everything required is there; only now does any of its code run.
  const size_t unitMark = units_.size();
  try {
    for (const auto& required : plan.Opened) InitializeUnits(*required);
    InitializeUnits(*package);
  } catch (...) {
    while (units_.size() > unitMark) {
      TUnitState unit = units_.back();
      units_.pop_back();
      try {
        if (unit.Finalize) unit.Finalize();
      } catch (...) {
        // The initialization error is the one to report.
      }
    }
    package.reset();
    throw;
  }

  // Counted only once initialization has succeeded, so a refused load leaves the counts of
  // packages loaded earlier unchanged. A requirement that is listed twice counts twice, and
  // Release takes it off twice.
  for (const auto& required : plan.Opened)
    for (TLoadedPackage* r : required->requiredPackages_) ++r->users_;
  for (TLoadedPackage* r : package->requiredPackages_) ++r->users_;
  for (auto& required : plan.Opened) required_.push_back(std::move(required));
  plan.Opened.clear();
  packages_.push_back(std::move(package));
  TLoadedPackage& loaded = *packages_.back();
  CallRegister(loaded);
  return loaded;
}

// The recorders' results are stored before the error is raised, so Release can also take away what
// a Register that failed halfway had added.
void TPackageLoader::CallRegister(TLoadedPackage& package) {
  if (!package.register_) return;
  // What the registries take in while Register runs is this package's, also when it stops halfway.
  TPaletteRegistry::TRecorder palette;
  TComponentEditorRegistry::TRecorder editors;
  std::string error;
  bool failed = false;
  try {
    package.register_();
  } catch (...) {
    failed = true;
    error = CurrentExceptionMessage();
  }
  package.registeredClasses_ = palette.Added();
  package.registeredEditors_ = editors.Added();

  if (failed) throw EPackageError("Register of package " + package.fileName_ + " failed: " + error, error);
}

// The caller must have taken the package out of its list and must keep it alive during the call.
// Registrations go before the units and the module, as they refer to classes whose code is in that
// module. Errors of finalizers are collected, not thrown, so the closing runs to its end.
void TPackageLoader::Release(TLoadedPackage& package, std::string& firstError) {
  TPaletteRegistry& palette = TPaletteRegistry::Instance();
  for (TComponentClass cls : package.registeredClasses_) palette.Unregister(cls);
  package.registeredClasses_.clear();
  TComponentEditorRegistry& editors = TComponentEditorRegistry::Instance();
  for (auto it = package.registeredEditors_.rbegin(); it != package.registeredEditors_.rend(); ++it)
    editors.Unregister(it->ComponentClass, it->EditorClass);
  package.registeredEditors_.clear();

  FinalizeUnits(package, firstError);
  if (package.handle_) dlclose(package.handle_);
  package.handle_ = nullptr;

  // A package closes before the ones it requires.
  for (TLoadedPackage* required : package.requiredPackages_) {
    // If A requires B and C, and B also requires C, then C starts at 2. Releasing B brings it to
    // 1, and A's own entry brings it to 0, when it closes.
    if (--required->users_ > 0) continue;
    auto it = std::find_if(required_.begin(), required_.end(), [&](const auto& p) { return p.get() == required; });
    if (it == required_.end()) continue;  // installed in its own right: it stays
    std::unique_ptr<TLoadedPackage> owned = std::move(*it);
    required_.erase(it);
    Release(*owned, firstError);
  }
  package.requiredPackages_.clear();
}

void TPackageLoader::UnloadPackage(TLoadedPackage& package) {
  // The reference is only compared by address until it is found in a list, so the package's fields
  // are not read for one that is not loaded.
  auto it = std::find_if(packages_.begin(), packages_.end(), [&](const auto& p) { return p.get() == &package; });
  if (it == packages_.end()) {
    bool required = std::any_of(required_.begin(), required_.end(), [&](const auto& p) { return p.get() == &package; });
    throw EPackageError(required ? "Package " + package.fileName_ + " is loaded because other packages require it"
                                 : std::string("That package is not loaded"));
  }
  if (package.users_ > 0) {
    std::string user;
    for (const auto* list : {&packages_, &required_})
      for (const auto& p : *list)
        if (std::find(p->requiredPackages_.begin(), p->requiredPackages_.end(), &package) != p->requiredPackages_.end())
          user = p->fileName_;
    throw EPackageError("Package " + package.fileName_ + " is required by package " + user);
  }

  // Taken out of the list first, so the package counts as unloaded even if a finalizer fails; that
  // error is raised after everything is closed. The caller's reference is invalid afterwards.
  std::unique_ptr<TLoadedPackage> owned = std::move(*it);
  packages_.erase(it);
  std::string firstError;
  Release(*owned, firstError);
  if (!firstError.empty()) throw EPackageError(firstError);
}

void TPackageLoader::UnloadAll() {
  std::string firstError;
  while (!packages_.empty()) {
    // The latest package that nothing requires goes first.
    auto it = std::find_if(packages_.rbegin(), packages_.rend(), [](const auto& p) { return p->users_ == 0; });
    if (it == packages_.rend()) break;  // cannot happen: requirements have no cycles
    try {
      UnloadPackage(**it);
    } catch (const EPackageError& e) {
      // An error from a finalizer arrives after the package has left packages_, so the loop still
      // gets shorter and the remaining packages are unloaded.
      if (firstError.empty()) firstError = e.Message();
    }
  }
  if (!firstError.empty()) throw EPackageError(firstError);
}
