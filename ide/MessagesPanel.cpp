#include "ide/MessagesPanel.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

namespace {
constexpr int kComponentRole = Qt::UserRole + 1;
// The place a row names: the text, its line and its column.
constexpr int kTextRole = Qt::UserRole + 2;
constexpr int kLineRole = Qt::UserRole + 3;
constexpr int kColumnRole = Qt::UserRole + 4;

QString LevelText(TMessagesPanel::TLevel level) {
  switch (level) {
    case TMessagesPanel::TLevel::Error: return QObject::tr("error");
    case TMessagesPanel::TLevel::Warning: return QObject::tr("warning");
    case TMessagesPanel::TLevel::Note: break;
  }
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
}

void TMessagesPanel::ClearComponent(const std::string& component) {
  const QString name = QString::fromStdString(component);
  // All rows out and the others back in one go: taking rows one by one moves the rest each time.
  QList<QTreeWidgetItem*> kept;
  for (QTreeWidgetItem* item : list_->invisibleRootItem()->takeChildren()) {
    if (item->data(0, kComponentRole).toString() == name)
      delete item;
    else
      kept.append(item);
  }
  list_->addTopLevelItems(kept);
}

void TMessagesPanel::Clear() { list_->clear(); }

void TMessagesPanel::Add(const std::string& component, TLevel level, const QString& place, const QString& message,
                         const std::optional<TDesignPlace>& at) {
  auto* item = new QTreeWidgetItem({QString::fromStdString(component), LevelText(level), place, message});
  item->setIcon(1, LevelIcon(level));
  item->setData(0, kComponentRole, QString::fromStdString(component));
  if (at) {
    item->setData(0, kTextRole, QString::fromStdString(at->Text));
    item->setData(0, kLineRole, at->Line);
    item->setData(0, kColumnRole, at->Column);
  }
  item->setToolTip(3, message);
  list_->addTopLevelItem(item);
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
