#pragma once
// A driver for dialogs that run modally: the test cannot act after exec() starts, so it hands
// over what to do with the dialog once it is up.
#include <QDialog>

#include <functional>

struct TModalDialogOptions {
  int TimeoutMs = 20000;  // how long start() may take to show the dialog
  bool MustShow = true;   // false where a test checks that no dialog came up
  int UnansweredMs = 10000;  // how long another dialog that drive() brings up may wait unanswered
};

// Runs start(), which shows a modal dialog, and once that dialog is up calls drive() with it.
// No dialog within the bound is a test failure (unless one need not show); drive() is expected
// to close the dialog, and one left open is a test failure and gets closed, as is any other modal
// dialog that comes up while drive() runs and stays unanswered, so a failing drive() cannot hang
// the test. Returns whether drive() ran.
bool WithModalDialog(const std::function<void()>& start, const std::function<void(QDialog&)>& drive,
                     const TModalDialogOptions& options = {});
