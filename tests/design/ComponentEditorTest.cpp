// The design interface: the component editor base and the editor registry's lookup.
#include "host/classes/Exception.h"
#include "tests/support/NullDesigner.h"
#include "host/design/TComponentEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// TBaseThing, TMiddleThing and TLeafThing form one chain under TComponent, and TOtherThing stands
// beside it, so the lookup can be tried at several distances. Q_OBJECT gives each class a
// staticMetaObject of its own; without it the name would resolve to the parent's, and two
// registrations would land on one class. The constructors are Q_INVOKABLE because Qt can construct
// an object from its meta-object only through such a constructor.
class TBaseThing : public TComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TBaseThing(TComponent* owner = nullptr) : TComponent(owner) {}
};
class TMiddleThing : public TBaseThing {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TMiddleThing(TComponent* owner = nullptr) : TBaseThing(owner) {}
};
class TLeafThing : public TMiddleThing {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TLeafThing(TComponent* owner = nullptr) : TMiddleThing(owner) {}
};
class TOtherThing : public TComponent {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TOtherThing(TComponent* owner = nullptr) : TComponent(owner) {}
};

namespace {

// Editors that tell which one the lookup made and record the verbs they were asked to run.
std::vector<std::string> gLog;

// The verb count is a template argument, so a test picks it by type, as with 0 and 3 below. The
// log is a global and not a member because an editor may be a temporary that is gone before the
// test looks.
template <int Verbs>
class TRecordingEditor : public TComponentEditor {
public:
  using TComponentEditor::TComponentEditor;
  void ExecuteVerb(int index) override { gLog.push_back("verb " + std::to_string(index)); }
  int GetVerbCount() override { return Verbs; }
};
// TEditorA and TEditorB must be distinct classes, not aliases of TRecordingEditor<1>, or the
// dynamic_cast in EditorFor could not tell them apart.
class TEditorA : public TRecordingEditor<1> {
public:
  using TRecordingEditor::TRecordingEditor;
};
class TEditorB : public TRecordingEditor<1> {
public:
  using TRecordingEditor::TRecordingEditor;
};

// Called anew at each use: the tests count on two calls giving equal values, since a registration
// is taken back by passing EditorA() again.
TComponentEditorClass EditorA() { return ComponentEditorClassOf<TEditorA>("TEditorA"); }
TComponentEditorClass EditorB() { return ComponentEditorClassOf<TEditorB>("TEditorB"); }

// Each setter counts a change even when it writes the value already there, so a test also notices
// a write that leaves the item looking the same.
class TMenuItem : public IMenuItem {
public:
  std::string Caption() const override { return caption; }
  void SetCaption(const std::string& c) override { caption = c, ++changes; }
  bool Enabled() const override { return enabled; }
  void SetEnabled(bool v) override { enabled = v, ++changes; }
  bool Visible() const override { return visible; }
  void SetVisible(bool v) override { visible = v, ++changes; }
  bool Checked() const override { return checked; }
  void SetChecked(bool v) override { checked = v, ++changes; }
  std::string caption = "&Item";
  bool enabled = true, visible = true, checked = false;
  int changes = 0;
};

class ComponentEditorTest : public ::testing::Test {
protected:
  void SetUp() override { gLog.clear(); }
  // The registry is shared by the whole process, so what a test leaves behind would change the
  // lookups of the next one. A test that registers a further editor class has to take it back
  // itself, or the last check fails.
  void TearDown() override {
    auto& registry = TComponentEditorRegistry::Instance();
    registry.Unregister(EditorA());
    registry.Unregister(EditorB());
    EXPECT_TRUE(registry.Registrations().empty());
  }
  // The name of the editor class that the lookup makes for a component of that class, or "".
  std::string EditorFor(TComponentClass cls) {
    // Declared before the editor, so it is destroyed after it and the editor's component pointer
    // stays valid throughout.
    std::unique_ptr<TComponent> component(CreateComponent(cls, nullptr));
    std::unique_ptr<TComponentEditor> editor = GetComponentEditor(component.get(), designer);
    std::string name;
    if (dynamic_cast<TEditorA*>(editor.get())) name = "A";
    if (dynamic_cast<TEditorB*>(editor.get())) name = "B";
    if (editor) {
      EXPECT_EQ(editor->Component(), component.get());
    }
    return name;
  }

  // GoogleTest builds a new fixture for each test, so every test starts with a designer that has
  // this one reference.
  IDesignerRef designer = std::make_shared<TNullDesigner>();
};

TEST_F(ComponentEditorTest, LookupTakesTheNearestRegisteredAncestor) {
  RegisterComponentEditor(&TMiddleThing::staticMetaObject, EditorB());
  RegisterComponentEditor(&TBaseThing::staticMetaObject, EditorA());  // later, but farther away

  struct Case {
    TComponentClass cls;
    const char* editor;
  };
  // TLeafThing has no registration of its own. One step up is TMiddleThing with B, two steps up
  // TBaseThing with A, so B is expected although A was registered last.
  const Case cases[] = {
      {&TBaseThing::staticMetaObject, "A"},
      {&TMiddleThing::staticMetaObject, "B"},
      {&TLeafThing::staticMetaObject, "B"},
      {&TOtherThing::staticMetaObject, ""},
      {&TComponent::staticMetaObject, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EditorFor(c.cls), c.editor) << c.cls->className();
  EXPECT_EQ(GetComponentEditor(nullptr, designer), nullptr);
}

TEST_F(ComponentEditorTest, LaterRegistrationForTheSameClassWinsUntilTakenBack) {
  auto& registry = TComponentEditorRegistry::Instance();
  RegisterComponentEditor(&TBaseThing::staticMetaObject, EditorA());
  RegisterComponentEditor(&TBaseThing::staticMetaObject, EditorB());
  // Looked up through a descendant: both registrations are equally far from TLeafThing, so only
  // their order can decide.
  EXPECT_EQ(EditorFor(&TLeafThing::staticMetaObject), "B");

  // Taking back one registration brings the earlier one back.
  registry.Unregister(&TBaseThing::staticMetaObject, EditorB());
  EXPECT_EQ(EditorFor(&TLeafThing::staticMetaObject), "A");
  registry.Unregister(&TBaseThing::staticMetaObject, EditorB());  // not there: no change
  EXPECT_EQ(registry.Registrations().size(), 1u);

  // Taking back an editor class removes all its registrations.
  RegisterComponentEditor(&TOtherThing::staticMetaObject, EditorA());
  registry.Unregister(EditorA());
  EXPECT_EQ(EditorFor(&TBaseThing::staticMetaObject), "");
  EXPECT_EQ(EditorFor(&TOtherThing::staticMetaObject), "");
}

// What a package's Register added is what the loader takes back on unloading: a registration
// made earlier and taken back meanwhile must not shift it.
TEST_F(ComponentEditorTest, RecorderHasTheRegistrationsMadeWhileOpenThatAreStillInPlace) {
  auto& registry = TComponentEditorRegistry::Instance();
  // Reduces a recorder to the component classes of its registrations, in the order Added() gives
  // them.
  const auto classesOf = [](const TComponentEditorRegistry::TRecorder& r) {
    std::vector<TComponentClass> classes;
    for (const TEditorRegistration& e : r.Added()) classes.push_back(e.ComponentClass);
    return classes;
  };
  // Made before either recorder opens, so neither may report it, yet its removal below moves every
  // later registration up by one.
  RegisterComponentEditor(&TOtherThing::staticMetaObject, EditorA());
  TComponentEditorRegistry::TRecorder outer;
  RegisterComponentEditor(&TBaseThing::staticMetaObject, EditorB());
  {
    TComponentEditorRegistry::TRecorder inner;
    RegisterComponentEditor(&TMiddleThing::staticMetaObject, EditorB());
    RegisterComponentEditor(&TLeafThing::staticMetaObject, EditorA());
    registry.Unregister(&TMiddleThing::staticMetaObject, EditorB());
    registry.Unregister(&TOtherThing::staticMetaObject, EditorA());
    // A registration that throws must leave no entry in the open recorders.
    EXPECT_THROW(RegisterComponentEditor(nullptr, EditorA()), EComponentError);
    EXPECT_EQ(classesOf(inner), std::vector<TComponentClass>{&TLeafThing::staticMetaObject});
  }
  // The outer recorder saw TBaseThing, TMiddleThing and TLeafThing being added. TMiddleThing went
  // inside the block and TLeafThing goes here with its editor class, which leaves TBaseThing.
  registry.Unregister(EditorA());
  EXPECT_EQ(classesOf(outer), std::vector<TComponentClass>{&TBaseThing::staticMetaObject});
  // ASSERT, because the next line indexes element 0.
  ASSERT_EQ(outer.Added().size(), 1u);
  EXPECT_EQ(outer.Added()[0].EditorClass, EditorB());
}

TEST_F(ComponentEditorTest, RegistrationNeedsBothClasses) {
  EXPECT_THROW(RegisterComponentEditor(nullptr, EditorA()), EComponentError);
  EXPECT_THROW(RegisterComponentEditor(&TBaseThing::staticMetaObject, nullptr), EComponentError);
  // The check comes before the insertion: a refused call leaves nothing in the registry.
  EXPECT_TRUE(TComponentEditorRegistry::Instance().Registrations().empty());
}

TEST_F(ComponentEditorTest, InheritedEditRunsVerbZeroOnlyWhenThereIsOne) {
  TBaseThing component;
  // Edit is not overridden here, so the inherited one runs and reaches GetVerbCount and
  // ExecuteVerb through virtual calls. With a count of 0 it must not call ExecuteVerb at all.
  TRecordingEditor<0>(&component, designer).Edit();
  EXPECT_TRUE(gLog.empty());
  TRecordingEditor<3>(&component, designer).Edit();
  EXPECT_EQ(gLog, std::vector<std::string>{"verb 0"});
}

TEST_F(ComponentEditorTest, BaseOperationsDoNothing) {
  TBaseThing component;
  TComponentEditor editor(&component, designer);
  EXPECT_EQ(editor.GetVerbCount(), 0);
  EXPECT_EQ(editor.GetVerb(0), "");
  editor.Edit();
  editor.ExecuteVerb(0);
  editor.Copy();
  TMenuItem item;
  editor.PrepareItem(0, &item);
  // The count also catches a setter called with the value the item already has.
  EXPECT_EQ(item.changes, 0);
  EXPECT_EQ(item.caption, "&Item");
}

TEST_F(ComponentEditorTest, GetDesignerReturnsACountedReference) {
  TBaseThing component;
  // A weak_ptr does not add to use_count, so watching leaves the numbers below as they are.
  std::weak_ptr<IDesigner> watch = designer;
  {
    auto editor = std::make_unique<TComponentEditor>(&component, designer);
    EXPECT_EQ(designer.use_count(), 2);  // the editor holds one
    {
      IDesignerRef ref = editor->GetDesigner();
      EXPECT_EQ(ref.get(), designer.get());
      EXPECT_EQ(designer.use_count(), 3);
    }
    EXPECT_EQ(designer.use_count(), 2);
    // Drops the fixture's reference, which leaves the editor's as the last one until the block
    // ends.
    designer.reset();
    EXPECT_FALSE(watch.expired());  // the editor's reference keeps it alive
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace

#include "ComponentEditorTest.moc"
