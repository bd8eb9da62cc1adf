#include "ide/ModuleDesigner.h"

#include <string>
#include <vector>

TModuleDesigner::TModuleDesigner(TComponent* module, std::function<void()> onModified)
    : module_(module), onModified_(std::move(onModified)) {}

void TModuleDesigner::GetComponentNames(const TTypeInfo* typeData, const TGetStrProc& proc) {
  // No class given matches no component, rather than every one.
  if (!module_ || !typeData || !typeData->ClassType || !proc) return;
  // The names are taken first: the callback may be anything, even code that changes the module.
  std::vector<std::string> names;
  for (TComponent* component : module_->ComponentList()) {
    if (component->InheritsFrom(typeData->ClassType) && !component->Name().empty()) names.push_back(component->Name());
  }
  for (const std::string& name : names) proc(name);
}

TComponent* TModuleDesigner::GetComponent(const std::string& name) {
  return module_ ? module_->FindComponent(name) : nullptr;
}

void TModuleDesigner::Modified() {
  if (module_ && onModified_) onModified_();
}

void TModuleDesigner::Detach() {
  module_ = nullptr;
  onModified_ = nullptr;
}
