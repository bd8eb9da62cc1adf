/*
 * Supplies do-nothing defaults for component editors and keeps the process-wide list that decides
 * which editor class serves a component. Registrations go into one list in call order and lookups
 * read it from the end, while each open recorder keeps its own copy of the additions made during
 * its lifetime. GetComponentEditor joins the two halves: it looks up the component's class and has
 * the editor class it finds create the editor.
 */
#include "host/design/TComponentEditor.h"

#include "host/classes/Exception.h"

#include <algorithm>

TComponentEditor::TComponentEditor(TComponent* component, IDesignerRef designer)
    : component_(component), designer_(std::move(designer)) {}

TComponentEditor::~TComponentEditor() = default;

// With the base's verb count of 0 this does nothing; an editor that overrides GetVerbCount and
// ExecuteVerb gets its first verb run.
void TComponentEditor::Edit() {
  if (GetVerbCount() > 0) ExecuteVerb(0);
}

void TComponentEditor::ExecuteVerb(int) {}
std::string TComponentEditor::GetVerb(int) { return {}; }
int TComponentEditor::GetVerbCount() { return 0; }
void TComponentEditor::Copy() {}
void TComponentEditor::PrepareItem(int, IMenuItem*) {}
void TComponentEditor::EditAt(const TDesignPlace&) { Edit(); }

TComponentEditorRegistry& TComponentEditorRegistry::Instance() {
  static TComponentEditorRegistry registry;
  return registry;
}

TComponentEditorRegistry::TRecorder::TRecorder(TComponentEditorRegistry& registry) : registry_(registry) {
  registry_.recorders_.push_back(this);
}

TComponentEditorRegistry::TRecorder::~TRecorder() {
  auto& open = registry_.recorders_;
  // Removed by address rather than by popping the last entry, so recorders may close in any order.
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void TComponentEditorRegistry::Register(TComponentClass componentClass, TComponentEditorClass editorClass) {
  if (!componentClass || !editorClass) throw EComponentError("A component editor needs a component class and an editor class");
  registrations_.push_back({componentClass, editorClass});
  for (TRecorder* recorder : recorders_) recorder->added_.push_back({componentClass, editorClass});
}

void TComponentEditorRegistry::Unregister(TComponentEditorClass editorClass) {
  const auto ofClass = [editorClass](const TEditorRegistration& r) { return r.EditorClass == editorClass; };
  registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(), ofClass), registrations_.end());
  // Recorders hold copies, so a removal has to reach them as well as the main list.
  for (TRecorder* recorder : recorders_)
    recorder->added_.erase(std::remove_if(recorder->added_.begin(), recorder->added_.end(), ofClass),
                           recorder->added_.end());
}

void TComponentEditorRegistry::EraseLatest(std::vector<TEditorRegistration>& list, TComponentClass componentClass,
                                           TComponentEditorClass editorClass) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->ComponentClass == componentClass && it->EditorClass == editorClass) {
      // A reverse iterator's base() points one past its element, so the base of the next one is
      // the element itself, which erase needs.
      list.erase(std::next(it).base());
      return;
    }
  }
}

void TComponentEditorRegistry::Unregister(TComponentClass componentClass, TComponentEditorClass editorClass) {
  EraseLatest(registrations_, componentClass, editorClass);
  for (TRecorder* recorder : recorders_) EraseLatest(recorder->added_, componentClass, editorClass);
}

TComponentEditorClass TComponentEditorRegistry::Find(TComponentClass componentClass) const {
  // Closeness in the class chain outranks registration order: an old entry for the class itself
  // beats a newer one for its ancestor. The backward scan only settles which entry wins within one
  // class.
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
