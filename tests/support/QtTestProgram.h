#pragma once
// What every widget test program sets up before its QApplication, and Qt's warnings as test
// failures: a fault that Qt only complains about on stderr cannot pass unseen.
#include <QString>
#include <QTemporaryDir>

#include <atomic>

// Lives for the whole program, made before the QApplication: the offscreen platform unless the
// caller asked for another, a runtime folder of the program's own when the environment gives
// none, and from then on every QtWarningMsg and QtCriticalMsg is a failure of the running test,
// with its text. Debug and info messages go on to Qt's own handler.
class TQtTestProgram {
public:
  TQtTestProgram();
  ~TQtTestProgram();
  TQtTestProgram(const TQtTestProgram&) = delete;
  TQtTestProgram& operator=(const TQtTestProgram&) = delete;

private:
  QTemporaryDir runtime_;
};

// While it lives, a warning that contains this text is expected, for a test that provokes one
// on purpose: it is counted instead of failed.
class TExpectedQtWarning {
public:
  explicit TExpectedQtWarning(QString text);
  ~TExpectedQtWarning();
  TExpectedQtWarning(const TExpectedQtWarning&) = delete;
  TExpectedQtWarning& operator=(const TExpectedQtWarning&) = delete;
  int Seen() const { return seen_; }

private:
  friend struct TQtWarningHandler;
  QString text_;
  std::atomic<int> seen_{0};
};
