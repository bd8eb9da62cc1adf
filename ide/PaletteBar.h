#pragma once
// The component palette: a tab per palette page, the pointer and a button per registered class.
#include "host/classes/TComponent.h"

#include <QIcon>
#include <QPoint>
#include <QTabWidget>

#include <functional>
#include <map>

class QAction;
class QActionGroup;

class TPaletteBar : public QTabWidget {
  Q_OBJECT
public:
  explicit TPaletteBar(QWidget* parent = nullptr);

  // Builds the pages again from what the packages registered; the pointer is chosen after it.
  void Rebuild();
  // Checks the button of the class, or the pointer for none, without telling OnChoose.
  void Show(TComponentClass cls);
  // What a click on a button chose: a class, or none for the pointer.
  std::function<void(TComponentClass cls)> OnChoose;
  // A button dragged off the palette and let go at a place on the screen.
  std::function<void(TComponentClass cls, const QPoint& globalPos)> OnDrop;


  // The picture of a component class: its palette bitmap, or a plain stand-in.
  QIcon ClassIcon(TComponentClass cls) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QAction* arrowAction_ = nullptr;
  QActionGroup* group_ = nullptr;
  // The pictures come from the loaded packages, so they are only good until the next rebuild.
  mutable std::map<TComponentClass, QIcon> icons_;
  // A press on a class's button, which becomes a drag once the mouse moves far enough.
  TComponentClass pressed_ = nullptr;
  QPoint pressedAt_;
  bool dragging_ = false;
};
