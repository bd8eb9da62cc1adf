// The designer's fault tests: an application object for widgets and Qt SQL's driver plugins,
// and the real design package, loaded from its file as the program loads it.
#include "host/packages/PackageLoader.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class PackageEnvironment : public ::testing::Environment {
public:
  void SetUp() override { TPackageLoader::Instance().LoadPackage(KOVREL_PACKAGE_FILE); }
  void TearDown() override { TPackageLoader::Instance().UnloadAll(); }
};
}  // namespace

int main(int argc, char** argv) {
  // Recent files and other settings go to a folder of this process: ctest runs test programs
  // side by side, and the designer's own tests read the recent-files list back.
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new PackageEnvironment);
  return RUN_ALL_TESTS();
}
