#include "host/controls/TListBox.h"

#include "host/classes/Exception.h"

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>

int TListBoxStrings::Shown() const { return clearedInUpdate_ ? 0 : list_->count(); }

int TListBoxStrings::Count() const { return Shown() + static_cast<int>(pendingLines_.size()); }

std::string TListBoxStrings::Get(int index) const {
  const int shown = Shown();
  CheckIndex(index, shown + static_cast<int>(pendingLines_.size()));
  if (index >= shown) return pendingLines_[index - shown];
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
  Flush();
  list_->insertItem(index, QString::fromStdString(line));
}

void TListBoxStrings::Delete(int index) {
  CheckIndex(index, Count());
  if (IsPending(index)) {
    pendingLines_.erase(pendingLines_.begin() + (index - Shown()));
    pendingMarks_.erase(pendingMarks_.begin() + (index - Shown()));
    return;
  }
  delete list_->takeItem(index);
}

void TListBoxStrings::Clear() {
  pendingLines_.clear();
  pendingMarks_.clear();
  if (UpdateCount() > 0 && list_->count() > 0) {
    clearedInUpdate_ = true;
  } else {
    clearedInUpdate_ = false;
    list_->clear();
  }
}

void TListBoxStrings::SetUpdateState(bool updating) {
  if (!updating) Flush();
}

void TListBoxStrings::Flush() {
  if (pendingLines_.empty() && !clearedInUpdate_) return;
  // Taken out first: whatever happens below, nothing is held back twice.
  std::vector<std::string> lines = std::move(pendingLines_);
  std::vector<char> marks = std::move(pendingMarks_);
  pendingLines_.clear();
  pendingMarks_.clear();
  const bool reuse = clearedInUpdate_;
  clearedInUpdate_ = false;

  QAbstractItemModel* model = list_->model();
  const int n = static_cast<int>(lines.size());
  // The row of the first new line: after the shown ones, or the first kept item.
  const int first = reuse ? 0 : list_->count();
  if (reuse) {
    // The kept items take the new lines in order; the model tells its views once for all, and
    // only of the lines that differ: a view lays out every line again after any change, and
    // reading the same fields again changes none.
    const int shown = list_->count();
    const int kept = std::min(shown, n);
    int firstChanged = kept, lastChanged = -1;
    {
      const QSignalBlocker quiet(model);
      for (int i = 0; i < kept; ++i) {
        QListWidgetItem* item = list_->item(i);
        const QString text = QString::fromStdString(lines[i]);
        if (item->text() == text) continue;
        item->setText(text);
        firstChanged = std::min(firstChanged, i);
        lastChanged = i;
      }
    }
    if (lastChanged >= 0)
      emit model->dataChanged(model->index(firstChanged, 0), model->index(lastChanged, 0), {Qt::DisplayRole});
    if (shown > n) model->removeRows(n, shown - n);
    // As after emptying the list: no current line, the view at the top.
    list_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    list_->scrollToTop();
    lines.erase(lines.begin(), lines.begin() + kept);
  }

  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (const auto& line : lines) texts.append(QString::fromStdString(line));
  if (!texts.isEmpty()) list_->addItems(texts);

  QItemSelection selection;
  for (int i = 0; i < n;) {
    if (!marks[i]) {
      ++i;
      continue;
    }
    int end = i;
    while (end + 1 < n && marks[end + 1]) ++end;
    const QModelIndex top = model->index(first + i, 0);
    selection.append(end == i ? QItemSelectionRange(top) : QItemSelectionRange(top, model->index(first + end, 0)));
    i = end + 1;
  }
  // Reused items may still carry the marks of the lines they held. Cleared first and selected
  // apart: Qt compares an old and a new selection that are both non-empty range by range
  // against each other, in quadratic time.
  if (reuse) list_->selectionModel()->clearSelection();
  if (!selection.isEmpty()) list_->selectionModel()->select(selection, QItemSelectionModel::Select);
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  // Every line has the height of one line of the font; it also spares Qt measuring each line.
  setUniformItemSizes(true);
  auto invalidate = [this] { Invalidate(); };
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
  if (items_.IsPending(index)) return items_.pendingMarks_[index - items_.Shown()];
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
    items_.pendingMarks_[index - items_.Shown()] = selected ? 1 : 0;
    return;
  }
  selectionModel()->select(model()->index(index, 0),
                           selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

bool TListBox::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<const QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton || (mouse->button() == Qt::NoButton && mouse->buttons() == Qt::RightButton)) {
        event->accept();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QListWidget::viewportEvent(event);
}

QRegion TListBox::visualRegionForSelection(const QItemSelection& selection) const {
  // Rows stand one under the other only in a plain list; any other arrangement is Qt's to work out.
  if (viewMode() != ListMode || flow() != TopToBottom || isWrapping() || selection.isEmpty())
    return QListWidget::visualRegionForSelection(selection);
  const QRect area = viewport()->rect();
  const QModelIndex top = indexAt(area.topLeft());
  const QModelIndex bottom = indexAt(area.bottomLeft());
  // Where no line is found (a gap, the empty space under the last line) the span stays open.
  const int first = top.isValid() ? top.row() : 0;
  const int last = bottom.isValid() ? bottom.row() : model()->rowCount() - 1;
  QItemSelection shown;
  for (const QItemSelectionRange& range : selection) {
    // Rows first: checking a range's validity asks the model for parents. An invalid range has
    // no rows and is passed over; the base looks again at those that are kept.
    if (range.bottom() < first || range.top() > last) continue;
    shown.append(QItemSelectionRange(model()->index(std::max(range.top(), first), range.left(), range.parent()),
                                     model()->index(std::min(range.bottom(), last), range.right(), range.parent())));
  }
  return QListWidget::visualRegionForSelection(shown);
}
