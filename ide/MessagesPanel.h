#pragma once
// The designer's Messages panel: what a command found about the module's components, one row
// each, as a compiler's messages are listed; a double-click leads to the component.
#include <QDockWidget>

#include <functional>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

class TMessagesPanel : public QDockWidget {
  Q_OBJECT
public:
  enum class TLevel { Error, Warning, Note };

  explicit TMessagesPanel(QWidget* parent = nullptr);

  // Starts the messages of a new run, leaving those of other components.
  void ClearComponent(const std::string& component);
  // Every row: they name components of a module that is no longer open.
  void Clear();
  // `place` is what the row shows before the message, e.g. "modify 2:7".
  void Add(const std::string& component, TLevel level, const QString& place, const QString& message);
  int Count() const;
  QTreeWidget* List() const { return list_; }
  // The component of a row; empty for none.
  std::string ComponentOf(const QTreeWidgetItem* item) const;

  // What a double-click on a row asks for: the component named by it.
  std::function<void(const std::string& component)> OnOpen;

private:
  QTreeWidget* list_ = nullptr;
};
