#pragma once
// A combo box as the package's forms use it: its lines as a TStrings, a change event for what
// the user does, and a drop-down event raised before the list opens.
#include "host/classes/TStrings.h"

#include <QComboBox>

class TComboBox;

// The combo box's lines. Changing them keeps the box's text and its choice of none, so filling
// the list neither picks a line nor wipes what the user typed.
class TComboBoxStrings : public TStrings {
public:
  explicit TComboBoxStrings(TComboBox* combo) : combo_(combo) {}

  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Insert(int index, const std::string& line) override;
  void Delete(int index) override;
  void Clear() override;

private:
  template <typename Change>
  void KeepingText(Change change);

  TComboBox* combo_;
};

class TComboBox : public QComboBox {
  Q_OBJECT

public:
  explicit TComboBox(QWidget* parent = nullptr);

  TStrings* Items() { return &items_; }
  // The text of the edit field, or of the chosen line when the box can't be typed into.
  std::string Text() const { return currentText().toStdString(); }
  void SetText(const std::string& text);
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int index) { setCurrentIndex(index); }

  // Opens the list; the drop-down event runs first, so its handler can fill the list.
  void showPopup() override;

signals:
  // The user picked a line or typed into the edit field.
  void Change();
  // The list is about to open.
  void DropDown();

protected:
  void childEvent(QChildEvent* event) override;

private:
  TComboBoxStrings items_{this};
};
