/*
 * Polls with a 10 ms timer that fires inside the event loop start() blocks in, and hands the first
 * visible active modal dialog to drive().
 */
#include "tests/support/ModalDialog.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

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
    // Stopped before drive(), which may run an event loop of its own; another tick there would
    // call drive() a second time.
    timer.stop();
    drive(*dialog);
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog was left open";
      dialog->done(0);
    }
  });
  timer.start();
  start();
  timer.stop();
  // A timeout has already reported its failure, so timedOut keeps the same miss from being
  // reported twice.
  if (!driven && !timedOut && options.MustShow) ADD_FAILURE() << "no dialog showed";
  return driven;
}
