// kovrel-ide's own options, answered where there is no display to open a window on.
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

namespace {

QProcessEnvironment WithoutDisplay() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", "");
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}) environment.remove(name);
  return environment;
}

}  // namespace

TEST(DesignerProgram, HelpAndVersionNeedNoDisplay) {
  struct Case {
    const char* Option;
    QByteArray Shows;
  };
  for (const Case& c : {Case{.Option = "--help", .Shows = "--package <FILE>"},
                        Case{.Option = "-h", .Shows = "The module file (.kvm) to open."},
                        Case{.Option = "--version", .Shows = "kovrel-ide " KOVREL_VERSION "\n"}}) {
    SCOPED_TRACE(c.Option);
    const TProgramRun run = RunProgram(KOVREL_IDE, {c.Option}, {.Input = {}, .TimeoutMs = 30000, .Environment = WithoutDisplay()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(c.Shows)) << run.Out.toStdString();
    EXPECT_EQ(run.Err.toStdString(), "");
  }
}
