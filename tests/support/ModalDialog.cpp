#include "tests/support/ModalDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {
// How many drivers wait for their dialog: one that drive() starts for a dialog it brings up on
// purpose drives that dialog, and the outer one leaves it alone.
int waiting = 0;
}  // namespace

bool WithModalDialog(const std::function<void()>& start, const std::function<void(QDialog&)>& drive,
                     const TModalDialogOptions& options) {
  bool driven = false;
  bool timedOut = false;
  const auto started = std::chrono::steady_clock::now();
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) {
      if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(options.TimeoutMs)) {
        ADD_FAILURE() << "no dialog showed within " << options.TimeoutMs << " ms";
        timedOut = true;
        timer.stop();
      }
      return;
    }
    driven = true;
    timer.stop();
    // A dialog that drive() brings up in turn (a file dialog's "File not found") would wait for
    // an answer for ever: it fails the test, with its text, and is closed.
    QTimer nested;
    nested.setInterval(10);
    QObject::connect(&nested, &QTimer::timeout, [dialog, level = waiting] {
      if (waiting != level) return;
      auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!other || other == dialog || !other->isVisible()) return;
      const auto* box = qobject_cast<QMessageBox*>(other);
      ADD_FAILURE() << "the dialog brought up another: " << other->metaObject()->className() << " "
                    << (box ? box->text() : other->windowTitle()).toStdString();
      other->done(0);
    });
    nested.start();
    drive(*dialog);
    nested.stop();
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog was left open";
      dialog->done(0);
    }
  });
  timer.start();
  ++waiting;
  start();
  --waiting;
  timer.stop();
  if (!driven && !timedOut && options.MustShow) ADD_FAILURE() << "no dialog showed";
  return driven;
}
