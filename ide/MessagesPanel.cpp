#include "ide/MessagesPanel.h"

#include <QApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

namespace {
constexpr int kComponentRole = Qt::UserRole + 1;
// The place a row names: the text, its line and its column.
constexpr int kTextRole = Qt::UserRole + 2;
constexpr int kLineRole = Qt::UserRole + 3;
constexpr int kColumnRole = Qt::UserRole + 4;
const char* const kHeightKey = "messagesPanel/height";
constexpr int kFirstRows = 5;

// A row follows its component, so that it shows the name the component has now.
class TMessageRow : public QTreeWidgetItem {
public:
  TMessageRow(TComponent* component, const QStringList& texts) : QTreeWidgetItem(texts), Component(component) {}
  QPointer<TComponent> Component;
};

QString LevelText(TMessagesPanel::TLevel level) {
  switch (level) {
    case TMessagesPanel::TLevel::Error: return QObject::tr("error");
    case TMessagesPanel::TLevel::Warning: return QObject::tr("warning");
    case TMessagesPanel::TLevel::Note: break;
  }
  // Note leaves the switch by break, so this is also the answer for a value outside the enum.
  return QObject::tr("note");
}

QIcon LevelIcon(TMessagesPanel::TLevel level) {
  QStyle* style = QApplication::style();
  switch (level) {
    case TMessagesPanel::TLevel::Error: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TMessagesPanel::TLevel::Warning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TMessagesPanel::TLevel::Note: break;
  }
  return style->standardIcon(QStyle::SP_MessageBoxInformation);
}
}  // namespace

TMessagesPanel::TMessagesPanel(QWidget* parent) : QDockWidget(tr("Messages"), parent) {
  setObjectName("messagesPanel");
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  list_ = new QTreeWidget;
  list_->setObjectName("messagesList");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAlternatingRowColors(true);
  list_->setHeaderLabels({tr("Component"), tr("Severity"), tr("Place"), tr("Message")});
  list_->header()->setStretchLastSection(true);
  list_->header()->setSectionResizeMode(QHeaderView::Interactive);
  list_->setColumnWidth(0, 130);
  list_->setColumnWidth(1, 90);
  list_->setColumnWidth(2, 90);
  connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const std::string component = ComponentOf(item);
    if (!component.empty() && OnOpen) OnOpen(component, PlaceOf(item));
  });
  setWidget(list_);
  height_ = savedHeight_ = QSettings("Kovrel", "kovrel-ide").value(kHeightKey, 0).toInt();
}

TMessagesPanel::~TMessagesPanel() {
  // A panel never resized leaves the settings alone, so that the first height can still change.
  if (height_ != savedHeight_) QSettings("Kovrel", "kovrel-ide").setValue(kHeightKey, height_);
}

void TMessagesPanel::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  // Once the window has laid the panel out, and the command that showed it has filled it.
  QTimer::singleShot(0, this, [this] { Restore(); });
}

void TMessagesPanel::hideEvent(QHideEvent* event) {
  QDockWidget::hideEvent(event);
  restored_ = false;
}

void TMessagesPanel::resizeEvent(QResizeEvent* event) {
  QDockWidget::resizeEvent(event);
  // What the window gives the panel before it is restored is not the user's.
  if (restored_ && isVisible() && !isFloating()) height_ = height();
}

void TMessagesPanel::Restore() {
  auto* window = qobject_cast<QMainWindow*>(parentWidget());
  if (!window || !isVisible() || restored_) return;
  restored_ = true;
  if (isFloating()) return;
  // The main window would give the panel what its list asks for, two fifths of a small window:
  // at first it is a few whole rows high.
  int height = height_;
  if (height <= 0) {
    const int row = list_->topLevelItemCount() > 0 ? list_->visualItemRect(list_->topLevelItem(0)).height()
                                                   : list_->fontMetrics().height() + 4;
    height = this->height() - list_->height() + 2 * list_->frameWidth() + list_->header()->height() + kFirstRows * row;
  }
  window->resizeDocks({this}, {height}, Qt::Vertical);
  // At once, not at the window's next layout: the panel is seen at its height from the start.
  window->layout()->activate();
  height_ = this->height();
}

void TMessagesPanel::ClearComponent(const std::string& component) {
  const QString name = QString::fromStdString(component);
  // All rows out and the others back in one go: taking rows one by one moves the rest each time.
  QList<QTreeWidgetItem*> kept;
  // takeChildren hands the rows over to the caller, so each one must be deleted or put back; the
  // kept ones return in their old order.
  for (QTreeWidgetItem* item : list_->invisibleRootItem()->takeChildren()) {
    if (item->data(0, kComponentRole).toString() == name)
      delete item;
    else
      kept.append(item);
  }
  list_->addTopLevelItems(kept);
}

void TMessagesPanel::Clear() { list_->clear(); }

void TMessagesPanel::Add(TComponent* component, TLevel level, const QString& place, const QString& message,
                         const std::optional<TDesignPlace>& at) {
  const QString name = QString::fromStdString(component->Name());
  auto* item = new TMessageRow(component, {name, LevelText(level), place, message});
  item->setIcon(1, LevelIcon(level));
  item->setData(0, kComponentRole, name);
  if (at) {
    item->setData(0, kTextRole, QString::fromStdString(at->Text));
    item->setData(0, kLineRole, at->Line);
    item->setData(0, kColumnRole, at->Column);
  }
  item->setToolTip(3, message);
  list_->addTopLevelItem(item);
}

void TMessagesPanel::ShowNames() {
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    auto* row = static_cast<TMessageRow*>(list_->topLevelItem(i));
    if (!row->Component) continue;
    const QString name = QString::fromStdString(row->Component->Name());
    if (row->text(0) == name) continue;
    row->setText(0, name);
    row->setData(0, kComponentRole, name);
  }
}

int TMessagesPanel::Count() const { return list_->topLevelItemCount(); }

std::string TMessagesPanel::ComponentOf(const QTreeWidgetItem* item) const {
  return item ? item->data(0, kComponentRole).toString().toStdString() : std::string();
}

std::optional<TDesignPlace> TMessagesPanel::PlaceOf(const QTreeWidgetItem* item) const {
  if (!item || !item->data(0, kTextRole).isValid()) return std::nullopt;
  return TDesignPlace{item->data(0, kTextRole).toString().toStdString(), item->data(0, kLineRole).toInt(),
                      item->data(0, kColumnRole).toInt()};
}
