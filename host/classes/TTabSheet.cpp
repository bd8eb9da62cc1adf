/*
 * Raises Enter when focus crosses into the sheet from another widget; a null old widget raises
 * nothing.
 */
#include "host/classes/TTabSheet.h"

#include <QApplication>

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent) {
  connect(qApp, &QApplication::focusChanged, this, &TTabSheet::FocusChanged);
}

void TTabSheet::FocusChanged(QWidget* old, QWidget* now) {
  if (old && Contains(now) && !Contains(old)) emit Enter();
}
