// kovrel-ide [MODULE] [--package FILE]: the designer program.
#include "host/packages/PackageLoader.h"
#include "ide/LoginPrompt.h"
#include "ide/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("kovrel-ide");
  QApplication::setOrganizationName("Kovrel");

  QCommandLineParser parser;
  parser.setApplicationDescription("Kovrel IDE: designs modules with the components of design packages.");
  parser.addHelpOption();
  QCommandLineOption packageOption("package", "Loads this design package instead of the one beside the program.",
                                   "FILE");
  parser.addOption(packageOption);
  parser.addPositionalArgument("MODULE", "The module file (.kvm) to open.", "[MODULE]");
  parser.process(app);

  InstallLoginPrompt();
  int status = 0;
  {
    TMainWindow window;
    window.show();
    window.LoadPackage(parser.isSet(packageOption) ? parser.value(packageOption) : DefaultPackageFile());
    if (!parser.positionalArguments().isEmpty()) window.OpenModule(parser.positionalArguments().first());
    status = QApplication::exec();
  }
  // The module is gone with the window; now the packages its components came from can go.
  TPackageLoader::Instance().UnloadAll();
  return status;
}
