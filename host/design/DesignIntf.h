#pragma once
// The IDE's design interface as the package sees it: the designer of a module and menu items.
#include "host/classes/TComponent.h"

#include <functional>
#include <memory>
#include <string>

// A run-time type description: stands for a class when the designer is asked for component names.
struct TTypeInfo {
  TClass ClassType = nullptr;
};

using TGetStrProc = std::function<void(const std::string& name)>;

// A place in one of a component's texts, as a designer's message names it: the text (such as
// "modify" for an update-SQL component's modify statement), a 1-based line and a 1-based byte
// column in that line.
struct TDesignPlace {
  std::string Text;
  int Line = 1;
  int Column = 1;
};

// The designer of one form or data module. Held by counted reference (IDesignerRef).
class IDesigner {
public:
  virtual ~IDesigner() = default;
  // Calls proc once for each component of the module whose class is the described one or
  // derives from it, in module order, all before returning.
  virtual void GetComponentNames(const TTypeInfo* typeData, const TGetStrProc& proc) = 0;
  // The module's component of that name, or none.
  virtual TComponent* GetComponent(const std::string& name) = 0;
  // The module has changed and must be saved.
  virtual void Modified() = 0;
};

using IDesignerRef = std::shared_ptr<IDesigner>;

// A context-menu item that a component editor may adjust before the menu shows.
class IMenuItem {
public:
  virtual ~IMenuItem() = default;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Checked() const = 0;
  virtual void SetChecked(bool checked) = 0;
};
