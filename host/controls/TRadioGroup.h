#pragma once
// A framed group of radio buttons, one per item, in equal columns; exactly one item is chosen.
#include "host/controls/TGroupBox.h"

#include <QStringList>

#include <vector>

class QRadioButton;

class TRadioGroup : public TGroupBox {
  Q_OBJECT
  Q_PROPERTY(QStringList items READ Items WRITE setItems)
  Q_PROPERTY(int columns READ Columns WRITE setColumns)
  Q_PROPERTY(int itemIndex READ ItemIndex WRITE setItemIndex)

public:
  explicit TRadioGroup(QWidget* parent = nullptr);

  QStringList Items() const { return items_; }
  void setItems(const QStringList& items);
  int Columns() const { return columns_; }
  void setColumns(int columns);
  // The chosen item, from 0; -1 when none is. Setting it from code raises no Click.
  int ItemIndex() const { return itemIndex_; }
  void setItemIndex(int index);

  int ButtonCount() const { return static_cast<int>(buttons_.size()); }
  QRadioButton* Button(int index) const { return buttons_.at(index); }

signals:
  // The user chose another item (mouse, keyboard or accelerator); ItemIndex has changed already.
  void Click();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Rebuild();
  void Arrange();
  void ApplyChoice();
  void ButtonClicked(int index);

  QStringList items_;
  int columns_ = 1;
  int itemIndex_ = -1;
  std::vector<QRadioButton*> buttons_;
};
