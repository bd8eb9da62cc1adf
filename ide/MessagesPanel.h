#pragma once
// The designer's Messages panel: what a command found about the module's components, one row
// each, as a compiler's messages are listed; a double-click leads to the component.
#include "host/classes/TComponent.h"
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

  // The panel opens at the height the user last gave it, kept in the designer's settings; at
  // first it is a few rows high.
  explicit TMessagesPanel(QWidget* parent = nullptr);
  ~TMessagesPanel() override;

  // Starts the messages of a new run, leaving those of other components.
  void ClearComponent(const std::string& component);
  // Every row: they name components of a module that is no longer open.
  void Clear();
  // `place` is what the row shows before the message, e.g. "modify 2:7"; `at` is that place in
  // the component's text, where the message has one.
  void Add(TComponent* component, TLevel level, const QString& place, const QString& message,
           const std::optional<TDesignPlace>& at = std::nullopt);
  // Shows each row's component by the name it has now, after a rename.
  void ShowNames();
  int Count() const;
  QTreeWidget* List() const { return list_; }
  // The component of a row; empty for none.
  std::string ComponentOf(const QTreeWidgetItem* item) const;
  // The place in the component's text that a row names, where it names one.
  std::optional<TDesignPlace> PlaceOf(const QTreeWidgetItem* item) const;

  // What a double-click on a row (or Enter on it) asks for: the component named by it, at the
  // place in its text that the row names.
  std::function<void(const std::string& component, const std::optional<TDesignPlace>& place)> OnOpen;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // Gives the shown panel the height it had, or its first.
  void Restore();

  QTreeWidget* list_ = nullptr;
  // The height to open at (0: the first, a few rows), and the one the settings held at the start.
  int height_ = 0;
  int savedHeight_ = 0;
  // Whether the panel got its height since it was last shown.
  bool restored_ = false;
};
