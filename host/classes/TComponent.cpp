/*
 * Keeps a tree of named components: an owner holds its components in order, finds them by name and
 * destroys them with itself. Append and Drop maintain the ordered list, and Compact closes the
 * gaps that Drop leaves when a look at the list needs it. Separately, a component carries a linked
 * list of those that wish to hear of its going, filled by references and FreeNotification and
 * emptied by TellListeners from the destructor. The destroying_ flag guards both structures while
 * a component goes.
 */
#include "host/classes/TComponent.h"

#include "host/classes/Exception.h"
#include "text/TextUtil.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <unordered_set>

namespace {
// The key under which an owner finds a name: equal for two names exactly when SameText holds.
std::string FoldName(const std::string& name) {
  return Lower(name);
}

// Numbers each going, so that a component that waits for it in several ways hears of it once.
std::uint64_t NextGoing() {
  // The first number handed out is 1, so it differs from the 0 that heard_ starts with.
  static std::atomic<std::uint64_t> goings{0};
  return ++goings;
}
}  // namespace

bool IsValidIdent(const std::string& name) {
  if (name.empty()) return false;
  auto isStart = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
  if (!isStart(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->Append(this);
}

// Each owned component's destructor calls back into Drop, which lowers the count and moves first
// on, and that is what ends the loop below.
TComponent::~TComponent() {
  // Set before anything else: it makes Drop and SetName leave the name table alone, and it turns
  // away new listeners and changes of owner.
  destroying_ = true;
  const std::uint64_t going = NextGoing();
  if (owned_) {
    // A component that is going offers none by name; its table then goes in one piece rather
    // than name by name.
    owned_->names.clear();
    // Owned components go first, in the order they came, while this object is still a whole
    // TComponent they can ask about.
    while (owned_->count > 0) delete owned_->list[owned_->first];
  }
  // What this one asked to hear of no longer matters. (Its references went with the members
  // of its class, before this.)
  if (asked_) {
    const auto asked = std::move(asked_);
    // These links sit in the lists of other components and are freed with this table, so each must
    // leave its list first.
    for (const auto& entry : *asked) Unlink(*entry.second);
  }
  // The owner's list is updated before anyone is told, so a listener that walks it no longer meets
  // this component.
  if (owner_) owner_->Drop(this);
  TellListeners(going);
  if (owner_ && owner_->heard_ != going) {
    owner_->heard_ = going;
    owner_->Notification(this);
  }
}

void TComponent::Append(TComponent* component) {
  if (!owned_) owned_ = std::make_unique<TOwned>();
  TOwned& o = *owned_;
  component->index_ = o.list.size();
  o.list.push_back(component);
  ++o.count;
  if (!component->key_.empty()) o.names[component->key_] = component;
}

void TComponent::Drop(TComponent* component) {
  TOwned& o = *owned_;
  const std::size_t at = component->index_;
  // Asked again for one that already left (a listener may give up a component that is going).
  if (at >= o.list.size() || o.list[at] != component) return;
  if (!component->key_.empty() && !destroying_) {
    const auto it = o.names.find(component->key_);
    if (it != o.names.end() && it->second == component) o.names.erase(it);
  }
  o.list[at] = nullptr;
  // With no component left the list starts afresh. Past this point at least one is left, so the
  // scans below for the next live entry end inside the list.
  if (--o.count == 0) {
    o.list.clear();
    o.first = o.firstGap = o.gaps = 0;
    return;
  }
  // At either end the gap goes at once, with any gaps it then leaves at that end.
  if (at == o.first) {
    while (!o.list[++o.first]) --o.gaps;
  } else if (at + 1 == o.list.size()) {
    o.list.pop_back();
    while (!o.list.back()) {
      o.list.pop_back();
      --o.gaps;
    }
  } else {
    // firstGap is a lower bound for the gaps that remain. In A B C D, B leaving sets firstGap 1
    // and gaps 1; when A leaves next, first moves to 2 and gaps returns to 0, and firstGap is not
    // read until a new gap sets it.
    if (o.gaps == 0 || at < o.firstGap) o.firstGap = at;
    ++o.gaps;
  }
}

void TComponent::Compact() const {
  TOwned& o = *owned_;
  if (o.first == 0 && o.gaps == 0) return;
  // With first at 0 the entries before firstGap already stand right and are skipped. Otherwise all
  // move down: with first 2, the list (none, none, C, none, E) becomes C, E with places 0 and 1.
  std::size_t to = o.first == 0 ? o.firstGap : 0;
  for (std::size_t from = o.first == 0 ? o.firstGap : o.first; from < o.list.size(); ++from) {
    if (TComponent* c = o.list[from]) {
      c->index_ = to;
      o.list[to++] = c;
    }
  }
  o.list.resize(to);
  o.first = o.firstGap = o.gaps = 0;
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("\"" + name + "\" is not a valid component name");
  std::string key = FoldName(name);
  // An owner that is going keeps no names, and one that is going has left its owner's table.
  auto* names = owner_ && !owner_->destroying_ && !destroying_ ? &owner_->owned_->names : nullptr;
  if (names && !key.empty()) {
    // Looks up and reserves the name in one step. Finding its own entry is no clash: a change from
    // Edit1 to EDIT1 keeps the same key.
    const auto [it, added] = names->try_emplace(key, this);
    if (!added && it->second != this) throw EComponentError("A component named " + name + " already exists");
  }
  if (names && !key_.empty() && key_ != key) names->erase(key_);
  name_ = name;
  key_ = std::move(key);
  setObjectName(QString::fromStdString(name));
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EComponentError("Component index out of bounds (" + std::to_string(index) + ")");
  const TOwned& o = *owned_;
  const std::size_t at = o.first + static_cast<std::size_t>(index);
  // Without a gap before it, place first + index is exact: with first 2 and firstGap 5, index 1 is
  // entry 3. Past a gap the list is compacted, which sets first to 0 and makes index the place
  // itself.
  if (o.gaps == 0 || at < o.firstGap) return o.list[at];
  Compact();
  return o.list[static_cast<std::size_t>(index)];
}

const std::vector<TComponent*>& TComponent::ComponentList() const {
  static const std::vector<TComponent*> none;
  if (!owned_) return none;
  Compact();
  return owned_->list;
}

int TComponent::IndexOf(const TComponent* component) const {
  if (!component || component->owner_ != this || !owned_) return -1;
  const TOwned& o = *owned_;
  if (o.gaps == 0 || component->index_ < o.firstGap) return static_cast<int>(component->index_ - o.first);
  Compact();
  return static_cast<int>(component->index_);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty() || !owned_) return nullptr;
  const auto it = owned_->names.find(FoldName(name));
  return it == owned_->names.end() ? nullptr : it->second;
}

void TComponent::CheckAdoptable(const TComponent* component) const {
  if (!component) throw EComponentError("No component given to own");
  // Walking up from this component catches both itself and its owners; either would close a ring
  // of owners in which this walk would not end.
  for (const TComponent* up = this; up; up = up->owner_) {
    if (up == component) throw EComponentError("A component cannot own itself or one of its owners");
  }
  if (destroying_ || component->destroying_) throw EComponentError("A component that is going cannot change its owner");
}

void TComponent::InsertComponent(TComponent* component) {
  if (component && component->owner_ == this) return;
  CheckAdoptable(component);
  if (!component->key_.empty() && owned_ && owned_->names.count(component->key_))
    throw EComponentError("A component named " + component->name_ + " already exists");
  if (component->owner_) component->owner_->Drop(component);
  component->owner_ = this;
  Append(component);
}

void TComponent::InsertComponents(const std::vector<std::pair<std::size_t, TComponent*>>& places) {
  if (destroying_) throw EComponentError("A component that is going cannot change its owner");
  std::unordered_set<const TComponent*> given;
  std::unordered_set<std::string> keys;
  // These checks come before the first change; given catches the same component twice, and keys
  // catches two newcomers that share a name.
  for (const auto& [at, component] : places) {
    CheckAdoptable(component);
    if (component->owner_ == this) throw EComponentError("The component " + component->name_ + " is owned here already");
    if (!given.insert(component).second) throw EComponentError("The component " + component->name_ + " is given twice");
    if (component->key_.empty()) continue;
    if ((owned_ && owned_->names.count(component->key_)) || !keys.insert(component->key_).second)
      throw EComponentError("A component named " + component->name_ + " already exists");
  }
  for (const auto& entry : places) {
    TComponent* component = entry.second;
    if (component->owner_) component->owner_->Drop(component);
  }
  if (!owned_) owned_ = std::make_unique<TOwned>();
  Compact();
  TOwned& o = *owned_;
  std::vector<TComponent*> merged;
  merged.reserve(o.list.size() + places.size());
  std::size_t next = 0;
  for (std::size_t from = 0; from < o.list.size() || next < places.size();) {
    // A newcomer goes in once the merged list has reached its place, or when the old entries run
    // out: A, B with X at 1 and Y at 9 gives A, X, B, Y.
    if (next < places.size() && (places[next].first <= merged.size() || from == o.list.size()))
      merged.push_back(places[next++].second);
    else
      merged.push_back(o.list[from++]);
  }
  o.list = std::move(merged);
  o.count += places.size();
  for (std::size_t i = 0; i < o.list.size(); ++i) o.list[i]->index_ = i;
  for (const auto& entry : places) {
    TComponent* component = entry.second;
    component->owner_ = this;
    if (!component->key_.empty()) o.names[component->key_] = component;
  }
}

void TComponent::RemoveComponent(TComponent* component) {
  // One that is going leaves by its own destructor, which still needs its owner_.
  if (!component || component->owner_ != this || component->destroying_) return;
  Drop(component);
  component->owner_ = nullptr;
}

void TComponent::Notification(TComponent*) {}

void TComponent::Link(TFreeLink& link) {
  link.source_ = this;
  link.value_ = this;
  link.prev_ = listenersTail_;
  link.next_ = nullptr;
  (listenersTail_ ? listenersTail_->next_ : listenersHead_) = &link;
  listenersTail_ = &link;
}

void TComponent::Unlink(TFreeLink& link) {
  TComponent* source = link.source_;
  if (!source) return;
  (link.prev_ ? link.prev_->next_ : source->listenersHead_) = link.next_;
  (link.next_ ? link.next_->prev_ : source->listenersTail_) = link.prev_;
  link.source_ = link.value_ = nullptr;
  link.prev_ = link.next_ = nullptr;
}

void TComponent::TellListeners(std::uint64_t going) {
  // Every reference reads none before the first listener hears of the going.
  for (TFreeLink* link = listenersHead_; link; link = link->next_) link->value_ = nullptr;
  // One at a time from the front: a listener may drop, or destroy, any of the others.
  while (TFreeLink* link = listenersHead_) {
    // Copied out first, since the erase below frees an asked link and the listener's Notification
    // may destroy a reference.
    TComponent* listener = link->listener_;
    const bool asked = link->asked_;
    Unlink(*link);
    if (asked) listener->asked_->erase(this);
    if (listener->heard_ == going) continue;
    listener->heard_ = going;
    listener->Notification(this);
  }
}

void TComponent::FreeNotification(TComponent* listener) {
  if (!listener || destroying_ || listener->destroying_) return;
  if (!listener->asked_) listener->asked_ = std::make_unique<std::unordered_map<TComponent*, std::unique_ptr<TFreeLink>>>();
  auto [it, added] = listener->asked_->try_emplace(this);
  if (!added) return;
  it->second = std::make_unique<TFreeLink>();
  it->second->listener_ = listener;
  it->second->asked_ = true;
  Link(*it->second);
}

void TComponent::RemoveFreeNotification(TComponent* listener) {
  if (!listener || !listener->asked_) return;
  const auto it = listener->asked_->find(this);
  if (it == listener->asked_->end()) return;
  Unlink(*it->second);
  listener->asked_->erase(it);
}

void TComponentReference::Set(TComponent* target) {
  // Null does not take this way out: the value may already read none while the link still waits in
  // the list of a component that is going, and must leave it.
  if (target && target == link_.value_) return;
  TComponent::Unlink(link_);
  if (target && !target->destroying_) target->Link(link_);
}

TComponent* CreateComponent(TComponentClass cls, TComponent* owner) {
  if (!cls) throw EComponentError("No component class given");
  if (!cls->inherits(&TComponent::staticMetaObject))
    throw EComponentError(std::string(cls->className()) + " is not a component class");
  // newInstance gives null when the class has no matching invokable constructor; the cast then
  // gives null too, and deleting it does nothing.
  QObject* object = cls->newInstance(Q_ARG(TComponent*, owner));
  auto* component = qobject_cast<TComponent*>(object);
  if (!component) {
    delete object;
    throw EComponentError(std::string("Cannot create a component of class ") + cls->className());
  }
  return component;
}
