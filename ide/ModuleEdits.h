#pragma once
// The changes of a designed module as undoable commands. Each brings the module from one state
// to the next and back, so that undoing every one gives the module as it was, byte for byte.
// Components that leave the module (deleted, or added and undone) are kept by their command, not
// destroyed, so that references to them and from them survive an undo.
#include "host/classes/TComponent.h"

#include <QMetaProperty>
#include <QPointer>
#include <QUndoCommand>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Runs after a command changed the module, with the components to show selected.
using TEditDone = std::function<void(const std::vector<TComponent*>& select)>;

// One property of one component, as it was and as it is.
struct TPropertyChange {
  QPointer<TComponent> Component;
  QMetaProperty Property;
  QVariant Before, After;
};

// One component's place, as it was and as it is.
struct TPlaceChange {
  QPointer<TComponent> Component;
  std::optional<QPoint> Before, After;
};

// An undoable edit's name: "Move tblCustomer" for one component, "Move 3 components" for more.
QString EditText(const QString& verb, const std::string& firstName, std::size_t count);

// Moves the components of `owner` among `components` by `offset`, none to a place the view
// cannot show (left of or above the origin); the ones that moved, with where they were.
std::vector<TPlaceChange> MoveBy(const TComponent& owner, const std::vector<TComponent*>& components,
                                 const QPoint& offset);

// The values of a component's published properties, in the order the class declares them.
std::vector<QVariant> PropertySnapshot(const TComponent& component);
// What differs between two snapshots of the component.
std::vector<TPropertyChange> SnapshotChanges(TComponent& component, const std::vector<QVariant>& before,
                                             const std::vector<QVariant>& after);

class TModuleCommand : public QUndoCommand {
protected:
  TModuleCommand(const QString& text, TEditDone done) : QUndoCommand(text), done_(std::move(done)) {}
  void Done(const std::vector<TComponent*>& select) const {
    if (done_) done_(select);
  }
  // The change was made before the command was pushed (it could be refused there): the push's
  // redo has nothing left to do.
  bool AlreadyMade() {
    const bool made = made_;
    made_ = false;
    return made;
  }
  void SetAlreadyMade() { made_ = true; }

private:
  TEditDone done_;
  bool made_ = false;
};

// New components, added at the end of the module's list: one from the palette, or a paste.
class TAddCommand : public TModuleCommand {
public:
  TAddCommand(TComponent& module, std::vector<std::unique_ptr<TComponent>> components, const QString& text,
              TEditDone done);
  void redo() override;
  void undo() override;
  const std::vector<TComponent*>& Components() const { return components_; }

private:
  TComponent& module_;
  std::vector<TComponent*> components_;
  // Held while the components are out of the module.
  std::vector<std::unique_ptr<TComponent>> held_;
};

// Components taken out of the module; the references of the others to them are cleared.
class TDeleteCommand : public TModuleCommand {
public:
  TDeleteCommand(TComponent& module, std::vector<TComponent*> components, const QString& text, TEditDone done);
  void redo() override;
  void undo() override;

private:
  struct TCleared {
    QPointer<TComponent> Holder;
    QMetaProperty Property;
    TComponent* Target;
  };
  TComponent& module_;
  std::vector<TComponent*> components_;
  // Each component's place in the module's list, ascending, while they are out.
  std::vector<std::pair<std::size_t, TComponent*>> places_;
  std::vector<TCleared> cleared_;
  std::vector<std::unique_ptr<TComponent>> held_;
};

class TRenameCommand : public TModuleCommand {
public:
  // The component already carries the new name.
  TRenameCommand(TComponent& component, std::string before, TEditDone done);
  void redo() override;
  void undo() override;

private:
  QPointer<TComponent> component_;
  std::string before_, after_;
};

// Property values written into components: one inspector edit, or what an editor's run changed.
class TPropertyCommand : public TModuleCommand {
public:
  // The components already hold the new values.
  TPropertyCommand(std::vector<TPropertyChange> changes, const QString& text, TEditDone done);
  void redo() override;
  void undo() override;

private:
  void Apply(bool after);
  std::vector<TPropertyChange> changes_;
};

class TMoveCommand : public TModuleCommand {
public:
  // The components already stand at their new places. The moves of one run of nudges by the
  // arrow keys carry its number (0: no run) and merge into one command; one that ends where the
  // run began is no change and leaves the stack.
  TMoveCommand(std::vector<TPlaceChange> changes, const QString& text, TEditDone done, int run = 0);
  void redo() override;
  void undo() override;
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;

private:
  void Apply(bool after);
  std::vector<TPlaceChange> changes_;
  int run_ = 0;
};
