/*
 * Undoable edits of a module's components, in two styles. Adding and deleting do their work in
 * redo(), and the command owns the components for as long as they are out of the module. Renames,
 * property changes and moves are wrapped once they have been made: the constructor calls
 * SetAlreadyMade(), and redo() returns early while AlreadyMade() says so. PropertySnapshot, taken
 * before and after an edit, feeds SnapshotChanges, whose result suits TPropertyCommand, as that of
 * MoveBy suits TMoveCommand. Every redo or undo that does its work ends in Done() with the
 * components it leaves to be selected, an empty list when they have left the module.
 */
#include "ide/ModuleEdits.h"

#include "host/classes/TModuleFile.h"

#include <algorithm>
#include <unordered_map>

namespace {

void WriteValue(TComponent& component, const QMetaProperty& prop, const QVariant& value) {
  if (PropertyKindOf(prop) == TPropertyKind::Reference)
    WriteReference(&component, prop, PropertyReference(value));
  else
    prop.write(&component, value);
}

}  // namespace

// Values stand in the order of PublishedProperties and carry no names, so a snapshot can only be
// compared with another of the same class.
std::vector<QVariant> PropertySnapshot(const TComponent& component) {
  std::vector<QVariant> values;
  for (const QMetaProperty& prop : PublishedProperties(component.metaObject())) values.push_back(prop.read(&component));
  return values;
}

// Pairs values and properties by index and stops at the shortest of the three lists. References
// count as equal when they lead to the same target, whatever the variants hold.
std::vector<TPropertyChange> SnapshotChanges(TComponent& component, const std::vector<QVariant>& before,
                                             const std::vector<QVariant>& after) {
  std::vector<TPropertyChange> changes;
  const std::vector<QMetaProperty> props = PublishedProperties(component.metaObject());
  for (std::size_t i = 0; i < props.size() && i < before.size() && i < after.size(); ++i) {
    const bool same = PropertyKindOf(props[i]) == TPropertyKind::Reference
                          ? PropertyReference(before[i]) == PropertyReference(after[i])
                          : before[i] == after[i];
    if (!same) changes.push_back({&component, props[i], before[i], after[i]});
  }
  return changes;
}

TAddCommand::TAddCommand(TComponent& module, std::vector<std::unique_ptr<TComponent>> components, const QString& text,
                         TEditDone done)
    : TModuleCommand(text, std::move(done)), module_(module), held_(std::move(components)) {
  // The plain pointers outlast held_, which redo() empties: undo() needs them to find the
  // components again.
  for (const auto& c : held_) components_.push_back(c.get());
}

void TAddCommand::redo() {
  for (auto& c : held_) module_.InsertComponent(c.release());
  held_.clear();
  Done(components_);
}

void TAddCommand::undo() {
  // Nothing refers to them now: whatever came to refer to them later has been undone first.
  for (TComponent* c : components_) {
    module_.RemoveComponent(c);
    // Ownership returns in the order of components_, so a later redo() inserts them in the same
    // order as before.
    held_.emplace_back(c);
  }
  Done({});
}

TDeleteCommand::TDeleteCommand(TComponent& module, std::vector<TComponent*> components, const QString& text,
                               TEditDone done)
    : TModuleCommand(text, std::move(done)), module_(module), components_(std::move(components)) {}

void TDeleteCommand::redo() {
  const std::vector<TComponent*> list = module_.ComponentList();
  // Marked by place in the list: a look-up in a set as large as the deletion, for every
  // component of the module, costs more the larger the module is.
  std::vector<char> going(list.size(), 0);
  for (TComponent* c : components_) {
    // A component that is not in the module has a negative index and is passed over.
    if (const int at = module_.IndexOf(c); at >= 0) going[static_cast<std::size_t>(at)] = 1;
  }
  const auto goes = [&](const TComponent* c) {
    const int at = module_.IndexOf(c);
    return at >= 0 && going[static_cast<std::size_t>(at)];
  };
  // Both lists are built anew on each redo, from the module as it stands then.
  places_.clear();
  cleared_.clear();
  // The reference properties of each class, found once: a module holds many of a few classes.
  std::unordered_map<const QMetaObject*, std::vector<QMetaProperty>> references;
  for (std::size_t i = 0; i < list.size(); ++i) {
    TComponent* other = list[i];
    // With A, B, C, D in the module and B and D to go, places_ becomes (1, B), (3, D). References
    // held by a component that goes are left as they are, so they need no restoring.
    if (going[i]) {
      places_.emplace_back(i, other);
      continue;
    }
    // Also in properties that don't watch their target: the target leaves the module.
    auto [known, added] = references.try_emplace(other->metaObject());
    // A class without reference properties gets an empty entry too, and is not searched again.
    if (added) {
      for (const QMetaProperty& prop : PublishedProperties(other->metaObject()))
        if (PropertyKindOf(prop) == TPropertyKind::Reference) known->second.push_back(prop);
    }
    for (const QMetaProperty& prop : known->second) {
      auto* target = qobject_cast<TComponent*>(PropertyReference(prop.read(other)));
      if (!target || !goes(target)) continue;
      cleared_.push_back({other, prop, target});
      WriteReference(other, prop, nullptr);
    }
  }
  // Removal waits until the whole list has been read: going and places_ use indexes that the first
  // removal would shift.
  for (const auto& [index, c] : places_) {
    module_.RemoveComponent(c);
    held_.emplace_back(c);
  }
  Done({});
}

void TDeleteCommand::undo() {
  // Given up before the insertion, since the module takes the components over; otherwise clearing
  // held_ would delete them.
  for (auto& c : held_) c.release();
  held_.clear();
  module_.InsertComponents(places_);
  // Only after the components are back, so that the references point into the module again.
  for (auto it = cleared_.rbegin(); it != cleared_.rend(); ++it) {
    if (it->Holder) WriteReference(it->Holder, it->Property, it->Target);
  }
  Done(components_);
}

// The component must already bear its new name: after_ is read from it here, and only the old name
// is passed in.
TRenameCommand::TRenameCommand(TComponent& component, std::string before, TEditDone done)
    : TModuleCommand(QObject::tr("Rename %1").arg(QString::fromStdString(before)), std::move(done)),
      component_(&component), before_(std::move(before)), after_(component.Name()) {
  SetAlreadyMade();
}

void TRenameCommand::redo() {
  if (AlreadyMade() || !component_) return;
  component_->SetName(after_);
  Done({component_});
}

void TRenameCommand::undo() {
  if (!component_) return;
  component_->SetName(before_);
  Done({component_});
}

TPropertyCommand::TPropertyCommand(std::vector<TPropertyChange> changes, const QString& text, TEditDone done)
    : TModuleCommand(text, std::move(done)), changes_(std::move(changes)) {
  SetAlreadyMade();
}

void TPropertyCommand::Apply(bool after) {
  std::vector<TComponent*> select;
  // Back in the opposite order, so that a property written twice ends as it was first.
  const auto apply = [&](const TPropertyChange& c) {
    // A change whose component is null is skipped, and the others still apply.
    if (!c.Component) return;
    WriteValue(*c.Component, c.Property, after ? c.After : c.Before);
    if (select.empty() || select.back() != c.Component) select.push_back(c.Component);
  };
  if (after) {
    for (const TPropertyChange& c : changes_) apply(c);
  } else {
    // If one property went 1 to 2 and then 2 to 3, undo writes 2 and then 1; forward order would
    // leave it at 2.
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) apply(*it);
  }
  Done(select);
}

void TPropertyCommand::redo() {
  // The window shows the change it just made itself.
  if (AlreadyMade()) return;
  Apply(true);
}

void TPropertyCommand::undo() { Apply(false); }

TMoveCommand::TMoveCommand(std::vector<TPlaceChange> changes, const QString& text, TEditDone done, int run)
    : TModuleCommand(text, std::move(done)), changes_(std::move(changes)), run_(run) {
  SetAlreadyMade();
}

int TMoveCommand::id() const {
  // One id for every nudge: runs are told apart by their numbers.
  constexpr int kNudgeId = 0x4e55;
  // Qt never merges commands whose id is -1, so a move with run 0 stays a step of its own.
  return run_ ? kNudgeId : -1;
}

// The first Before is kept and the latest After taken: 10 to 11 merged with 11 to 12 becomes 10 to
// 12. Components that only the later move touched are appended with their own Before.
bool TMoveCommand::mergeWith(const QUndoCommand* other) {
  const auto* next = dynamic_cast<const TMoveCommand*>(other);
  if (!next || !run_ || next->run_ != run_) return false;
  std::unordered_map<const TComponent*, std::size_t> at;
  for (std::size_t i = 0; i < changes_.size(); ++i) at.emplace(changes_[i].Component.data(), i);
  for (const TPlaceChange& c : next->changes_) {
    const auto found = at.find(c.Component.data());
    if (found == at.end()) {
      at.emplace(c.Component.data(), changes_.size());
      changes_.push_back(c);
    } else {
      changes_[found->second].After = c.After;
    }
  }
  // A run that ends where it began changes nothing, and the undo stack drops an obsolete command.
  setObsolete(std::all_of(changes_.begin(), changes_.end(), [](const TPlaceChange& c) { return c.Before == c.After; }));
  return true;
}

void TMoveCommand::Apply(bool after) {
  std::vector<TComponent*> select;
  for (const TPlaceChange& c : changes_) {
    if (!c.Component) continue;
    c.Component->SetDesignPosition(after ? c.After : c.Before);
    select.push_back(c.Component);
  }
  Done(select);
}

void TMoveCommand::redo() {
  // The window shows the change it just made itself.
  if (AlreadyMade()) return;
  Apply(true);
}

void TMoveCommand::undo() { Apply(false); }

// One component is named, as in "Delete Query1"; any other count gives the number, as in "Delete 3
// components".
QString EditText(const QString& verb, const std::string& firstName, std::size_t count) {
  return count == 1 ? QObject::tr("%1 %2").arg(verb, QString::fromStdString(firstName))
                    : QObject::tr("%1 %n components", nullptr, static_cast<int>(count)).arg(verb);
}

std::vector<TPlaceChange> MoveBy(const TComponent& owner, const std::vector<TComponent*>& components,
                                 const QPoint& offset) {
  std::vector<TPlaceChange> changes;
  for (TComponent* c : components) {
    if (!c || c->Owner() != &owner) continue;
    const std::optional<QPoint> before = c->DesignPosition();
    const QPoint start = before.value_or(QPoint());
    // Coordinates stop at 0: x 10 moved by -16 gives 0, not -6.
    const QPoint after(std::max(0, start.x() + offset.x()), std::max(0, start.y() + offset.y()));
    // An unplaced component starts from (0, 0) but equals no point, so even a zero offset places
    // it and is recorded; its empty Before lets undo take the place away again.
    if (before == after) continue;
    c->SetDesignPosition(after);
    changes.push_back({c, before, after});
  }
  return changes;
}
