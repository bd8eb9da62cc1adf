/*
 * Runs a dialog as a modal form: ShowModal wires the buttons, centres the form and returns the
 * result passed to done, and each show the program itself makes puts the focus on the active
 * control.
 */
#include "host/classes/TForm.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

TForm::TForm(QWidget* owner) : QDialog(owner) {}

TForm::~TForm() {
  for (const auto& binding : bindings_) disconnect(binding);
}

QWidget* TForm::ActiveControl() const {
  if (activeControl_) return activeControl_;
  QVariant name = property("ActiveControl");
  if (!name.isValid()) return nullptr;
  return findChild<QWidget*>(name.toString());
}

void TForm::reject() { done(mrCancel); }

void TForm::ConnectModalResults() {
  // A second ShowModal would otherwise connect the buttons again.
  if (modalResultsConnected_) return;
  modalResultsConnected_ = true;
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    int result = button->property("ModalResult").toInt();
    if (result != mrNone) connect(button, &QAbstractButton::clicked, this, [this, result] { done(result); });
  }
}

void TForm::CentreOnDesktop() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // The desktop as a whole, not the monitor the form happens to be on.
  QRect desktop = screen->virtualGeometry();
  QSize outer = frameGeometry().size();
  // A 400 wide form on a 1920 wide desktop starting at 0 lands at x 760.
  move(desktop.left() + (desktop.width() - outer.width()) / 2,
       desktop.top() + (desktop.height() - outer.height()) / 2);
}

int TForm::ShowModal() {
  ConnectModalResults();
  CentreOnDesktop();
  return exec();
}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shows that come from the window system, such as restoring, leave the focus alone.
  if (event->spontaneous()) return;
  if (QWidget* control = ActiveControl()) control->setFocus(Qt::ActiveWindowFocusReason);
}
