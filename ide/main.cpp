// kovrel-ide [MODULE] [--package FILE]: the designer program.
#include "host/packages/PackageLoader.h"
#include "ide/LoginPrompt.h"
#include "ide/InstallLayout.h"
#include "ide/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("kovrel-ide");
  QApplication::setOrganizationName("Kovrel");

  QCommandLineParser parser;
  parser.setApplicationDescription("Kovrel IDE: designs modules with the components of design packages.");
  parser.addHelpOption();
  QCommandLineOption packageOption("package", "Loads this design package instead of the one that comes with the program.",
                                   "FILE");
  parser.addOption(packageOption);
  QCommandLineOption screenshotOption("screenshot", "Saves a picture of the window once it is shown, then quits.",
                                      "PNG");
  parser.addOption(screenshotOption);
  QCommandLineOption selectOption("select", "Selects this component of the module.", "NAME");
  parser.addOption(selectOption);
  parser.addPositionalArgument("MODULE", "The module file (.kvm) to open.", "[MODULE]");
  parser.process(app);

  InstallLoginPrompt();
  int status = 0;
  {
    TMainWindow window;
    window.show();
    window.LoadPackage(parser.isSet(packageOption) ? parser.value(packageOption) : DefaultPackageFile());
    if (!parser.positionalArguments().isEmpty() && window.OpenModule(parser.positionalArguments().first()) &&
        parser.isSet(selectOption))
      window.SelectComponent(window.Module()->FindComponent(parser.value(selectOption).toStdString()));
    if (parser.isSet(screenshotOption)) {
      const QString picture = parser.value(screenshotOption);
      QTimer::singleShot(700, &window, [&window, picture] {
        if (!window.grab().save(picture)) qWarning("Cannot save %s", qPrintable(picture));
        QApplication::quit();
      });
    }
    status = QApplication::exec();
  }
  // The module is gone with the window; now the packages its components came from can go.
  TPackageLoader::Instance().UnloadAll();
  return status;
}
