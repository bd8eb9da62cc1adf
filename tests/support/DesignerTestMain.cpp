// The designer's tests need an application object: widgets, and Qt SQL's driver plugins.
#include "tests/support/QtTestProgram.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Recent files and other settings go to a folder of this process, not the user's: ctest runs
  // the cases side by side, and several read the recent-files list back.
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  const TQtTestProgram program;
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
