#include "host/controls/TTabSheet.h"

#include <QApplication>

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent) {
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, &TTabSheet::FocusChanged);
}

// The focus leaves while the base destructor runs; this part of the page is gone by then.
TTabSheet::~TTabSheet() { disconnect(focusWatch_); }

void TTabSheet::FocusChanged(QWidget* old, QWidget* now) {
  if (old && Contains(now) && !Contains(old)) emit Enter();
}
