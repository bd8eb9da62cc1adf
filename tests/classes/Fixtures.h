#pragma once
// Small component classes for the host-class tests: a family with a derived class, an unrelated
// class, a plain QObject and a component without a creatable constructor.
#include "host/classes/TComponent.h"

#include <string>
#include <vector>

class TFixtureComponent : public TComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TFixtureComponent(TComponent* owner = nullptr) : TComponent(owner) {}
  void Notification(TComponent* component) override { notified.push_back(component); }
  std::vector<TComponent*> notified;
};

class TFixtureDerived : public TFixtureComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TFixtureDerived(TComponent* owner = nullptr) : TFixtureComponent(owner) {}
};

class TFixtureOther : public TComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TFixtureOther(TComponent* owner = nullptr) : TComponent(owner) {}
};

class TFixtureThird : public TComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TFixtureThird(TComponent* owner = nullptr) : TComponent(owner) {}
};

// A component whose constructor the host cannot call by class reference.
class TFixtureNotCreatable : public TComponent {
  Q_OBJECT
public:
  explicit TFixtureNotCreatable(TComponent* owner = nullptr) : TComponent(owner) {}
};

class TFixturePlainObject : public QObject {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TFixturePlainObject(QObject* parent = nullptr) : QObject(parent) {}
};
