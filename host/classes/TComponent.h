#pragma once
// The component model: named objects owned by other components, with class references.
#include <QObject>
#include <QString>

#include <string>
#include <vector>

using TObject = QObject;
// A class reference: the class's meta-object, which also tells its ancestors.
using TClass = const QMetaObject*;
using TComponentClass = const QMetaObject*;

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
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  const std::vector<TComponent*>& ComponentList() const { return components_; }
  TComponent* FindComponent(const std::string& name) const;

  TClass ClassType() const { return metaObject(); }
  std::string ClassName() const { return metaObject()->className(); }
  bool InheritsFrom(TClass cls) const { return cls && metaObject()->inherits(cls); }

  // Tells the component that another one is going away, so that it can drop references to it.
  virtual void Notification(TComponent* component);

private:
  QString QName() const { return QString::fromStdString(name_); }
  void SetQName(const QString& name) { SetName(name.toStdString()); }
  void RemoveComponent(TComponent* component);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
};

bool IsValidIdent(const std::string& name);

// A new component of the given class (which must have an invokable owner constructor).
TComponent* CreateComponent(TComponentClass cls, TComponent* owner);
