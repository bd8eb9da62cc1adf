#pragma once
// The busy cursor: for a scope, and while a command the user started is running.
#include <QApplication>
#include <QCursor>
#include <QObject>

class TBusyCursor {
public:
  explicit TBusyCursor(Qt::CursorShape shape = Qt::WaitCursor) { QApplication::setOverrideCursor(QCursor(shape)); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Database round trips run inside the handlers of clicks and keys, on the user-interface
// thread, and the database layer tells nobody when one starts. So the cursor turns busy when a
// click or an activating key arrives and turns back as soon as the event loop runs again: after
// the handler, or when the handler opens a window of its own and waits in it.
class TCommandBusyCursor : public QObject {
public:
  explicit TCommandBusyCursor(QObject* parent = nullptr);
  ~TCommandBusyCursor() override;
  bool Busy() const { return busy_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Restore();
  bool busy_ = false;
};
