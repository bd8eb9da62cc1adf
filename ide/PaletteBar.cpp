/*
 * Builds a tabbed strip of component classes to choose by click or by drag. Rebuild makes a tab
 * per registry page and puts the class actions and the one shared pointer action into a single
 * exclusive group, so that one choice holds across the tabs; Show searches that group for a class,
 * so Rebuild has to run first. Clicks reach OnChoose through the actions, while eventFilter
 * follows press, move and release on the class buttons and ends a drag in OnDrop. ClassIcon
 * decodes the pictures from the packages and keeps them until the next Rebuild.
 */
#include "ide/PaletteBar.h"

#include "host/classes/Palette.h"
#include "text/TextUtil.h"
#include "host/packages/PackageLoader.h"
#include "ide/PaletteBitmap.h"
#include "runtime/RuntimeClasses.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {

// The palette's first button, which chooses no class: a mouse pointer.
QIcon PointerIcon() {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF arrow[] = {{7, 3}, {7, 19}, {11, 15}, {14, 21}, {16.5, 20}, {13.5, 14}, {19, 14}};
  painter.setPen(QPen(Qt::black, 1.2));
  painter.setBrush(Qt::white);
  // The count must match the array; the polygon closes itself from the last point back to the tip
  // at (7, 3).
  painter.drawPolygon(arrow, 7);
  return QIcon(pixmap);
}

QIcon StandInIcon(const QString& className) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::darkGray);
  painter.setBrush(QColor(240, 240, 240));
  // With a one-pixel pen the frame covers pixels 1 to 22 each way, the same area the text is
  // centred in below.
  painter.drawRect(1, 1, 21, 21);
  // Up to three letters after a leading T: "TButton" gives "But".
  QString letters = className.startsWith('T') ? className.mid(1) : className;
  painter.setPen(Qt::black);
  QFont font = painter.font();
  font.setPixelSize(9);
  painter.setFont(font);
  painter.drawText(QRect(1, 1, 22, 22), Qt::AlignCenter, letters.left(3));
  return QIcon(pixmap);
}

}  // namespace

TPaletteBar::TPaletteBar(QWidget* parent) : QTabWidget(parent) {
  setObjectName("palette");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  arrowAction_ = new QAction(PointerIcon(), tr("Pointer"), this);
  arrowAction_->setCheckable(true);
  arrowAction_->setChecked(true);
  arrowAction_->setToolTip(tr("Select components"));
  arrowAction_->setObjectName("paletteArrow");
  // triggered comes from the user's click and not from setChecked, which is why Rebuild and Show
  // can move the check without calling OnChoose.
  connect(arrowAction_, &QAction::triggered, this, [this] {
    if (OnChoose) OnChoose(nullptr);
  });
}

// Asks the packages in order and takes the first picture that decodes; one that fails to decode
// lets the search go on to the next package. No class gives an empty icon.
QIcon TPaletteBar::ClassIcon(TComponentClass cls) const {
  if (!cls) return {};
  auto it = icons_.find(cls);
  if (it != icons_.end()) return it->second;
  const std::string resource = Upper(cls->className());
  for (const auto& package : TPackageLoader::Instance().Packages()) {
    if (const std::vector<unsigned char>* dib = package->Bitmap(resource)) {
      try {
        QIcon icon(QPixmap::fromImage(DecodePaletteBitmap(*dib)));
        return icons_[cls] = icon;
      } catch (const std::exception&) {
        // An unreadable picture is no reason to hide the class: it gets the stand-in.
      }
    }
  }
  // Not cached: a package loaded later may still bring the picture.
  return StandInIcon(QString::fromLatin1(cls->className()));
}

void TPaletteBar::Rebuild() {
  // A package unloaded since may have taken its classes, and their addresses may come back as others.
  icons_.clear();
  while (count() > 0) {
    // removeTab only takes the page out of the tab bar, so the page with its buttons is deleted by
    // hand.
    QWidget* page = widget(0);
    removeTab(0);
    delete page;
  }
  arrowAction_->setChecked(true);
  // The classes' actions belong to the group and go with it; the pointer stays.
  if (group_) group_->removeAction(arrowAction_);
  delete group_;
  group_ = new QActionGroup(this);
  group_->addAction(arrowAction_);
  const auto& pages = TPaletteRegistry::Instance().Pages();
  if (pages.empty()) {
    auto* empty = new QLabel(tr("No component packages are loaded (Help > Packages tells more)."));
    empty->setObjectName("paletteEmpty");
    addTab(empty, tr("Palette"));
  }
  for (const TPalettePage& page : pages) {
    auto* tab = new QWidget;
    tab->setObjectName("palettePage_" + QString::fromStdString(page.Name));
    auto* row = new QHBoxLayout(tab);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(1);
    auto* arrow = new QToolButton;
    arrow->setDefaultAction(arrowAction_);
    arrow->setAutoRaise(true);
    arrow->setIconSize(QSize(24, 24));
    row->addWidget(arrow);
    for (TComponentClass cls : page.Classes) {
      const QString name = QString::fromLatin1(cls->className());
      // An action whose parent is an action group joins that group by itself, so no addAction is
      // needed here.
      auto* action = new QAction(ClassIcon(cls), name, group_);
      action->setCheckable(true);
      const char* purpose = RuntimeClassDescription(cls);
      action->setToolTip(purpose ? QStringLiteral("%1\n%2").arg(name, QString::fromUtf8(purpose)) : name);
      action->setObjectName("palette_" + name);
      connect(action, &QAction::triggered, this, [this, cls] {
        if (OnChoose) OnChoose(cls);
      });
      auto* button = new QToolButton;
      button->setObjectName(name);
      button->setDefaultAction(action);
      button->setAutoRaise(true);
      button->setIconSize(QSize(24, 24));
      button->setFixedSize(30, 30);
      // Stored as const void* because eventFilter reads the property back as exactly that type.
      button->setProperty("componentClass", QVariant::fromValue(static_cast<const void*>(cls)));
      // The pointer's buttons get no filter, so they can be clicked but not dragged.
      button->installEventFilter(this);
      row->addWidget(button);
    }
    row->addStretch(1);
    addTab(tab, QString::fromStdString(page.Name));
  }
}

void TPaletteBar::Show(TComponentClass cls) {
  if (!cls) {
    arrowAction_->setChecked(true);
    return;
  }
  for (QAction* action : group_->actions()) {
    // Checking one action unchecks the others of the group; a class without a button leaves the
    // choice as it was.
    if (action->objectName() == "palette_" + QLatin1String(cls->className())) action->setChecked(true);
  }
}

bool TPaletteBar::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QToolButton*>(watched);
  const QEvent::Type type = event->type();
  if (!button || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
    return QTabWidget::eventFilter(watched, event);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  switch (type) {
    case QEvent::MouseButtonPress:
      if (mouse->button() == Qt::LeftButton) {
        pressed_ = static_cast<TComponentClass>(button->property("componentClass").value<const void*>());
        pressedAt_ = mouse->globalPosition().toPoint();
        dragging_ = false;
      }
      break;
    case QEvent::MouseMove:
      if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) break;
      // The distance is the sum of both directions: with a start distance of 10, a move of 6 right
      // and 4 down begins the drag.
      if (!dragging_ && (mouse->globalPosition().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        // The class's picture stands for the component under the mouse until it is let go.
        QApplication::setOverrideCursor(QCursor(ClassIcon(pressed_).pixmap(24, 24), 12, 12));
      }
      // The button keeps its press: let go outside it, it chooses nothing.
      if (dragging_) return true;
      break;
    case QEvent::MouseButtonRelease:
      if (mouse->button() != Qt::LeftButton) break;
      if (dragging_) {
        // Undoes the one setOverrideCursor made when the drag began; the two calls must stay
        // paired.
        QApplication::restoreOverrideCursor();
        // The class is copied and the state reset before OnDrop, so that whatever runs from the
        // handler finds no drag in progress.
        const TComponentClass cls = pressed_;
        pressed_ = nullptr;
        dragging_ = false;
        // Let go over its own button, it is a click after all.
        if (!button->rect().contains(mouse->position().toPoint()) && OnDrop) OnDrop(cls, mouse->globalPosition().toPoint());
      }
      pressed_ = nullptr;
      break;
    default: break;
  }
  return QTabWidget::eventFilter(watched, event);
}
