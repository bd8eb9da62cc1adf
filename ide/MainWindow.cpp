#include "ide/MainWindow.h"

#include "host/classes/EventDispatch.h"
#include "host/classes/Palette.h"
#include "host/classes/TModuleFile.h"
#include "host/db/TSQLConnection.h"
#include "host/design/TComponentEditor.h"
#include "host/packages/PackageLoader.h"
#include "ide/BusyCursor.h"
#include "ide/ComponentMenu.h"
#include "ide/InstallLayout.h"
#include "ide/PackagesDialog.h"
#include "ide/RecentFiles.h"
#include "runtime/TKVRUpdateSQL.h"
#include "runtime/UpdateSQLCheck.h"
#include "host/db/ScriptDatabase.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString ErrorText(const std::exception_ptr& error) { return QString::fromStdString(ErrorMessage(error)); }

// The platform's keys for a standard command, or the usual ones where it binds none (several
// leave Save As without a key).
void SetStandardShortcut(QAction* action, QKeySequence::StandardKey key, const QKeySequence& usual) {
  if (QKeySequence::keyBindings(key).isEmpty())
    action->setShortcut(usual);
  else
    action->setShortcuts(key);
}

}  // namespace

TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("mainWindow");
  palette_ = new TPaletteBar;
  palette_->OnChoose = [this](TComponentClass cls) { ChooseClass(cls); };

  moduleView_ = new QListWidget;
  moduleView_->setObjectName("moduleView");
  moduleView_->setViewMode(QListView::IconMode);
  moduleView_->setIconSize(QSize(24, 24));
  moduleView_->setGridSize(QSize(110, 56));
  moduleView_->setMovement(QListView::Static);
  moduleView_->setResizeMode(QListView::Adjust);
  moduleView_->setWordWrap(true);
  moduleView_->setSelectionMode(QAbstractItemView::SingleSelection);
  moduleView_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  moduleView_->setContextMenuPolicy(Qt::CustomContextMenu);
  moduleView_->viewport()->installEventFilter(this);

  inspector_ = new TPropertyGrid;
  inspector_->OnChanged = [this] { MarkModified(); };

  auto* splitter = new QSplitter;
  splitter->addWidget(inspector_);
  splitter->addWidget(moduleView_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({380, 520});

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(palette_);
  layout->addWidget(splitter, 1);
  setCentralWidget(central);

  BindEvent(moduleView_, &QListWidget::itemSelectionChanged, this, [this] { ModuleSelectionChanged(); });
  connect(moduleView_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    DispatchEvent([&] { ItemRenamed(item); });
  });
  connect(moduleView_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    TComponent* component = item ? module_->FindComponent(item->text().toStdString()) : nullptr;
    if (component) EditComponent(component);
  });
  connect(moduleView_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowContextMenu(pos); });

  messages_ = new TMessagesPanel(this);
  addDockWidget(Qt::BottomDockWidgetArea, messages_);
  // Out of the way until a command has something to say; View > Messages brings it back.
  messages_->hide();
  messages_->OnOpen = [this](const std::string& name) {
    if (TComponent* component = module_ ? module_->FindComponent(name) : nullptr) {
      SelectComponent(component);
      EditComponent(component);
    }
  };

  BuildMenus();
  statusBar();
  busy_ = new TCommandBusyCursor(this);
  resize(900, 560);

  // Errors of event handlers (the editor dialog's among them) come here instead of stderr.
  previousReporter_ = SetErrorReporter([this](const std::string& message) { ShowError(QString::fromStdString(message)); });
  RebuildPalette();
  NewModule();
}

TMainWindow::~TMainWindow() {
  // Whoever reported errors before this window does again: a second window, or a test's own.
  SetErrorReporter(std::move(previousReporter_));
  if (designer_) designer_->Detach();
  inspector_->SetComponent(nullptr, nullptr);
  module_.reset();
}

void TMainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* a = file->addAction(tr("&New"), this, [this] {
    if (MaybeSave()) NewModule();
  });
  SetStandardShortcut(a, QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_N));
  a = file->addAction(tr("&Open..."), this, [this] { OpenDialog(); });
  SetStandardShortcut(a, QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O));
  RecentFiles::Attach(file->addMenu(tr("Open &Recent")), [this](const QString& recent) {
    if (MaybeSave()) OpenModule(recent);
  });
  a = file->addAction(tr("&Save"), this, [this] { Save(); });
  SetStandardShortcut(a, QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S));
  a = file->addAction(tr("Save &As..."), this, [this] { SaveAsDialog(); });
  SetStandardShortcut(a, QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  file->addSeparator();
  a = file->addAction(tr("&Quit"), this, [this] { close(); });
  SetStandardShortcut(a, QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));

  // Del and F2 act on the module's components only while the module view has the focus: in the
  // inspector they belong to the editor at hand.
  const auto moduleCommand = [this](QAction* action, const QKeySequence& key) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    moduleView_->addAction(action);
  };
  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  a = edit->addAction(tr("&Delete"), this, [this] {
    if (TComponent* c = SelectedComponent()) DeleteComponent(c);
  });
  moduleCommand(a, QKeySequence(Qt::Key_Delete));
  a = edit->addAction(tr("&Rename"), this, [this] {
    if (QListWidgetItem* item = ItemOf(SelectedComponent())) moduleView_->editItem(item);
  });
  moduleCommand(a, QKeySequence(Qt::Key_F2));

  QMenu* view = menuBar()->addMenu(tr("&View"));
  view->addAction(messages_->toggleViewAction());

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&Packages..."), this, [this] {
    TPackagesDialog dialog(packageErrors_, this);
    dialog.exec();
  })->setObjectName("helpPackages");
  help->addAction(tr("&About Kovrel IDE"), this, [this] {
    QMessageBox::about(this, tr("About Kovrel IDE"),
                       tr("Kovrel IDE: designs modules with the components of the loaded design packages."));
  });
}

bool TMainWindow::LoadPackage(const QString& file) {
  try {
    TPackageLoader::Instance().LoadPackage(file.toStdString());
    RebuildPalette();
    return true;
  } catch (...) {
    const std::string message = ErrorMessage(std::current_exception());
    packageErrors_.push_back(message);
    RebuildPalette();
    ShowError(tr("The design package could not be loaded.\n\n%1").arg(QString::fromStdString(message)));
    return false;
  }
}

QIcon TMainWindow::ClassIcon(TComponentClass cls) const { return palette_->ClassIcon(cls); }

void TMainWindow::RebuildPalette() {
  chosenClass_ = nullptr;
  palette_->Rebuild();
}

void TMainWindow::ChooseClass(TComponentClass cls) {
  chosenClass_ = cls;
  palette_->Show(cls);
  if (!cls) {
    statusBar()->clearMessage();
    return;
  }
  statusBar()->showMessage(tr("Click into the module to add a %1").arg(cls->className()));
}

std::string TMainWindow::FreshName(TComponentClass cls) const {
  std::string base = cls->className();
  if (base.size() > 1 && base[0] == 'T') base.erase(0, 1);
  for (int n = 1;; ++n) {
    const std::string name = base + std::to_string(n);
    if (!module_ || !module_->FindComponent(name)) return name;
  }
}

TComponent* TMainWindow::AddComponent(TComponentClass cls) {
  if (!module_ || !cls) return nullptr;
  TComponent* component = nullptr;
  RunGuarded([&] {
    std::unique_ptr<TComponent> made(CreateComponent(cls, module_.get()));
    made->SetName(FreshName(cls));
    component = made.release();
  });
  if (!component) return nullptr;
  MarkModified();
  SelectComponent(component);
  return component;
}

void TMainWindow::DeleteComponent(TComponent* component) {
  if (!module_ || !component || component->Owner() != module_.get()) return;
  // References to it are cleared first, also in properties that don't watch their target.
  for (TComponent* other : module_->ComponentList()) {
    if (other == component) continue;
    for (const QMetaProperty& prop : PublishedProperties(other->metaObject())) {
      if (PropertyKindOf(prop) == TPropertyKind::Reference && PropertyReference(prop.read(other)) == component)
        WriteReference(other, prop, nullptr);
    }
  }
  if (inspector_->Component() == component) inspector_->SetComponent(nullptr, module_.get());
  delete component;
  RefreshModuleView();
  MarkModified();
}

void TMainWindow::SelectComponent(TComponent* component) {
  RefreshModuleView();
  if (QListWidgetItem* item = ItemOf(component)) {
    moduleView_->setCurrentItem(item);
    item->setSelected(true);
  } else {
    moduleView_->clearSelection();
  }
  ModuleSelectionChanged();
}

TComponent* TMainWindow::SelectedComponent() const {
  const auto items = moduleView_->selectedItems();
  if (items.isEmpty() || !module_) return nullptr;
  return module_->FindComponent(items.first()->text().toStdString());
}

QListWidgetItem* TMainWindow::ItemOf(TComponent* component) const {
  if (!component) return nullptr;
  for (int i = 0; i < moduleView_->count(); ++i) {
    if (moduleView_->item(i)->text() == QString::fromStdString(component->Name())) return moduleView_->item(i);
  }
  return nullptr;
}

void TMainWindow::RefreshModuleView() {
  const QSignalBlocker blocker(moduleView_);
  const QString selected = moduleView_->selectedItems().isEmpty() ? QString() : moduleView_->selectedItems().first()->text();
  moduleView_->clear();
  if (!module_) return;
  for (TComponent* component : module_->ComponentList()) {
    auto* item = new QListWidgetItem(ClassIcon(component->ClassType()), QString::fromStdString(component->Name()));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setToolTip(QString::fromLatin1(component->metaObject()->className()));
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    moduleView_->addItem(item);
    if (!selected.isEmpty() && item->text() == selected) item->setSelected(true);
  }
}

void TMainWindow::ModuleSelectionChanged() {
  TComponent* component = SelectedComponent();
  if (component != inspector_->Component()) inspector_->SetComponent(component, module_.get());
}

void TMainWindow::ItemRenamed(QListWidgetItem* item) {
  if (!module_) return;
  const int row = moduleView_->row(item);
  if (row < 0 || row >= module_->ComponentCount()) return;
  TComponent* component = module_->Components(row);
  const std::string name = item->text().trimmed().toStdString();
  if (name == component->Name()) return;
  try {
    if (name.empty()) throw EComponentError("A component of the module needs a name");
    component->SetName(name);
  } catch (...) {
    const QSignalBlocker blocker(moduleView_);
    item->setText(QString::fromStdString(component->Name()));
    throw;
  }
  // Not MarkModified: the item shows the new name already, and rebuilding the view now would
  // take away the editor that is still committing it.
  setWindowModified(true);
  inspector_->Refresh();
}

std::unique_ptr<QMenu> TMainWindow::ComponentMenu(TComponent* component) {
  TComponentMenuCommands commands;
  commands.RunGuarded = [this](const std::function<void()>& command) { RunGuarded(command); };
  commands.ShowError = [this](const QString& message) { ShowError(message); };
  commands.Check = [this](TComponent* target, bool dryRun) { CheckComponent(target, dryRun); };
  commands.Rename = [this](TComponent* target) {
    if (QListWidgetItem* item = ItemOf(target)) moduleView_->editItem(item);
  };
  commands.Delete = [this](TComponent* target) { DeleteComponent(target); };
  return BuildComponentMenu(component, designer_, commands, this);
}

void TMainWindow::ShowContextMenu(const QPoint& pos) {
  QListWidgetItem* item = moduleView_->itemAt(pos);
  if (!item || !module_) return;
  TComponent* component = module_->FindComponent(item->text().toStdString());
  if (!component) return;
  SelectComponent(component);
  std::unique_ptr<QMenu> menu = ComponentMenu(component);
  menu->exec(moduleView_->viewport()->mapToGlobal(pos));
}

void TMainWindow::EditComponent(TComponent* component) {
  RunGuarded([&] {
    std::unique_ptr<TComponentEditor> editor = GetComponentEditor(component, designer_);
    if (editor) editor->Edit();
  });
}

void TMainWindow::CheckComponent(TComponent* component, bool dryRun) {
  auto* update = qobject_cast<TKVRUpdateSQL*>(component);
  if (!update) return;
  const std::string name = update->Name();
  messages_->ClearComponent(name);
  messages_->show();
  messages_->raise();
  using TLevel = TMessagesPanel::TLevel;
  TCheckOutcome outcome;
  try {
    TBusyCursor busy;
    outcome = CheckUpdateSQL(*update, dryRun);
  } catch (...) {
    // A database that cannot be reached is what this run found, not a fault of the designer.
    messages_->Add(name, TLevel::Error, QString(), ErrorText(std::current_exception()));
    return;
  }
  for (const TFinding& f : outcome.findings) {
    messages_->Add(name, f.severity == TSeverity::Error ? TLevel::Error : TLevel::Warning,
                   QStringLiteral("%1 %2:%3").arg(QLatin1String(StatementKindName(f.statement))).arg(f.line).arg(f.column),
                   QString::fromStdString(f.message));
  }
  if (outcome.dryRun) {
    const QString text = QString::fromStdString(DryRunSummary(*outcome.dryRun, false));
    messages_->Add(name, TLevel::Note, tr("dry run"), text);
  }
  if (outcome.findings.empty())
    messages_->Add(name, TLevel::Note, QString(), tr("No findings: the statements fit their table."));
}

void TMainWindow::RunGuarded(const std::function<void()>& command) {
  try {
    command();
  } catch (...) {
    ShowError(ErrorText(std::current_exception()));
  }
  inspector_->Refresh();
}

void TMainWindow::ShowError(const QString& message) {
  if (ErrorSink) {
    ErrorSink(message);
    return;
  }
  QWidget* parent = QApplication::activeModalWidget();
  QMessageBox::critical(parent ? parent : this, tr("Kovrel IDE"), message);
}

void TMainWindow::MarkModified() {
  setWindowModified(true);
  RefreshModuleView();
  inspector_->Refresh();
}

void TMainWindow::UpdateTitle() {
  const QString name = fileName_.isEmpty() ? tr("Untitled") : QFileInfo(fileName_).fileName();
  setWindowTitle(tr("%1[*] - Kovrel IDE").arg(name));
}

void TMainWindow::SetModule(std::unique_ptr<TComponent> module, const QString& file,
                            std::optional<TModuleFileStamp> stamp) {
  if (designer_) designer_->Detach();
  inspector_->SetComponent(nullptr, nullptr);
  module_ = std::move(module);
  designer_ = std::make_shared<TModuleDesigner>(module_.get(), [this] { MarkModified(); });
  fileName_ = file;
  stamp_ = std::move(stamp);
  ChooseClass(nullptr);
  RefreshModuleView();
  setWindowModified(false);
  UpdateTitle();
}

void TMainWindow::NewModule() {
  auto module = std::make_unique<TComponent>();
  module->SetName("Module1");
  SetModule(std::move(module), QString(), std::nullopt);
}

bool TMainWindow::OpenModule(const QString& file) {
  QString path;
  std::unique_ptr<TComponent> module;
  TModuleFileStamp stamp;
  try {
    path = QFileInfo(UserModuleFile(file)).absoluteFilePath();
    module = ReadModuleFile(
        path.toStdString(), [](const std::string& name) { return TPaletteRegistry::Instance().FindClass(name); },
        &stamp);
  } catch (...) {
    ShowError(ErrorText(std::current_exception()));
    return false;
  }
  SetModule(std::move(module), path, stamp);
  RecentFiles::Add(path);
  try {
    TBusyCursor busy;
    for (const QString& made : CreateMissingDatabases(*module_))
      statusBar()->showMessage(tr("Created %1 from its script").arg(QDir::toNativeSeparators(made)), 8000);
  } catch (...) {
    ShowError(ErrorText(std::current_exception()));
  }
  return true;
}

bool TMainWindow::Save() {
  if (fileName_.isEmpty()) return SaveAsDialog();
  if (!module_) return false;
  // What someone else wrote into the file since it was opened is not overwritten unasked. Save
  // As needs no such care: the file dialog asks before it names a file that is there.
  if (stamp_ && ModuleFileChanged(fileName_.toStdString(), *stamp_) && !ConfirmOverwrite()) return false;
  return WriteTo(fileName_);
}

bool TMainWindow::SaveAs(const QString& file) {
  return WriteTo(QFileInfo(file).absoluteFilePath());
}

bool TMainWindow::ConfirmOverwrite() {
  const QString question =
      tr("The file %1 changed on disk since it was opened. Overwrite it?").arg(QFileInfo(fileName_).fileName());
  if (AskOverwrite) return AskOverwrite(question);
  QMessageBox box(QMessageBox::Warning, tr("Kovrel IDE"), question, QMessageBox::Cancel, this);
  box.setObjectName("overwriteQuestion");
  const QAbstractButton* overwrite = box.addButton(tr("&Overwrite"), QMessageBox::DestructiveRole);
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == overwrite;
}

bool TMainWindow::WriteTo(const QString& path) {
  if (!module_) return false;
  TModuleFileStamp stamp;
  try {
    stamp = WriteModuleFile(*module_, path.toStdString());
  } catch (...) {
    ShowError(ErrorText(std::current_exception()));
    return false;
  }
  fileName_ = path;
  stamp_ = stamp;
  setWindowModified(false);
  UpdateTitle();
  RecentFiles::Add(path);
  statusBar()->showMessage(tr("Saved %1").arg(QDir::toNativeSeparators(path)), 5000);
  return true;
}

bool TMainWindow::SaveAsDialog() {
  const QString file = QFileDialog::getSaveFileName(this, tr("Save Module As"), fileName_,
                                                    tr("Kovrel modules (*.kvm);;All files (*)"));
  if (file.isEmpty()) return false;
  return SaveAs(file.endsWith(".kvm") || QFileInfo(file).suffix().size() > 0 ? file : file + ".kvm");
}

void TMainWindow::OpenDialog() {
  if (!MaybeSave()) return;
  const QString file = QFileDialog::getOpenFileName(this, tr("Open Module"), QFileInfo(fileName_).path(),
                                                    tr("Kovrel modules (*.kvm);;All files (*)"));
  if (!file.isEmpty()) OpenModule(file);
}

bool TMainWindow::MaybeSave() {
  if (!isWindowModified()) return true;
  const QString question = tr("The module %1 has unsaved changes. Save them?")
                               .arg(fileName_.isEmpty() ? tr("Untitled") : QFileInfo(fileName_).fileName());
  const QMessageBox::StandardButton answer =
      AskSave ? AskSave(question)
              : QMessageBox::question(this, tr("Kovrel IDE"), question,
                                      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
  if (answer == QMessageBox::Save) return Save();
  return answer == QMessageBox::Discard;
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (MaybeSave())
    event->accept();
  else
    event->ignore();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == moduleView_->viewport() && event->type() == QEvent::MouseButtonPress && chosenClass_) {
    AddComponent(chosenClass_);
    ChooseClass(nullptr);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

QStringList TMainWindow::RecentFiles() const { return RecentFiles::Files(); }
