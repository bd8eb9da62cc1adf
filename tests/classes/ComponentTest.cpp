// The component model: ownership, names, creation by class reference, and the class-testing cast.
#include "host/classes/ClassCast.h"
#include "host/classes/Exception.h"
#include "host/classes/TComponent.h"
#include "host/classes/TStrings.h"
#include "tests/classes/Fixtures.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <cctype>
#include <memory>
#include <random>

namespace {

// Neither child is deleted by hand: freeing the owner must free the child, and through it the
// grandchild. QPointer reads null once its object is destroyed, so the last two checks ask about
// freed components without touching them.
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

// The owner hears of the loss without having asked, the two that asked hear once each, and the
// bystander, though in the same owner, hears nothing. After the delete, doomed is compared only as
// an address and must not be dereferenced.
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
  // Three components are left, at 0 to 2, so 3 is the first index past the end.
  EXPECT_THROW(owner.Components(3), EComponentError);
}

TEST(TComponent, NamesAreIdentifiers) {
  for (const char* good : {"A", "_x", "Button1", "a_b_2"}) EXPECT_TRUE(IsValidIdent(good)) << good;
  // The last literal is split because a hex escape takes as many hex digits as follow: unsplit,
  // the e would be read as part of \x9f. The two bytes are a UTF-8 letter outside ASCII, which an
  // identifier may not hold.
  for (const char* bad : {"", "1a", "a b", "a-b", "a.b", " a", "Stra\xc3\x9f" "e"}) EXPECT_FALSE(IsValidIdent(bad)) << bad;

  TComponent c;
  c.SetName("Query1");
  EXPECT_EQ(c.Name(), "Query1");
  EXPECT_EQ(c.objectName(), "Query1");
  EXPECT_THROW(c.SetName("1Query"), EComponentError);
  EXPECT_EQ(c.Name(), "Query1");
  // IsValidIdent refuses an empty string, yet SetName takes it: that is how a component gives up
  // its name.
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
  // Here the name would clash with TABLE1 if both components had the same owner.
  c->SetName("Table1");
  EXPECT_EQ(c->Name(), "Table1");
}

// The owner's list and name table against a plain model of them: the components in order,
// searched name by name with SameText. Changes come in a random but fixed sequence, with reads
// by index in between that cross the gaps removals leave.
TEST(TComponent, OrderAndNamesFollowEveryChange) {
  // The fixed seed makes a failing step come back on the next run. Every pick draws from this one
  // generator, so adding or removing a call changes all the steps after it.
  std::mt19937 random(20261218);
  // n must be at least 1: with 0, n - 1 wraps round to the largest size_t and the result is no
  // usable index.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  // Raises about half the letters and lowers none, so query2 may become QuErY2 while Conn keeps
  // its capital. The cast to unsigned char is needed because toupper is undefined for negative
  // values.
  auto spelled = [&](std::string name) {
    for (char& c : name) c = pick(2) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    return name;
  };
  // So few names, shared by many components, make clashes frequent, and the refusals get tested as
  // well as the successes.
  const std::vector<std::string> pool = {"Query1", "query2", "Conn", "UpdateSQL1", "a", "B", "_x", "Table10"};

  TComponent owner, elsewhere;
  // Holds bare pointers and owns nothing. A component must leave the model in the same step in
  // which it leaves owner, or later lookups would read a freed one.
  std::vector<TComponent*> model;
  // An empty name finds none even when unnamed components exist, so clearing a name never counts
  // as a clash below.
  auto modelFind = [&](const std::string& name) -> TComponent* {
    for (TComponent* c : model)
      if (!name.empty() && SameText(c->Name(), name)) return c;
    return nullptr;
  };
  // Takes the pointer out without freeing the component; the caller deletes it or passes it on.
  auto takeFromModel = [&](std::size_t at) {
    TComponent* c = model[at];
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    return c;
  };
  // Front, back or anywhere: the ends take their gaps away at once, the middle keeps them.
  auto somePlace = [&]() -> std::size_t {
    // Needs a model that isn't empty, as size() - 1 would wrap. The loop sees to that by choosing
    // action 0 whenever the model is empty.
    switch (pick(3)) {
      case 0: return 0;
      case 1: return model.size() - 1;
      default: return pick(model.size());
    }
  };

  for (int step = 0; step < 5000; ++step) {
    // Of the eight actions, 0 and 1 create, 2 and 3 rename, 4 deletes, 5 moves to elsewhere, 6
    // moves back and 7 gives up and deletes. Action 6 with nothing in elsewhere matches no branch,
    // and that step changes nothing.
    const std::size_t action = model.empty() ? 0 : pick(8);
    SCOPED_TRACE("step " + std::to_string(step) + ", action " + std::to_string(action));
    if (action <= 1) {
      model.push_back(new TComponent(&owner));
    } else if (action <= 3) {
      TComponent* c = model[pick(model.size())];
      const std::string before = c->Name();
      // One time in six the name is empty, which unnames the component.
      const std::string name = pick(6) ? spelled(pool[pick(pool.size())]) : std::string();
      // The holder may be c itself, which then only changes the case of its letters; that must
      // succeed.
      TComponent* holder = modelFind(name);
      if (holder && holder != c) {
        EXPECT_THROW(c->SetName(name), EComponentError) << name;
        EXPECT_EQ(c->Name(), before);
      } else {
        c->SetName(name);
        EXPECT_EQ(c->Name(), name);
      }
    } else if (action == 4) {
      delete takeFromModel(somePlace());
    } else if (action == 5) {
      // The component stays in the model until the outcome is known, since a refused move must
      // leave it with owner, at its old place.
      const std::size_t at = somePlace();
      TComponent* c = model[at];
      if (!c->Name().empty() && elsewhere.FindComponent(c->Name())) {
        EXPECT_THROW(elsewhere.InsertComponent(c), EComponentError);
        EXPECT_EQ(c->Owner(), &owner);
      } else {
        elsewhere.InsertComponent(takeFromModel(at));
      }
    } else if (action == 6 && elsewhere.ComponentCount() > 0) {
      TComponent* c = elsewhere.Components(static_cast<int>(pick(elsewhere.ComponentCount())));
      // An unnamed component finds no holder here, so it can move back whatever owner holds.
      if (modelFind(c->Name())) {
        EXPECT_THROW(owner.InsertComponent(c), EComponentError);
        EXPECT_EQ(c->Owner(), &elsewhere);
      } else {
        owner.InsertComponent(c);
        // InsertComponent puts the newcomer last, so the model appends too, even if the component
        // once stood elsewhere in the list.
        model.push_back(c);
      }
    } else if (action == 7) {
      TComponent* c = takeFromModel(somePlace());
      // From here the component has neither owner nor QObject parent, so nothing else would free
      // it.
      owner.RemoveComponent(c);
      EXPECT_EQ(c->Owner(), nullptr);
      EXPECT_EQ(c->parent(), nullptr);
      delete c;
    }

    // An ASSERT, because the reads below use the model's indices on owner and mean nothing once
    // the sizes differ.
    ASSERT_EQ(owner.ComponentCount(), static_cast<int>(model.size()));
    // Not after every step, so that several gaps are open at once when the list is read.
    if (pick(3) != 0) continue;
    for (int probe = 0; probe < 3 && !model.empty(); ++probe) {
      // Reads by index and by component at random places, so that both directions are tried on
      // either side of a gap.
      const std::size_t at = pick(model.size());
      ASSERT_EQ(owner.Components(static_cast<int>(at)), model[at]) << "index " << at;
      ASSERT_EQ(owner.IndexOf(model[at]), static_cast<int>(at)) << "index " << at;
    }
    if (elsewhere.ComponentCount() > 0) {
      ASSERT_EQ(owner.IndexOf(elsewhere.Components(0)), -1);
    }
    for (const std::string& name : pool) {
      const std::string asked = spelled(name);
      ASSERT_EQ(owner.FindComponent(asked), modelFind(asked)) << asked;
    }
    // The whole list is compared in a quarter of the steps that get this far, which is about one
    // step in twelve.
    if (pick(4) == 0) {
      ASSERT_EQ(owner.ComponentList(), model);
    }
  }
  EXPECT_EQ(owner.ComponentList(), model);
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(model[i]->Owner(), &owner);
    EXPECT_EQ(model[i]->parent(), &owner);
  }
}

TEST(TComponent, InsertComponentMovesAComponentAndItsName) {
  TComponent first, second;
  auto* query = new TComponent(&first);
  query->SetName("Query1");
  auto* taken = new TComponent(&second);
  taken->SetName("QUERY1");

  // Its name is taken there: nothing moves.
  EXPECT_THROW(second.InsertComponent(query), EComponentError);
  // A refused move has to leave the owner, the old name table and the new owner's list as they
  // were.
  EXPECT_EQ(query->Owner(), &first);
  EXPECT_EQ(first.FindComponent("query1"), query);
  EXPECT_EQ(second.ComponentList(), std::vector<TComponent*>{taken});

  taken->SetName("Other");
  second.InsertComponent(query);
  EXPECT_EQ(query->Owner(), &second);
  EXPECT_EQ(query->parent(), &second);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(first.FindComponent("Query1"), nullptr);
  EXPECT_EQ(second.ComponentList(), (std::vector<TComponent*>{taken, query}));
  EXPECT_EQ(second.FindComponent("QUERY1"), query);

  // Each owner's names follow the component: the old owner's name is free, the new one's not.
  query->SetName("Customers");
  EXPECT_EQ(second.FindComponent("customers"), query);
  EXPECT_EQ(second.FindComponent("Query1"), nullptr);
  // Customers is free in first although query bears it in second, while taken, which shares
  // query's owner, is refused it in other letters.
  auto* fresh = new TComponent(&first);
  fresh->SetName("Customers");
  EXPECT_THROW(taken->SetName("CUSTOMERS"), EComponentError);

  // A component given up keeps its name, leaves the owner's table and outlives the owner.
  QPointer<TComponent> loose;
  {
    TComponent temporary;
    loose = new TComponent(&temporary);
    loose->SetName("Loose");
    temporary.RemoveComponent(loose);
    EXPECT_EQ(loose->Owner(), nullptr);
    EXPECT_EQ(temporary.FindComponent("Loose"), nullptr);
    EXPECT_EQ(temporary.ComponentCount(), 0);
    second.RemoveComponent(loose);  // not second's: nothing happens
  }
  ASSERT_FALSE(loose.isNull());
  EXPECT_EQ(loose->Name(), "Loose");
  // With no owner left, the test has to free it.
  delete loose.data();
}

TEST(TComponent, InsertComponentRefusesWhatWouldBreakTheOwnership) {
  TComponent root;
  auto* parent = new TComponent(&root);
  auto* child = new TComponent(parent);
  // The first three calls would make a component own itself or one of its own owners, closing a
  // ring that no longer hangs from root.
  EXPECT_THROW(child->InsertComponent(parent), EComponentError);
  EXPECT_THROW(child->InsertComponent(&root), EComponentError);
  EXPECT_THROW(parent->InsertComponent(parent), EComponentError);
  EXPECT_THROW(parent->InsertComponent(nullptr), EComponentError);
  EXPECT_EQ(parent->Owner(), &root);
  EXPECT_EQ(child->Owner(), parent);
  EXPECT_EQ(root.ComponentList(), std::vector<TComponent*>{parent});
  parent->InsertComponent(child);  // already its own: nothing changes
  EXPECT_EQ(parent->ComponentList(), std::vector<TComponent*>{child});
  root.InsertComponent(child);  // a grandchild may move up
  EXPECT_EQ(root.ComponentList(), (std::vector<TComponent*>{parent, child}));
  EXPECT_EQ(parent->ComponentCount(), 0);
}

// Components put back at their places, between and after the others, with gaps in the list
// left by components that went; a clash of names changes nothing.
TEST(TComponent, InsertComponentsPutsEachAtItsPlace) {
  TComponent root;
  std::vector<TComponent*> made;
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    made.push_back(new TComponent(&root));
    made.back()->SetName(name);
  }
  // The pointers take charge just before root lets go of B and D, which leaves A, C and E with
  // gaps between them.
  std::unique_ptr<TComponent> b(made[1]), d(made[3]);
  root.RemoveComponent(b.get());
  root.RemoveComponent(d.get());
  auto x = std::make_unique<TComponent>();
  x->SetName("X");
  auto clash = std::make_unique<TComponent>();
  clash->SetName("a");
  // B alone would fit; only the second entry clashes, a against A. B must stay out as well, which
  // the list and owner checks below confirm.
  EXPECT_THROW(root.InsertComponents({{1, b.get()}, {2, clash.get()}}), EComponentError);
  EXPECT_THROW(root.InsertComponents({{1, b.get()}, {2, made[0]}}), EComponentError) << "owned here already";
  // It has no name, so the refusal can't come from a clash of names.
  auto unnamed = std::make_unique<TComponent>();
  EXPECT_THROW(root.InsertComponents({{1, unnamed.get()}, {2, unnamed.get()}}), EComponentError) << "given twice";
  EXPECT_EQ(root.ComponentList(), (std::vector<TComponent*>{made[0], made[2], made[4]}));
  EXPECT_EQ(b->Owner(), nullptr);

  // Places count in the finished list: B at 1 gives A B C E, D at 3 gives A B C D E, and 9 lies
  // past the end, so X goes last, at 5. Releasing the pointers hands the components to root.
  root.InsertComponents({{1, b.release()}, {3, d.release()}, {9, x.get()}});
  TComponent* shown = x.release();
  EXPECT_EQ(root.ComponentList(), (std::vector<TComponent*>{made[0], made[1], made[2], made[3], made[4], shown}));
  for (int i = 0; i < root.ComponentCount(); ++i) EXPECT_EQ(root.Components(i)->Owner(), &root);
  EXPECT_EQ(root.FindComponent("b"), made[1]);
  EXPECT_EQ(root.FindComponent("X"), shown);
  EXPECT_EQ(made[3]->parent(), &root) << "destroyed with its owner";
  // The places stay right for what comes next.
  root.RemoveComponent(made[2]);
  delete made[2];
  EXPECT_EQ(root.ComponentList(), (std::vector<TComponent*>{made[0], made[1], made[3], made[4], shown}));
}

TEST(TComponent, CreateComponentByClassReference) {
  TComponent owner;
  // A class reference is the address of the class's Qt meta-object, so ClassType can be compared
  // with it directly.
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

  // Without an owner the result belongs to the caller, here the unique_ptr.
  std::unique_ptr<TComponent> free(CreateComponent(&TFixtureOther::staticMetaObject, nullptr));
  EXPECT_EQ(free->Owner(), nullptr);

  EXPECT_THROW(CreateComponent(nullptr, &owner), EComponentError);
  EXPECT_THROW(CreateComponent(&TFixturePlainObject::staticMetaObject, &owner), EComponentError);
  EXPECT_THROW(CreateComponent(&TFixtureNotCreatable::staticMetaObject, &owner), EComponentError);
  // Still only the first component: none of the refused calls left one behind in owner.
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
  // This form takes the class as a run-time value instead of a template argument, and must accept
  // a derived object just the same.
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
  // The second case casts downwards: a base object is refused as the derived class, because the
  // object's real class decides. The last one goes through the run-time form.
  for (const Case& c : std::vector<Case>{
           {&other, [&] { As<TFixtureComponent>(&other); }, "TFixtureOther", "TFixtureComponent"},
           {&base, [&] { As<TFixtureDerived>(&base); }, "TFixtureComponent", "TFixtureDerived"},
           {&plain, [&] { As<TComponent>(&plain); }, "QObject", "TComponent"},
           {&other, [&] { As(&other, &TFixtureDerived::staticMetaObject); }, "TFixtureOther", "TFixtureDerived"},
       }) {
    // Caught by hand instead of with EXPECT_THROW, because the message is examined too. A cast
    // that returns reaches ADD_FAILURE.
    try {
      c.Cast();
      ADD_FAILURE() << c.From << " passed as " << c.To;
    } catch (const EInvalidCast& e) {
      const std::string message = e.what();
      // Only the two class names are required, so the wording around them may change.
      EXPECT_NE(message.find(c.From), std::string::npos) << message;
      EXPECT_NE(message.find(c.To), std::string::npos) << message;
    }
  }
  // The error belongs to the host's family.
  EXPECT_THROW(As<TFixtureComponent>(&other), Exception);
}

}  // namespace
