#pragma once
// A page of a page control that tells when the input focus enters it from outside.
#include <QWidget>

class TTabSheet : public QWidget {
  Q_OBJECT

public:
  explicit TTabSheet(QWidget* parent = nullptr);
  ~TTabSheet() override;

  bool Contains(const QWidget* widget) const { return widget && (widget == this || isAncestorOf(widget)); }

signals:
  // The focus moved to the page or to a control on it from a control outside the page.
  // Getting the focus back with the window is no entering.
  void Enter();

private:
  void FocusChanged(QWidget* old, QWidget* now);
  QMetaObject::Connection focusWatch_;
};
