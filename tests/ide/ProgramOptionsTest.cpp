// kovrel-ide's own options, answered where there is no display to open a window on.
#include "tests/support/ProgramRun.h"

#include <QTemporaryDir>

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

// Without a display the designer says so in one line and fails, instead of Qt's abort.
TEST(DesignerProgram, NoDisplayIsOneLineAndAFailedStatus) {
  for (const QStringList& args : {QStringList{}, QStringList{"module.kvm"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const TProgramRun run = RunProgram(KOVREL_IDE, args, {.Input = {}, .TimeoutMs = 30000, .Environment = WithoutDisplay()});
    EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
    EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.startsWith("kovrel-ide: ") && run.Err.contains("display")) << run.Err.toStdString();
    EXPECT_EQ(run.Out.toStdString(), "");
  }
}

// An unattended picture has nobody to close a message box: a package that cannot be loaded, or
// a picture that cannot be saved, ends the run with its message and a failed status.
TEST(DesignerProgram, ScreenshotRunFailsWithTheMessageInsteadOfWaiting) {
  QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
  offscreen.insert("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* Label;
    QStringList Args;
    QByteArray Says;
  };
  for (const Case& c :
       {Case{.Label = "no package",
             .Args = {"--package", dir.filePath("missing.so"), "--screenshot", dir.filePath("a.png")},
             .Says = "missing.so"},
        Case{.Label = "picture not saved",
             .Args = {"--screenshot", dir.filePath("no-such-folder/a.png")},
             .Says = "cannot save the picture"}}) {
    SCOPED_TRACE(c.Label);
    const TProgramRun run = RunProgram(KOVREL_IDE, c.Args, {.Input = {}, .TimeoutMs = 30000, .Environment = offscreen});
    EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(c.Says)) << run.Err.toStdString();
  }
}
