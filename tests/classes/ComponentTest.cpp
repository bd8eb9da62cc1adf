// The component model: ownership, names, creation by class reference, and the class-testing cast.
#include "host/classes/ClassCast.h"
#include "host/classes/Exception.h"
#include "host/classes/TComponent.h"
#include "tests/classes/Fixtures.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <memory>

namespace {

TEST(TComponent, OwnerDestroysItsComponents) {
  auto owner = std::make_unique<TComponent>();
  QPointer<TComponent> child = new TFixtureComponent(owner.get());
  QPointer<TComponent> grandchild = new TFixtureComponent(child);
  EXPECT_EQ(child->Owner(), owner.get());
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->Components(0), child.data());
  EXPECT_EQ(child->Components(0), grandchild.data());
  owner.reset();
  EXPECT_TRUE(child.isNull());
  EXPECT_TRUE(grandchild.isNull());
}

TEST(TComponent, DestroyedComponentLeavesItsOwnerAndNotifiesThoseThatAsked) {
  TFixtureComponent owner;
  auto* watcher = new TFixtureComponent(&owner);
  auto* doomed = new TFixtureComponent(&owner);
  auto* last = new TFixtureComponent(&owner);
  auto* bystander = new TFixtureComponent(&owner);
  doomed->FreeNotification(watcher);
  doomed->FreeNotification(last);
  doomed->FreeNotification(last);  // asking twice is hearing once
  delete doomed;
  EXPECT_EQ(owner.ComponentList(), (std::vector<TComponent*>{watcher, last, bystander}));
  EXPECT_EQ(watcher->notified, std::vector<TComponent*>{doomed});
  EXPECT_EQ(last->notified, std::vector<TComponent*>{doomed});
  EXPECT_EQ(owner.notified, std::vector<TComponent*>{doomed});
  EXPECT_TRUE(bystander->notified.empty());
  EXPECT_THROW(owner.Components(3), EComponentError);
}

TEST(TComponent, NamesAreIdentifiers) {
  for (const char* good : {"A", "_x", "Button1", "a_b_2"}) EXPECT_TRUE(IsValidIdent(good)) << good;
  for (const char* bad : {"", "1a", "a b", "a-b", "a.b", " a", "Stra\xc3\x9f" "e"}) EXPECT_FALSE(IsValidIdent(bad)) << bad;

  TComponent c;
  c.SetName("Query1");
  EXPECT_EQ(c.Name(), "Query1");
  EXPECT_EQ(c.objectName(), "Query1");
  EXPECT_THROW(c.SetName("1Query"), EComponentError);
  EXPECT_EQ(c.Name(), "Query1");
  c.SetName("");
  EXPECT_EQ(c.Name(), "");
}

TEST(TComponent, NamesAreUniqueAmongTheOwnersComponentsIgnoringCase) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Table1");
  EXPECT_THROW(b->SetName("TABLE1"), EComponentError);
  EXPECT_EQ(b->Name(), "");
  b->SetName("Table2");
  a->SetName("TABLE1");  // its own name in other letters
  EXPECT_EQ(owner.FindComponent("table1"), a);
  EXPECT_EQ(owner.FindComponent("Table3"), nullptr);
  EXPECT_EQ(owner.FindComponent(""), nullptr);

  // Unnamed components may be many, and another owner's names do not count.
  new TComponent(&owner);
  TComponent otherOwner;
  auto* c = new TComponent(&otherOwner);
  c->SetName("Table1");
  EXPECT_EQ(c->Name(), "Table1");
}

TEST(TComponent, CreateComponentByClassReference) {
  TComponent owner;
  TComponentClass cls = &TFixtureDerived::staticMetaObject;
  TComponent* made = CreateComponent(cls, &owner);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassType(), cls);
  EXPECT_EQ(made->ClassName(), "TFixtureDerived");
  EXPECT_EQ(made->Owner(), &owner);
  EXPECT_EQ(owner.ComponentList(), std::vector<TComponent*>{made});
  EXPECT_TRUE(made->InheritsFrom(&TFixtureComponent::staticMetaObject));
  EXPECT_FALSE(made->InheritsFrom(&TFixtureOther::staticMetaObject));
  EXPECT_FALSE(made->InheritsFrom(nullptr));

  std::unique_ptr<TComponent> free(CreateComponent(&TFixtureOther::staticMetaObject, nullptr));
  EXPECT_EQ(free->Owner(), nullptr);

  EXPECT_THROW(CreateComponent(nullptr, &owner), EComponentError);
  EXPECT_THROW(CreateComponent(&TFixturePlainObject::staticMetaObject, &owner), EComponentError);
  EXPECT_THROW(CreateComponent(&TFixtureNotCreatable::staticMetaObject, &owner), EComponentError);
  EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(ClassCast, NoneStaysNone) {
  EXPECT_EQ(As<TFixtureComponent>(nullptr), nullptr);
  EXPECT_EQ(As(nullptr, &TFixtureComponent::staticMetaObject), nullptr);
}

TEST(ClassCast, TheClassOrADerivedOnePasses) {
  TFixtureComponent base;
  TFixtureDerived derived;
  EXPECT_EQ(As<TFixtureComponent>(&base), &base);
  EXPECT_EQ(As<TFixtureComponent>(&derived), &derived);
  EXPECT_EQ(As<TComponent>(&derived), &derived);
  EXPECT_EQ(As(&derived, &TFixtureComponent::staticMetaObject), &derived);
}

TEST(ClassCast, AnyOtherObjectFailsNamingBothClasses) {
  TFixtureOther other;
  TFixtureComponent base;
  QObject plain;
  struct Case {
    QObject* Object;
    std::function<void()> Cast;
    std::string From, To;
  };
  for (const Case& c : std::vector<Case>{
           {&other, [&] { As<TFixtureComponent>(&other); }, "TFixtureOther", "TFixtureComponent"},
           {&base, [&] { As<TFixtureDerived>(&base); }, "TFixtureComponent", "TFixtureDerived"},
           {&plain, [&] { As<TComponent>(&plain); }, "QObject", "TComponent"},
           {&other, [&] { As(&other, &TFixtureDerived::staticMetaObject); }, "TFixtureOther", "TFixtureDerived"},
       }) {
    try {
      c.Cast();
      ADD_FAILURE() << c.From << " passed as " << c.To;
    } catch (const EInvalidCast& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.From), std::string::npos) << message;
      EXPECT_NE(message.find(c.To), std::string::npos) << message;
    }
  }
  // The error belongs to the host's family.
  EXPECT_THROW(As<TFixtureComponent>(&other), Exception);
}

}  // namespace
