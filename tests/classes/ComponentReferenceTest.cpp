// References between components and the notices of a component's going: who hears, what the
// references read by then, and freeing in any order without touching what is gone.
#include "host/classes/TComponent.h"
#include "tests/classes/Fixtures.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Where a target lives and what happens to it before it goes. The referrer lives in a module of
// its own that outlives the case.
struct TPlaces {
  QPointer<TComponent> home = new TComponent;
  QPointer<TComponent> elsewhere = new TComponent;
  TComponent keeper;
  TFixtureReferrer* referrer = new TFixtureReferrer(&keeper);
  QPointer<TComponent> target = new TFixtureComponent(home);
  ~TPlaces() {
    delete home.data();
    delete elsewhere.data();
  }
};

TEST(TComponentReference, ClearedWhenTheTargetGoesWhateverHappenedToIt) {
  const struct {
    const char* what;
    std::function<void(TPlaces&)> free;
  } cases[] = {
      {"freed", [](TPlaces& p) { delete p.target.data(); }},
      {"renamed, then freed",
       [](TPlaces& p) {
         p.target->SetName("Before");
         p.target->SetName("After");
         delete p.target.data();
       }},
      {"moved to another owner, then freed",
       [](TPlaces& p) {
         p.elsewhere->InsertComponent(p.target);
         delete p.target.data();
       }},
      {"moved, then freed with its new owner",
       [](TPlaces& p) {
         p.elsewhere->InsertComponent(p.target);
         delete p.elsewhere.data();
       }},
      {"taken from its owner, then freed",
       [](TPlaces& p) {
         p.home->RemoveComponent(p.target);
         delete p.home.data();
         ASSERT_FALSE(p.target.isNull());
         delete p.target.data();
       }},
      {"freed with its owner", [](TPlaces& p) { delete p.home.data(); }},
      {"freed after the referrer moved",
       [](TPlaces& p) {
         p.elsewhere->InsertComponent(p.referrer);
         delete p.target.data();
         p.keeper.InsertComponent(p.referrer);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPlaces p;
    TComponent* target = p.target;
    // Asked about and referred to twice: it still hears once. It asked first, so it hears
    // through that wish, and its references must read none by then all the same.
    target->FreeNotification(p.referrer);
    p.referrer->first.Set(target);
    p.referrer->second.Set(target);
    ASSERT_EQ(p.referrer->first.Get(), target);
    c.free(p);
    ASSERT_TRUE(p.target.isNull());
    EXPECT_EQ(p.referrer->first.Get(), nullptr);
    EXPECT_EQ(p.referrer->second.Get(), nullptr);
    EXPECT_EQ(p.referrer->notified, std::vector<TComponent*>{target});
    // By the time it heard, its reference read none already.
    EXPECT_EQ(p.referrer->readAtNotification, std::vector<TComponent*>{nullptr});
  }
}

TEST(TComponentReference, OnlyThoseThatReferOrAskedHear) {
  TFixtureComponent module;
  auto* first = new TFixtureComponent(&module);
  auto* second = new TFixtureComponent(&module);
  auto* pointsAway = new TFixtureReferrer(&module);
  auto* cleared = new TFixtureReferrer(&module);
  auto* changedItsMind = new TFixtureReferrer(&module);
  auto* bystander = new TFixtureReferrer(&module);
  auto* refers = new TFixtureReferrer(&module);

  pointsAway->first.Set(first);
  pointsAway->first.Set(second);  // now refers to the other one only
  cleared->first.Set(first);
  cleared->first.Set(nullptr);
  first->FreeNotification(changedItsMind);
  first->RemoveFreeNotification(changedItsMind);
  refers->first.Set(first);

  delete first;
  EXPECT_EQ(refers->notified, std::vector<TComponent*>{first});
  EXPECT_EQ(module.notified, std::vector<TComponent*>{first});
  for (TFixtureReferrer* quiet : {pointsAway, cleared, changedItsMind, bystander})
    EXPECT_TRUE(quiet->notified.empty()) << quiet - pointsAway;
  EXPECT_EQ(pointsAway->first.Get(), second);

  delete second;
  EXPECT_EQ(pointsAway->notified, std::vector<TComponent*>{second});
  EXPECT_EQ(pointsAway->first.Get(), nullptr);
  EXPECT_TRUE(bystander->notified.empty());
}

// Each case frees components that refer to themselves or to each other, in one order or the
// other; the address sanitizer sees any use of what is gone.
TEST(TComponentReference, SelfAndMutualReferencesFreeInEitherOrder) {
  enum Order { FirstThenSecond, SecondThenFirst, WithTheirOwner, OwnersInTurn };
  for (Order order : {FirstThenSecond, SecondThenFirst, WithTheirOwner, OwnersInTurn}) {
    SCOPED_TRACE(order);
    auto* ownerA = new TComponent;
    auto* ownerB = order == OwnersInTurn ? new TComponent : ownerA;
    QPointer<TFixtureReferrer> a = new TFixtureReferrer(ownerA);
    QPointer<TFixtureReferrer> b = new TFixtureReferrer(ownerB);
    TComponent* rawA = a;
    TComponent* rawB = b;
    a->first.Set(b);
    b->first.Set(a);
    a->second.Set(a);
    b->FreeNotification(b);
    a->FreeNotification(b);
    b->FreeNotification(a);

    switch (order) {
      case FirstThenSecond:
        delete a.data();
        ASSERT_FALSE(b.isNull());
        EXPECT_EQ(b->first.Get(), nullptr);
        EXPECT_EQ(b->notified, std::vector<TComponent*>{rawA});
        delete b.data();
        delete ownerA;
        break;
      case SecondThenFirst:
        delete b.data();
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a->first.Get(), nullptr);
        EXPECT_EQ(a->second.Get(), a.data());
        EXPECT_EQ(a->notified, std::vector<TComponent*>{rawB});
        delete a.data();
        delete ownerA;
        break;
      case WithTheirOwner:
        delete ownerA;
        break;
      case OwnersInTurn:
        delete ownerB;
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a->first.Get(), nullptr);
        delete ownerA;
        break;
    }
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
  }
}

TEST(TComponentReference, AListenerMayFreeOtherListenersOrReferToTheGoingOneAgain) {
  TComponent module;
  auto* target = new TFixtureComponent(&module);
  target->SetName("Target");
  auto* freesOthers = new TFixtureReferrer(&module);
  QPointer<TFixtureReferrer> victim = new TFixtureReferrer(&module);
  auto* stubborn = new TFixtureReferrer(&module);
  auto* last = new TFixtureReferrer(&module);
  QPointer<TComponent> unrelated = new TFixtureComponent(&module);
  for (TFixtureReferrer* r : {freesOthers, victim.data(), stubborn, last}) r->first.Set(target);

  freesOthers->onNotification = [&](TComponent*) {
    delete victim.data();
    delete unrelated.data();
  };
  // Setting a reference to a component that is going gives none, and it is not told again.
  // Giving it up or renaming it leaves the owner's list and names as they are.
  stubborn->onNotification = [&](TComponent* going) {
    stubborn->first.Set(going);
    module.RemoveComponent(going);
    going->SetName("Renamed");
  };

  delete target;
  EXPECT_TRUE(victim.isNull());
  EXPECT_TRUE(unrelated.isNull());
  EXPECT_EQ(freesOthers->notified, std::vector<TComponent*>{target});
  EXPECT_EQ(stubborn->notified, std::vector<TComponent*>{target});
  EXPECT_EQ(stubborn->first.Get(), nullptr);
  EXPECT_EQ(last->notified, std::vector<TComponent*>{target});
  EXPECT_EQ(module.ComponentList(), (std::vector<TComponent*>{freesOthers, stubborn, last}));
  EXPECT_EQ(module.ComponentCount(), 3);
  EXPECT_EQ(module.FindComponent("Renamed"), nullptr);
}

}  // namespace
