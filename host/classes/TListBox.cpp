/*
 * Keeps a list's lines in two places: the rows the widget already has, followed by a pending tail
 * of lines and marks held back while an update bracket is open. One index runs through both, so an
 * index from Shown() on means entry index - Shown() of the tail. Closing the bracket, or an
 * insertion that cannot be held back, flushes the tail into the widget. The selection of shown
 * rows is answered from marks_, a copy that the model's and selection's signals declare stale.
 */
#include "host/classes/TListBox.h"

#include "host/classes/Exception.h"

#include <QItemSelection>
#include <QItemSelectionModel>

int TListBoxStrings::Shown() const { return list_->count(); }

int TListBoxStrings::Count() const { return Shown() + static_cast<int>(pendingLines_.size()); }

std::string TListBoxStrings::Get(int index) const {
  CheckIndex(index, Count());
  if (IsPending(index)) return pendingLines_[index - Shown()];
  return list_->item(index)->text().toStdString();
}

void TListBoxStrings::Put(int index, const std::string& line) {
  CheckIndex(index, Count());
  if (IsPending(index)) {
    pendingLines_[index - Shown()] = line;
  } else {
    list_->item(index)->setText(QString::fromStdString(line));
  }
}

void TListBoxStrings::Insert(int index, const std::string& line) {
  CheckIndex(index, Count() + 1);
  if (UpdateCount() > 0 && index == Count()) {
    pendingLines_.push_back(line);
    pendingMarks_.push_back(0);
    return;
  }
  // An insertion that is not a held-back append needs real rows: with 3 shown and 2 pending, index
  // 4 first makes five rows, then lands before the last.
  Flush();
  list_->insertItem(index, QString::fromStdString(line));
}

void TListBoxStrings::Delete(int index) {
  CheckIndex(index, Count());
  if (IsPending(index)) {
    // Line and mark go together, since both vectors must keep the same length and order.
    pendingLines_.erase(pendingLines_.begin() + (index - Shown()));
    pendingMarks_.erase(pendingMarks_.begin() + (index - Shown()));
    return;
  }
  // takeItem() hands the item over to the caller, so it has to be deleted here.
  delete list_->takeItem(index);
}

void TListBoxStrings::Clear() {
  pendingLines_.clear();
  pendingMarks_.clear();
  list_->clear();
}

void TListBoxStrings::SetUpdateState(bool updating) {
  if (!updating) Flush();
}

void TListBoxStrings::Flush() {
  if (pendingLines_.empty()) return;
  // Taken out first: whatever happens below, nothing is held back twice.
  std::vector<std::string> lines = std::move(pendingLines_);
  std::vector<char> marks = std::move(pendingMarks_);
  // A moved-from vector has unspecified contents; clearing makes both certainly empty.
  pendingLines_.clear();
  pendingMarks_.clear();

  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (const auto& line : lines) texts.append(QString::fromStdString(line));
  const int first = list_->count();
  list_->addItems(texts);

  QItemSelection selection;
  QAbstractItemModel* model = list_->model();
  const int n = static_cast<int>(marks.size());
  // Neighbouring marks become one range: marks 1 1 0 1 with first = 10 select rows 10 to 11 and
  // row 13.
  for (int i = 0; i < n;) {
    if (!marks[i]) {
      ++i;
      continue;
    }
    int end = i;
    while (end + 1 < n && marks[end + 1]) ++end;
    selection.append(QItemSelectionRange(model->index(first + i, 0), model->index(first + end, 0)));
    i = end + 1;
  }
  if (!selection.isEmpty()) list_->selectionModel()->select(selection, QItemSelectionModel::Select);
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  // Every line has the height of one line of the font; it also spares Qt measuring each line.
  setUniformItemSizes(true);
  auto invalidate = [this] { Invalidate(); };
  // marks_ is indexed by row, so changes to the rows make it stale just as a new selection does.
  connections_ = {
      connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, invalidate),
      connect(model(), &QAbstractItemModel::rowsInserted, this, invalidate),
      connect(model(), &QAbstractItemModel::rowsRemoved, this, invalidate),
      connect(model(), &QAbstractItemModel::rowsMoved, this, invalidate),
      connect(model(), &QAbstractItemModel::modelReset, this, invalidate),
      connect(model(), &QAbstractItemModel::layoutChanged, this, invalidate),
  };
}

TListBox::~TListBox() {
  // The base clears its model after this part is gone; its signals must not reach us then.
  for (const auto& connection : connections_) disconnect(connection);
}

bool TListBox::Selected(int index) const {
  if (index < 0 || index >= items_.Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  if (items_.IsPending(index)) return items_.pendingMarks_[index - count()];
  if (!marksValid_) {
    marks_.assign(static_cast<size_t>(count()), 0);
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
      for (int row = range.top(); row <= range.bottom(); ++row) marks_[row] = 1;
    }
    marksValid_ = true;
  }
  return marks_[index];
}

void TListBox::SetSelected(int index, bool selected) {
  if (index < 0 || index >= items_.Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  if (items_.IsPending(index)) {
    items_.pendingMarks_[index - count()] = selected ? 1 : 0;
    return;
  }
  // The selection model's signal makes marks_ stale, so the next Selected() reads it afresh.
  selectionModel()->select(model()->index(index, 0),
                           selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}
