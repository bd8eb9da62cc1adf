#pragma once
// Small component classes for the host-class tests: a family with a derived class, an unrelated
// class, a plain QObject and a component without a creatable constructor.
#include "host/classes/TComponent.h"

#include <functional>
#include <string>
#include <vector>

class TFixtureComponent : public TComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TFixtureComponent(TComponent* owner = nullptr) : TComponent(owner) {}
  void Notification(TComponent* component) override { notified.push_back(component); }
  std::vector<TComponent*> notified;
};

// Refers to other components the way the run-time package's components do, and records what it
// was told and what its references read at that moment.
class TFixtureReferrer : public TComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TFixtureReferrer(TComponent* owner = nullptr) : TComponent(owner) {}
  void Notification(TComponent* component) override {
    notified.push_back(component);
    readAtNotification.push_back(first.Get());
    if (onNotification) onNotification(component);
  }
  TComponentRef<TComponent> first{this};
  TComponentRef<TComponent> second{this};
  std::vector<TComponent*> notified;
  std::vector<TComponent*> readAtNotification;
  std::function<void(TComponent*)> onNotification;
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
