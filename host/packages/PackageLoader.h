#pragma once
// The host's package system: loads package modules, checks what they require, initializes their
// units, reads their resources and calls their registration procedure.
#include "host/classes/TComponent.h"
#include "host/design/TComponentEditor.h"
#include "host/packages/PackageRecord.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TPackageLoader;

// One package module in the process. Owned by the loader; a reference stays valid until the
// package is unloaded.
class TLoadedPackage {
public:
  ~TLoadedPackage();
  TLoadedPackage(const TLoadedPackage&) = delete;
  TLoadedPackage& operator=(const TLoadedPackage&) = delete;

  // The module's absolute path.
  const std::string& FileName() const { return fileName_; }
  // The DESCRIPTION resource in UTF-8; empty when the package has none.
  std::string Description() const { return record_.Description; }
  // All zero and empty when the package has no version record.
  const TPackageVersion& Version() const { return record_.Version; }
  bool HasVersion() const { return record_.HasVersion; }
  bool DesignOnly() const { return (record_.Flags & KOVREL_PF_DESIGN_ONLY) != 0; }
  bool NeverBuild() const { return (record_.Flags & KOVREL_PF_NEVER_BUILD) != 0; }

  // Required package file names, in the record's order.
  std::vector<std::string> Requires() const { return record_.Requires; }
  // Contained unit names, in unit-table order.
  std::vector<std::string> Units() const;
  const std::vector<TPackageUnit>& UnitTable() const { return record_.Units; }

  // The bytes of the BITMAP resource of that name (letter case ignored), or none.
  const std::vector<unsigned char>* Bitmap(const std::string& resourceName) const;
  // The bytes of any resource, by type (KOVREL_RT_*) and name (letter case ignored), or none.
  const std::vector<unsigned char>* Resource(uint32_t type, const std::string& name) const;

  // What the package's Register put on the palette, in registration order, and the component
  // editors it registered. Unloading takes exactly these away again.
  std::vector<TComponentClass> RegisteredClasses() const { return registeredClasses_; }
  const std::vector<TEditorRegistration>& RegisteredEditors() const { return registeredEditors_; }

private:
  friend class TPackageLoader;
  TLoadedPackage() = default;

  std::string fileName_;
  void* handle_ = nullptr;
  TPackageRecord record_;

  // The loaded packages this one requires (the host's own are not among them), and how many
  // loaded packages require this one.
  std::vector<TLoadedPackage*> requiredPackages_;
  int users_ = 0;

  std::vector<TComponentClass> registeredClasses_;
  std::vector<TEditorRegistration> registeredEditors_;
};

// The process's package system. Used from the user-interface thread only.
class TPackageLoader {
public:
  static TPackageLoader& Instance();
  ~TPackageLoader();
  TPackageLoader(const TPackageLoader&) = delete;
  TPackageLoader& operator=(const TPackageLoader&) = delete;

  // Loads a design package and the packages it requires, initializes their units and calls its
  // Register. A file that is no design package, or whose required packages are not all present,
  // is an EPackageError and nothing of it runs. If Register fails, the package stays loaded with
  // what it registered and the error is raised as an EPackageError. Loading a package that is
  // loaded already gives the loaded one.
  TLoadedPackage& LoadPackage(const std::string& file);
  // Takes the package's palette entries and component editors away, finalizes its units in
  // reverse order and closes it, then closes the required packages that nothing needs any more.
  // A package that another loaded package requires stays, and that is an EPackageError.
  void UnloadPackage(TLoadedPackage& package);
  // Unloads every design package, the latest first.
  void UnloadAll();

  // The design packages loaded by LoadPackage, in loading order.
  const std::vector<std::unique_ptr<TLoadedPackage>>& Packages() const { return packages_; }
  // The packages loaded because others require them (the run-time package among them).
  const std::vector<std::unique_ptr<TLoadedPackage>>& RequiredPackages() const { return required_; }
  // The units that are initialized now, in the order their initialization ran.
  std::vector<std::string> InitializedUnits() const;

  // The packages that the host itself provides; requiring one of them is always satisfied.
  static const std::vector<std::string>& HostPackages();

private:
  TPackageLoader() = default;

  // A unit belongs to the package whose copy ran its initialization: that package finalizes it
  // when it goes, and until then the same unit name in any other package is taken as running.
  struct TUnitState {
    std::string Name;
    TLoadedPackage* Owner;
    TPackageUnitProc Finalize;
  };
  struct TLoadPlan;

  std::unique_ptr<TLoadedPackage> OpenModule(void* handle, const std::string& fileName);
  void ResolveRequires(TLoadedPackage& package, TLoadPlan& plan);
  TLoadedPackage* FindByHandle(void* handle, const TLoadPlan* plan) const;
  bool IsUnitInitialized(const std::string& name) const;
  void InitializeUnits(TLoadedPackage& package);
  void FinalizeUnits(TLoadedPackage& package, std::string& firstError);
  void CallRegister(TLoadedPackage& package);
  void Release(TLoadedPackage& package, std::string& firstError);

  std::vector<std::unique_ptr<TLoadedPackage>> packages_;
  std::vector<std::unique_ptr<TLoadedPackage>> required_;
  std::vector<TUnitState> units_;
};
