// The package loader on small test packages: refusals, unit order and once-only initialization,
// required packages found beside a package, and failures while a package starts.
#include "host/classes/Palette.h"
#include "host/design/TComponentEditor.h"
#include "host/packages/HostPackageNames.h"
#include "host/packages/PackageLoader.h"
#include "tests/packages/PackageLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Cuts a path down to its last component, because the messages are checked for the file's name and
// not its folder: "/nonexistent/libkovrel_nothing.so" gives "libkovrel_nothing.so".
std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

// Keeps the registry's order, so an ElementsAre check on the result also fixes the order of the
// pages.
std::vector<std::string> PageNames() {
  std::vector<std::string> names;
  for (const auto& page : TPaletteRegistry::Instance().Pages()) names.push_back(page.Name);
  return names;
}

// The units that the run-time package brings, in its table's order.
const std::vector<std::string> kRuntimeUnits = {"kovrelrt",     "KVRConnection", "KVRDataSet",
                                                "KVRQuery",     "KVRStoredProc", "KVRTable",
                                                "KVRUpdateSQL", "KVRSQLProcessor", "KVREvents",
                                                "SysInit"};

// The first list comes in by value, so the copy grows and a caller's list such as kRuntimeUnits
// stays unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The loader, the two registries and the log are shared by the whole process, so a test that left
// something behind would change what the next one sees. The checks in TearDown pin such a leftover
// on the test that caused it.
class PackageLoaderTest : public testing::Test {
protected:
  // Entries left by the previous test would stand ahead of this one's and break the exact log
  // comparisons.
  void SetUp() override { PackageLog().clear(); }
  void TearDown() override {
    // This also runs when a fatal assertion has ended the test body early, with a package still
    // loaded.
    loader.UnloadAll();
    EXPECT_TRUE(loader.RequiredPackages().empty());
    EXPECT_TRUE(loader.InitializedUnits().empty());
    EXPECT_TRUE(TPaletteRegistry::Instance().Pages().empty());
    EXPECT_TRUE(TComponentEditorRegistry::Instance().Registrations().empty());
  }
  // Nothing of a refused package ran, and nothing of it stayed.
  void ExpectNothingLoaded(const std::string& what) {
    EXPECT_TRUE(loader.Packages().empty()) << what;
    EXPECT_TRUE(loader.RequiredPackages().empty()) << what;
    EXPECT_TRUE(loader.InitializedUnits().empty()) << what;
    EXPECT_TRUE(PackageLog().empty()) << what;
    EXPECT_TRUE(TPaletteRegistry::Instance().Pages().empty()) << what;
    EXPECT_TRUE(TComponentEditorRegistry::Instance().Registrations().empty()) << what;
  }

  TPackageLoader& loader = TPackageLoader::Instance();
};

TEST_F(PackageLoaderTest, RefusesWhatIsNoUsableDesignPackageAndRunsNoneOfIt) {
  // The process id keeps test runs that share the temporary folder from writing each other's file.
  const fs::path textFile = fs::temp_directory_path() / ("kovrel-notes-" + std::to_string(getpid()) + ".bpl");
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the loader opens it.
  std::ofstream(textFile) << "Not a package, just some notes.\n";

  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> texts;  // besides the file's name
  };
  // In the cycle cases cyclea requires cycleb, cycleb requires cyclec, and cyclec requires cycleb
  // again. Starting from cyclea, the chain of requirements begins with cyclea, but the cycle
  // quoted at the end leaves it out, since nothing leads back to it. Starting from cycleb, the
  // quoted cycle is the same.
  const Case cases[] = {
      {"text file", textFile.string(), {"cannot be loaded"}},
      {"no file", "/nonexistent/libkovrel_nothing.so", {"cannot be found"}},
      {"plain library", KOVREL_TESTPKG_PLAIN_FILE, {"is not a package", "no package information"}},
      {"wrong magic", KOVREL_TESTPKG_BADMAGIC_FILE, {"is not a package", "not valid"}},
      {"run-time only", KOVREL_TESTPKG_NOTDESIGN_FILE, {"is not a design package"}},
      {"required package missing", KOVREL_TESTPKG_MISSING_FILE, {"requires package libkovrel_nosuchpackage.so", "cannot be found"}},
      {"required file no package", KOVREL_TESTPKG_NOTPACKAGE_FILE,
       {"requires package libkovrel_testpkg_plain.so", "no package information"}},
      {"required package by path", KOVREL_TESTPKG_PATHREQUIRED_FILE,
       {"damaged package information", "required package 1 is not a file name"}},
      // Each package on the way is named, so the user sees which one to mend.
      {"missing two steps away", KOVREL_TESTPKG_CHAIN_FILE,
       {"libkovrel_testpkg_chain.so requires package libkovrel_testpkg_missing.so, which requires package "
        "libkovrel_nosuchpackage.so, which cannot be found"}},
      {"cycle past the package", KOVREL_TESTPKG_CYCLEA_FILE,
       {"libkovrel_testpkg_cyclea.so requires package libkovrel_testpkg_cycleb.so, which requires package "
        "libkovrel_testpkg_cyclec.so, which requires package libkovrel_testpkg_cycleb.so, in a cycle: "
        "libkovrel_testpkg_cycleb.so \u2192 libkovrel_testpkg_cyclec.so \u2192 libkovrel_testpkg_cycleb.so"}},
      {"cycle through the package", KOVREL_TESTPKG_CYCLEB_FILE,
       {"libkovrel_testpkg_cycleb.so requires package libkovrel_testpkg_cyclec.so, which requires package "
        "libkovrel_testpkg_cycleb.so, in a cycle: "
        "libkovrel_testpkg_cycleb.so \u2192 libkovrel_testpkg_cyclec.so \u2192 libkovrel_testpkg_cycleb.so"}},
  };
  for (const Case& c : cases) {
    try {
      loader.LoadPackage(c.file);
      // Unlike FAIL, this does not leave the function, so the remaining cases still run and the
      // text file is still removed.
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const EPackageError& e) {
      // The package asked for is named even when the fault lies in one that it requires.
      EXPECT_THAT(e.Message(), HasSubstr(FileName(c.file))) << c.what;
      for (const auto& text : c.texts) EXPECT_THAT(e.Message(), HasSubstr(text)) << c.what;
    }
    // With a missing package required, not even the run-time package's units ran.
    ExpectNothingLoaded(c.what);
  }
  fs::remove(textFile);
}

// The package's table holds variant, VariantBroken and VariantReg, in that order, and the second
// one's initialization throws. Its own finalization must not run, since it never finished
// starting, and VariantReg must not be reached.
TEST_F(PackageLoaderTest, AUnitThatFailsToInitializeUndoesTheLoad) {
  try {
    loader.LoadPackage(KOVREL_TESTPKG_INITFAILS_FILE);
    FAIL() << "loaded";
  } catch (const EPackageError& e) {
    EXPECT_THAT(e.Message(), HasSubstr(FileName(KOVREL_TESTPKG_INITFAILS_FILE)));
    EXPECT_THAT(e.Message(), HasSubstr("VariantBroken"));
    // Cause() is the thrown text alone, while Message() puts the file and the unit with it.
    EXPECT_EQ(e.Cause(), "the unit cannot start");
  }
  // The unit before it is finalized again; Register never ran.
  EXPECT_THAT(PackageLog(), ElementsAre("variant:variant:init", "variant:variant:fin"));
  // ExpectNothingLoaded wants an empty log, so the two entries just checked have to go first.
  PackageLog().clear();
  ExpectNothingLoaded("unit failed");
}

// Register puts TVariantThing on the page "Variant" and throws before it comes to TVariantOther.
// The error reaches the caller, yet the package counts as loaded and has to be unloaded like any
// other.
TEST_F(PackageLoaderTest, AFailingRegisterLeavesThePackageLoadedWithWhatItRegistered) {
  try {
    loader.LoadPackage(KOVREL_TESTPKG_REGISTERFAILS_FILE);
    FAIL() << "no error";
  } catch (const EPackageError& e) {
    EXPECT_THAT(e.Message(), HasSubstr(FileName(KOVREL_TESTPKG_REGISTERFAILS_FILE)));
    EXPECT_THAT(e.Message(), HasSubstr("the palette is full today"));
    EXPECT_EQ(e.Cause(), "the palette is full today");
  }
  // LoadPackage threw and returned no reference, so the package is taken from the list; the
  // assertion ends the test before an empty list could be indexed.
  ASSERT_EQ(loader.Packages().size(), 1u);
  TLoadedPackage& package = *loader.Packages()[0];
  ASSERT_EQ(package.RegisteredClasses().size(), 1u);
  EXPECT_STREQ(package.RegisteredClasses()[0]->className(), "TVariantThing");
  ASSERT_THAT(PageNames(), ElementsAre("Variant"));
  // Page and package must agree on the classes: one entry, without TVariantOther.
  EXPECT_EQ(TPaletteRegistry::Instance().Pages()[0].Classes, package.RegisteredClasses());

  loader.UnloadPackage(package);
  EXPECT_TRUE(PageNames().empty());
  EXPECT_THAT(PackageLog(), ElementsAre("variant:variant:init", "variant:VariantReg:init", "variant:Register",
                                        "variant:VariantReg:fin", "variant:variant:fin"));
}

TEST_F(PackageLoaderTest, UnitsThatAnotherPackageBroughtDoNotInitializeAgain) {
  TLoadedPackage& kovrel = loader.LoadPackage(KOVREL_PACKAGE_FILE);
  // The ten units of the run-time package start before the three of the design package that
  // requires it.
  const auto afterKovrel = Concat(kRuntimeUnits, {"kovreldt", "KVRUpdateSQLForm", "KVRReg"});
  ASSERT_EQ(loader.InitializedUnits(), afterKovrel);

  TLoadedPackage& shared = loader.LoadPackage(KOVREL_TESTPKG_SHARED_FILE);
  // Units() gives the package's table as it stands, with its own spelling "sysinit", including
  // units that this package does not start. Of these four, just two are added to
  // InitializedUnits().
  EXPECT_THAT(shared.Units(), ElementsAre("testshared", "KVRUpdateSQLForm", "sysinit", "TestSharedReg"));
  // Its KVRUpdateSQLForm and its SysInit (in another letter case) are the ones already running.
  EXPECT_THAT(PackageLog(), ElementsAre("shared:testshared:init", "shared:TestSharedReg:init", "shared:Register"));
  EXPECT_EQ(loader.InitializedUnits(), Concat(afterKovrel, {"testshared", "TestSharedReg"}));
  EXPECT_THAT(PageNames(), ElementsAre("Kovrel", "Testing"));
  EXPECT_EQ(TComponentEditorRegistry::Instance().Registrations().size(), 2u);

  // Unloading it takes away its own page, editor and units, and nothing of the other package.
  PackageLog().clear();
  loader.UnloadPackage(shared);
  EXPECT_THAT(PackageLog(), ElementsAre("shared:TestSharedReg:fin", "shared:testshared:fin"));
  EXPECT_EQ(loader.InitializedUnits(), afterKovrel);
  EXPECT_THAT(PageNames(), ElementsAre("Kovrel"));
  ASSERT_EQ(TComponentEditorRegistry::Instance().Registrations().size(), 1u);
  // Comparing the class shows that the editor left over is the other package's, which the count
  // alone would not.
  EXPECT_EQ(TComponentEditorRegistry::Instance().Registrations()[0].EditorClass, kovrel.RegisteredEditors()[0].EditorClass);
}

// The reverse of the test before: with no other design package loaded, KVRUpdateSQLForm is new, so
// three of the four units start here instead of two.
TEST_F(PackageLoaderTest, TheFirstPackageThatBringsAUnitRunsItAndLoadingAgainRunsNothing) {
  TLoadedPackage& shared = loader.LoadPackage(KOVREL_TESTPKG_SHARED_FILE);
  // SysInit came with the run-time package, which loads first; KVRUpdateSQLForm is this one's.
  EXPECT_THAT(PackageLog(), ElementsAre("shared:testshared:init", "shared:KVRUpdateSQLForm:init",
                                        "shared:TestSharedReg:init", "shared:Register"));
  EXPECT_EQ(loader.InitializedUnits(), Concat(kRuntimeUnits, {"testshared", "KVRUpdateSQLForm", "TestSharedReg"}));

  // Equal addresses show that the second call returned the package already loaded and not another
  // object for the same file.
  EXPECT_EQ(&loader.LoadPackage(KOVREL_TESTPKG_SHARED_FILE), &shared);
  // Three initializations and one Register, as before the second call; a repeated Register would
  // make five.
  EXPECT_EQ(PackageLog().size(), 4u);
  EXPECT_EQ(loader.Packages().size(), 1u);

  PackageLog().clear();
  loader.UnloadPackage(shared);
  // A package finalizes the units it started, in reverse order. KVRUpdateSQLForm is therefore
  // among them here, though not in the test before, where the other package had started it.
  EXPECT_THAT(PackageLog(), ElementsAre("shared:TestSharedReg:fin", "shared:KVRUpdateSQLForm:fin", "shared:testshared:fin"));
  // The run-time package went with the last package that required it.
  EXPECT_TRUE(loader.RequiredPackages().empty());
}

TEST_F(PackageLoaderTest, ARequiredPackageBesideItLoadsFirstAndGoesWithIt) {
  TLoadedPackage& package = loader.LoadPackage(KOVREL_TESTPKG_NEEDSRT_FILE);
  // Both names are listed as required, but RequiredPackages() below holds one entry: the host's
  // own package is not counted as a loaded one.
  EXPECT_THAT(package.Requires(), ElementsAre("libkovrel_testrt.so", kHostVclPackage));
  // The run-time package's units come first, and it is not registered.
  EXPECT_THAT(PackageLog(), ElementsAre("testrt:testrt:init", "testrt:TestRtUnit:init", "variant:variant:init",
                                        "variant:VariantReg:init", "variant:Register"));
  ASSERT_EQ(loader.RequiredPackages().size(), 1u);
  TLoadedPackage& runtime = *loader.RequiredPackages()[0];
  // The loader reports the resolved path, so the expected one has its links and relative parts
  // resolved too.
  EXPECT_EQ(runtime.FileName(), fs::canonical(KOVREL_TESTRT_FILE).string());
  EXPECT_EQ(runtime.Description(), "Test run-time package");
  EXPECT_FALSE(runtime.DesignOnly());

  // While it is required it can be neither unloaded nor installed as a design package.
  EXPECT_THROW(loader.UnloadPackage(runtime), EPackageError);
  try {
    loader.LoadPackage(KOVREL_TESTRT_FILE);
    ADD_FAILURE() << "a run-time package was installed";
  } catch (const EPackageError& e) {
    EXPECT_THAT(e.Message(), HasSubstr("libkovrel_testrt.so is not a design package"));
  }
  EXPECT_EQ(loader.RequiredPackages().size(), 1u);
  EXPECT_EQ(loader.Packages().size(), 1u);
  // The two refused calls ran nothing: the run-time package does have a Register, and its entry
  // would have made six.
  EXPECT_EQ(PackageLog().size(), 5u);

  PackageLog().clear();
  loader.UnloadPackage(package);
  // The exact reverse of the start, across packages too: the units of the package that needs the
  // other finish while the required ones are still running.
  EXPECT_THAT(PackageLog(), ElementsAre("variant:VariantReg:fin", "variant:variant:fin", "testrt:TestRtUnit:fin",
                                        "testrt:testrt:fin"));
  EXPECT_TRUE(loader.RequiredPackages().empty());
}

}  // namespace
