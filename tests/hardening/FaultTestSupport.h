#pragma once
// What the designer program's fault tests share: the window with its error messages captured,
// modal dialogs driven as they show, modules written for a server, and captured output.
#include "ide/MainWindow.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ModalDialog.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

class QTimer;


// While it lives, answers the program's login prompt with the given passwords in turn (OK each
// time), and cancels it once they are used up.
class TPromptAnswers {
public:
  explicit TPromptAnswers(std::deque<std::string> passwords);
  ~TPromptAnswers();
  int Asked() const { return asked_; }

private:
  std::deque<std::string> passwords_;
  int asked_ = 0;
  std::unique_ptr<QTimer> timer_;
};

// Everything the process writes to stderr and every Qt message, with every logging category
// switched on, while it lives (or until Stop).
class TCapturedOutput {
public:
  TCapturedOutput();
  ~TCapturedOutput();
  void Stop();
  // stderr, then the Qt messages.
  std::string Text() const;

private:
  int savedStderr_ = -1;
  // Whoever handled Qt's messages before, handling them again afterwards.
  QtMessageHandler previousHandler_ = nullptr;
  QTemporaryDir dir_;
  QString file_;
  std::string stderr_;
  bool stopped_ = false;
};

// A module of a PostgreSQL connection, a table on it and an update-SQL component on the table.
QByteArray ServerModule(const std::string& socket, const std::string& database, const std::string& user,
                        const std::string& table);

// The designer's main window; its messages go to Errors.
class DesignerFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  TComponent* Find(const char* name) const { return window_->Module()->FindComponent(name); }
  // Runs the update-SQL component's editor verb with drive() on its dialog.
  bool RunEditor(const char* component, const std::function<void(QDialog&)>& drive);

  QTemporaryDir dir_;
  std::unique_ptr<TMainWindow> window_;
  QStringList errors_;
};

template <class T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  EXPECT_TRUE(child) << name;
  return child;
}
