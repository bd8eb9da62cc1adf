#pragma once
// A list box of text lines with several lines selectable, fast also for very long lists.
#include "host/classes/TStrings.h"

#include <QListWidget>

#include <string>
#include <vector>

class TListBox;

// The list box's lines. Inside an update bracket, appended lines and their selection marks are
// held back and reach the widget in one go when the bracket closes: Qt selects and reads
// selection item by item in quadratic time. Lines cleared inside a bracket keep their widget
// items until then, and the lines that take their places reuse them: making and freeing Qt's
// items costs more than the rest of a refill.
class TListBoxStrings : public TStrings {
public:
  explicit TListBoxStrings(TListBox* list) : list_(list) {}

  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Insert(int index, const std::string& line) override;
  void Delete(int index) override;
  void Clear() override;

protected:
  void SetUpdateState(bool updating) override;

private:
  friend class TListBox;
  // The lines that are in the widget; none while cleared lines wait for reuse.
  int Shown() const;
  bool IsPending(int index) const { return index >= Shown(); }
  void Flush();

  TListBox* list_;
  std::vector<std::string> pendingLines_;
  std::vector<char> pendingMarks_;
  // Widget items of cleared lines, kept for reuse until the bracket closes.
  bool clearedInUpdate_ = false;
};

class TListBox : public QListWidget {
  Q_OBJECT

public:
  explicit TListBox(QWidget* parent = nullptr);
  ~TListBox() override;

  TStrings* Items() { return &items_; }
  const TStrings* Items() const { return &items_; }

  // Whether line i is selected. Reads the whole selection once and answers from that until
  // the selection or the lines change, so asking for every line stays linear.
  bool Selected(int index) const;
  void SetSelected(int index, bool selected);

protected:
  // The right button marks nothing and moves no current line, as on the host platform: only
  // a context menu may follow it.
  bool viewportEvent(QEvent* event) override;
  // Only the part of a selection that is on screen: Qt measures every range of it, which makes
  // marking every other line of a long list cost far more than marking them.
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
  friend class TListBoxStrings;
  void Invalidate() { marksValid_ = false; }

  TListBoxStrings items_{this};
  mutable std::vector<char> marks_;
  mutable bool marksValid_ = false;
  // Cut before the base destructors, which still raise model signals.
  std::vector<QMetaObject::Connection> connections_;
};
