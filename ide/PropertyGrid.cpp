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
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace {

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
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(header_);
  layout->addWidget(table_);
  SetComponent(nullptr, nullptr);
}

void TPropertyGrid::SetComponent(TComponent* component, TComponent* module) {
  component_ = component;
  module_ = module;
  Build();
}

void TPropertyGrid::AddRow(const QString& name, QWidget* editor) {
  const int row = table_->rowCount();
  table_->insertRow(row);
  auto* label = new QTableWidgetItem(name);
  label->setFlags(Qt::ItemIsEnabled);
  table_->setItem(row, 0, label);
  editor->setObjectName("inspector_" + name);
  table_->setCellWidget(row, 1, editor);
}

void TPropertyGrid::Build() {
  table_->setRowCount(0);
  properties_.clear();
  if (!component_) {
    header_->setText(tr("No component selected"));
    return;
  }
  header_->setText(QStringLiteral("%1: %2").arg(QString::fromStdString(component_->Name()),
                                                 QString::fromLatin1(component_->metaObject()->className())));
  auto* name = new QLineEdit;
  AddRow("Name", name);
  BindEvent(name, &QLineEdit::editingFinished, this, [this] { Store(0); });

  properties_ = PublishedProperties(component_->metaObject());
  for (size_t i = 0; i < properties_.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const QString propName = QString::fromLatin1(properties_[i].name());
    switch (PropertyKindOf(properties_[i])) {
      case TPropertyKind::Text: {
        if (IsConnectionProperty(component_, properties_[i], "DriverName")) {
          auto* combo = new QComboBox;
          for (const std::string& driver : TSQLConnection::AvailableDrivers())
            combo->addItem(QString::fromStdString(driver), QString::fromStdString(driver));
          AddRow(propName, combo);
          BindEvent(combo, &QComboBox::activated, this, [this, row] { Store(row); });
          break;
        }
        auto* edit = new QLineEdit;
        if (IsConnectionProperty(component_, properties_[i], "Database")) {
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
        BindEvent(edit, &QLineEdit::editingFinished, this, [this, row] { Store(row); });
        break;
      }
      case TPropertyKind::Integer: {
        auto* spin = new QSpinBox;
        spin->setRange(INT_MIN, INT_MAX);
        spin->setKeyboardTracking(false);
        AddRow(propName, spin);
        BindEvent(spin, &QSpinBox::valueChanged, this, [this, row] { Store(row); });
        break;
      }
      case TPropertyKind::Boolean: {
        auto* check = new QCheckBox;
        AddRow(propName, check);
        BindEvent(check, &QCheckBox::toggled, this, [this, row] { Store(row); });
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
  Refresh();
  table_->resizeColumnToContents(0);
}

void TPropertyGrid::Refresh() {
  if (!component_) {
    if (table_->rowCount() > 0) Build();
    return;
  }
  header_->setText(QStringLiteral("%1: %2").arg(QString::fromStdString(component_->Name()),
                                                 QString::fromLatin1(component_->metaObject()->className())));
  for (int row = 0; row < table_->rowCount(); ++row) Load(row);
}

void TPropertyGrid::Load(int row) {
  QWidget* editor = table_->cellWidget(row, 1);
  const QSignalBlocker blocker(editor);
  if (row == 0) {
    static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(component_->Name()));
    return;
  }
  const QMetaProperty& prop = properties_[row - 1];
  const QVariant value = prop.read(component_);
  switch (PropertyKindOf(prop)) {
    case TPropertyKind::Text:
      if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        LoadDriver(combo, value.toString());
        break;
      }
      TextFieldOf(editor)->setText(value.toString());
      if (auto* browse = editor->findChild<QToolButton*>("browseDatabase")) {
        // A server's database is a name, not a file.
        auto* connection = qobject_cast<TSQLConnection*>(component_);
        bool sqlite = false;
        try {
          sqlite = connection && connection->Engine() == TSQLConnection::TEngine::SQLite;
        } catch (const EDatabaseError&) {
          // An unknown driver: no engine, no file.
        }
        browse->setVisible(sqlite);
      }
      break;
    case TPropertyKind::Integer: static_cast<QSpinBox*>(editor)->setValue(value.toInt()); break;
    case TPropertyKind::Boolean: static_cast<QCheckBox*>(editor)->setChecked(value.toBool()); break;
    case TPropertyKind::Lines: {
      const QStringList lines = value.toStringList();
      auto* button = static_cast<QPushButton*>(editor);
      button->setText(LinesSummary(lines));
      button->setToolTip(lines.join('\n'));
      break;
    }
    case TPropertyKind::Reference: {
      // The module's components that the property can take, in module order.
      auto* combo = static_cast<QComboBox*>(editor);
      combo->clear();
      combo->addItem(QString());
      const QMetaObject* needed = prop.metaType().metaObject();
      if (module_) {
        for (TComponent* c : module_->ComponentList()) {
          if (c != component_ && c->metaObject()->inherits(needed) && !c->Name().empty())
            combo->addItem(QString::fromStdString(c->Name()));
        }
      }
      auto* target = qobject_cast<TComponent*>(PropertyReference(value));
      const int index = target ? combo->findText(QString::fromStdString(target->Name())) : 0;
      combo->setCurrentIndex(index < 0 ? 0 : index);
      break;
    }
    case TPropertyKind::Unsupported: break;
  }
}

void TPropertyGrid::Store(int row) {
  if (!component_) return;
  QWidget* editor = table_->cellWidget(row, 1);
  // Whatever happens, the editor shows the component's value afterwards, refused or not.
  struct TReload {
    TPropertyGrid* Self;
    int Row;
    ~TReload() {
      if (Self->component_) Self->Load(Row);
    }
  } reload{this, row};

  if (row == 0) {
    const std::string name = static_cast<QLineEdit*>(editor)->text().trimmed().toStdString();
    if (name == component_->Name()) return;
    if (name.empty()) throw EComponentError("A component of the module needs a name");
    component_->SetName(name);
    Changed();
    return;
  }
  const QMetaProperty& prop = properties_[row - 1];
  const QVariant old = prop.read(component_);
  bool written = false;
  switch (PropertyKindOf(prop)) {
    case TPropertyKind::Text: {
      if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The driver's name in any case is the same driver: picking the one shown changes nothing.
        const QString driver = combo->currentData(kDriverRole).toString();
        if (driver.compare(old.toString(), Qt::CaseInsensitive) == 0) return;
        written = prop.write(component_, driver);
        break;
      }
      const QString text = TextFieldOf(editor)->text();
      if (text == old.toString()) return;
      written = prop.write(component_, text);
      break;
    }
    case TPropertyKind::Integer: {
      const int value = static_cast<QSpinBox*>(editor)->value();
      if (value == old.toInt()) return;
      written = prop.write(component_, value);
      break;
    }
    case TPropertyKind::Boolean: {
      const bool value = static_cast<QCheckBox*>(editor)->isChecked();
      if (value == old.toBool()) return;
      written = prop.write(component_, value);
      break;
    }
    case TPropertyKind::Reference: {
      const QString name = static_cast<QComboBox*>(editor)->currentText();
      TComponent* target = name.isEmpty() || !module_ ? nullptr : module_->FindComponent(name.toStdString());
      if (target == PropertyReference(old)) return;
      written = WriteReference(component_, prop, target);
      break;
    }
    case TPropertyKind::Lines:
    case TPropertyKind::Unsupported: return;
  }
  if (!written) throw Exception(std::string("The value of ") + prop.name() + " was refused");
  Changed();
}

void TPropertyGrid::EditLines(int row) {
  if (!component_ || row < 1) return;
  const QMetaProperty prop = properties_[row - 1];
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("%1.%2").arg(QString::fromStdString(component_->Name()), prop.name()));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QPlainTextEdit(&dialog);
  text->setObjectName("linesEditor");
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setPlainText(prop.read(component_).toStringList().join('\n'));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(text);
  layout->addWidget(buttons);
  dialog.resize(520, 320);
  if (dialog.exec() != QDialog::Accepted || !component_) return;
  QStringList lines = text->toPlainText().split('\n');
  // An empty editor is an empty list, not one empty line.
  if (lines.size() == 1 && lines.first().isEmpty()) lines.clear();
  if (lines == prop.read(component_).toStringList()) return;
  if (!prop.write(component_, lines)) throw Exception(std::string("The value of ") + prop.name() + " was refused");
  Load(row);
  Changed();
}

void TPropertyGrid::LoadDriver(QComboBox* combo, const QString& driver) {
  for (int i = combo->count() - 1; i >= 0; --i) {
    if (combo->itemData(i, kUnavailableRole).toBool()) combo->removeItem(i);
  }
  int index = combo->findData(driver, kDriverRole, Qt::MatchFixedString);
  if (index < 0) {
    // A module from elsewhere may name a driver this machine lacks: shown as it is, and kept
    // until the user picks one of the others.
    combo->addItem(driver.isEmpty() ? tr("(none)") : tr("%1 (not available here)").arg(driver), driver);
    index = combo->count() - 1;
    combo->setItemData(index, true, kUnavailableRole);
  }
  combo->setCurrentIndex(index);
}

void TPropertyGrid::ChooseDatabaseFile(int row) {
  auto* connection = qobject_cast<TSQLConnection*>(component_);
  if (!connection || row < 1) return;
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
  if (dialog.exec() != QDialog::Accepted || component_ != connection || dialog.selectedFiles().isEmpty()) return;
  const QString chosen = QDir::cleanPath(dialog.selectedFiles().first());
  // A file in the module's folder or below it is kept relative, so that the two move together.
  QString value = chosen;
  if (!folder.isEmpty()) {
    const QString relative = QDir(folder).relativeFilePath(chosen);
    if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative)) value = relative;
  }
  TextFieldOf(table_->cellWidget(row, 1))->setText(value);
  Store(row);
}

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

void TPropertyGrid::Changed() {
  if (OnChanged) OnChanged();
}
