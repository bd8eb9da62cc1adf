// The real design-time package, loaded from its file: what the designer relies on.
#include "host/classes/Palette.h"
#include "tests/support/NullDesigner.h"
#include "host/design/TComponentEditor.h"
#include "host/packages/HostPackageNames.h"
#include "host/packages/PackageLoader.h"
#include "resources/PaletteBitmaps.h"
#include "runtime/KovrelClasses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <typeinfo>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// The class table as a vector, the form in which registration calls and pages hold their classes,
// so whole lists can be compared, order included.
const std::vector<TComponentClass> kClasses(kKovrelComponentClasses.begin(), kKovrelComponentClasses.end());

// Reads four bytes, lowest first: 40, 0, 0, 0 gives 40. The top byte is widened to unsigned before
// the shift, because 128 or more shifted by 24 does not fit an int. Nothing checks the range, so
// callers check the size of the vector first.
uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<unsigned char>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Each test loads the package itself, and the fixture unloads it and checks that the process-wide
// loader and registries are empty for the next one.
class KovrelPackageTest : public testing::Test {
protected:
  void TearDown() override {
    loader.UnloadAll();
    EXPECT_TRUE(loader.RequiredPackages().empty());
    EXPECT_TRUE(TPaletteRegistry::Instance().Pages().empty());
    EXPECT_TRUE(TComponentEditorRegistry::Instance().Registrations().empty());
  }
  // May be called repeatedly in a test: while the package is loaded, the same object comes back.
  TLoadedPackage& Load() { return loader.LoadPackage(KOVREL_PACKAGE_FILE); }
  // Creates a component, asks for its editor as a designer would, and returns the name of the
  // editor's actual class, or an empty string when there is none. The form of a typeid name
  // depends on the compiler and is often mangled, so callers search it for the class name and do
  // not compare it whole.
  std::string EditorClassName(TComponentClass cls) {
    // Declared before the editor, so it is destroyed after the editor that refers to it.
    std::unique_ptr<TComponent> component(CreateComponent(cls, nullptr));
    auto editor = GetComponentEditor(component.get(), std::make_shared<TNullDesigner>());
    if (!editor) return "";
    EXPECT_EQ(editor->Component(), component.get());
    return typeid(*editor).name();
  }

  TPackageLoader& loader = TPackageLoader::Instance();
};

TEST_F(KovrelPackageTest, RegisterPutsTheEightClassesOnTheKovrelPageInOneCall) {
  auto& palette = TPaletteRegistry::Instance();
  // The recorder has to exist before the load, since Register runs inside LoadPackage.
  TPaletteRegistry::TRecorder recorder;
  TLoadedPackage& package = Load();

  ASSERT_EQ(recorder.Calls().size(), 1u);
  const TRegistrationCall& call = recorder.Calls().back();
  EXPECT_EQ(call.Page, "Kovrel");
  EXPECT_EQ(call.Classes, kClasses);
  // The highest index and not the count: eight classes give 7.
  EXPECT_EQ(call.HighIndex, 7);
  ASSERT_EQ(palette.Pages().size(), 1u);
  EXPECT_EQ(palette.Pages()[0].Name, "Kovrel");
  EXPECT_EQ(palette.Pages()[0].Classes, kClasses);
  EXPECT_EQ(package.RegisteredClasses(), kClasses);

  // Loading it again gives the loaded package; Register does not run twice.
  EXPECT_EQ(&Load(), &package);
  EXPECT_EQ(recorder.Calls().size(), 1u);
}

TEST_F(KovrelPackageTest, OnlyTKVRUpdateSQLGetsAComponentEditor) {
  TLoadedPackage& package = Load();
  ASSERT_EQ(package.RegisteredEditors().size(), 1u);
  // Classes are compared by the address of their meta-object. This holds only while the test and
  // the package share one copy of the run-time library.
  EXPECT_EQ(package.RegisteredEditors()[0].ComponentClass, &TKVRUpdateSQL::staticMetaObject);
  EXPECT_STREQ(package.RegisteredEditors()[0].EditorClass->Name, "TKVRUpdateSQLEditor");
  EXPECT_EQ(TComponentEditorRegistry::Instance().Registrations().size(), 1u);

  // The number of registrations does not show what a lookup returns, so an editor is requested for
  // every class in turn.
  for (TComponentClass cls : kClasses) {
    if (cls == &TKVRUpdateSQL::staticMetaObject)
      EXPECT_THAT(EditorClassName(cls), HasSubstr("TKVRUpdateSQLEditor"));
    else
      EXPECT_EQ(EditorClassName(cls), "") << cls->className();
  }
}

TEST_F(KovrelPackageTest, WhenRegisterComponentsFailsTheEditorIsNotRegistered) {
  // A class of the package that is on the palette already makes the first call fail.
  RegisterComponents("Elsewhere", kClasses.data(), 0);
  try {
    Load();
    ADD_FAILURE() << "Register did not fail";
  } catch (const EPackageError& e) {
    EXPECT_THAT(e.Message(), HasSubstr("libkovreldt.so"));
    EXPECT_THAT(e.Cause(), HasSubstr("TKVRConnection is already registered"));
  }
  // The package stays loaded although Register threw. Only the first class was taken already, but
  // none of the other seven was added: the call fails as a whole, and the editor registration
  // after it is not reached.
  ASSERT_EQ(loader.Packages().size(), 1u);
  EXPECT_TRUE(loader.Packages()[0]->RegisteredClasses().empty());
  EXPECT_TRUE(loader.Packages()[0]->RegisteredEditors().empty());
  EXPECT_EQ(TPaletteRegistry::Instance().Pages().size(), 1u);  // only "Elsewhere"
  EXPECT_TRUE(TComponentEditorRegistry::Instance().Registrations().empty());
  // The test registered this class, not the package, so unloading would leave it and TearDown
  // would still find the page "Elsewhere".
  TPaletteRegistry::Instance().Unregister(kClasses[0]);
}

TEST_F(KovrelPackageTest, DeclarationDescriptionAndVersionRecord) {
  TLoadedPackage& package = Load();
  EXPECT_TRUE(package.DesignOnly());
  EXPECT_TRUE(package.NeverBuild());
  EXPECT_THAT(package.Requires(), ElementsAre(KOVREL_RUNTIME_PACKAGE, kHostDesignPackage, kHostVclPackage));
  // SysInit is listed because this is the package's table, even though the run-time package is the
  // one that starts it.
  EXPECT_THAT(package.Units(), ElementsAre("kovreldt", "KVRUpdateSQLForm", "SysInit", "KVRReg"));
  const auto& units = package.UnitTable();
  EXPECT_EQ(units[0].Flags, KOVREL_UF_MAIN_UNIT | KOVREL_UF_PACKAGE_UNIT);
  // Only the first entry, the main unit, carries flags, so the loop starts at 1.
  for (size_t i = 1; i < units.size(); ++i) EXPECT_EQ(units[i].Flags, 0u) << units[i].Name;

  EXPECT_EQ(package.Description(), "Kovrel Software Kovrel");
  const auto* raw = package.Resource(KOVREL_RT_RCDATA, "DESCRIPTION");
  ASSERT_NE(raw, nullptr);
  // A UTF-16 unit takes two bytes, so the text has half as many units as the resource has bytes.
  std::u16string text(raw->size() / 2, u'\0');
  std::memcpy(text.data(), raw->data(), raw->size());
  // The raw resource keeps its closing zero, which Description() leaves out: 22 characters and the
  // zero make 23 units, or 46 bytes.
  EXPECT_EQ(text, std::u16string(u"Kovrel Software Kovrel") + u'\0');

  ASSERT_TRUE(package.HasVersion());
  const TPackageVersion& v = package.Version();
  EXPECT_EQ(v.FileVersion, (std::array<int, 4>{1, 0, 0, 0}));
  EXPECT_EQ(v.ProductVersion, v.FileVersion);
  EXPECT_EQ(v.FileVersionText, "1.0.0.0");
  EXPECT_EQ(v.ProductVersionText, "1.0.0.0");
  EXPECT_EQ(v.ProductName, "Kovrel");
  EXPECT_EQ(v.FileDescription, "Kovrel design-time package");
  EXPECT_EQ(v.CompanyName, "Kovrel Software");
  EXPECT_THAT(v.LegalCopyright, HasSubstr("Kovrel Software"));
  EXPECT_EQ(v.Language, 0x0409);
  EXPECT_EQ(v.CodePage, 1252);

  // The information record is the package's own, not the run-time package's of the same name.
  const auto* info = package.Resource(KOVREL_RT_RCDATA, "PACKAGEINFO");
  ASSERT_NE(info, nullptr);
  // The record is the struct byte for byte. Its size is checked first because the reads below use
  // offsets into the struct and do no range check of their own.
  ASSERT_EQ(info->size(), sizeof(TPackageInfo));
  EXPECT_EQ(U32(*info, offsetof(TPackageInfo, Magic)), KOVREL_PACKAGE_MAGIC);
  // The design-only flag sets this record apart from the run-time package's, which lacks it.
  EXPECT_EQ(U32(*info, offsetof(TPackageInfo, Flags)), KOVREL_PF_DESIGN_ONLY | KOVREL_PF_NEVER_BUILD);
  const auto* options = package.Resource(KOVREL_RT_RCDATA, "PACKAGEOPTIONS");
  ASSERT_NE(options, nullptr);
  EXPECT_THAT(std::string(options->begin(), options->end()), HasSubstr("Description=Kovrel Software Kovrel\n"));
}

TEST_F(KovrelPackageTest, EachClassHasIts392BytePaletteBitmap) {
  TLoadedPackage& package = Load();
  // The 16 standard colours as red, green, blue.
  const unsigned char colours[16][3] = {
      {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
      {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
      {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  for (TComponentClass cls : kClasses) {
    std::string name = cls->className();
    // Bitmap names are the class names in capitals. The cast matters because toupper is undefined
    // for negative values, which a plain char can hold.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SCOPED_TRACE(name);
    const std::vector<unsigned char>* bmp = package.Bitmap(name);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(package.Bitmap(cls->className()), bmp);  // letter case does not matter
    // 40 bytes of header, 16 colours of 4 bytes and 288 bytes of pixels. A row of 24 pixels at 4
    // bits takes 12 bytes, already a multiple of four and so without padding, and 24 rows make
    // 288.
    ASSERT_EQ(bmp->size(), 392u);
    EXPECT_EQ(U32(*bmp, 0), 40u);   // header size
    EXPECT_EQ(U32(*bmp, 4), 24u);   // width
    EXPECT_EQ(U32(*bmp, 8), 24u);   // height, positive: bottom row first
    EXPECT_EQ(U16(*bmp, 12), 1u);   // planes
    EXPECT_EQ(U16(*bmp, 14), 4u);   // bits per pixel
    EXPECT_EQ(U32(*bmp, 16), 0u);   // no compression
    EXPECT_EQ(U32(*bmp, 20), 288u); // image size
    EXPECT_EQ(U32(*bmp, 24), 0u);
    EXPECT_EQ(U32(*bmp, 28), 0u);
    EXPECT_EQ(U32(*bmp, 32), 16u);  // colours used
    EXPECT_EQ(U32(*bmp, 36), 16u);  // colours important
    for (int i = 0; i < 16; ++i) {
      const size_t at = 40 + 4 * i;  // blue, green, red, reserved
      // The table above is red first and the bitmap blue first, so the indexes cross over. Colour
      // 1, {128, 0, 0}, starts at byte 44 and is stored as 0, 0, 128, 0.
      EXPECT_EQ((*bmp)[at + 2], colours[i][0]) << "colour " << i;
      EXPECT_EQ((*bmp)[at + 1], colours[i][1]) << "colour " << i;
      EXPECT_EQ((*bmp)[at + 0], colours[i][2]) << "colour " << i;
      EXPECT_EQ((*bmp)[at + 3], 0) << "colour " << i;
    }
    // The first pixel stored is the bottom-left one, in the high four bits.
    const int bottomLeft = (*bmp)[40 + 64] >> 4;
    // Every bitmap has colour 13 in this corner. Its entry starts at byte 40 + 52 = 92, and the
    // next three checks confirm full red and blue with no green.
    EXPECT_EQ(bottomLeft, 13);
    EXPECT_EQ((*bmp)[40 + 4 * 13 + 2], 255);
    EXPECT_EQ((*bmp)[40 + 4 * 13 + 1], 0);
    EXPECT_EQ((*bmp)[40 + 4 * 13 + 0], 255);
  }
  // An unknown name gives null and does not throw.
  EXPECT_EQ(package.Bitmap("TKVRNOSUCHCLASS"), nullptr);
}

// The resources build names the bitmaps from a list of its own; it must follow the class table.
TEST_F(KovrelPackageTest, TheBitmapsBuiltFollowTheClassTable) {
  TLoadedPackage& package = Load();
  // The loop indexes both tables with the same i, so a difference in length has to stop the test
  // here.
  ASSERT_EQ(std::size(kPaletteBitmaps), kKovrelClassCount);
  for (size_t i = 0; i < kKovrelClassCount; ++i) {
    SCOPED_TRACE(kKovrelClasses[i].BitmapName);
    // Compared position by position, so the same names in another order fail too.
    EXPECT_STREQ(kPaletteBitmaps[i].ResourceName, kKovrelClasses[i].BitmapName);
    EXPECT_NE(package.Bitmap(kKovrelClasses[i].BitmapName), nullptr);
  }
}

TEST_F(KovrelPackageTest, UnitsInitializeRunTimePackageFirstThenInTableOrder) {
  Load();
  // SysInit stands third in this package's own table but appears once, among the run-time
  // package's units, because a name that already runs is passed over.
  EXPECT_THAT(loader.InitializedUnits(),
              ElementsAre("kovrelrt", "KVRConnection", "KVRDataSet", "KVRQuery", "KVRStoredProc", "KVRTable",
                          "KVRUpdateSQL", "KVRSQLProcessor", "KVREvents", "SysInit", "kovreldt", "KVRUpdateSQLForm",
                          "KVRReg"));
  ASSERT_EQ(loader.RequiredPackages().size(), 1u);
  const TLoadedPackage& runtime = *loader.RequiredPackages()[0];
  EXPECT_EQ(std::filesystem::path(runtime.FileName()).filename(), KOVREL_RUNTIME_PACKAGE);
  EXPECT_FALSE(runtime.DesignOnly());

  // The initialization of KVRUpdateSQLForm has filled in the dataset type description.
  void* module = dlopen(KOVREL_PACKAGE_FILE, RTLD_NOW | RTLD_NOLOAD);
  // With RTLD_NOLOAD dlopen only finds a library that is already in the process, so the test
  // cannot load the package by accident and then examine its own copy.
  ASSERT_NE(module, nullptr);
  const auto* typeInfo = static_cast<const TTypeInfo*>(dlsym(module, "DataSetTypeInfo"));
  // This gives back only the reference taken by the dlopen above. The loader still holds the
  // library, so the address found in it stays valid for the checks below.
  dlclose(module);
  ASSERT_NE(typeInfo, nullptr);
  EXPECT_EQ(typeInfo->ClassType, &TDataSet::staticMetaObject);
}

TEST_F(KovrelPackageTest, UnloadingTakesThePaletteEntriesAndTheEditorAway) {
  TPackageLoader& l = loader;
  l.UnloadPackage(Load());
  EXPECT_TRUE(TPaletteRegistry::Instance().Pages().empty());
  EXPECT_TRUE(TComponentEditorRegistry::Instance().Registrations().empty());
  // The component can still be created, since the test program uses the run-time classes itself.
  // Only the editor went with the package.
  EXPECT_EQ(EditorClassName(&TKVRUpdateSQL::staticMetaObject), "");
  EXPECT_TRUE(l.InitializedUnits().empty());
  EXPECT_TRUE(l.Packages().empty());

  // Nothing of it is left behind that would stop it from registering again.
  TLoadedPackage& again = Load();
  // A class left on the palette would make this second Register fail, as a class can be registered
  // only once at a time.
  EXPECT_EQ(again.RegisteredClasses(), kClasses);
  EXPECT_THAT(EditorClassName(&TKVRUpdateSQL::staticMetaObject), HasSubstr("TKVRUpdateSQLEditor"));
}

}  // namespace
