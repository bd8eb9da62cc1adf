#include "ide/SaveQuestion.h"

#include <QAbstractButton>
#include <QCoreApplication>

QMessageBox::StandardButton AskToSaveChanges(QWidget* parent, const QString& title, const QString& question) {
  QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                  parent);
  box.setObjectName("saveQuestion");
  // Without a desktop's platform theme Qt's own words for these buttons have no mnemonics; the
  // three letters differ, so Alt with one of them acts at once.
  const auto tr = [](const char* text) { return QCoreApplication::translate("SaveQuestion", text); };
  box.button(QMessageBox::Save)->setText(tr("&Save"));
  box.button(QMessageBox::Discard)->setText(tr("&Discard"));
  box.button(QMessageBox::Cancel)->setText(tr("&Cancel"));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  return box.standardButton(box.clickedButton());
}
