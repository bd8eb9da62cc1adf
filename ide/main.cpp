// kovrel-ide [MODULE] [--package FILE]: the designer program.
#include "host/packages/PackageLoader.h"
#include "ide/LoginPrompt.h"
#include "ide/InstallLayout.h"
#include "ide/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// What Qt says while the application starts. A platform that cannot start (no display) is a
// fatal message, which aborts; it ends the program with one line and a failed status instead.
struct TStartMessage {
  QtMsgType Type;
  QByteArray Category;
  QString Text;
};
std::vector<TStartMessage> gStartMessages;

void StartMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    gStartMessages.push_back({type, context.category, message});
    return;
  }
  // The platform's first warning says why; the fatal message after it only that nothing started.
  QString reason = message.section(QLatin1Char('.'), 0, 0);
  const auto why = std::find_if(gStartMessages.begin(), gStartMessages.end(),
                                [](const TStartMessage& m) { return m.Category.startsWith("qt.qpa"); });
  if (why != gStartMessages.end()) reason = why->Text;
  std::fprintf(stderr, "kovrel-ide: cannot open a window: %s\n", qPrintable(reason.simplified()));
  std::fflush(stderr);
  std::_Exit(1);
}

// Started, the program's messages go where they always go, those of the start first.
void EndOfStart(QtMessageHandler previous) {
  qInstallMessageHandler(previous);
  for (const TStartMessage& m : std::exchange(gStartMessages, {})) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.Category.isEmpty() ? nullptr : m.Category.constData());
    qt_message_output(m.Type, context, m.Text);
  }
}

}  // namespace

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

  const QtMessageHandler previous = qInstallMessageHandler(StartMessageHandler);
  QApplication app(argc, argv);
  EndOfStart(previous);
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
