// kovrel-ide [MODULE] [--package FILE]: the designer program.
#include "host/packages/PackageLoader.h"
#include "ide/LoginPrompt.h"
#include "ide/InstallLayout.h"
#include "ide/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName("kovrel-ide");
  QCoreApplication::setOrganizationName("Kovrel");
  QCoreApplication::setApplicationVersion(QStringLiteral(KOVREL_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription("Kovrel IDE: designs modules with the components of design packages.");
  const QCommandLineOption helpOption = parser.addHelpOption();
  const QCommandLineOption versionOption = parser.addVersionOption();
  QCommandLineOption packageOption("package", "Loads this design package instead of the one that comes with the program.",
                                   "FILE");
  parser.addOption(packageOption);
  QCommandLineOption screenshotOption("screenshot", "Saves a picture of the window once it is shown, then quits.",
                                      "PNG");
  parser.addOption(screenshotOption);
  QCommandLineOption selectOption("select", "Selects this component of the module.", "NAME");
  parser.addOption(selectOption);
  parser.addPositionalArgument("MODULE", "The module file (.kvm) to open.", "[MODULE]");

  {
    // QApplication needs a display before it reads any option, so --help and --version are
    // answered by a core application first. Qt's own options (-platform, -style) are unknown to
    // it and wait for the second reading, and so does --help-all, which lists them.
    const QCoreApplication core(argc, argv);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(versionOption)) parser.showVersion();
    if (parser.isSet(helpOption)) parser.showHelp(0);
  }

  QApplication app(argc, argv);
  parser.process(app);

  InstallLoginPrompt();
  int status = 0;
  {
    TMainWindow window;
    // A picture taken unattended has nobody to close a message box: an error is printed and
    // fails the run instead.
    bool failed = false;
    if (parser.isSet(screenshotOption)) {
      window.ErrorSink = [&failed](const QString& message) {
        std::fprintf(stderr, "kovrel-ide: %s\n", qPrintable(message));
        failed = true;
      };
    }
    window.show();
    window.LoadPackage(parser.isSet(packageOption) ? parser.value(packageOption) : DefaultPackageFile());
    if (!parser.positionalArguments().isEmpty() && window.OpenModule(parser.positionalArguments().first()) &&
        parser.isSet(selectOption))
      window.SelectComponent(window.Module()->FindComponent(parser.value(selectOption).toStdString()));
    if (parser.isSet(screenshotOption)) {
      const QString picture = parser.value(screenshotOption);
      QTimer::singleShot(700, &window, [&window, &failed, picture] {
        if (!window.grab().save(picture)) {
          std::fprintf(stderr, "kovrel-ide: cannot save the picture %s\n", qPrintable(picture));
          failed = true;
        }
        QApplication::quit();
      });
    }
    status = QApplication::exec();
    if (failed && status == 0) status = 1;
  }
  // The module is gone with the window; now the packages its components came from can go.
  TPackageLoader::Instance().UnloadAll();
  return status;
}
