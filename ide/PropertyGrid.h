#pragma once
// The object inspector: the selected components' names and published properties, editable.
#include "host/classes/TComponent.h"
#include "ide/ModuleEdits.h"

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
  // Shows the properties that all the components have; a value that differs among them shows
  // empty until it is set, for all of them at once. The name is shown for one component only.
  void SetComponents(const std::vector<TComponent*>& components, TComponent* module);
  // The component shown, when it is one.
  TComponent* Component() const { return components_.size() == 1 ? components_.front().data() : nullptr; }
  std::vector<TComponent*> Components() const;
  // Reads every value again, keeping the editors (the component changed elsewhere).
  void Refresh();

  // The row of a property ("Name" included), or -1.
  int RowOf(const QString& property) const;
  // The editor widget of a property's row, for whoever drives the inspector. A connection's
  // DriverName is a combo box of the drivers this machine has; its Database is a text field
  // with a "..." button (browseDatabase) that picks a SQLite file.
  QWidget* EditorOf(const QString& property) const;
  QTableWidget* Table() const { return table_; }

  // Run after the inspector wrote values into components, or renamed one.
  std::function<void(std::vector<TPropertyChange> changes)> OnChanged;
  std::function<void(TComponent* component, const std::string& before)> OnRenamed;

protected:
  // Esc in a text or number field gives back the stored value, so that leaving it stores nothing.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CancelOnEscape(QWidget* field);
  void Build();
  void AddRow(const QString& name, QWidget* editor);
  void Load(int row);
  void Store(int row);
  void EditLines(int row);
  void LoadDriver(QComboBox* combo, const QString& driver, bool mixed);
  void ChooseDatabaseFile(int row);
  void Changed(std::vector<TPropertyChange> changes);
  bool Alive() const;
  void ShowHeader();

  // A property that every shown component has: its meta-property in each component's class.
  struct TRow {
    std::vector<QMetaProperty> Props;
    bool Mixed = false;
  };

  QLabel* header_;
  QTableWidget* table_;
  // Said instead of an empty table when the components shown share no property.
  QLabel* note_;
  std::vector<QPointer<TComponent>> components_;
  QPointer<TComponent> module_;
  // With one component row 0 is the name and row i + 1 is rows_[i]; with several, row i is rows_[i].
  std::vector<TRow> rows_;
  int firstProperty_ = 0;
};
