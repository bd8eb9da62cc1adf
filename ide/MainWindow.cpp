/*
 * Ties the palette, module view, inspector and messages panel to one open module, and routes
 * changes to it through an undo stack. The widgets report through callbacks; these build undo
 * commands, and each command gets EditDone to bring selection and panels up to date afterwards.
 * Component editors write on their own, so RunEditor compares property values before and after and
 * records the difference as a command. The window counts as modified when the stack is not clean
 * or a change came from outside any command. Views, designer and commands refer to components of
 * the module, so they must let go before it is replaced or destroyed.
 */
#include "ide/MainWindow.h"

#include "host/classes/EventDispatch.h"
#include "host/classes/Palette.h"
#include "host/classes/TModuleFile.h"
#include "host/design/TComponentEditor.h"
#include "host/packages/PackageLoader.h"
#include "ide/BusyCursor.h"
#include "ide/ComponentMenu.h"
#include "ide/DatabasePaths.h"
#include "ide/InstallLayout.h"
#include "ide/MainMenus.h"
#include "ide/ModuleClipboard.h"
#include "ide/ModuleEdits.h"
#include "ide/RecentFiles.h"
#include "ide/ModuleFileDialogs.h"
#include "ide/StatementCheckRun.h"
#include "ide/TryCommand.h"
#include "runtime/TKVRUpdateSQL.h"
#include "runtime/UpdateSQLCheck.h"
#include "host/db/ScriptDatabase.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUndoStack>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The window's message box as the report of a command that failed.
TCommandReport ShownBy(TMainWindow* window) { return [window](const QString& m) { window->ShowError(m); }; }

}  // namespace

// The order matters: BuildMenus needs the undo stack, the module view and the messages panel, and
// NewModule at the end needs all of these and the menu actions, because SetModule updates them.
TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("mainWindow");
  palette_ = new TPaletteBar;
  palette_->OnChoose = [this](TComponentClass cls) { ChooseClass(cls); };
  palette_->OnDrop = [this](TComponentClass cls, const QPoint& globalPos) { PaletteDropped(cls, globalPos); };

  moduleView_ = new TModuleView;
  moduleView_->IconOf = [this](TComponentClass cls) { return ClassIcon(cls); };
  // Returns whether the click placed a component. The choice is dropped after one placement, so a
  // second component of the class needs a second choice.
  moduleView_->OnPlace = [this](const QPoint& place) {
    if (!chosenClass_) return false;
    AddComponent(chosenClass_, place);
    ChooseClass(nullptr);
    return true;
  };
  moduleView_->OnMoved = [this](const std::vector<TComponent*>& components, const QPoint& offset) {
    MoveComponents(components, offset);
  };
  moduleView_->OnSelectionChanged = [this] { ModuleSelectionChanged(); };
  moduleView_->OnNudge = [this](const QPoint& offset) { NudgeSelection(offset); };
  moduleView_->OnOtherInput = [this] { EndNudges(); };
  moduleView_->OnEscape = [this] { return EscapeInModule(); };
  moduleView_->OnContextMenu = [this](TComponent* component, const QPoint& globalPos) {
    ComponentMenu(component)->exec(globalPos);
  };
  moduleView_->OnRenamed = [this](TComponent* component, const std::string& before) {
    undo_->push(new TRenameCommand(*component, before, AfterEdit()));
    inspector_->Refresh();
    messages_->ShowNames();
  };

  undo_ = new QUndoStack(this);
  connect(undo_, &QUndoStack::cleanChanged, this, [this] { UpdateModified(); });
  // An undo, a redo or any other command between two nudges starts a new run.
  connect(undo_, &QUndoStack::indexChanged, this, [this] { EndNudges(); });

  inspector_ = new TPropertyGrid;
  // The changes must not be empty, as the first one is read for the text. One property set on
  // three components gives three changes with the same name and reads "Set" with that name;
  // differing first and last names read "Set properties". The text is made before the changes are
  // moved into the command.
  inspector_->OnChanged = [this](std::vector<TPropertyChange> changes) {
    const QString text = changes.size() == 1 || changes.front().Property.name() == changes.back().Property.name()
                             ? tr("Set %1").arg(QLatin1String(changes.front().Property.name()))
                             : tr("Set properties");
    Push(new TPropertyCommand(std::move(changes), text, AfterEdit()));
  };
  inspector_->OnRenamed = [this](TComponent* component, const std::string& before) {
    Push(new TRenameCommand(*component, before, AfterEdit()));
  };

  auto* splitter = new QSplitter;
  splitter->addWidget(inspector_);
  splitter->addWidget(moduleView_);
  // The inspector keeps its width when the window grows; the extra space goes to the module view.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({380, 520});

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(palette_);
  layout->addWidget(splitter, 1);
  setCentralWidget(central);

  connect(moduleView_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (TComponent* component = moduleView_->ComponentOf(item)) EditComponent(component);
  });

  messages_ = new TMessagesPanel(this);
  addDockWidget(Qt::BottomDockWidgetArea, messages_);
  // Out of the way until a command has something to say; View > Messages brings it back.
  messages_->hide();
  // A message holds only the component's name, so it is looked up again on opening; if no
  // component has that name now, nothing happens.
  messages_->OnOpen = [this](const std::string& name, const std::optional<TDesignPlace>& place) {
    if (TComponent* component = module_ ? module_->FindComponent(name) : nullptr) {
      SelectComponent(component);
      if (place)
        EditComponentAt(component, *place);
      else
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

// Everything that points into the module is released before the module itself is destroyed at the
// end.
TMainWindow::~TMainWindow() {
  // Whoever reported errors before this window does again: a second window, or a test's own.
  SetErrorReporter(std::move(previousReporter_));
  if (designer_) designer_->Detach();
  inspector_->SetComponent(nullptr, nullptr);
  // The commands keep components that left the module; they go before the module does.
  undo_->clear();
  moduleView_->SetModule(nullptr);
  module_.reset();
}

void TMainWindow::BuildMenus() {
  const TMainMenus menus = BuildMainMenus(*this);
  // These four share one condition, a non-empty selection, and UpdateEditActions switches them
  // together. Select All and Paste have conditions of their own.
  editActions_ = {menus.Cut, menus.Copy, menus.Delete, menus.Rename};
  selectAllAction_ = menus.SelectAll;
  pasteAction_ = menus.Paste;
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdatePasteAction(); });
  // Undo and redo add and take away components: Select All follows.
  connect(undo_, &QUndoStack::indexChanged, this, [this] { UpdateEditActions(); });
  // The constructor gets here before there is a module, so the selection commands and Select All
  // start disabled until SetModule updates them.
  UpdateEditActions();
  UpdatePasteAction();
}

// The palette is rebuilt on failure too, so that it matches the registry even if loading stopped
// halfway. The error is stored before it is shown, so Help > Packages can list it later.
bool TMainWindow::LoadPackage(const QString& file) {
  return TryCommand(
      [&] {
        TPackageLoader::Instance().LoadPackage(file.toStdString());
        RebuildPalette();
      },
      [this](const QString& message) {
        packageErrors_.push_back(message.toStdString());
        RebuildPalette();
        ShowError(tr("The design package could not be loaded.\n\n%1").arg(message));
      });
}

QIcon TMainWindow::ClassIcon(TComponentClass cls) const { return palette_->ClassIcon(cls); }

// Drops the chosen class as well, so a click after a rebuild places nothing until a class is
// chosen again.
void TMainWindow::RebuildPalette() {
  chosenClass_ = nullptr;
  palette_->Rebuild();
}

// A null class means the arrow: it clears the choice and the status bar hint and leaves the focus
// where it is.
void TMainWindow::ChooseClass(TComponentClass cls) {
  chosenClass_ = cls;
  palette_->Show(cls);
  if (!cls) {
    statusBar()->clearMessage();
    return;
  }
  statusBar()->showMessage(tr("Click into the module to add a %1").arg(cls->className()));
  // Where the class goes next, and where Escape drops it again.
  moduleView_->setFocus(Qt::OtherFocusReason);
}

// Takes the lowest free number: for a class TQuery with Query1 and Query3 in the module the result
// is Query2. A class named just "T" keeps its name. The name is not reserved, so two calls without
// an add between them return the same one.
std::string TMainWindow::FreshName(TComponentClass cls) const {
  std::string base = cls->className();
  if (base.size() > 1 && base[0] == 'T') base.erase(0, 1);
  for (int n = 1;; ++n) {
    const std::string name = base + std::to_string(n);
    if (!module_ || !module_->FindComponent(name)) return name;
  }
}

// Returns null without a module or class, or when creating the component fails; the failure is
// shown. The component is made without an owner, named and placed first, and joins the module
// through the command.
TComponent* TMainWindow::AddComponent(TComponentClass cls, std::optional<QPoint> at) {
  if (!module_ || !cls) return nullptr;
  TComponent* component = nullptr;
  RunGuarded([&] {
    std::unique_ptr<TComponent> made(CreateComponent(cls, nullptr));
    made->SetName(FreshName(cls));
    // Negative coordinates are cut to the edge: (-5, 12) becomes (0, 12).
    if (at) made->SetDesignPosition(QPoint(std::max(0, at->x()), std::max(0, at->y())));
    // Without a given place the component still has none, and the view finds one for it.
    moduleView_->PlaceUnplaced({made.get()});
    const QString text = tr("Add %1").arg(QString::fromStdString(made->Name()));
    std::vector<std::unique_ptr<TComponent>> added;
    added.push_back(std::move(made));
    auto* command = new TAddCommand(*module_, std::move(added), text, AfterEdit());
    // The unique_ptr has been moved into the command by now, so the pointer to return has to come
    // from there.
    component = command->Components().front();
    undo_->push(command);
  });
  return component;
}

void TMainWindow::DeleteComponent(TComponent* component) { DeleteComponents({component}); }

void TMainWindow::DeleteComponents(const std::vector<TComponent*>& components) { DeleteComponents(components, tr("Delete")); }

// Null entries and components the module does not own are skipped. If none remain, no empty
// command lands on the undo stack.
void TMainWindow::DeleteComponents(const std::vector<TComponent*>& components, const QString& verb) {
  if (!module_) return;
  std::vector<TComponent*> going;
  for (TComponent* c : components) {
    if (c && c->Owner() == module_.get()) going.push_back(c);
  }
  if (going.empty()) return;
  const QString text = EditText(verb, going.front()->Name(), going.size());
  // The inspector lets go of the components before the command takes them out of the module.
  inspector_->SetComponent(nullptr, module_.get());
  RunGuarded([&] {
    undo_->push(new TDeleteCommand(*module_, going, text, AfterEdit()));
  });
}

// Null clears the selection.
void TMainWindow::SelectComponent(TComponent* component) {
  SelectComponents(component ? std::vector<TComponent*>{component} : std::vector<TComponent*>{});
}

void TMainWindow::SelectComponents(const std::vector<TComponent*>& components) { moduleView_->Select(components); }

TComponent* TMainWindow::SelectedComponent() const {
  const std::vector<TComponent*> selected = SelectedComponents();
  return selected.empty() ? nullptr : selected.front();
}

std::vector<TComponent*> TMainWindow::SelectedComponents() const { return moduleView_->Selected(); }

// Selecting also ends a run of nudges, unless the nudge itself caused the signal. The inspector is
// given the components only if they differ from those it shows, so an unchanged selection does not
// set it up again.
void TMainWindow::ModuleSelectionChanged() {
  EndNudges();
  const std::vector<TComponent*> selected = SelectedComponents();
  if (selected != inspector_->Components()) inspector_->SetComponents(selected, module_.get());
  UpdateEditActions();
}

void TMainWindow::UpdateEditActions() {
  const bool selected = module_ && !SelectedComponents().empty();
  for (QAction* a : editActions_) a->setEnabled(selected);
  selectAllAction_->setEnabled(module_ && module_->ComponentCount() > 0);
}

void TMainWindow::UpdatePasteAction() {
  // Any text may be a module's: what is not is refused when it is pasted. The formats
  // alone tell, without fetching another program's clipboard.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  pasteAction_->setEnabled(data && (data->hasFormat(kModuleMimeType) || data->hasText()));
}

std::unique_ptr<QMenu> TMainWindow::ComponentMenu(TComponent* component) {
  TComponentMenuCommands commands;
  // The menu runs only the editor's verbs through this.
  commands.RunGuarded = [this, target = QPointer<TComponent>(component)](const std::function<void()>& command) {
    // The target is a QPointer: if the component was deleted meanwhile, RunEditor gets null and
    // only guards the command, without comparing properties.
    RunEditor(target, command);
  };
  commands.ShowError = [this](const QString& message) { ShowError(message); };
  commands.Check = [this](TComponent* target, bool dryRun) { CheckComponent(target, dryRun); };
  commands.Rename = [this](TComponent* target) { moduleView_->Rename(target); };
  commands.Delete = [this](TComponent* target) {
    // The menu of one of several selected components deletes them all, as Edit > Delete does.
    const std::vector<TComponent*> selected = SelectedComponents();
    if (std::find(selected.begin(), selected.end(), target) != selected.end())
      DeleteComponents(selected);
    else
      DeleteComponent(target);
  };
  return BuildComponentMenu(component, designer_, commands, this);
}

// A component without an editor does nothing here. The editor lives until Edit returns, which is
// within the run that RunEditor watches.
void TMainWindow::EditComponent(TComponent* component) {
  RunEditor(component, [&] {
    std::unique_ptr<TComponentEditor> editor = GetComponentEditor(component, designer_);
    if (editor) editor->Edit();
  });
}

void TMainWindow::EditComponentAt(TComponent* component, const TDesignPlace& place) {
  RunEditor(component, [&] {
    std::unique_ptr<TComponentEditor> editor = GetComponentEditor(component, designer_);
    if (editor) editor->EditAt(place);
  });
}

// Runs an editor and turns what it changed into one undoable command. DesignerModified only sets a
// flag while the run lasts; afterwards the two snapshots are compared. Without a component or
// module the command is merely guarded.
void TMainWindow::RunEditor(TComponent* component, const std::function<void()>& command) {
  QPointer<TComponent> target(component);
  if (!target || !module_) return RunGuarded(command);
  // The editor tells the designer of its change before it writes (the update-SQL dialog does):
  // what it changed is known only once the run is over.
  const std::vector<QVariant> before = PropertySnapshot(*target);
  // Ends the run in its destructor, so the count is right however the block is left. Runs can
  // nest: the inner one starts with a cleared flag, and at its end the outer run's earlier notice
  // is merged back in. An outer run that was already notified thus stays modified even if the
  // inner one changes nothing.
  struct TRun {
    TMainWindow* Self;
    bool OuterModified;
    ~TRun() {
      --Self->editorRuns_;
      if (Self->editorRuns_ > 0) Self->editorModified_ = Self->editorModified_ || OuterModified;
    }
  };
  bool modified = false;
  {
    TRun run{this, editorModified_};
    ++editorRuns_;
    editorModified_ = false;
    RunGuarded(command);
    // Read before the run object is destroyed, because its destructor may merge the outer run's
    // flag into this one.
    modified = editorModified_;
  }
  // The editor may have deleted the component or taken it out of the module, and then there is
  // nothing left to compare. An error in the command does not end up here: what was changed before
  // it is still recorded.
  if (!modified || !target || target->Owner() != module_.get()) return;
  std::vector<TPropertyChange> changes = SnapshotChanges(*target, before, PropertySnapshot(*target));
  // A notice without a changed property value, such as a value set and set back, leaves no
  // command.
  if (changes.empty()) return;
  Push(new TPropertyCommand(std::move(changes), tr("Edit %1").arg(QString::fromStdString(target->Name())), AfterEdit()));
}

// Components of other classes are ignored. Earlier results for this component are cleared first,
// so a repeated check does not list them twice.
void TMainWindow::CheckComponent(TComponent* component, bool dryRun) {
  auto* update = qobject_cast<TKVRUpdateSQL*>(component);
  if (!update) return;
  messages_->ClearComponent(update->Name());
  messages_->show();
  messages_->raise();
  ListStatementCheck(*messages_, *update, dryRun);
}

// The inspector is refreshed after a failure too, since the command may have changed something
// before it failed.
void TMainWindow::RunGuarded(const std::function<void()>& command) {
  TryCommand(command, ShownBy(this));
  inspector_->Refresh();
}

// With a modal dialog open the box becomes its child, so it appears above the dialog instead of
// behind it.
void TMainWindow::ShowError(const QString& message) {
  if (ErrorSink) return ErrorSink(message);
  QWidget* parent = QApplication::activeModalWidget();
  QMessageBox::critical(parent ? parent : this, tr("Kovrel IDE"), message);
}

// During an editor's run the notice is only noted, and RunEditor decides at the end whether there
// is a change to record. Outside a run it marks the module as unsaved; no undo takes that mark
// away, only a save or another module.
void TMainWindow::DesignerModified() {
  if (editorRuns_ > 0) {
    editorModified_ = true;
  } else {
    outsideChange_ = true;
    UpdateModified();
  }
  moduleView_->Refresh();
  inspector_->Refresh();
}

// Undoing back to the saved state clears the mark only if there was no change from outside the
// commands.
void TMainWindow::UpdateModified() { setWindowModified(!undo_->isClean() || outsideChange_); }

// Hands the command to the undo stack, which owns it from then on.
void TMainWindow::Push(QUndoCommand* command) {
  undo_->push(command);
  // The change was made before the push; the view, the inspector and the messages show it now.
  moduleView_->Refresh();
  inspector_->Refresh();
  messages_->ShowNames();
}

void TMainWindow::EditDone(const std::vector<TComponent*>& select) {
  SelectComponents(select);
  inspector_->Refresh();
  messages_->ShowNames();
}

// The returned function holds this window, so the commands that keep it must be gone before the
// window is; the destructor clears the stack for that.
TEditDone TMainWindow::AfterEdit() {
  return [this](const std::vector<TComponent*>& select) { EditDone(select); };
}

void TMainWindow::UpdateTitle() {
  const QString name = fileName_.isEmpty() ? tr("Untitled") : QFileInfo(fileName_).fileName();
  // Qt shows its modified mark at the [*] placeholder, driven by setWindowModified.
  setWindowTitle(tr("%1[*] - Kovrel IDE").arg(name));
}

// Takes over the new module. The old designer, the inspector and the undo commands release the old
// module first, because the assignment to module_ destroys it. Unsaved changes are dropped without
// a question, so callers ask beforehand.
void TMainWindow::SetModule(std::unique_ptr<TComponent> module, const QString& file,
                            std::optional<TModuleFileStamp> stamp) {
  if (designer_) designer_->Detach();
  inspector_->SetComponent(nullptr, nullptr);
  undo_->clear();
  outsideChange_ = false;
  // A row of the old module would open the editor of whatever the new one has by that name.
  messages_->Clear();
  // The view switches to the new module while the old one still exists. The raw pointer stays
  // valid, as the move below hands over the same object.
  moduleView_->SetModule(module.get());
  module_ = std::move(module);
  designer_ = std::make_shared<TModuleDesigner>(module_.get(), [this] { DesignerModified(); });
  fileName_ = file;
  stamp_ = std::move(stamp);
  ChooseClass(nullptr);
  // Components without a place are laid out in the grid; saving keeps the places.
  moduleView_->Refresh();
  UpdateModified();
  UpdateTitle();
  UpdateEditActions();
}

void TMainWindow::NewModule() {
  auto module = std::make_unique<TComponent>();
  module->SetName("Module1");
  SetModule(std::move(module), QString(), std::nullopt);
}

// Reads into local variables first, so a failure leaves the current module as it was. It does not
// ask about unsaved changes; the callers do.
bool TMainWindow::OpenModule(const QString& file) {
  QString path;
  std::unique_ptr<TComponent> module;
  TModuleFileStamp stamp;
  if (!TryCommand(
          [&] {
            // Made absolute, so that later saves reach the same file even if the working directory
            // changes.
            path = QFileInfo(UserModuleFile(file)).absoluteFilePath();
            module = ReadModuleFile(
                path.toStdString(), [](const std::string& name) { return TPaletteRegistry::Instance().FindClass(name); },
                &stamp);
          },
          ShownBy(this)))
    return false;
  SetModule(std::move(module), path, stamp);
  RecentFiles::Add(path);
  // The module is open by now: a failure to create its databases is shown, but the result is still
  // true.
  TryCommand(
      [&] {
        TBusyCursor busy;
        for (const QString& made : CreateMissingDatabases(*module_))
          statusBar()->showMessage(tr("Created %1 from its script").arg(QDir::toNativeSeparators(made)), 8000);
      },
      ShownBy(this));
  return true;
}

// A module without a file name goes through Save As, so cancelling that dialog returns false.
bool TMainWindow::Save() {
  if (fileName_.isEmpty()) return SaveAsDialog();
  if (!module_) return false;
  // What someone else wrote into the file since it was opened is not overwritten unasked. Save
  // As needs no such care: the file dialog asks before it names a file that is there.
  return WriteTo(fileName_, stamp_);
}

bool TMainWindow::SaveAs(const QString& file) {
  if (!module_) return false;
  const QString path = QFileInfo(file).absoluteFilePath();
  // Renames the connections' files before the module is written, so the file holds the names that
  // fit its new folder. If the write fails, this object's destructor restores the old names on
  // return.
  TKeptDatabasePaths databases(*module_, QFileInfo(path).path());
  if (!WriteTo(path, std::nullopt)) return false;
  // Called only after a successful write, because from here on the new names stay.
  std::vector<TPropertyChange> kept = databases.Keep();
  if (kept.empty()) return true;
  // Part of what was saved, and undone as any other change of the module.
  Push(new TPropertyCommand(std::move(kept), tr("Keep the database files"), AfterEdit()));
  // WriteTo marked the state before the push as clean. The pushed names are in the file already,
  // so the clean mark moves to the state after it.
  undo_->setClean();
  return true;
}

bool TMainWindow::ConfirmOverwrite() {
  const QString question =
      tr("The file %1 changed on disk since it was opened. Overwrite it?").arg(QFileInfo(fileName_).fileName());
  return AskOverwrite ? AskOverwrite(question) : AskToOverwrite(this, tr("Kovrel IDE"), question);
}

// Without an expected stamp the file is written on the first pass. With one, suppose the file was
// opened as A and now holds B: the user is asked, and after a yes B is expected. If it has become
// C by then, the question comes again. File name, stamp and clean state change only after a
// successful write.
bool TMainWindow::WriteTo(const QString& path, std::optional<TModuleFileStamp> expected) {
  if (!module_) return false;
  const std::string file = path.toStdString();
  TModuleFileStamp stamp;
  // The comparison and the write are made under the file's lock, so that no other save comes
  // between them. The question is asked without it: a box left open holds up no other program's
  // save. The file must then still be as it was when the question was asked, or it is asked again.
  for (;;) {
    TModuleFileStamp found;
    bool written = false;
    const bool tried = TryCommand(
        [&] {
          const TModuleFileLock lock(file, SaveLockWait);
          if (!expected || !ModuleFileChanged(file, *expected)) {
            stamp = WriteModuleFile(*module_, lock);
            written = true;
            return;
          }
          // Taken under the same lock as the comparison, so it describes exactly the content the
          // question is about.
          found = ModuleFileStampOf(file);
        },
        ShownBy(this));
    if (!tried) return false;
    if (written) break;
    if (!ConfirmOverwrite()) return false;
    expected = found;
  }
  fileName_ = path;
  stamp_ = stamp;
  outsideChange_ = false;
  undo_->setClean();
  UpdateModified();
  UpdateTitle();
  RecentFiles::Add(path);
  statusBar()->showMessage(tr("Saved %1").arg(QDir::toNativeSeparators(path)), 5000);
  return true;
}

bool TMainWindow::SaveAsDialog() {
  const QString file = ChooseModuleToSave(this, fileName_);
  return !file.isEmpty() && SaveAs(file);
}

void TMainWindow::OpenDialog() {
  if (!MaybeSave()) return;
  const QString file = ChooseModuleToOpen(this, QFileInfo(fileName_).path());
  if (!file.isEmpty()) OpenModule(file);
}

// True means the caller may go on and drop the module. Choosing Save returns the result of the
// save, so a failed or cancelled save keeps the module open just as Cancel does.
bool TMainWindow::MaybeSave() {
  if (!isWindowModified()) return true;
  const QString question = tr("The module %1 has unsaved changes. Save them?")
                               .arg(fileName_.isEmpty() ? tr("Untitled") : QFileInfo(fileName_).fileName());
  const QMessageBox::StandardButton answer =
      AskSave ? AskSave(question) : AskToSaveChanges(this, tr("Kovrel IDE"), question);
  if (answer == QMessageBox::Save) return Save();
  return answer == QMessageBox::Discard;
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (MaybeSave())
    event->accept();
  else
    event->ignore();
}

// Presses of one run share a number: three arrow presses all carry 1, a click closes the run, and
// the next press carries 2. Numbers start at 1, which keeps them apart from the 0 of other moves.
void TMainWindow::NudgeSelection(const QPoint& offset) {
  const std::vector<TComponent*> selected = SelectedComponents();
  if (selected.empty()) return;
  if (!nudgeRun_.Open) ++nudgeRun_.Number;
  nudgeRun_.Open = true;
  // The move pushes a command, and the stack's signal calls EndNudges. The flag makes that call do
  // nothing, or each press would end its own run; it is reset however the function is left.
  const QScopedValueRollback<bool> nudging(nudgeRun_.Nudging, true);
  MoveComponents(selected, offset, nudgeRun_.Number);
}

void TMainWindow::EndNudges() {
  if (!nudgeRun_.Nudging) nudgeRun_.Open = false;
}

// One press undoes one thing: with a class chosen the selection survives, and a second press
// clears it.
bool TMainWindow::EscapeInModule() {
  if (chosenClass_) {
    ChooseClass(nullptr);
    return true;
  }
  if (SelectedComponents().empty()) return false;
  SelectComponents({});
  return true;
}

void TMainWindow::MoveComponents(const std::vector<TComponent*>& components, const QPoint& offset, int run) {
  if (!module_) return;
  std::vector<TPlaceChange> changes = MoveBy(*module_, components, offset);
  // When no place changed there is no command to undo; the refresh makes the view show the
  // module's places again.
  if (changes.empty()) {
    moduleView_->Refresh();
    return;
  }
  // The text needs the first change, so it is made before the changes are moved into the command.
  const QString text = EditText(tr("Move"), changes.front().Component->Name(), changes.size());
  Push(new TMoveCommand(std::move(changes), text, AfterEdit(), run));
}

// The choice is dropped even if the drop misses the view; then there is no place and nothing is
// added.
void TMainWindow::PaletteDropped(TComponentClass cls, const QPoint& globalPos) {
  ChooseClass(nullptr);
  if (const std::optional<QPoint> place = moduleView_->DropPlace(globalPos)) AddComponent(cls, *place);
}

void TMainWindow::CopySelection() {
  const std::vector<TComponent*> selected = SelectedComponents();
  if (!module_ || selected.empty()) return;
  CopyComponents(*module_, selected);
}

// The copy must come first, while the components are still in the module. The deletion is one
// command, so a single undo brings them all back and leaves the clipboard alone.
void TMainWindow::CutSelection() {
  const std::vector<TComponent*> selected = SelectedComponents();
  if (selected.empty()) return;
  CopySelection();
  DeleteComponents(selected, tr("Cut"));
}

bool TMainWindow::Paste() { return PasteText(ClipboardModuleText()); }

// Text that cannot be read is reported and leaves the module unchanged. Text that yields no
// components returns false without a message from here.
bool TMainWindow::PasteText(const QByteArray& text) {
  if (!module_) return false;
  std::vector<std::unique_ptr<TComponent>> pasted;
  if (!TryCommand([&] { pasted = ReadPastedComponents(*module_, text, tr("the clipboard").toStdString()); },
                  ShownBy(this)))
    return false;
  if (pasted.empty()) return false;
  std::vector<TComponent*> raw;
  for (const auto& c : pasted) raw.push_back(c.get());
  // The components get their places before the command is pushed, while they are still outside the
  // module.
  moduleView_->PlaceUnplaced(raw);
  const QString what = EditText(tr("Paste"), pasted.front()->Name(), pasted.size());
  undo_->push(new TAddCommand(*module_, std::move(pasted), what, AfterEdit()));
  return true;
}

QStringList TMainWindow::RecentFiles() const { return RecentFiles::Files(); }
