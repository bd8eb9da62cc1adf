#include "host/controls/TRadioGroup.h"

#include <QEvent>
#include <QFontMetrics>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget* parent) : TGroupBox(parent) {}

void TRadioGroup::setItems(const QStringList& items) {
  items_ = items;
  Rebuild();
}

void TRadioGroup::setColumns(int columns) {
  columns_ = columns < 1 ? 1 : columns;
  Arrange();
}

void TRadioGroup::setItemIndex(int index) {
  // The form description may give the index before the items; it holds once they arrive.
  itemIndex_ = index < -1 ? -1 : index;
  if (!buttons_.empty() && itemIndex_ >= ButtonCount()) itemIndex_ = -1;
  ApplyChoice();
}

void TRadioGroup::Rebuild() {
  for (QRadioButton* button : buttons_) delete button;
  buttons_.clear();
  for (int i = 0; i < items_.size(); ++i) {
    auto* button = new QRadioButton(items_[i], this);
    connect(button, &QAbstractButton::clicked, this, [this, i] { ButtonClicked(i); });
    button->show();
    buttons_.push_back(button);
  }
  if (itemIndex_ >= ButtonCount()) itemIndex_ = -1;
  ApplyChoice();
  Arrange();
}

void TRadioGroup::ApplyChoice() {
  for (int i = 0; i < ButtonCount(); ++i) {
    QRadioButton* button = buttons_[i];
    // Auto-exclusive buttons would let Tab stop on the one focused last; only the chosen one
    // takes Tab, so Tab enters the group on the chosen item.
    button->setFocusPolicy(i == itemIndex_ || (itemIndex_ < 0 && i == 0) ? Qt::StrongFocus : Qt::ClickFocus);
    if (i == itemIndex_) {
      button->setChecked(true);
    } else if (button->isChecked()) {
      button->setAutoExclusive(false);
      button->setChecked(false);
      button->setAutoExclusive(true);
    }
  }
  if (itemIndex_ >= 0) setFocusProxy(buttons_.empty() ? nullptr : buttons_[itemIndex_]);
}

void TRadioGroup::ButtonClicked(int index) {
  if (index == itemIndex_ || !buttons_[index]->isChecked()) return;
  itemIndex_ = index;
  ApplyChoice();
  emit Click();
}

void TRadioGroup::Arrange() {
  if (buttons_.empty()) return;
  // The buttons share the frame's width in equal columns, filled top to bottom, then left to
  // right, below the caption.
  const int count = ButtonCount();
  const int perColumn = (count + columns_ - 1) / columns_;
  const int textHeight = QFontMetrics(font()).height();
  const int buttonWidth = (width() - 10) / columns_;
  const int inner = height() - textHeight - 5;
  const int buttonHeight = inner / perColumn;
  const int top = textHeight + 1 + (inner % perColumn) / 2;
  for (int i = 0; i < count; ++i) {
    buttons_[i]->setGeometry((i / perColumn) * buttonWidth + 8, (i % perColumn) * buttonHeight + top,
                             buttonWidth, buttonHeight);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  TGroupBox::resizeEvent(event);
  Arrange();
}

void TRadioGroup::changeEvent(QEvent* event) {
  TGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) Arrange();
}
