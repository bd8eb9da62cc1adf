// Two designers in two processes sharing the clipboard, for the test of pasting between them:
//   kovrel_ide_clipboard_peer PLATFORM MODULE OUT
// copies qryOrders and updOrders of MODULE and starts a second designer process,
//   kovrel_ide_clipboard_peer --paste PLATFORM OUT
// which pastes into a new module and saves it as OUT. The first serves the clipboard until the
// second ends, and ends with its status: 0 pasted, 1 refused (the message on stderr), 2 bad use.
#include "host/packages/PackageLoader.h"
#include "ide/InstallLayout.h"
#include "ide/MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool paste = argc == 4 && std::strcmp(argv[1], "--paste") == 0;
  if (!paste && argc != 4) {
    std::fprintf(stderr, "usage: %s PLATFORM MODULE OUT | --paste PLATFORM OUT\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", paste ? argv[2] : argv[1]);
  QApplication app(argc, argv);
  int status = 0;
  {
    TMainWindow window;
    window.ErrorSink = [&](const QString& message) {
      std::fprintf(stderr, "%s\n", qPrintable(message));
      status = 1;
    };
    window.show();
    if (!window.LoadPackage(DefaultPackageFile())) return 2;
    if (paste) {
      if (window.Paste() && !window.SaveAs(QString::fromLocal8Bit(argv[3]))) status = 1;
    } else {
      if (!window.OpenModule(QString::fromLocal8Bit(argv[2]))) return 2;
      window.SelectComponents({window.Module()->FindComponent("qryOrders"), window.Module()->FindComponent("updOrders")});
      window.CopySelection();
      QProcess second;
      second.setProcessChannelMode(QProcess::ForwardedChannels);
      QEventLoop loop;
      QObject::connect(&second, &QProcess::finished, &loop, &QEventLoop::quit);
      QObject::connect(&second, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
      QTimer::singleShot(30000, &loop, &QEventLoop::quit);
      second.start(QCoreApplication::applicationFilePath(),
                   {"--paste", QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[3])});
      // The clipboard's owner answers the other's request from its event loop.
      loop.exec();
      if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished();
        status = 2;
      } else {
        status = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : 2;
      }
    }
  }
  TPackageLoader::Instance().UnloadAll();
  return status;
}
