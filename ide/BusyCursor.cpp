/*
 * Watches the whole application's events and shows the wait cursor from a widget's click or
 * activating key until a zero-delay timer fires.
 */
#include "ide/BusyCursor.h"

#include <QKeyEvent>
#include <QTimer>

TCommandBusyCursor::TCommandBusyCursor(QObject* parent) : QObject(parent) {
  if (qApp) qApp->installEventFilter(this);
}

TCommandBusyCursor::~TCommandBusyCursor() {
  if (qApp) qApp->removeEventFilter(this);
  // The pending timer is bound to this object and dies with it, so the cursor has to be restored
  // here.
  Restore();
}

bool TCommandBusyCursor::eventFilter(QObject* watched, QEvent* event) {
  bool starts = false;
  if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) {
    starts = watched->isWidgetType();
  } else if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Keys that press buttons, pick list entries or run accelerators; not plain typing.
    starts = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space ||
             (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier));
  }
  // Qt stacks override cursors; busy_ limits this class to one, matching the single restore.
  if (starts && !busy_) {
    busy_ = true;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QTimer::singleShot(0, this, [this] { Restore(); });
  }
  return QObject::eventFilter(watched, event);
}

void TCommandBusyCursor::Restore() {
  if (!busy_) return;
  busy_ = false;
  QApplication::restoreOverrideCursor();
}
