// The designer's tests need an application object: widgets, and Qt SQL's driver plugins.
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Recent files and other settings go to a test location, not the user's.
  QStandardPaths::setTestModeEnabled(true);
  // ctest lists the cases without the tests' environment; the offscreen platform works anywhere.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
