/*
 * Loads design packages as shared modules, brings in the packages they require, and takes
 * everything back on unload. LoadPackage opens all new requirements into a plan first, then
 * initializes units, requirements ahead of the packages that need them, and calls Register last;
 * Release takes back registrations, units and module in turn. packages_ owns what was installed in
 * its own right and required_ what came in only as a requirement, while users_ counts the
 * requirements that point at a package and keeps it from closing early.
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

// dlerror hands out a failure's text once and then returns null, so this must directly follow the
// failed call.
std::string LastDlError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

// Asks the dynamic linker where the module was loaded from, because a handle found by bare name
// need not belong to the file beside the requiring package. The fallback serves when the linker
// gives no path.
std::string ModulePath(void* handle, const std::string& fallback) {
  link_map* module = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 || !module || !module->l_name || !*module->l_name)
    return fallback;
  std::error_code ec;
  fs::path path = fs::canonical(module->l_name, ec);
  return ec ? std::string(module->l_name) : path.string();
}

// Rethrows the exception being handled to learn its type, so it may be called only while one is
// being handled; otherwise the bare throw ends the process.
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
  names.reserve(record_.Units.size());
  for (const auto& unit : record_.Units) names.push_back(unit.Name);
  return names;
}

const std::vector<unsigned char>* TLoadedPackage::Resource(uint32_t type, const std::string& name) const {
  return record_.Resource(type, name);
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
  // The chain of packages whose requirements are being resolved, to tell a cycle, and the names
  // each was required by (the first, the package being loaded, was named by its file), so that
  // a refusal deep down names the way it was reached.
  std::vector<TLoadedPackage*> Resolving;
  // Runs parallel to Resolving: Names[i] is the name under which Resolving[i] was reached, so both
  // are pushed and popped together.
  std::vector<std::string> Names;

  // "Package A requires package B, which requires package C", C being the name in hand.
  std::string Chain(const std::string& name) const {
    std::string text = "Package " + Resolving.front()->fileName_ + " requires package ";
    for (std::size_t i = 1; i < Names.size(); ++i) text += Names[i] + ", which requires package ";
    return text + name;
  }
  // The packages from the one that is required again round to it: "B → C → B".
  std::string Cycle(const TLoadedPackage* again, const std::string& name) const {
    std::string text;
    const auto from = static_cast<std::size_t>(std::find(Resolving.begin(), Resolving.end(), again) - Resolving.begin());
    for (std::size_t i = from; i < Names.size(); ++i) text += Names[i] + " \u2192 ";
    return text + name;
  }

  // Opened lists requirements first, so popping from the back closes each package before the ones
  // it requires; a vector's own destructor promises no such order.
  ~TLoadPlan() {
    while (!Opened.empty()) Opened.pop_back();
  }
};

TPackageLoader& TPackageLoader::Instance() {
  static TPackageLoader loader;
  return loader;
}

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
  return std::any_of(units_.begin(), units_.end(), [&](const TUnitState& u) { return SamePackageName(u.Name, name); });
}

// dlopen returns the same handle for a module that is already open, so comparing handles
// recognizes a package whatever path led to it. The plan's packages are not in the loader's lists
// yet.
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

std::unique_ptr<TLoadedPackage> TPackageLoader::OpenModule(void* handle, const std::string& fileName) {
  std::unique_ptr<TLoadedPackage> package(new TLoadedPackage);
  package->handle_ = handle;  // closed again by the package if it is refused
  package->fileName_ = fileName;
  package->record_ = ReadPackageRecord(handle, fileName);
  return package;
}

// Walks the requirements depth first. Those not provided by the host end up in requiredPackages_
// as raw pointers; the plan owns the newly opened ones, so a throw at any depth closes them again.
void TPackageLoader::ResolveRequires(TLoadedPackage& package, TLoadPlan& plan) {
  const fs::path folder = fs::path(package.fileName_).parent_path();
  const auto& host = HostPackages();
  for (const std::string& name : package.record_.Requires) {
    if (std::any_of(host.begin(), host.end(), [&](const std::string& h) { return SamePackageName(h, name); })) continue;
    auto refuse = [&](const std::string& why) { return EPackageError(plan.Chain(name) + ", " + why); };

    dlerror();
    // RTLD_NOLOAD opens nothing new: it yields a handle, with the reference count raised, only if
    // the module is already in the process. Otherwise the file in the requiring package's own
    // folder is tried.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    const fs::path beside = folder / name;
    std::error_code ec;
    if (!handle && fs::is_regular_file(beside, ec)) {
      dlerror();
      handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) throw refuse("which cannot be loaded: " + LastDlError());
    }
    if (!handle) throw refuse("which cannot be found");

    if (TLoadedPackage* found = FindByHandle(handle, &plan)) {
      // The package found already holds its own reference, so the one just gained is given back.
      // If it is still on the resolving chain, the requirement leads back to itself; otherwise it
      // is shared.
      dlclose(handle);
      if (std::find(plan.Resolving.begin(), plan.Resolving.end(), found) != plan.Resolving.end())
        throw refuse("in a cycle: " + plan.Cycle(found, name));
      package.requiredPackages_.push_back(found);
      continue;
    }

    std::unique_ptr<TLoadedPackage> required;
    try {
      required = OpenModule(handle, ModulePath(handle, beside.string()));
    } catch (const EPackageError& e) {
      throw refuse("which cannot be used: " + e.Message());
    }
    plan.Resolving.push_back(required.get());
    plan.Names.push_back(name);
    ResolveRequires(*required, plan);
    plan.Resolving.pop_back();
    plan.Names.pop_back();
    package.requiredPackages_.push_back(required.get());
    // Added only after its own requirements: if A requires B and B requires C, Opened becomes C,
    // B, which is the order their units are initialized in.
    plan.Opened.push_back(std::move(required));
  }
}

void TPackageLoader::InitializeUnits(TLoadedPackage& package) {
  for (size_t i = 0; i < package.record_.Units.size(); ++i) {
    const std::string& name = package.record_.Units[i].Name;
    // One copy of a unit serves the whole process, whichever package brought it first.
    if (IsUnitInitialized(name)) continue;
    const auto& code = package.record_.UnitCode[i];
    try {
      if (code.Initialize) code.Initialize();
    } catch (...) {
      std::string cause = CurrentExceptionMessage();
      throw EPackageError("Unit " + name + " of package " + package.fileName_ + " failed to initialize: " + cause,
                          cause);
    }
    // Reached only when Initialize returned or was null, so a unit that threw is not on the list
    // and will not be finalized.
    units_.push_back({name, &package, code.Finalize});
  }
}

// Goes backwards, so the package's units finalize in the reverse of their initialization. Errors
// do not stop it; firstError keeps the earliest message, which may come from a package released
// before this one.
void TPackageLoader::FinalizeUnits(TLoadedPackage& package, std::string& firstError) {
  for (size_t i = units_.size(); i-- > 0;) {
    if (units_[i].Owner != &package) continue;
    // Copied out and erased before the call, so a Finalize that throws leaves no entry behind and
    // the loop moves on.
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

TLoadedPackage& TPackageLoader::LoadPackage(const std::string& file) {
  std::error_code ec;
  fs::path path = file.empty() ? fs::path() : fs::absolute(file, ec);
  if (file.empty() || ec || !fs::is_regular_file(path, ec)) throw EPackageError("Package file " + file + " cannot be found");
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
    auto it = std::find_if(required_.begin(), required_.end(), [&](const auto& p) { return p.get() == loaded; });
    // Only the owner changes: the units are already initialized, and users_ is kept, so the
    // package still cannot be unloaded while others require it.
    packages_.push_back(std::move(*it));
    required_.erase(it);
    CallRegister(*loaded);
    return *loaded;
  }

  // Declared before package, so that on a throw package is destroyed first and the modules it
  // requires close after it.
  TLoadPlan plan;
  std::unique_ptr<TLoadedPackage> package = OpenModule(handle, fileName);
  if (!package->DesignOnly()) throw EPackageError("Package " + fileName + " is not a design package");
  plan.Resolving.push_back(package.get());
  plan.Names.push_back(path.filename().string());
  ResolveRequires(*package, plan);
  plan.Resolving.clear();
  plan.Names.clear();

  // Everything required is there; only now does any of its code run.
  const size_t unitMark = units_.size();
  try {
    for (const auto& required : plan.Opened) InitializeUnits(*required);
    InitializeUnits(*package);
  } catch (...) {
    // Undoes just the units of this call, latest first: with a mark of 5 and 8 units listed, three
    // are finalized and the earlier five stay.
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

  // Counted after initialization has succeeded, so the rollback above has no counts to take back.
  for (const auto& required : plan.Opened)
    for (TLoadedPackage* r : required->requiredPackages_) ++r->users_;
  for (TLoadedPackage* r : package->requiredPackages_) ++r->users_;
  for (auto& required : plan.Opened) required_.push_back(std::move(required));
  plan.Opened.clear();
  packages_.push_back(std::move(package));
  TLoadedPackage& loaded = *packages_.back();
  // The package is already in packages_, so if Register throws it stays loaded with its partial
  // registrations recorded, and UnloadPackage can take them back.
  CallRegister(loaded);
  return loaded;
}

void TPackageLoader::CallRegister(TLoadedPackage& package) {
  if (!package.record_.Register) return;
  // What the registries take in while Register runs is this package's, also when it stops halfway.
  TPaletteRegistry::TRecorder palette;
  TComponentEditorRegistry::TRecorder editors;
  std::string error;
  bool failed = false;
  try {
    package.record_.Register();
  } catch (...) {
    failed = true;
    error = CurrentExceptionMessage();
  }
  package.registeredClasses_ = palette.Added();
  package.registeredEditors_ = editors.Added();

  if (failed) throw EPackageError("Register of package " + package.fileName_ + " failed: " + error, error);
}

// Registrations go first, then unit finalizers, then the module: Finalize is code inside the
// module and must run before dlclose can unmap it. Requirements follow last, because the package
// may use them until it is closed.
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
    // The last user decides: a count of 2 drops to 1 and the package stays, while 1 drops to 0 and
    // it is released if required_ owns it.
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

  // Taken off the list before Release, so a finalizer error thrown at the end still leaves the
  // package unloaded. From here on the caller's reference lives only as long as owned.
  std::unique_ptr<TLoadedPackage> owned = std::move(*it);
  packages_.erase(it);
  std::string firstError;
  Release(*owned, firstError);
  if (!firstError.empty()) throw EPackageError(firstError);
}

// Keeps going after a failure and throws the first error at the end. UnloadPackage removes the
// chosen entry before finalizers can fail, so each pass shortens packages_; packages in required_
// go as their last user is released.
void TPackageLoader::UnloadAll() {
  std::string firstError;
  while (!packages_.empty()) {
    // The latest package that nothing requires goes first.
    auto it = std::find_if(packages_.rbegin(), packages_.rend(), [](const auto& p) { return p->users_ == 0; });
    if (it == packages_.rend()) break;  // cannot happen: requirements have no cycles
    try {
      UnloadPackage(**it);
    } catch (const EPackageError& e) {
      if (firstError.empty()) firstError = e.Message();
    }
  }
  if (!firstError.empty()) throw EPackageError(firstError);
}
