#pragma once
// The base of component editors, their registration per component class and their lookup.
#include "host/design/DesignIntf.h"

#include <memory>
#include <string>
#include <vector>

class TComponentEditor {
public:
  TComponentEditor(TComponent* component, IDesignerRef designer);
  virtual ~TComponentEditor();
  TComponentEditor(const TComponentEditor&) = delete;
  TComponentEditor& operator=(const TComponentEditor&) = delete;

  // The host calls these; the order is that of the base's table of virtual operations.
  virtual void Edit();  // runs verb 0 when there is one
  virtual void ExecuteVerb(int index);
  virtual std::string GetVerb(int index);
  virtual int GetVerbCount();
  virtual void Copy();
  virtual void PrepareItem(int index, IMenuItem* item);
  // What leads from a designer's message to the component: edits at that place where the
  // editor shows such texts; this one edits as Edit does.
  virtual void EditAt(const TDesignPlace& place);

  TComponent* Component() const { return component_; }
  // A new counted reference to the designer of the module that holds the component.
  IDesignerRef GetDesigner() const { return designer_; }

private:
  TComponent* component_;
  IDesignerRef designer_;
};

// A component editor class reference: its name and how to make one.
struct TComponentEditorClassInfo {
  const char* Name;
  std::unique_ptr<TComponentEditor> (*Create)(TComponent* component, IDesignerRef designer);
};
using TComponentEditorClass = const TComponentEditorClassInfo*;

// The class reference of editor class E (which takes the component and its designer).
template <class E>
TComponentEditorClass ComponentEditorClassOf(const char* name) {
  static const TComponentEditorClassInfo info{
      name, [](TComponent* component, IDesignerRef designer) -> std::unique_ptr<TComponentEditor> {
        return std::make_unique<E>(component, std::move(designer));
      }};
  return &info;
}

struct TEditorRegistration {
  TComponentClass ComponentClass;
  TComponentEditorClass EditorClass;
};

class TComponentEditorRegistry {
public:
  static TComponentEditorRegistry& Instance();

  // Sees the registrations made while it is open that are still in place, in the order they
  // were made, so that whoever opens one around a package's Register can take them back. Open
  // ones may nest.
  class TRecorder {
  public:
    explicit TRecorder(TComponentEditorRegistry& registry = Instance());
    ~TRecorder();
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;
    const std::vector<TEditorRegistration>& Added() const { return added_; }

  private:
    friend class TComponentEditorRegistry;
    TComponentEditorRegistry& registry_;
    std::vector<TEditorRegistration> added_;
  };

  // A later registration for the same component class takes precedence over an earlier one.
  void Register(TComponentClass componentClass, TComponentEditorClass editorClass);
  void Unregister(TComponentEditorClass editorClass);
  // Takes back one registration, the latest of that pair, leaving any others in place.
  void Unregister(TComponentClass componentClass, TComponentEditorClass editorClass);
  const std::vector<TEditorRegistration>& Registrations() const { return registrations_; }
  // The editor class for the component's class or its nearest registered ancestor, or none.
  TComponentEditorClass Find(TComponentClass componentClass) const;

private:
  // Takes back the latest registration of the pair from the list.
  static void EraseLatest(std::vector<TEditorRegistration>& list, TComponentClass componentClass,
                          TComponentEditorClass editorClass);

  std::vector<TEditorRegistration> registrations_;
  std::vector<TRecorder*> recorders_;
};

void RegisterComponentEditor(TComponentClass componentClass, TComponentEditorClass editorClass);

// A new editor for the component, or none when no class is registered for it.
std::unique_ptr<TComponentEditor> GetComponentEditor(TComponent* component, IDesignerRef designer);
