#pragma once
// The component model: named objects owned by other components, with class references.
#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using TObject = QObject;
// A class reference: the class's meta-object, which also tells its ancestors.
using TClass = const QMetaObject*;
using TComponentClass = const QMetaObject*;

class TComponent;

// One wish to hear of a component's going, kept in the list of the component that goes. The
// listener holds it: as a member of a TComponentReference, or in its own table of the
// components it asked about with FreeNotification.
class TFreeLink {
public:
  TFreeLink() = default;
  TFreeLink(const TFreeLink&) = delete;
  TFreeLink& operator=(const TFreeLink&) = delete;

private:
  friend class TComponent;
  friend class TComponentReference;
  TComponent* listener_ = nullptr;
  // The component whose list holds this link, until it lets the link go.
  TComponent* source_ = nullptr;
  // What a reference reads: the source, and none once the source starts going.
  TComponent* value_ = nullptr;
  TFreeLink* prev_ = nullptr;
  TFreeLink* next_ = nullptr;
  // Held in the listener's FreeNotification table rather than by a reference.
  bool asked_ = false;
};

class TComponent : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Name READ QName WRITE SetQName)

public:
  // The owner, when there is one, holds the new component and destroys it with itself.
  Q_INVOKABLE explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;

  std::string Name() const { return name_; }
  // A name is empty or an identifier, and unique among the owner's components (letter case
  // ignored); anything else is an EComponentError and leaves the old name.
  void SetName(const std::string& name);

  TComponent* Owner() const { return owner_; }
  // Components are not in Qt's lists of children: Qt takes a child out of its parent's list by
  // searching it, so every component that left a module of many would cost time in proportion
  // to the module. The owner holds its components itself and destroys them with itself; asked
  // of a component, its parent is that owner.
  TComponent* parent() const { return owner_; }
  int ComponentCount() const { return owned_ ? static_cast<int>(owned_->count) : 0; }
  TComponent* Components(int index) const;
  // The owned components in the order they were added.
  const std::vector<TComponent*>& ComponentList() const;
  // The place of an owned component in ComponentList(), or -1 for one that is not owned here.
  int IndexOf(const TComponent* component) const;
  // The owned component of that name, letter case ignored, or none (always none once this
  // component has started going).
  TComponent* FindComponent(const std::string& name) const;

  // Makes this the component's owner, taking it from its old one. Its name must be free among
  // this owner's components, and an owner cannot become owned by what it owns; otherwise an
  // EComponentError leaves everything as it was. References to it stay.
  void InsertComponent(TComponent* component);
  // The same for several components at once, each at its place in the list of owned components:
  // ascending indexes of the list as it will be, past its end meaning at the end. Used to put
  // components back where they were; costs one pass over the list however many there are.
  // Every name must be free among this owner's components and the others given, or an
  // EComponentError leaves everything as it was.
  void InsertComponents(const std::vector<std::pair<std::size_t, TComponent*>>& places);
  // Lets an owned component go: it keeps its name, has no owner and is no longer destroyed with
  // this one. A component owned elsewhere is left alone.
  void RemoveComponent(TComponent* component);

  // Where a designer shows the component in its module: components without a place of their own
  // on a form keep one for design time only, as Left and Top. None until a designer places it.
  const std::optional<QPoint>& DesignPosition() const { return designPosition_; }
  void SetDesignPosition(const std::optional<QPoint>& position) { designPosition_ = position; }

  TClass ClassType() const { return metaObject(); }
  std::string ClassName() const { return metaObject()->className(); }
  bool InheritsFrom(TClass cls) const { return cls && metaObject()->inherits(cls); }

  // Tells the component that another one is going away, so that it can drop references to it.
  // A component hears of the going of those it refers to (through a TComponentReference) or
  // asked about (FreeNotification), and of the components it owns; no others.
  virtual void Notification(TComponent* component);

  // Asks that the listener hear of this component's going through its Notification, whoever
  // owns either. Asking again changes nothing; asking about a component already going does
  // nothing. The wish ends when either of them goes or with RemoveFreeNotification.
  void FreeNotification(TComponent* listener);
  void RemoveFreeNotification(TComponent* listener);

private:
  friend class TComponentReference;

  QString QName() const { return QString::fromStdString(name_); }
  void SetQName(const QString& name) { SetName(name.toStdString()); }

  void Append(TComponent* component);
  void Drop(TComponent* component);
  // Throws unless this component may take the other over from wherever it is; names aside.
  void CheckAdoptable(const TComponent* component) const;
  void Compact() const;
  void Link(TFreeLink& link);
  static void Unlink(TFreeLink& link);
  void TellListeners(std::uint64_t going);

  std::string name_;
  std::optional<QPoint> designPosition_;
  // The name as the owner's table holds it: letter case folded the way SameText compares.
  std::string key_;
  TComponent* owner_ = nullptr;

  // What an owner keeps of its components, made when it first owns one: most components own
  // none, and a module has many of them.
  struct TOwned {
    // In order. A component that leaves makes a gap (none) in its place, taken out at once at
    // either end and otherwise by the next look at the list past it, so leaving costs the same
    // however many components there are. Each component knows its place.
    std::vector<TComponent*> list;
    std::size_t first = 0;     // gaps before this are all gone
    std::size_t firstGap = 0;  // no gap between first and this
    std::size_t gaps = 0;
    std::size_t count = 0;
    std::unordered_map<std::string, TComponent*> names;
  };
  std::unique_ptr<TOwned> owned_;
  std::size_t index_ = 0;  // place in the owner's list

  // Those that wish to hear of this one's going, in the order they asked.
  TFreeLink* listenersHead_ = nullptr;
  TFreeLink* listenersTail_ = nullptr;
  // The links of FreeNotification wishes this component made, by the component asked about.
  std::unique_ptr<std::unordered_map<TComponent*, std::unique_ptr<TFreeLink>>> asked_;
  bool destroying_ = false;
  // Which going this component last heard of, so that it hears of each going once.
  std::uint64_t heard_ = 0;
};

// A component's reference to another component, held as a member of the component that refers
// (its holder). It reads none as soon as the other one starts going, before anyone hears of
// that, and the holder's Notification runs then; whoever owns either of them. A component that
// is already going cannot be referred to: setting it gives none.
class TComponentReference {
public:
  explicit TComponentReference(TComponent* holder) { link_.listener_ = holder; }
  ~TComponentReference() { TComponent::Unlink(link_); }
  TComponentReference(const TComponentReference&) = delete;
  TComponentReference& operator=(const TComponentReference&) = delete;

  TComponent* Get() const { return link_.value_; }
  void Set(TComponent* target);

private:
  TFreeLink link_;
};

// The same for a reference to a component of a known class.
template <typename T>
class TComponentRef : public TComponentReference {
public:
  using TComponentReference::TComponentReference;
  T* Get() const { return static_cast<T*>(TComponentReference::Get()); }
  void Set(T* target) { TComponentReference::Set(target); }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
};

bool IsValidIdent(const std::string& name);

// A new component of the given class (which must have an invokable owner constructor).
TComponent* CreateComponent(TComponentClass cls, TComponent* owner);
