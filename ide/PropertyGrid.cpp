/*
 * Shows the properties that a selection of components shares in a two-column table and writes
 * edits back to each of them. SetComponents keeps guarded pointers and calls Build, which makes a
 * row and an editor per shared property and then has Refresh fill them through Load. An edit's
 * signal leads to Store, or to EditLines for string lists; both write just the values that differ
 * and report them together through OnChanged. Load blocks the editor's signals, so that showing a
 * value does not store it again. Everything that touches the components depends on Alive, as any
 * of them can be destroyed while shown.
 */
#include "ide/PropertyGrid.h"

#include "host/classes/EventDispatch.h"
#include "host/classes/TModuleFile.h"
#include "host/db/TSQLConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace {

// The text on a list's button: an empty list gives "(none)", a single line is shown as it is, and
// three lines starting with "a" give "a … (3 lines)".
QString LinesSummary(const QStringList& lines) {
  if (lines.isEmpty()) return QObject::tr("(none)");
  if (lines.size() == 1) return lines.first();
  return QObject::tr("%1 … (%2 lines)").arg(lines.first()).arg(lines.size());
}

// A connection's driver and database get editors of their own: the driver is one of those this
// machine has (a name typed freely would only fail when the connection opens), and a SQLite
// database is a file, chosen from a file dialog.
bool IsConnectionProperty(const TComponent* component, const QMetaProperty& prop, const char* name) {
  return qobject_cast<const TSQLConnection*>(component) && qstrcmp(prop.name(), name) == 0;
}

// The driver combo box's items carry the DriverName they stand for.
constexpr int kDriverRole = Qt::UserRole;
// ... and the one item for a driver this machine lacks is marked so.
constexpr int kUnavailableRole = Qt::UserRole + 1;

// The text field of a text row: the editor itself, or the field beside a row's button.
QLineEdit* TextFieldOf(QWidget* editor) {
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit;
  return editor ? editor->findChild<QLineEdit*>() : nullptr;
}

}  // namespace

TPropertyGrid::TPropertyGrid(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  header_ = new QLabel(this);
  header_->setObjectName("inspectorHeader");
  table_ = new QTableWidget(0, 2, this);
  table_->setObjectName("inspectorTable");
  table_->setHorizontalHeaderLabels({tr("Property"), tr("Value")});
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  // The table's own items are neither selected nor edited; editing happens in the cell widgets of
  // column 1.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  note_ = new QLabel(this);
  note_->setObjectName("inspectorNote");
  note_->setWordWrap(true);
  note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  note_->setMargin(6);
  note_->hide();
  layout->addWidget(header_);
  layout->addWidget(table_);
  layout->addWidget(note_);
  // Comes last because Build uses the header, the table and the note; it puts the empty state on
  // show.
  SetComponent(nullptr, nullptr);
}

void TPropertyGrid::SetComponent(TComponent* component, TComponent* module) {
  SetComponents(component ? std::vector<TComponent*>{component} : std::vector<TComponent*>{}, module);
}

void TPropertyGrid::SetComponents(const std::vector<TComponent*>& components, TComponent* module) {
  // The copies are QPointers, which turn null when a component is destroyed; Alive relies on that.
  components_.assign(components.begin(), components.end());
  // Set before Build, because loading a reference row lists this module's components.
  module_ = module;
  Build();
}

// Leaves out components destroyed since, so the result can be shorter than the selection that was
// set.
std::vector<TComponent*> TPropertyGrid::Components() const {
  std::vector<TComponent*> result;
  for (const auto& c : components_) {
    if (c) result.push_back(c);
  }
  return result;
}

// All or nothing: one destroyed component makes the whole grid stale, since each row pairs
// Props[i] with components_[i]. An empty selection counts as not alive too.
bool TPropertyGrid::Alive() const {
  if (components_.empty()) return false;
  for (const auto& c : components_) {
    if (!c) return false;
  }
  return true;
}

// Appends at the end. Build works out row numbers in advance as index plus firstProperty_, so each
// entry of rows_ must add exactly one row, in order.
void TPropertyGrid::AddRow(const QString& name, QWidget* editor) {
  const int row = table_->rowCount();
  table_->insertRow(row);
  auto* label = new QTableWidgetItem(name);
  label->setFlags(Qt::ItemIsEnabled);
  table_->setItem(row, 0, label);
  editor->setObjectName("inspector_" + name);
  table_->setCellWidget(row, 1, editor);
}

// Needs a live selection, as it reads the first component without a check. Two texts given to one
// arg call are put in together, so a "%" in a name is not taken for a placeholder.
void TPropertyGrid::ShowHeader() {
  if (components_.size() == 1) {
    header_->setText(QStringLiteral("%1: %2").arg(QString::fromStdString(components_.front()->Name()),
                                                   QString::fromLatin1(components_.front()->metaObject()->className())));
  } else {
    header_->setText(tr("%n components", nullptr, static_cast<int>(components_.size())));
  }
}

void TPropertyGrid::Build() {
  // Removes the rows together with their editors, so that none is left bound to an old row number.
  table_->setRowCount(0);
  rows_.clear();
  table_->show();
  note_->hide();
  if (!Alive()) {
    // Drops the survivors of a partly destroyed selection as well, which also lets the next
    // Refresh see that there is nothing left to tidy up.
    components_.clear();
    header_->setText(tr("No component selected"));
    return;
  }
  ShowHeader();
  firstProperty_ = 0;
  if (components_.size() == 1) {
    auto* name = new QLineEdit;
    AddRow("Name", name);
    CancelOnEscape(name);
    BindEvent(name, &QLineEdit::editingFinished, this, [this] { Store(0); });
    firstProperty_ = 1;
  }

  // The properties of the first component that the others have too, of the same type.
  for (const QMetaProperty& prop : PublishedProperties(components_.front()->metaObject())) {
    // The first component goes through the same test as the others, so a property that is
    // read-only, not stored or of an unsupported kind is dropped for a single selection too.
    TRow entry;
    for (const auto& c : components_) {
      const QMetaObject* meta = c->metaObject();
      // Looked up by name in each class, because the same property can have another index in
      // another class.
      const int index = meta->indexOfProperty(prop.name());
      if (index < 0) break;
      const QMetaProperty other = meta->property(index);
      if (other.metaType() != prop.metaType() || PropertyKindOf(other) == TPropertyKind::Unsupported ||
          !other.isWritable() || !other.isStored())
        break;
      entry.Props.push_back(other);
    }
    // A break above leaves Props too short: if the second of three components lacks the property,
    // it holds 1 entry instead of 3 and the row is dropped.
    if (entry.Props.size() == components_.size()) rows_.push_back(std::move(entry));
  }
  for (size_t i = 0; i < rows_.size(); ++i) {
    const int row = static_cast<int>(i) + firstProperty_;
    const QMetaProperty& first = rows_[i].Props.front();
    const QString propName = QString::fromLatin1(first.name());
    switch (PropertyKindOf(first)) {
      case TPropertyKind::Text: {
        // Every shown component has the property with the same type, so the first tells.
        const TComponent* shown = components_.front();
        if (IsConnectionProperty(shown, first, "DriverName")) {
          auto* combo = new QComboBox;
          for (const std::string& driver : TSQLConnection::AvailableDrivers())
            combo->addItem(QString::fromStdString(driver), QString::fromStdString(driver));
          AddRow(propName, combo);
          // activated is sent for the user's choice only, not when Load sets the current index.
          BindEvent(combo, &QComboBox::activated, this, [this, row] { Store(row); });
          break;
        }
        auto* edit = new QLineEdit;
        if (IsConnectionProperty(shown, first, "Database")) {
          auto* field = new QWidget;
          auto* line = new QHBoxLayout(field);
          line->setContentsMargins(0, 0, 0, 0);
          line->setSpacing(0);
          auto* browse = new QToolButton;
          browse->setObjectName("browseDatabase");
          browse->setText(QStringLiteral("..."));
          browse->setToolTip(tr("Choose the SQLite database file"));
          line->addWidget(edit, 1);
          line->addWidget(browse);
          AddRow(propName, field);
          BindEvent(browse, &QToolButton::clicked, this, [this, row] { ChooseDatabaseFile(row); });
        } else {
          AddRow(propName, edit);
        }
        CancelOnEscape(edit);
        // Comes on Enter and on leaving the field, changed or not; Store skips values that are
        // already there.
        BindEvent(edit, &QLineEdit::editingFinished, this, [this, row] { Store(row); });
        break;
      }
      case TPropertyKind::Integer: {
        auto* spin = new QSpinBox;
        // The default range of 0 to 99 would show a stored 250 as 99, and the next edit would
        // start from that.
        spin->setRange(INT_MIN, INT_MAX);
        // Without this, typing 120 would store 1, 12 and 120 one after the other; now the number
        // is stored once typing is done.
        spin->setKeyboardTracking(false);
        AddRow(propName, spin);
        CancelOnEscape(spin);
        BindEvent(spin, &QSpinBox::valueChanged, this, [this, row] { Store(row); });
        // An empty box of differing values changes nothing by valueChanged when the number
        // typed is the one it holds inside.
        BindEvent(spin, &QSpinBox::editingFinished, this, [this, row] { Store(row); });
        break;
      }
      case TPropertyKind::Boolean: {
        auto* check = new QCheckBox;
        AddRow(propName, check);
        BindEvent(check, &QCheckBox::stateChanged, this, [this, row] { Store(row); });
        break;
      }
      case TPropertyKind::Reference: {
        auto* combo = new QComboBox;
        AddRow(propName, combo);
        BindEvent(combo, &QComboBox::activated, this, [this, row] { Store(row); });
        break;
      }
      case TPropertyKind::Lines: {
        auto* button = new QPushButton;
        button->setStyleSheet("text-align: left");
        AddRow(propName, button);
        BindEvent(button, &QPushButton::clicked, this, [this, row] { EditLines(row); });
        break;
      }
      case TPropertyKind::Unsupported: break;
    }
  }
  // With one component there is always the name row, so the note is needed for several only.
  if (rows_.empty() && components_.size() > 1) {
    table_->hide();
    note_->setText(tr("The %n selected components have no property in common.", nullptr,
                      static_cast<int>(components_.size())));
    note_->show();
  }
  Refresh();
  table_->resizeColumnToContents(0);
}

void TPropertyGrid::CancelOnEscape(QWidget* field) { field->installEventFilter(this); }

bool TPropertyGrid::eventFilter(QObject* watched, QEvent* event) {
  // The event's type is tested before the casts to QKeyEvent below, as all kinds of events pass
  // through here.
  const bool override = event->type() == QEvent::ShortcutOverride;
  if ((override || event->type() == QEvent::KeyPress) && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    // The field takes the key before any window command bound to it: the edit at hand is what
    // Esc cancels first.
    if (override) {
      event->accept();
      return true;
    }
    for (int row = 0; row < table_->rowCount(); ++row) {
      QWidget* editor = table_->cellWidget(row, 1);
      // In the Database row the watched text field sits inside the cell's container widget, so
      // being the cell widget itself is not the only match.
      if (editor == watched || editor->isAncestorOf(static_cast<QWidget*>(watched))) {
        // Loading sets the stored value again, so the editingFinished that follows on leaving
        // finds nothing to write.
        if (Alive()) Load(row);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TPropertyGrid::Refresh() {
  if (!Alive()) {
    // Build empties both the table and components_ when the selection is stale, so repeated calls
    // do no further work.
    if (table_->rowCount() > 0 || !components_.empty()) Build();
    return;
  }
  ShowHeader();
  for (int row = 0; row < table_->rowCount(); ++row) Load(row);
}

// Puts the components' current value into the row's editor. Callers check Alive first, as the
// first component is read here without a test.
void TPropertyGrid::Load(int row) {
  QWidget* editor = table_->cellWidget(row, 1);
  // Number and check boxes signal changes made by code too, and those signals are bound to Store.
  // For the Database row this blocks just the container, which is enough because setText does not
  // send editingFinished.
  const QSignalBlocker blocker(editor);
  if (row < firstProperty_) {
    static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(components_.front()->Name()));
    return;
  }
  TRow& entry = rows_[row - firstProperty_];
  const QMetaProperty& prop = entry.Props.front();
  const TPropertyKind kind = PropertyKindOf(prop);
  const QVariant value = prop.read(components_.front());
  entry.Mixed = false;
  // Stops at the first difference. References are compared by the object they point to, other
  // kinds by value.
  for (size_t i = 1; i < components_.size() && !entry.Mixed; ++i) {
    const QVariant other = entry.Props[i].read(components_[i]);
    entry.Mixed = kind == TPropertyKind::Reference ? PropertyReference(other) != PropertyReference(value) : other != value;
  }
  switch (kind) {
    case TPropertyKind::Text:
      if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        LoadDriver(combo, value.toString(), entry.Mixed);
        break;
      }
      // setText also clears the field's modified mark, by which Store tells an untouched empty box
      // from one the user emptied.
      TextFieldOf(editor)->setText(entry.Mixed ? QString() : value.toString());
      if (auto* browse = editor->findChild<QToolButton*>("browseDatabase")) {
        // A server's database is a name, not a file; and a file belongs to one connection.
        auto* connection = qobject_cast<TSQLConnection*>(Component());
        bool sqlite = false;
        try {
          sqlite = connection && connection->Traits().databaseIsFile;
        } catch (const EDatabaseError&) {
          // An unknown driver: no engine, no file.
        }
        browse->setVisible(sqlite);
      }
      break;
    case TPropertyKind::Integer: {
      auto* spin = static_cast<QSpinBox*>(editor);
      spin->setValue(value.toInt());
      // Clears the text alone; the box still holds the first component's number inside, which is
      // why Store looks at the text of a mixed row.
      if (entry.Mixed) spin->clear();
      break;
    }
    case TPropertyKind::Boolean: {
      auto* check = static_cast<QCheckBox*>(editor);
      // Partly checked shows that they differ; the next click checks them all.
      check->setTristate(entry.Mixed);
      check->setCheckState(entry.Mixed ? Qt::PartiallyChecked : value.toBool() ? Qt::Checked : Qt::Unchecked);
      break;
    }
    case TPropertyKind::Lines: {
      const QStringList lines = value.toStringList();
      auto* button = static_cast<QPushButton*>(editor);
      button->setText(entry.Mixed ? QString() : LinesSummary(lines));
      button->setToolTip(entry.Mixed ? QString() : lines.join('\n'));
      break;
    }
    case TPropertyKind::Reference: {
      // The module's components that the property can take, in module order.
      auto* combo = static_cast<QComboBox*>(editor);
      combo->clear();
      // Item 0 is the empty choice, which Store turns into a null reference.
      combo->addItem(QString());
      const QMetaObject* needed = prop.metaType().metaObject();
      if (module_) {
        // A set, as Select All puts every component of the module among those shown.
        std::unordered_set<const TComponent*> shown;
        for (const auto& c : components_) shown.insert(c.data());
        for (TComponent* c : module_->ComponentList()) {
          // Left out are the components being edited, those of a class the property cannot take,
          // and those without a name, as Store finds the chosen one by its name.
          if (!shown.count(c) && c->metaObject()->inherits(needed) && !c->Name().empty())
            combo->addItem(QString::fromStdString(c->Name()));
        }
      }
      auto* target = qobject_cast<TComponent*>(PropertyReference(value));
      const int index = target ? combo->findText(QString::fromStdString(target->Name())) : 0;
      // Index -1 shows nothing chosen for differing values, and Store writes nothing for it. A
      // target that is not in the list falls back to the empty item 0.
      combo->setCurrentIndex(entry.Mixed ? -1 : index < 0 ? 0 : index);
      break;
    }
    case TPropertyKind::Unsupported: break;
  }
}

// Takes the value from the row's editor and writes it to each shown component whose own value
// differs. A refused write ends the loop with an exception, after reporting the writes already
// done.
void TPropertyGrid::Store(int row) {
  if (!Alive()) return;
  QWidget* editor = table_->cellWidget(row, 1);
  // Whatever happens, the editor shows the components' value afterwards, refused or not.
  struct TReload {
    TPropertyGrid* Self;
    int Row;
    // A destructor runs on every way out, including the throws below. Alive is asked again because
    // a handler called from here may have destroyed a component.
    ~TReload() {
      if (Self->Alive()) Self->Load(Row);
    }
  } reload{this, row};

  if (row < firstProperty_) {
    TComponent* component = components_.front();
    // Spaces around the name do not count: " Edit1 " for a component called "Edit1" is no change.
    const std::string name = static_cast<QLineEdit*>(editor)->text().trimmed().toStdString();
    const std::string before = component->Name();
    if (name == before) return;
    if (name.empty()) throw EComponentError("A component of the module needs a name");
    component->SetName(name);
    // The component already has its new name here, so the old one is passed along.
    if (OnRenamed) OnRenamed(component, before);
    return;
  }
  const TRow& entry = rows_[row - firstProperty_];
  const QMetaProperty& first = entry.Props.front();
  const TPropertyKind kind = PropertyKindOf(first);
  QVariant value;
  TComponent* target = nullptr;
  switch (kind) {
    case TPropertyKind::Text: {
      if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->currentIndex() < 0) return;
        // The item's data and not its text, as the text of an unavailable driver carries a remark
        // after the name.
        value = combo->currentData(kDriverRole).toString();
        break;
      }
      QLineEdit* edit = TextFieldOf(editor);
      // Leaving an empty box of differing values keeps them.
      if (entry.Mixed && !edit->isModified()) return;
      value = edit->text();
      break;
    }
    case TPropertyKind::Integer: {
      auto* spin = static_cast<QSpinBox*>(editor);
      // If the values 5 and 7 show as an empty box, the box holds 5 inside; without this test,
      // merely leaving it would write 5 to both.
      if (entry.Mixed && spin->text().isEmpty()) return;
      value = spin->value();
      break;
    }
    case TPropertyKind::Boolean: {
      const Qt::CheckState state = static_cast<QCheckBox*>(editor)->checkState();
      // The partly checked state stands for differing values and cannot be written as one.
      if (state == Qt::PartiallyChecked) return;
      value = state == Qt::Checked;
      break;
    }
    case TPropertyKind::Reference: {
      auto* combo = static_cast<QComboBox*>(editor);
      if (combo->currentIndex() < 0) return;
      const QString name = combo->currentText();
      // The empty item, or having no module to search, clears the reference.
      target = name.isEmpty() || !module_ ? nullptr : module_->FindComponent(name.toStdString());
      break;
    }
    case TPropertyKind::Lines:
    // String lists are written by EditLines, once its dialog is accepted.
    case TPropertyKind::Unsupported: return;
  }
  std::vector<TPropertyChange> changes;
  for (size_t i = 0; i < components_.size(); ++i) {
    TComponent* component = components_[i];
    const QMetaProperty& prop = entry.Props[i];
    const QVariant old = prop.read(component);
    bool written = false;
    if (kind == TPropertyKind::Reference) {
      if (target == PropertyReference(old)) continue;
      written = WriteReference(component, prop, target);
    } else {
      // Values 5, 7 and 5 set to 5 write the second component only and give a single change.
      if (old == value) continue;
      // The driver's name in any case is the same driver: picking the one shown changes nothing.
      if (IsConnectionProperty(component, prop, "DriverName") &&
          old.toString().compare(value.toString(), Qt::CaseInsensitive) == 0)
        continue;
      written = prop.write(component, value);
    }
    if (!written) {
      // What was written before the refusal is still a change the user made.
      if (!changes.empty()) Changed(std::move(changes));
      throw Exception(std::string("The value of ") + prop.name() + " was refused");
    }
    // The value is read back instead of taken from the editor, as a setter may store something
    // else than it was given.
    changes.push_back({component, prop, old, prop.read(component)});
  }
  // One call for the whole edit, however many components it touched.
  if (!changes.empty()) Changed(std::move(changes));
}

// Edits a string list in a modal dialog, one line per entry, and writes it to all shown components
// on OK.
void TPropertyGrid::EditLines(int row) {
  if (!Alive() || row < firstProperty_) return;
  // Copied, not referenced: events go on while the dialog is open, and a Build in that time clears
  // rows_.
  const TRow entry = rows_[row - firstProperty_];
  const QMetaProperty prop = entry.Props.front();
  const QString shown = entry.Mixed ? QString() : prop.read(components_.front()).toStringList().join('\n');
  QDialog dialog(this);
  dialog.setWindowTitle(components_.size() == 1
                            ? QStringLiteral("%1.%2").arg(QString::fromStdString(components_.front()->Name()), prop.name())
                            : QString::fromLatin1(prop.name()));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QPlainTextEdit(&dialog);
  text->setObjectName("linesEditor");
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setPlainText(shown);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(text);
  layout->addWidget(buttons);
  dialog.resize(520, 320);
  // A component may have been destroyed while the dialog was open, so Alive is asked a second
  // time.
  if (dialog.exec() != QDialog::Accepted || !Alive()) return;
  // OK on an untouched empty text keeps the differing lists; without this it would empty them all.
  if (entry.Mixed && text->toPlainText() == shown) return;
  // A line break at the very end counts: "a" followed by one gives two entries, the second empty.
  QStringList lines = text->toPlainText().split('\n');
  // An empty editor is an empty list, not one empty line.
  if (lines.size() == 1 && lines.first().isEmpty()) lines.clear();
  std::vector<TPropertyChange> changes;
  for (size_t i = 0; i < components_.size(); ++i) {
    const QVariant old = entry.Props[i].read(components_[i]);
    if (old.toStringList() == lines) continue;
    if (!entry.Props[i].write(components_[i], lines)) {
      if (!changes.empty()) Changed(std::move(changes));
      throw Exception(std::string("The value of ") + prop.name() + " was refused");
    }
    changes.push_back({components_[i], entry.Props[i], old, entry.Props[i].read(components_[i])});
  }
  // The button gets its new summary before OnChanged runs, as that handler is free to rebuild the
  // grid.
  Load(row);
  if (!changes.empty()) Changed(std::move(changes));
}

void TPropertyGrid::LoadDriver(QComboBox* combo, const QString& driver, bool mixed) {
  // Takes out the extra item an earlier load added, so that they do not pile up. Counting down
  // keeps the remaining indexes right after a removal.
  for (int i = combo->count() - 1; i >= 0; --i) {
    if (combo->itemData(i, kUnavailableRole).toBool()) combo->removeItem(i);
  }
  if (mixed) {
    combo->setCurrentIndex(-1);
    return;
  }
  // MatchFixedString ignores case, so a stored "qsqlite" selects an item "QSQLITE". Store ignores
  // case as well, so picking that item again writes nothing.
  int index = combo->findData(driver, kDriverRole, Qt::MatchFixedString);
  if (index < 0) {
    // A module from elsewhere may name a driver this machine lacks: shown as it is, and kept
    // until the user picks one of the others.
    combo->addItem(driver.isEmpty() ? tr("(none)") : tr("%1 (not available here)").arg(driver), driver);
    index = combo->count() - 1;
    // The mark lets the next load remove this item again.
    combo->setItemData(index, true, kUnavailableRole);
  }
  combo->setCurrentIndex(index);
}

// Works for a single connection: with several components shown Component() is null and nothing
// happens. The chosen path goes into the text field and from there through Store, like a typed
// one.
void TPropertyGrid::ChooseDatabaseFile(int row) {
  auto* connection = qobject_cast<TSQLConnection*>(Component());
  if (!connection || row < firstProperty_) return;
  const QString folder = connection->ModuleFolder();
  const QString current = connection->Database().empty() ? QString() : connection->DatabaseFilePath();
  QFileDialog dialog(this, tr("%1.Database").arg(QString::fromStdString(connection->Name())),
                     current.isEmpty() ? folder : QFileInfo(current).path(),
                     tr("SQLite databases (*.db *.db3 *.sqlite *.sqlite3);;All files (*)"));
  dialog.setObjectName("databaseFileDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Reading a connection's metadata never creates a database, so the file must be there.
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!current.isEmpty()) dialog.selectFile(current);
  // The selection may have changed or the connection been destroyed while the dialog was open;
  // Component() then differs from the pointer kept here, which is compared but not followed.
  if (dialog.exec() != QDialog::Accepted || Component() != connection || dialog.selectedFiles().isEmpty()) return;
  const QString chosen = QDir::cleanPath(dialog.selectedFiles().first());
  // A file in the module's folder or below it is kept relative, so that the two move together.
  QString value = chosen;
  if (!folder.isEmpty()) {
    const QString relative = QDir(folder).relativeFilePath(chosen);
    // With the folder /app, /app/data/x.db becomes data/x.db, while /other/x.db would be
    // ../other/x.db and stays absolute. The second test is for a file on another Windows drive, to
    // which no relative path leads.
    if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative)) value = relative;
  }
  QLineEdit* field = TextFieldOf(table_->cellWidget(row, 1));
  field->setText(value);
  // setText has just cleared the mark; setting it makes the field count as edited by the user.
  field->setModified(true);
  Store(row);
}

// Compares with the labels in column 0, so these must remain the plain property names,
// untranslated and in their exact case.
int TPropertyGrid::RowOf(const QString& property) const {
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (table_->item(row, 0)->text() == property) return row;
  }
  return -1;
}

QWidget* TPropertyGrid::EditorOf(const QString& property) const {
  const int row = RowOf(property);
  return row < 0 ? nullptr : table_->cellWidget(row, 1);
}

void TPropertyGrid::Changed(std::vector<TPropertyChange> changes) {
  // The list is handed over whole, and without a handler it is simply dropped; the values are
  // already written by then.
  if (OnChanged) OnChanged(std::move(changes));
}
