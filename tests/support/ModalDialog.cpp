#include "tests/support/ModalDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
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
    // A dialog that drive() brings up in turn and nobody answers (a file dialog's "File not
    // found") would wait for ever: after a while it fails the test, with its text, and is closed.
    // Those the test answers on purpose, through another driver or a timer of its own, go
    // within milliseconds.
    QTimer nested;
    nested.setInterval(10);
    QPointer<QDialog> seen;
    auto seenSince = std::chrono::steady_clock::now();
    QObject::connect(&nested, &QTimer::timeout, [&, dialog, level = waiting] {
      auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (waiting != level || !other || other == dialog || !other->isVisible()) return;
      if (other != seen) {
        seen = other;
        seenSince = std::chrono::steady_clock::now();
        return;
      }
      if (std::chrono::steady_clock::now() - seenSince < std::chrono::milliseconds(options.UnansweredMs)) return;
      const auto* box = qobject_cast<QMessageBox*>(other);
      ADD_FAILURE() << "the dialog brought up another that nobody answered: " << other->metaObject()->className()
                    << " " << (box ? box->text() : other->windowTitle()).toStdString();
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
