// The dialogs need a widget application; the tests run it on the offscreen platform.
#include "tests/support/QtTestProgram.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  const TQtTestProgram program;
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
