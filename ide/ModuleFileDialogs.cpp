/*
 * Puts a module's file questions to the user in modal dialogs and hands back the answer, leaving
 * any reading or writing to the caller. The texts go through one translation context, and both
 * file choosers share one filter.
 */
#include "ide/ModuleFileDialogs.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace {
QString Translated(const char* text) { return QCoreApplication::translate("ModuleFileDialogs", text); }
QString ModuleFilter() { return Translated("Kovrel modules (*.kvm);;All files (*)"); }
}  // namespace

QMessageBox::StandardButton AskToSaveChanges(QWidget* parent, const QString& title, const QString& question) {
  QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                  parent);
  box.setObjectName("saveQuestion");
  // Without a desktop's platform theme Qt's own words for these buttons have no mnemonics; the
  // three letters differ, so Alt with one of them acts at once.
  box.button(QMessageBox::Save)->setText(Translated("&Save"));
  box.button(QMessageBox::Discard)->setText(Translated("&Discard"));
  box.button(QMessageBox::Cancel)->setText(Translated("&Cancel"));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  // Escape or closing the box counts as a click on the escape button, so both come back as Cancel.
  return box.standardButton(box.clickedButton());
}

bool AskToOverwrite(QWidget* parent, const QString& title, const QString& question) {
  QMessageBox box(QMessageBox::Warning, title, question, QMessageBox::Cancel, parent);
  box.setObjectName("overwriteQuestion");
  // Overwrite is no standard button, so the answer is told by comparing pointers; Escape falls to
  // Cancel and gives false.
  const QAbstractButton* overwrite =
      box.addButton(Translated("&Overwrite"), QMessageBox::DestructiveRole);
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == overwrite;
}

QString ChooseModuleToOpen(QWidget* parent, const QString& folder) {
  return QFileDialog::getOpenFileName(parent, Translated("Open Module"), folder, ModuleFilter());
}

QString ChooseModuleToSave(QWidget* parent, const QString& file) {
  const QString chosen = QFileDialog::getSaveFileName(parent, Translated("Save Module As"), file, ModuleFilter());
  // A cancelled dialog must stay empty, or it would come back as ".kvm". "orders" becomes
  // "orders.kvm", while "orders.txt" and "orders.v2" have a suffix and stay.
  if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty()) return chosen;
  return chosen + ".kvm";
}
