// The dialog on a screen of 120 pixels per inch, with Qt's own device-independent scaling off,
// so that only the form's scaling by the text height can keep the layout in proportion.
#include "tests/support/QtTestProgram.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  const TQtTestProgram program;
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_FONT_DPI", "120");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
