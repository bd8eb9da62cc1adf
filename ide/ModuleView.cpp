#include "ide/ModuleView.h"

#include "host/classes/EventDispatch.h"
#include "host/classes/Exception.h"
#include "ide/TryCommand.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace {

constexpr QSize kCell = kComponentCell;
// Where the grid's first cell starts, clear of the view's frame.
constexpr QPoint kGridOrigin(8, 8);
// Where the picture sits in its cell, for putting it under the mouse.
constexpr QPoint kPictureCentre(kCell.width() / 2, 14);
// How far an arrow key moves the selected components; with Ctrl, one pixel.
constexpr int kNudgeStep = 8;

// The current item's focus frame marks a selected component only: one taken out of the
// selection with Ctrl or Shift stays current, and would keep a frame that looks like a selection.
class TModuleItemDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_Selected)) option->state &= ~QStyle::State_HasFocus;
  }
};

}  // namespace

TModuleView::TModuleView(QWidget* parent) : QListWidget(parent) {
  setObjectName("moduleView");
  setViewMode(QListView::IconMode);
  setIconSize(QSize(24, 24));
  setGridSize(kCell);
  // Each component stands where the module says. Moving them is the designer's own undoable
  // command: the view's drag (kept on only so that a press on a selected component keeps the
  // others selected) never starts.
  setMovement(QListView::Free);
  setDragEnabled(true);
  viewport()->setAcceptDrops(false);
  setResizeMode(QListView::Fixed);
  setWordWrap(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionRectVisible(true);
  setEditTriggers(QAbstractItemView::EditKeyPressed);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setItemDelegate(new TModuleItemDelegate(this));
  viewport()->installEventFilter(this);

  BindEvent(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (OnSelectionChanged) OnSelectionChanged();
  });
  connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    DispatchEvent([&] { ItemRenamed(item); });
  });
  connect(this, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowContextMenu(pos); });
}

// The list view lays its items out in a flow whenever it likes (and not before it first does);
// each layout ends with the places.
void TModuleView::doItemsLayout() {
  QListWidget::doItemsLayout();
  for (int row = 0; row < count() && row < static_cast<int>(places_.size()); ++row)
    setPositionForIndex(places_[row], model()->index(row, 0));
}

void TModuleView::Refresh() {
  const QSignalBlocker blocker(this);
  std::unordered_set<const TComponent*> selected;
  for (TComponent* c : Selected()) selected.insert(c);
  clear();
  if (!module_) return;
  const std::vector<TComponent*>& list = module_->ComponentList();
  PlaceUnplaced(list);
  QItemSelection keep;
  for (TComponent* component : list) {
    auto* item = new QListWidgetItem(IconOf ? IconOf(component->ClassType()) : QIcon(),
                                     QString::fromStdString(component->Name()));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setToolTip(QString::fromLatin1(component->metaObject()->className()));
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    addItem(item);
    const QModelIndex index = indexFromItem(item);
    if (selected.count(component)) keep.select(index, index);
  }
  places_.clear();
  for (TComponent* component : list) places_.push_back(*component->DesignPosition());
  doItemsLayout();
  selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
}

void TModuleView::Select(const std::vector<TComponent*>& components) {
  Refresh();
  std::unordered_set<const TComponent*> wanted(components.begin(), components.end());
  // One selection of runs of rows, made at once: item by item is quadratic.
  QItemSelection selection;
  int runStart = -1;
  QListWidgetItem* current = nullptr;
  const int rows = count();
  for (int row = 0; row <= rows; ++row) {
    const bool in = row < rows && wanted.count(module_->Components(row));
    if (in && !current) current = item(row);
    if (in && runStart < 0) runStart = row;
    if (!in && runStart >= 0) {
      selection.select(model()->index(runStart, 0), model()->index(row - 1, 0));
      runStart = -1;
    }
  }
  {
    const QSignalBlocker blocker(this);
    if (current) selectionModel()->setCurrentIndex(indexFromItem(current), QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  }
  viewport()->update();
  if (OnSelectionChanged) OnSelectionChanged();
}

std::vector<TComponent*> TModuleView::Selected() const {
  std::vector<TComponent*> result;
  if (!module_) return result;
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  for (int row : rows) {
    if (row < module_->ComponentCount()) result.push_back(module_->Components(row));
  }
  return result;
}

void TModuleView::Rename(TComponent* component) {
  if (!component || !module_ || component->Owner() != module_) return;
  // F2 again while a name is being typed keeps that editor: the view cannot open a second one.
  if (state() == QAbstractItemView::EditingState) return;
  const std::vector<TComponent*>& list = module_->ComponentList();
  const auto it = std::find(list.begin(), list.end(), component);
  QListWidgetItem* shown = it == list.end() ? nullptr : item(static_cast<int>(it - list.begin()));
  if (shown) editItem(shown);
}

TComponent* TModuleView::ComponentOf(QListWidgetItem* item) const {
  if (!item || !module_) return nullptr;
  const int at = row(item);
  return at >= 0 && at < module_->ComponentCount() ? module_->Components(at) : nullptr;
}

QPoint TModuleView::ContentPoint(const QPoint& viewportPoint) const {
  return viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

std::optional<QPoint> TModuleView::DropPlace(const QPoint& globalPos) const {
  const QPoint pos = viewport()->mapFromGlobal(globalPos);
  if (!viewport()->rect().contains(pos)) return std::nullopt;
  return ContentPoint(pos) - kPictureCentre;
}

void TModuleView::PlaceUnplaced(const std::vector<TComponent*>& components) {
  if (!module_) return;
  std::vector<TComponent*> unplaced;
  for (TComponent* c : components) {
    if (!c->DesignPosition()) unplaced.push_back(c);
  }
  if (unplaced.empty()) return;
  // The cells taken, then the free ones in rows as wide as the view, as the grid had them.
  std::set<std::pair<int, int>> taken;
  const auto cellOf = [](const QPoint& p) {
    const auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return std::pair{floorDiv(p.y(), kCell.height()), floorDiv(p.x(), kCell.width())};
  };
  for (TComponent* c : module_->ComponentList()) {
    if (c->DesignPosition()) taken.insert(cellOf(*c->DesignPosition() - kGridOrigin));
  }
  for (TComponent* c : components) {
    if (c->DesignPosition()) taken.insert(cellOf(*c->DesignPosition() - kGridOrigin));
  }
  const int width = viewport()->width();
  const int columns = std::max(1, (width > kCell.width() ? width - kGridOrigin.x() : 4 * kCell.width()) / kCell.width());
  int cell = 0;
  for (TComponent* c : unplaced) {
    while (taken.count({cell / columns, cell % columns})) ++cell;
    c->SetDesignPosition(kGridOrigin + QPoint((cell % columns) * kCell.width(), (cell / columns) * kCell.height()));
    ++cell;
  }
}

bool TModuleView::event(QEvent* event) {
  // The platform turns the Menu key into a context-menu event for the focused widget, placed at
  // the text cursor, which a list has none of: the menu is that of the selection instead.
  if (event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    ShowKeyboardContextMenu();
    return true;
  }
  return QListWidget::event(event);
}

void TModuleView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  if (arrow && (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier) && selectionModel()->hasSelection()) {
    const int step = modifiers == Qt::ControlModifier ? 1 : kNudgeStep;
    const QPoint offset = key == Qt::Key_Left    ? QPoint(-step, 0)
                          : key == Qt::Key_Right ? QPoint(step, 0)
                          : key == Qt::Key_Up    ? QPoint(0, -step)
                                                 : QPoint(0, step);
    if (OnNudge) OnNudge(offset);
    return;
  }
  // Holding Ctrl down for the next nudge continues the run.
  const bool modifierAlone = key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
                             key == Qt::Key_Meta || key == Qt::Key_AltGr;
  if (!modifierAlone && OnOtherInput) OnOtherInput();
  if (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
    ShowKeyboardContextMenu();
    return;
  }
  if (key == Qt::Key_Escape && modifiers == Qt::NoModifier && OnEscape && OnEscape()) return;
  QListWidget::keyPressEvent(event);
}

void TModuleView::ShowKeyboardContextMenu() {
  QListWidgetItem* shown = currentItem();
  if (!shown || !shown->isSelected()) {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    shown = nullptr;
    for (const QModelIndex& index : selected)
      if (!shown || index.row() < row(shown)) shown = item(index.row());
  }
  TComponent* component = ComponentOf(shown);
  if (!component || !OnContextMenu) return;
  scrollToItem(shown);
  OnContextMenu(component, viewport()->mapToGlobal(visualItemRect(shown).center()));
}

bool TModuleView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (OnOtherInput) OnOtherInput();
        if (Mouse(static_cast<QMouseEvent*>(event))) return true;
        break;
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
        if (Mouse(static_cast<QMouseEvent*>(event))) return true;
        break;
      default: break;
    }
  }
  return QListWidget::eventFilter(watched, event);
}

bool TModuleView::Mouse(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->type() == QEvent::MouseButtonPress) {
    press_ = {};
    if (event->button() != Qt::LeftButton || !module_) return false;
    if (OnPlace && OnPlace(ContentPoint(pos) - kPictureCentre)) return true;
    QListWidgetItem* item = itemAt(pos);
    if (!item) return false;  // the view's rubber band
    if (event->modifiers() & Qt::ShiftModifier) {
      // Shift adds a component to the selection or takes it out, as Ctrl does, rather than
      // selecting a run of the module's list, which has no meaning in the picture.
      item->setSelected(!item->isSelected());
      press_.SwallowRelease = true;
      return true;
    }
    if (event->modifiers() & Qt::ControlModifier) return false;
    press_.Active = true;
    press_.Start = pos;
    return false;
  }
  if (event->type() == QEvent::MouseMove) {
    if (!press_.Active) return false;
    if (!(event->buttons() & Qt::LeftButton)) {
      press_ = {};
      return false;
    }
    if (!press_.Moving) {
      if ((pos - press_.Start).manhattanLength() < QApplication::startDragDistance()) return true;
      press_.Moving = true;
      const std::vector<TComponent*>& list = module_->ComponentList();
      for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (index.row() < static_cast<int>(list.size()))
          press_.Moved.push_back({list[index.row()], list[index.row()]->DesignPosition().value_or(QPoint()), index.row()});
      }
    }
    // The pictures follow the mouse; the module changes once, when the button is let go.
    const QPoint offset = pos - press_.Start;
    for (const TPress::TMoved& m : press_.Moved) setPositionForIndex(m.Start + offset, model()->index(m.Row, 0));
    viewport()->update();
    return true;
  }
  // The release.
  if (press_.SwallowRelease) {
    press_ = {};
    return true;
  }
  if (!press_.Active || !press_.Moving) {
    press_ = {};
    return false;
  }
  std::vector<TComponent*> moved;
  for (const TPress::TMoved& m : press_.Moved) moved.push_back(m.Component);
  const QPoint offset = pos - press_.Start;
  press_ = {};
  if (OnMoved) OnMoved(moved, offset);
  return true;
}

void TModuleView::ItemRenamed(QListWidgetItem* item) {
  TComponent* component = ComponentOf(item);
  if (!component) return;
  const std::string name = item->text().trimmed().toStdString();
  const std::string before = component->Name();
  if (name == before) return;
  const bool renamed = TryCommand(
      [&] {
        if (name.empty()) throw EComponentError("A component of the module needs a name");
        component->SetName(name);
      },
      [&](const QString& message) {
        // The item shows the name it keeps before the error is told.
        {
          const QSignalBlocker blocker(this);
          item->setText(QString::fromStdString(component->Name()));
        }
        ReportError(message.toStdString());
      });
  if (!renamed) return;
  // The item shows the name already, and its editor is still closing: the view stays as it is.
  if (OnRenamed) OnRenamed(component, before);
}

void TModuleView::ShowContextMenu(const QPoint& pos) {
  QListWidgetItem* item = itemAt(pos);
  TComponent* component = ComponentOf(item);
  if (!component) return;
  // Selecting shows the module again: the item is gone after it.
  if (!item->isSelected()) Select({component});
  if (OnContextMenu) OnContextMenu(component, viewport()->mapToGlobal(pos));
}
