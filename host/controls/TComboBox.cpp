/*
 * Keeps the lines in the combo box itself and passes edits through KeepingText, which silences the
 * box and undoes Qt's side effects. What the user does reaches Change by two paths, activated for
 * a pick and textEdited for typing. Qt emits neither when code sets the index or text.
 */
#include "host/controls/TComboBox.h"

#include <QChildEvent>
#include <QLineEdit>
#include <QSignalBlocker>

template <typename Change>
void TComboBoxStrings::KeepingText(Change change) {
  QSignalBlocker block(combo_);
  const int index = combo_->currentIndex();
  const QString text = combo_->currentText();
  change();
  // Qt picks the first line put into an empty box, so an index of -1 becomes 0 and is set back
  // here.
  if (index < 0 && combo_->currentIndex() >= 0) combo_->setCurrentIndex(-1);
  // Comes last, because setting the index to -1 empties the edit field.
  if (combo_->isEditable() && combo_->currentText() != text) combo_->setEditText(text);
}

int TComboBoxStrings::Count() const { return combo_->count(); }

std::string TComboBoxStrings::Get(int index) const {
  CheckIndex(index, Count());
  return combo_->itemText(index).toStdString();
}

void TComboBoxStrings::Put(int index, const std::string& line) {
  CheckIndex(index, Count());
  KeepingText([&] { combo_->setItemText(index, QString::fromStdString(line)); });
}

void TComboBoxStrings::Insert(int index, const std::string& line) {
  CheckIndex(index, Count() + 1);
  KeepingText([&] { combo_->insertItem(index, QString::fromStdString(line)); });
}

void TComboBoxStrings::Delete(int index) {
  CheckIndex(index, Count());
  KeepingText([&] { combo_->removeItem(index); });
}

void TComboBoxStrings::Clear() {
  if (Count() == 0) return;
  KeepingText([&] { combo_->clear(); });
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::activated, this, &TComboBox::Change);
}

void TComboBox::childEvent(QChildEvent* event) {
  QComboBox::childEvent(event);
  // The edit field comes with setEditable, after construction; it is polished, and so fully
  // built, before the user can type into it.
  if (event->type() == QEvent::ChildPolished) {
    // UniqueConnection keeps a field polished twice from raising Change twice per keystroke.
    if (auto* edit = qobject_cast<QLineEdit*>(event->child()))
      connect(edit, &QLineEdit::textEdited, this, &TComboBox::Change, Qt::UniqueConnection);
  }
}

void TComboBox::SetText(const std::string& text) {
  if (isEditable()) {
    setEditText(QString::fromStdString(text));
  } else {
    // The match ignores letter case; text equal to no line gives -1, which clears the choice.
    setCurrentIndex(findText(QString::fromStdString(text), Qt::MatchFixedString));
  }
}

void TComboBox::showPopup() {
  emit DropDown();
  QComboBox::showPopup();
}
