#include "ide/MainWindow.h"

#include "host/classes/EventDispatch.h"
#include "host/classes/Palette.h"
#include "host/classes/TModuleFile.h"
#include "host/db/TSQLConnection.h"
#include "host/design/TComponentEditor.h"
#include "host/packages/PackageLoader.h"
#include "ide/BusyCursor.h"
#include "runtime/TKVRUpdateSQL.h"
#include "runtime/UpdateSQLCheck.h"
#include "ide/PaletteBitmap.h"
#include "host/db/ScriptDatabase.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <map>

namespace {

constexpr int kMaxRecent = 8;
const char* const kRecentKey = "recentModules";

// A context-menu entry as a component editor sees it.
class TActionMenuItem : public IMenuItem {
public:
  explicit TActionMenuItem(QAction* action) : action_(action) {}
  std::string Caption() const override { return action_->text().toStdString(); }
  void SetCaption(const std::string& caption) override { action_->setText(QString::fromStdString(caption)); }
  bool Enabled() const override { return action_->isEnabled(); }
  void SetEnabled(bool enabled) override { action_->setEnabled(enabled); }
  bool Visible() const override { return action_->isVisible(); }
  void SetVisible(bool visible) override { action_->setVisible(visible); }
  bool Checked() const override { return action_->isChecked(); }
  void SetChecked(bool checked) override {
    action_->setCheckable(checked || action_->isCheckable());
    action_->setChecked(checked);
  }

private:
  QAction* action_;
};

QString ErrorText(const std::exception_ptr& error) { return QString::fromStdString(ErrorMessage(error)); }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string result;
  for (const std::string& item : items) result += (result.empty() ? "" : ", ") + item;
  return result;
}

// The palette's first button, which chooses no class: a mouse pointer.
QIcon PointerIcon() {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF arrow[] = {{7, 3}, {7, 19}, {11, 15}, {14, 21}, {16.5, 20}, {13.5, 14}, {19, 14}};
  painter.setPen(QPen(Qt::black, 1.2));
  painter.setBrush(Qt::white);
  painter.drawPolygon(arrow, 7);
  return QIcon(pixmap);
}

QIcon StandInIcon(const QString& className) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::darkGray);
  painter.setBrush(QColor(240, 240, 240));
  painter.drawRect(1, 1, 21, 21);
  QString letters = className.startsWith('T') ? className.mid(1) : className;
  painter.setPen(Qt::black);
  QFont font = painter.font();
  font.setPixelSize(9);
  painter.setFont(font);
  painter.drawText(QRect(1, 1, 22, 22), Qt::AlignCenter, letters.left(3));
  return QIcon(pixmap);
}

}  // namespace

QString DefaultPackageFile() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(KOVREL_DESIGN_PACKAGE_FILE));
}

TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("mainWindow");
  palette_ = new QTabWidget;
  palette_->setObjectName("palette");
  palette_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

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
  moduleView_->installEventFilter(this);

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

  arrowAction_ = new QAction(PointerIcon(), tr("Pointer"), this);
  arrowAction_->setCheckable(true);
  arrowAction_->setChecked(true);
  arrowAction_->setToolTip(tr("Select components"));
  arrowAction_->setObjectName("paletteArrow");
  connect(arrowAction_, &QAction::triggered, this, [this] { ChooseClass(nullptr); });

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
  a->setShortcut(QKeySequence::New);
  a = file->addAction(tr("&Open..."), this, [this] { OpenDialog(); });
  a->setShortcut(QKeySequence::Open);
  recentMenu_ = file->addMenu(tr("Open &Recent"));
  connect(recentMenu_, &QMenu::aboutToShow, this, [this] { BuildRecentMenu(); });
  a = file->addAction(tr("&Save"), this, [this] { Save(); });
  a->setShortcut(QKeySequence::Save);
  a = file->addAction(tr("Save &As..."), this, [this] { SaveAsDialog(); });
  a->setShortcut(QKeySequence::SaveAs);
  file->addSeparator();
  a = file->addAction(tr("&Quit"), this, [this] { close(); });
  a->setShortcut(QKeySequence::Quit);

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  a = edit->addAction(tr("&Delete"), this, [this] {
    if (TComponent* c = SelectedComponent()) DeleteComponent(c);
  });
  a = edit->addAction(tr("&Rename"), this, [this] {
    if (QListWidgetItem* item = ItemOf(SelectedComponent())) moduleView_->editItem(item);
  });

  QMenu* view = menuBar()->addMenu(tr("&View"));
  view->addAction(messages_->toggleViewAction());

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&Packages..."), this, [this] { ShowPackages(); })->setObjectName("helpPackages");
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

QIcon TMainWindow::ClassIcon(TComponentClass cls) const {
  static std::map<TComponentClass, QIcon> cache;
  if (!cls) return {};
  auto it = cache.find(cls);
  if (it != cache.end()) return it->second;
  const std::string resource = Upper(cls->className());
  for (const auto& package : TPackageLoader::Instance().Packages()) {
    if (const std::vector<unsigned char>* dib = package->Bitmap(resource)) {
      try {
        QIcon icon(QPixmap::fromImage(DecodePaletteBitmap(*dib)));
        return cache[cls] = icon;
      } catch (const std::exception&) {
        // An unreadable picture is no reason to hide the class: it gets the stand-in.
      }
    }
  }
  // Not cached: a package loaded later may still bring the picture.
  return StandInIcon(QString::fromLatin1(cls->className()));
}

void TMainWindow::RebuildPalette() {
  while (palette_->count() > 0) {
    QWidget* page = palette_->widget(0);
    palette_->removeTab(0);
    delete page;
  }
  chosenClass_ = nullptr;
  arrowAction_->setChecked(true);
  // The classes' actions belong to the group and go with it; the pointer stays.
  if (paletteGroup_) paletteGroup_->removeAction(arrowAction_);
  delete paletteGroup_;
  auto* group = paletteGroup_ = new QActionGroup(this);
  group->addAction(arrowAction_);
  const auto& pages = TPaletteRegistry::Instance().Pages();
  if (pages.empty()) {
    auto* empty = new QLabel(tr("No component packages are loaded (Help > Packages tells more)."));
    empty->setObjectName("paletteEmpty");
    palette_->addTab(empty, tr("Palette"));
  }
  for (const TPalettePage& page : pages) {
    auto* tab = new QWidget;
    tab->setObjectName("palettePage_" + QString::fromStdString(page.Name));
    auto* row = new QHBoxLayout(tab);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(1);
    auto* arrow = new QToolButton;
    arrow->setDefaultAction(arrowAction_);
    arrow->setAutoRaise(true);
    arrow->setIconSize(QSize(24, 24));
    row->addWidget(arrow);
    for (TComponentClass cls : page.Classes) {
      const QString name = QString::fromLatin1(cls->className());
      auto* action = new QAction(ClassIcon(cls), name, group);
      action->setCheckable(true);
      action->setToolTip(name);
      action->setObjectName("palette_" + name);
      connect(action, &QAction::triggered, this, [this, cls] { ChooseClass(cls); });
      auto* button = new QToolButton;
      button->setObjectName(name);
      button->setDefaultAction(action);
      button->setAutoRaise(true);
      button->setIconSize(QSize(24, 24));
      button->setFixedSize(30, 30);
      row->addWidget(button);
    }
    row->addStretch(1);
    palette_->addTab(tab, QString::fromStdString(page.Name));
  }
}

void TMainWindow::ChooseClass(TComponentClass cls) {
  chosenClass_ = cls;
  if (!cls) {
    arrowAction_->setChecked(true);
    statusBar()->clearMessage();
    return;
  }
  for (QAction* action : paletteGroup_->actions()) {
    if (action->objectName() == "palette_" + QLatin1String(cls->className())) action->setChecked(true);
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
  inspector_->Refresh();
  MarkModified();
}

std::unique_ptr<QMenu> TMainWindow::ComponentMenu(TComponent* component) {
  // No parent: the caller owns the menu, which may outlive the window.
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName("componentMenu");
  if (!component) return menu;
  std::shared_ptr<TComponentEditor> editor;
  try {
    editor = GetComponentEditor(component, designer_);
    if (editor) {
      const int count = editor->GetVerbCount();
      for (int i = 0; i < count; ++i) {
        QAction* action = menu->addAction(QString::fromStdString(editor->GetVerb(i)));
        TActionMenuItem item(action);
        editor->PrepareItem(i, &item);
        connect(action, &QAction::triggered, menu.get(), [this, editor, i] { RunGuarded([&] { editor->ExecuteVerb(i); }); });
      }
      if (count > 0) menu->addSeparator();
    }
  } catch (...) {
    ShowError(ErrorText(std::current_exception()));
  }
  QPointer<TComponent> target(component);
  // The designer's own commands for update-SQL components come after the package's verbs.
  if (qobject_cast<TKVRUpdateSQL*>(component)) {
    menu->addAction(tr("Check Statements"), this, [this, target] {
      if (target) CheckComponent(target, false);
    })->setObjectName("checkStatements");
    menu->addAction(tr("Dry Run"), this, [this, target] {
      if (target) CheckComponent(target, true);
    })->setObjectName("dryRun");
    menu->addSeparator();
  }
  menu->addAction(tr("Re&name"), this, [this, target] {
    if (QListWidgetItem* item = ItemOf(target)) moduleView_->editItem(item);
  });
  menu->addAction(tr("&Delete"), this, [this, target] {
    if (target) DeleteComponent(target);
  });
  return menu;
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
  const QString path = QFileInfo(file).absoluteFilePath();
  std::unique_ptr<TComponent> module;
  TModuleFileStamp stamp;
  try {
    module = ReadModuleFile(
        path.toStdString(), [](const std::string& name) { return TPaletteRegistry::Instance().FindClass(name); },
        &stamp);
  } catch (...) {
    ShowError(ErrorText(std::current_exception()));
    return false;
  }
  SetModule(std::move(module), path, stamp);
  AddRecent(path);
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
  AddRecent(path);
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
  if (watched == moduleView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Delete) {
      if (TComponent* c = SelectedComponent()) DeleteComponent(c);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

QStringList TMainWindow::RecentFiles() const {
  return QSettings("Kovrel", "kovrel-ide").value(kRecentKey).toStringList();
}

void TMainWindow::AddRecent(const QString& file) {
  QSettings settings("Kovrel", "kovrel-ide");
  QStringList files = settings.value(kRecentKey).toStringList();
  files.removeAll(file);
  files.prepend(file);
  while (files.size() > kMaxRecent) files.removeLast();
  settings.setValue(kRecentKey, files);
}

void TMainWindow::BuildRecentMenu() {
  recentMenu_->clear();
  const QStringList files = RecentFiles();
  if (files.isEmpty()) recentMenu_->addAction(tr("(none)"))->setEnabled(false);
  for (int i = 0; i < files.size(); ++i) {
    const QString file = files[i];
    recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)), this, [this, file] {
      if (MaybeSave()) OpenModule(file);
    });
  }
}

void TMainWindow::ShowPackages() {
  QDialog dialog(this);
  dialog.setObjectName("packagesDialog");
  dialog.setWindowTitle(tr("Packages"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* tree = new QTreeWidget(&dialog);
  tree->setObjectName("packagesTree");
  tree->setHeaderLabels({tr("Package"), tr("Description"), tr("Version")});
  for (const auto& package : TPackageLoader::Instance().Packages()) {
    const TPackageVersion& v = package->Version();
    auto* top = new QTreeWidgetItem(tree, {QFileInfo(QString::fromStdString(package->FileName())).fileName(),
                                           QString::fromStdString(package->Description()),
                                           QString::fromStdString(v.FileVersionText)});
    auto detail = [top](const QString& what, const std::string& value) {
      new QTreeWidgetItem(top, {what, QString::fromStdString(value)});
    };
    detail(tr("File"), package->FileName());
    detail(tr("Product"), v.ProductName + " " + v.ProductVersionText);
    detail(tr("File description"), v.FileDescription);
    detail(tr("Company"), v.CompanyName);
    detail(tr("Copyright"), v.LegalCopyright);
    detail(tr("Requires"), Joined(package->Requires()));
    detail(tr("Units"), Joined(package->Units()));
    std::vector<std::string> classes;
    for (TComponentClass cls : package->RegisteredClasses()) classes.push_back(cls->className());
    detail(tr("Components"), Joined(classes));
  }
  for (const std::string& error : packageErrors_) {
    auto* item = new QTreeWidgetItem(tree, {tr("(not loaded)"), QString::fromStdString(error)});
    item->setForeground(1, Qt::darkRed);
  }
  tree->expandToDepth(0);
  tree->resizeColumnToContents(0);
  tree->header()->setStretchLastSection(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(tree);
  layout->addWidget(buttons);
  dialog.resize(720, 360);
  dialog.exec();
}
