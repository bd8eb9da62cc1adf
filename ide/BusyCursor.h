#pragma once
// The busy cursor for the length of a scope, while the program waits for a database.
#include <QApplication>
#include <QCursor>

class TBusyCursor {
public:
  explicit TBusyCursor(Qt::CursorShape shape = Qt::WaitCursor) { QApplication::setOverrideCursor(QCursor(shape)); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};
