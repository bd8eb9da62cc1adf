#include "tests/support/QtTestProgram.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

struct TQtWarningHandler {
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<TExpectedQtWarning*>& Expected() {
    static std::vector<TExpectedQtWarning*> expected;
    return expected;
  }
  static QtMessageHandler& Previous() {
    static QtMessageHandler previous = nullptr;
    return previous;
  }

  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtWarningMsg && type != QtCriticalMsg) {
      if (Previous()) Previous()(type, context, message);
      return;
    }
    // The offscreen platform says so for every window feature it leaves out (size hints,
    // raising, keyboard grabs); that is the platform's limit, not the program's fault.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
        message.startsWith(QLatin1String("This plugin does not support ")))
      return;
    {
      const std::lock_guard<std::mutex> guard(Lock());
      for (TExpectedQtWarning* expected : Expected()) {
        if (message.contains(expected->text_)) {
          ++expected->seen_;
          return;
        }
      }
    }
    ADD_FAILURE() << "Qt " << (type == QtWarningMsg ? "warning" : "critical message")
                  << (context.category && std::string_view(context.category) != "default"
                          ? std::string(" (") + context.category + ")"
                          : std::string())
                  << ": " << message.toStdString();
  }
};

TQtTestProgram::TQtTestProgram() {
  // ctest lists the cases without the tests' environment; the offscreen platform works anywhere.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Without one Qt warns and falls back to a shared folder in /tmp.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime_.isValid())
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
  TQtWarningHandler::Previous() = qInstallMessageHandler(&TQtWarningHandler::Handle);
}

TQtTestProgram::~TQtTestProgram() { qInstallMessageHandler(TQtWarningHandler::Previous()); }

TExpectedQtWarning::TExpectedQtWarning(QString text) : text_(std::move(text)) {
  const std::lock_guard<std::mutex> guard(TQtWarningHandler::Lock());
  TQtWarningHandler::Expected().push_back(this);
}

TExpectedQtWarning::~TExpectedQtWarning() {
  const std::lock_guard<std::mutex> guard(TQtWarningHandler::Lock());
  auto& expected = TQtWarningHandler::Expected();
  expected.erase(std::remove(expected.begin(), expected.end(), this), expected.end());
}
