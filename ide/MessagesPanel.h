#pragma once
// The designer's Messages panel: what a command found about the module's components, one row
// each, as a compiler's messages are listed; a double-click leads to the component.
#include "host/design/DesignIntf.h"

#include <QDockWidget>

#include <functional>
#include <optional>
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
  // `place` is what the row shows before the message, e.g. "modify 2:7"; `at` is that place in
  // the component's text, where the message has one.
  void Add(const std::string& component, TLevel level, const QString& place, const QString& message,
           const std::optional<TDesignPlace>& at = std::nullopt);
  int Count() const;
  QTreeWidget* List() const { return list_; }
  // The component of a row; empty for none.
  std::string ComponentOf(const QTreeWidgetItem* item) const;
  // The place in the component's text that a row names, where it names one.
  std::optional<TDesignPlace> PlaceOf(const QTreeWidgetItem* item) const;

  // What a double-click on a row (or Enter on it) asks for: the component named by it, at the
  // place in its text that the row names.
  std::function<void(const std::string& component, const std::optional<TDesignPlace>& place)> OnOpen;

private:
  QTreeWidget* list_ = nullptr;
};
