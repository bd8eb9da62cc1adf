// The palette registry: page and class order, the highest index, and refused registrations.
#include "host/classes/Exception.h"
#include "host/classes/Palette.h"
#include "tests/classes/Fixtures.h"

#include <gtest/gtest.h>

namespace {

// A class reference is the address of a meta object, so the comparisons below are by pointer. The
// class behind kB derives from the one behind kA, yet each is registered on its own.
const TComponentClass kA = &TFixtureComponent::staticMetaObject;
const TComponentClass kB = &TFixtureDerived::staticMetaObject;
const TComponentClass kC = &TFixtureOther::staticMetaObject;
const TComponentClass kD = &TFixtureThird::staticMetaObject;

class Palette : public ::testing::Test {
protected:
  // The registry is one instance shared by the tests, so each test must leave it empty. All four
  // classes are taken out whether or not the test registered them; a test that registers a further
  // class must add it here.
  void TearDown() override {
    for (TComponentClass cls : {kA, kB, kC, kD}) Registry().Unregister(cls);
  }
  static TPaletteRegistry& Registry() { return TPaletteRegistry::Instance(); }
  static std::vector<std::string> PageNames() {
    std::vector<std::string> names;
    for (const TPalettePage& p : Registry().Pages()) names.push_back(p.Name);
    return names;
  }
  // The pointer leads to the registry's own page, so look the page up again after a registration
  // or an Unregister instead of keeping it.
  static const TPalettePage* Page(const std::string& name) {
    for (const TPalettePage& p : Registry().Pages())
      if (p.Name == name) return &p;
    return nullptr;
  }
};

TEST_F(Palette, PagesAndClassesInOrderOfRegistration) {
  // The last argument is the highest index, not a count: 1 hands over two classes. kB stands
  // before kA so that a sorted result would show.
  const TComponentClass first[] = {kB, kA};
  RegisterComponents("Kovrel", first, 1);
  const TComponentClass second[] = {kC};
  RegisterComponents("Extra", second, 0);
  // A known page name adds to that page: kD lands behind kB and kA, and "Kovrel" keeps its place
  // before "Extra".
  const TComponentClass third[] = {kD};
  RegisterComponents("Kovrel", third, 0);

  EXPECT_EQ(PageNames(), (std::vector<std::string>{"Kovrel", "Extra"}));
  ASSERT_NE(Page("Kovrel"), nullptr);
  EXPECT_EQ(Page("Kovrel")->Classes, (std::vector<TComponentClass>{kB, kA, kD}));
  EXPECT_EQ(Registry().FindClass("TFixtureOther"), kC);
  EXPECT_EQ(Registry().FindClass("TNoSuchClass"), nullptr);
  EXPECT_TRUE(Registry().IsRegistered(kD));

  // Taking a page's last class away takes the page too.
  Registry().Unregister(kC);
  EXPECT_EQ(PageNames(), std::vector<std::string>{"Kovrel"});
}

TEST_F(Palette, HighIndexIsTheLastClassTaken) {
  // The recorder must be open before the registration, as it reports the calls made while it
  // lives.
  TPaletteRegistry::TRecorder recorder;
  const TComponentClass classes[] = {kA, kB, kC};
  RegisterComponents("Kovrel", classes, 1);
  ASSERT_NE(Page("Kovrel"), nullptr);
  EXPECT_EQ(Page("Kovrel")->Classes, (std::vector<TComponentClass>{kA, kB}));
  ASSERT_FALSE(recorder.Calls().empty());
  EXPECT_EQ(recorder.Calls().back().HighIndex, 1);
  EXPECT_EQ(recorder.Calls().back().Page, "Kovrel");
  EXPECT_FALSE(Registry().IsRegistered(kC));

  // A high index of -1 hands over no class, and makes no empty page either.
  RegisterComponents("Empty", classes, -1);
  EXPECT_EQ(PageNames(), std::vector<std::string>{"Kovrel"});
  // The call is recorded although it registered nothing.
  EXPECT_EQ(recorder.Calls().back().HighIndex, -1);
}

// What a package's Register put on the palette is what the loader takes away on unloading.
TEST_F(Palette, RecorderHasTheClassesAddedWhileOpenThatAreStillThere) {
  const TComponentClass before[] = {kA};
  RegisterComponents("Kovrel", before, 0);
  // Opened after kA was registered, so kA never counts as added by this recorder.
  TPaletteRegistry::TRecorder outer;
  const TComponentClass mine[] = {kB, kC};
  RegisterComponents("Kovrel", mine, 1);
  {
    TPaletteRegistry::TRecorder inner;
    const TComponentClass more[] = {kD};
    RegisterComponents("Extra", more, 0);
    EXPECT_THROW(RegisterComponents("Kovrel", before, 0), EComponentError);
    // Neither recorder added kA, so this changes no list of theirs; taking kC away below shortens
    // the outer list from kB, kC, kD to kB, kD.
    Registry().Unregister(kA);
    Registry().Unregister(kC);
    EXPECT_EQ(inner.Added(), std::vector<TComponentClass>{kD});
    // The refused call counts too: the inner recorder saw "Extra" and the refusal, the outer one
    // those two and its own first call.
    EXPECT_EQ(inner.Calls().size(), 2u);
  }
  EXPECT_EQ(outer.Added(), (std::vector<TComponentClass>{kB, kD}));
  EXPECT_EQ(outer.Calls().size(), 3u);
}

TEST_F(Palette, RefusedRegistrationRegistersNothing) {
  const TComponentClass once[] = {kA};
  RegisterComponents("Kovrel", once, 0);

  const TComponentClass plain = &TFixturePlainObject::staticMetaObject;
  struct Case {
    const char* Why;
    std::string Page;
    std::vector<TComponentClass> Classes;
  };
  // Each case starts with kB, which is acceptable by itself. A registry that added classes one by
  // one before checking the rest would leave kB behind.
  for (const Case& c : std::vector<Case>{
           {"registered before", "Other", {kB, kA}},
           {"twice in one call", "Other", {kB, kB}},
           {"not a component", "Other", {kB, plain}},
           {"missing class", "Other", {kB, nullptr}},
           {"page without a name", "", {kB}},
       }) {
    EXPECT_THROW(RegisterComponents(c.Page, c.Classes.data(), static_cast<int>(c.Classes.size()) - 1),
                 EComponentError)
        << c.Why;
    EXPECT_FALSE(Registry().IsRegistered(kB)) << c.Why;
    // Page "Other" must not appear either, so a refusal may not leave an empty page.
    EXPECT_EQ(PageNames(), std::vector<std::string>{"Kovrel"}) << c.Why;
  }
  ASSERT_NE(Page("Kovrel"), nullptr);
  EXPECT_EQ(Page("Kovrel")->Classes, std::vector<TComponentClass>{kA});
}

TEST_F(Palette, DoubleRegistrationMessageNamesTheClass) {
  const TComponentClass once[] = {kC};
  RegisterComponents("Kovrel", once, 0);
  try {
    RegisterComponents("Kovrel", once, 0);
    // Without this a second registration that throws nothing would pass unnoticed, since the check
    // stands in the catch block.
    ADD_FAILURE() << "second registration accepted";
  } catch (const EComponentError& e) {
    EXPECT_NE(std::string(e.what()).find("TFixtureOther"), std::string::npos) << e.what();
  }
}

}  // namespace
