#pragma once
// The object inspector: the selected component's name and published properties, editable.
#include "host/classes/TComponent.h"

#include <QMetaProperty>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;

class TPropertyGrid : public QWidget {
  Q_OBJECT
public:
  explicit TPropertyGrid(QWidget* parent = nullptr);

  // Shows the component (none clears the inspector); module gives the candidates of references.
  void SetComponent(TComponent* component, TComponent* module);
  TComponent* Component() const { return component_; }
  // Reads every value again, keeping the editors (the component changed elsewhere).
  void Refresh();

  // The row of a property ("Name" included), or -1.
  int RowOf(const QString& property) const;
  // The editor widget of a property's row, for whoever drives the inspector. A connection's
  // DriverName is a combo box of the drivers this machine has; its Database is a text field
  // with a "..." button (browseDatabase) that picks a SQLite file.
  QWidget* EditorOf(const QString& property) const;
  QTableWidget* Table() const { return table_; }

  // Runs after the inspector wrote a value into the component.
  std::function<void()> OnChanged;

private:
  void Build();
  void AddRow(const QString& name, QWidget* editor);
  void Load(int row);
  void Store(int row);
  void EditLines(int row);
  void LoadDriver(QComboBox* combo, const QString& driver);
  void ChooseDatabaseFile(int row);
  void Changed();

  QLabel* header_;
  QTableWidget* table_;
  QPointer<TComponent> component_;
  QPointer<TComponent> module_;
  // Row 0 is the name; row i + 1 is properties_[i].
  std::vector<QMetaProperty> properties_;
};
