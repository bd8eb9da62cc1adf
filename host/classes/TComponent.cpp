#include "host/classes/TComponent.h"

#include "host/classes/Exception.h"
#include "host/classes/TStrings.h"

#include <algorithm>
#include <cctype>

bool IsValidIdent(const std::string& name) {
  if (name.empty()) return false;
  auto isStart = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
  if (!isStart(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

TComponent::TComponent(TComponent* owner) : QObject(owner), owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Owned components go first, while this object is still a whole TComponent they can ask about.
  while (!components_.empty()) delete components_.back();
  if (owner_) {
    owner_->RemoveComponent(this);
    for (TComponent* sibling : owner_->components_) sibling->Notification(this);
  }
}

void TComponent::RemoveComponent(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("\"" + name + "\" is not a valid component name");
  if (owner_ && !name.empty()) {
    TComponent* other = owner_->FindComponent(name);
    if (other && other != this)
      throw EComponentError("A component named " + name + " already exists");
  }
  name_ = name;
  setObjectName(QString::fromStdString(name));
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EComponentError("Component index out of bounds (" + std::to_string(index) + ")");
  return components_[index];
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (SameText(c->name_, name)) return c;
  }
  return nullptr;
}

void TComponent::Notification(TComponent*) {}

TComponent* CreateComponent(TComponentClass cls, TComponent* owner) {
  if (!cls) throw EComponentError("No component class given");
  if (!cls->inherits(&TComponent::staticMetaObject))
    throw EComponentError(std::string(cls->className()) + " is not a component class");
  QObject* object = cls->newInstance(Q_ARG(TComponent*, owner));
  auto* component = qobject_cast<TComponent*>(object);
  if (!component) {
    delete object;
    throw EComponentError(std::string("Cannot create a component of class ") + cls->className());
  }
  return component;
}
