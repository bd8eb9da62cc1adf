#pragma once
// The module view: each component of the designed module at its place on a grid, its picture
// above its name. The view selects, moves and renames with the mouse and keys; every change of
// the module it asks of the window, which makes it undoable.
#include "host/classes/TComponent.h"

#include <QIcon>
#include <QListWidget>
#include <QPoint>
#include <QSize>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMouseEvent;

// The cell of the view's grid that one component stands in: its picture above its name.
inline constexpr QSize kComponentCell(110, 56);

class TModuleView : public QListWidget {
  Q_OBJECT
public:
  explicit TModuleView(QWidget* parent = nullptr);
  // The callbacks go before the list does: what its own destruction signals reaches none.
  ~TModuleView() override { blockSignals(true); }

  // The module shown; Refresh shows it.
  void SetModule(TComponent* module) { module_ = module; }
  // Shows the module's components again, at their places, keeping the selection.
  void Refresh();
  // Selects the components (after a Refresh) and tells OnSelectionChanged.
  void Select(const std::vector<TComponent*>& components);
  // The selected components in module order.
  std::vector<TComponent*> Selected() const;
  // Opens the component's name for editing in the view.
  void Rename(TComponent* component);
  // The component an item shows, or none.
  TComponent* ComponentOf(QListWidgetItem* item) const;
  // Gives every component without a place one in the first free cells of the grid.
  void PlaceUnplaced(const std::vector<TComponent*>& components);
  // Where a component dropped at a point of the screen stands, its picture under the point;
  // none when the point is outside the view.
  std::optional<QPoint> DropPlace(const QPoint& globalPos) const;

  // The picture of a component class.
  std::function<QIcon(TComponentClass cls)> IconOf;
  // A left press into the view, where a new component would stand; true when the window added
  // one there, and the press goes no further.
  std::function<bool(const QPoint& place)> OnPlace;
  // The selected components were dragged by the offset; the view shows them there until the
  // window moves them.
  std::function<void(const std::vector<TComponent*>& components, const QPoint& offset)> OnMoved;
  // The selection changed, by the user or by Select.
  std::function<void()> OnSelectionChanged;
  // The context menu of a component, which is selected by now, at a point of the screen.
  std::function<void(TComponent* component, const QPoint& globalPos)> OnContextMenu;
  // An arrow key pressed with components selected: move them by the offset (a grid step, or
  // one pixel with Ctrl).
  std::function<void(const QPoint& offset)> OnNudge;
  // Any other key or a mouse press in the view, which ends a run of nudges.
  std::function<void()> OnOtherInput;
  // Escape in the view; true when the window had something to drop (a chosen class, the selection).
  std::function<bool()> OnEscape;
  // The component was renamed in the view from the name before; an invalid name is refused
  // before this.
  std::function<void(TComponent* component, const std::string& before)> OnRenamed;

  void doItemsLayout() override;

  // Opens the context menu of the selected components from the keyboard (Shift+F10, the Menu
  // key): that of the current component when it is selected, else of the first selected one.
  void ShowKeyboardContextMenu();

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  QPoint ContentPoint(const QPoint& viewportPoint) const;
  bool Mouse(QMouseEvent* event);
  void ItemRenamed(QListWidgetItem* item);
  void ShowContextMenu(const QPoint& pos);

  TComponent* module_ = nullptr;
  // Where the components stand, row by row; each layout of the list ends with them.
  std::vector<QPoint> places_;
  // A press on a component that may become a move of the selected ones.
  struct TPress {
    bool Active = false;
    bool Moving = false;
    bool SwallowRelease = false;
    QPoint Start;
    struct TMoved {
      TComponent* Component;
      QPoint Start;
      int Row;
    };
    std::vector<TMoved> Moved;
  } press_;
};
