#include "host/controls/TForm.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

TForm::TForm(QWidget* owner) : QDialog(owner) {}

TForm::~TForm() {
  for (const auto& binding : bindings_) disconnect(binding);
}

QWidget* TForm::ActiveControl() const {
  if (activeControl_) return activeControl_;
  QVariant name = property("ActiveControl");
  if (!name.isValid()) return nullptr;
  return findChild<QWidget*>(name.toString());
}

void TForm::reject() { done(mrCancel); }

void TForm::ConnectModalResults() {
  if (modalResultsConnected_) return;
  modalResultsConnected_ = true;
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    int result = button->property("ModalResult").toInt();
    if (result != mrNone) connect(button, &QAbstractButton::clicked, this, [this, result] { done(result); });
  }
}

void TForm::CentreOnDesktop() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // The desktop as a whole, not the monitor the form happens to be on.
  QRect desktop = screen->virtualGeometry();
  const QSize outer = frameGeometry().size();
  // Before the window is first shown the platform may not know its frame yet (a window manager
  // adds it only once the window is mapped), and the title bar would push the form down by
  // half its height; so centre once more when the frame is known.
  centrePending_ = outer == size();
  move(desktop.left() + (desktop.width() - outer.width()) / 2,
       desktop.top() + (desktop.height() - outer.height()) / 2);
}

bool TForm::event(QEvent* event) {
  const bool result = QDialog::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
      // Only the frame's first appearance, never a place or state the user chose since.
      if (centrePending_ && isVisible() && windowState() == Qt::WindowNoState && frameGeometry().size() != size())
        CentreOnDesktop();
      break;
    case QEvent::Hide:
      centrePending_ = false;
      break;
    default:
      break;
  }
  return result;
}

namespace {
// Rounded a * m / d, as the host's scaling rounds.
int MulDiv(int a, int m, int d) { return static_cast<int>(std::lround(static_cast<double>(a) * m / d)); }

bool IsDesigned(const QWidget* w) {
  const QString name = w->objectName();
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}
}  // namespace

void TForm::ScaleToScreen() {
  if (scaled_) return;
  scaled_ = true;
  const int designDpi = property("PixelsPerInch").isValid() ? property("PixelsPerInch").toInt() : 96;
  const int designTextHeight = property("TextHeight").toInt();
  if (designTextHeight <= 0 || logicalDpiY() == designDpi) return;
  const int textHeight = QFontMetrics(font()).height();
  if (textHeight == designTextHeight) return;
  const int m = textHeight, d = designTextHeight;
  for (QWidget* w : findChildren<QWidget*>()) {
    if (!IsDesigned(w) || w->isWindow()) continue;
    const QRect g = w->geometry();
    const int x = MulDiv(g.x(), m, d), y = MulDiv(g.y(), m, d);
    w->setGeometry(x, y, MulDiv(g.x() + g.width(), m, d) - x, MulDiv(g.y() + g.height(), m, d) - y);
  }
  resize(MulDiv(width(), m, d), MulDiv(height(), m, d));
}

int TForm::ShowModal() {
  ConnectModalResults();
  ScaleToScreen();
  CentreOnDesktop();
  return exec();
}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  ScaleToScreen();
  // Every child has its first layout by now: the pages of a page control get their size
  // when it is shown, before the form hears of its own showing.
  TakeAnchors();
  if (QWidget* control = ActiveControl()) control->setFocus(Qt::ActiveWindowFocusReason);
}

TForm::TAnchors TForm::ParseAnchors(const QString& text) {
  TAnchors anchors{false, false, false, false};
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString edge = part.trimmed();
    if (edge == QLatin1String("akLeft")) anchors.Left = true;
    if (edge == QLatin1String("akTop")) anchors.Top = true;
    if (edge == QLatin1String("akRight")) anchors.Right = true;
    if (edge == QLatin1String("akBottom")) anchors.Bottom = true;
  }
  return anchors;
}

void TForm::TakeAnchors() {
  if (anchorsTaken_) return;
  anchorsTaken_ = true;
  // A label sizes itself to its caption in the font the platform gave it, which need not be
  // as wide as the one the layout was made with.
  for (QLabel* label : findChildren<QLabel*>()) {
    if (!label->wordWrap()) label->resize(label->sizeHint());
  }
  // A page control lays out only the page it shows; the others share that page's area.
  for (QStackedWidget* stack : findChildren<QStackedWidget*>()) {
    if (QWidget* shown = stack->currentWidget()) {
      for (int i = 0; i < stack->count(); ++i)
        if (stack->widget(i) != shown) stack->widget(i)->setGeometry(shown->geometry());
    }
  }
  for (QWidget* control : findChildren<QWidget*>()) {
    const QVariant stored = control->property("Anchors");
    QWidget* parent = control->parentWidget();
    if (!stored.isValid() || !parent) continue;
    const TAnchors anchors = ParseAnchors(stored.toString());
    const QRect g = control->geometry();
    anchored_.push_back({control, anchors, parent->width() - g.x() - g.width(), parent->height() - g.y() - g.height()});
    parent->installEventFilter(this);
  }
}

void TForm::ApplyAnchors(QWidget* parent) {
  for (const TAnchored& a : anchored_) {
    if (a.Control->parentWidget() != parent) continue;
    QRect g = a.Control->geometry();
    int x = g.x(), y = g.y(), w = g.width(), h = g.height();
    if (a.Anchors.Right) {
      if (a.Anchors.Left) {
        w = std::max(0, parent->width() - x - a.RightDistance);
      } else {
        x = parent->width() - a.RightDistance - w;
      }
    }
    if (a.Anchors.Bottom) {
      if (a.Anchors.Top) {
        h = std::max(0, parent->height() - y - a.BottomDistance);
      } else {
        y = parent->height() - a.BottomDistance - h;
      }
    }
    if (QRect(x, y, w, h) != g) a.Control->setGeometry(x, y, w, h);
  }
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && anchorsTaken_) {
    if (auto* parent = qobject_cast<QWidget*>(watched)) ApplyAnchors(parent);
  }
  return QDialog::eventFilter(watched, event);
}
