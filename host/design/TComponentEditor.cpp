#include "host/design/TComponentEditor.h"

#include "host/classes/Exception.h"

#include <algorithm>

TComponentEditor::TComponentEditor(TComponent* component, IDesignerRef designer)
    : component_(component), designer_(std::move(designer)) {}

TComponentEditor::~TComponentEditor() = default;

void TComponentEditor::Edit() {
  if (GetVerbCount() > 0) ExecuteVerb(0);
}

void TComponentEditor::ExecuteVerb(int) {}
std::string TComponentEditor::GetVerb(int) { return {}; }
int TComponentEditor::GetVerbCount() { return 0; }
void TComponentEditor::Copy() {}
void TComponentEditor::PrepareItem(int, IMenuItem*) {}

TComponentEditorRegistry& TComponentEditorRegistry::Instance() {
  static TComponentEditorRegistry registry;
  return registry;
}

void TComponentEditorRegistry::Register(TComponentClass componentClass, TComponentEditorClass editorClass) {
  if (!componentClass || !editorClass) throw EComponentError("A component editor needs a component class and an editor class");
  registrations_.push_back({componentClass, editorClass});
}

void TComponentEditorRegistry::Unregister(TComponentEditorClass editorClass) {
  registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                      [editorClass](const TEditorRegistration& r) { return r.EditorClass == editorClass; }),
                       registrations_.end());
}

void TComponentEditorRegistry::Unregister(TComponentClass componentClass, TComponentEditorClass editorClass) {
  for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
    if (it->ComponentClass == componentClass && it->EditorClass == editorClass) {
      registrations_.erase(std::next(it).base());
      return;
    }
  }
}

TComponentEditorClass TComponentEditorRegistry::Find(TComponentClass componentClass) const {
  for (TComponentClass cls = componentClass; cls; cls = cls->superClass()) {
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
      if (it->ComponentClass == cls) return it->EditorClass;
    }
  }
  return nullptr;
}

void RegisterComponentEditor(TComponentClass componentClass, TComponentEditorClass editorClass) {
  TComponentEditorRegistry::Instance().Register(componentClass, editorClass);
}

std::unique_ptr<TComponentEditor> GetComponentEditor(TComponent* component, IDesignerRef designer) {
  if (!component) return nullptr;
  TComponentEditorClass editorClass = TComponentEditorRegistry::Instance().Find(component->ClassType());
  if (!editorClass) return nullptr;
  return editorClass->Create(component, std::move(designer));
}
