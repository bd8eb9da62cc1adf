#pragma once
// The designer's main window: the palette, the open module, the object inspector and the menus.
#include "host/classes/EventDispatch.h"
#include "host/classes/TComponent.h"
#include "host/classes/TModuleFile.h"
#include "host/classes/TModuleFileLock.h"
#include "ide/MessagesPanel.h"
#include "ide/ModuleDesigner.h"
#include "ide/ModuleView.h"
#include "ide/PaletteBar.h"
#include "ide/PropertyGrid.h"

#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QPoint>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QUndoCommand;
class QUndoStack;
class TCommandBusyCursor;

class TMainWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainWindow(QWidget* parent = nullptr);
  ~TMainWindow() override;

  // Loads a design package; a failure is shown and remembered for Help > Packages.
  bool LoadPackage(const QString& file);
  const std::vector<std::string>& PackageErrors() const { return packageErrors_; }
  // Builds the palette again from what the packages registered.
  void RebuildPalette();

  // File commands. Each one reports its own errors and returns whether it was done.
  void NewModule();
  bool OpenModule(const QString& file);
  bool Save();
  bool SaveAs(const QString& file);
  // Asks what to do with unsaved changes; false when the user chose to stay.
  bool MaybeSave();
  void OpenDialog();
  bool SaveAsDialog();

  TComponent* Module() const { return module_.get(); }
  IDesignerRef Designer() const { return designer_; }
  QString FileName() const { return fileName_; }
  bool IsModified() const { return isWindowModified(); }
  QStringList RecentFiles() const;

  // Module editing, as the palette, the module view and its menu do it. Every change goes on
  // the undo stack. A component is added at the given place in the module view, or in the first
  // free cell of its grid.
  TComponent* AddComponent(TComponentClass cls, std::optional<QPoint> at = std::nullopt);
  void DeleteComponent(TComponent* component);
  void DeleteComponents(const std::vector<TComponent*>& components);
  void SelectComponent(TComponent* component);
  void SelectComponents(const std::vector<TComponent*>& components);
  // The first selected component in module order, and all of them.
  TComponent* SelectedComponent() const;
  std::vector<TComponent*> SelectedComponents() const;
  // Moves the components by the offset, as dragging them does. The moves of one run of nudges
  // carry its number and undo as one.
  void MoveComponents(const std::vector<TComponent*>& components, const QPoint& offset, int run = 0);
  // An arrow key in the module view: moves the selected components by the offset. A run of
  // nudges (arrow presses that follow one another, with no other key, click, selection or
  // command between them) is one undoable move.
  void NudgeSelection(const QPoint& offset);
  // Escape in the module view: drops the chosen palette class, or else the selection; false
  // when there was neither.
  bool EscapeInModule();
  QUndoStack* UndoStack() const { return undo_; }

  // The clipboard holds components as module text, under kModuleMimeType and as plain text
  // (ide/ModuleClipboard.h).
  void CopySelection();
  void CutSelection();
  // Adds the clipboard's components to the module; text that is no module is refused, saying
  // that the clipboard holds no components. PasteText does the same with a text of the module format.
  bool Paste();
  bool PasteText(const QByteArray& text);
  // The palette's chosen class, which the next click into the module creates; none for the arrow.
  TComponentClass ChosenClass() const { return chosenClass_; }
  void ChooseClass(TComponentClass cls);
  // A name for a new component of the class: its name without the leading T and a free number.
  std::string FreshName(TComponentClass cls) const;

  // The context menu of a component: its editor's verbs, then the module's own commands. The
  // menu keeps the editor alive while it exists.
  std::unique_ptr<QMenu> ComponentMenu(TComponent* component);
  // What a double-click does: the component editor's Edit.
  void EditComponent(TComponent* component);
  // What a message that names a place in the component's text leads to: its editor at that place.
  void EditComponentAt(TComponent* component, const TDesignPlace& place);
  // The statement check of an update-SQL component, with a dry run that rolls back when asked;
  // what it finds goes to the Messages panel.
  void CheckComponent(TComponent* component, bool dryRun);

  // Shows an error; every failure of a command ends here and the program goes on.
  void ShowError(const QString& message);
  // How errors and the unsaved-changes question reach the user; tests replace them.
  std::function<void(const QString& message)> ErrorSink;
  std::function<QMessageBox::StandardButton(const QString& question)> AskSave;
  // The question whether to save over a module file that changed on disk since it was opened;
  // true overwrites it. Tests replace it too.
  std::function<bool(const QString& question)> AskOverwrite;
  // How long a save waits for another program's save of the same file; tests shorten it.
  std::chrono::milliseconds SaveLockWait = kModuleFileLockWait;

  QTabWidget* Palette() const { return palette_; }
  TModuleView* ModuleView() const { return moduleView_; }
  TPropertyGrid* Inspector() const { return inspector_; }
  TMessagesPanel* Messages() const { return messages_; }

  // The picture of a component class: its palette bitmap, or a plain stand-in.
  QIcon ClassIcon(TComponentClass cls) const;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildMenus();
  void SetModule(std::unique_ptr<TComponent> module, const QString& file, std::optional<TModuleFileStamp> stamp);
  // Saves the module to path; with expected, asks first when the file no longer holds that.
  bool WriteTo(const QString& path, std::optional<TModuleFileStamp> expected);
  bool ConfirmOverwrite();
  void DesignerModified();
  void UpdateModified();
  void EndNudges();
  void Push(QUndoCommand* command);
  void EditDone(const std::vector<TComponent*>& select);
  // What each command runs once it changed the module: EditDone.
  std::function<void(const std::vector<TComponent*>& select)> AfterEdit();
  void RunEditor(TComponent* component, const std::function<void()>& command);
  void DeleteComponents(const std::vector<TComponent*>& components, const QString& verb);
  void PaletteDropped(TComponentClass cls, const QPoint& globalPos);
  void UpdateTitle();
  void ModuleSelectionChanged();
  // The Edit menu offers only what can be done: a selection to cut, copy, delete or rename,
  // components to select, and (apart, as the clipboard changes) text on it to paste.
  void UpdateEditActions();
  void UpdatePasteAction();
  void RunGuarded(const std::function<void()>& command);

  TPaletteBar* palette_ = nullptr;
  TModuleView* moduleView_ = nullptr;
  TPropertyGrid* inspector_ = nullptr;
  TMessagesPanel* messages_ = nullptr;

  std::unique_ptr<TComponent> module_;
  std::shared_ptr<TModuleDesigner> designer_;
  QString fileName_;
  // What the file held when it was opened or last saved, to tell whether someone else wrote it since.
  std::optional<TModuleFileStamp> stamp_;
  TComponentClass chosenClass_ = nullptr;
  QUndoStack* undo_ = nullptr;
  // The designer was told of a change outside any command (no editor run): unsaved, but not undoable.
  bool outsideChange_ = false;
  // An editor's run: the designer's notice makes it one command once the run ends.
  int editorRuns_ = 0;
  bool editorModified_ = false;
  // The run of nudges that the next arrow key continues while it is open.
  struct {
    int Number = 0;
    bool Open = false;
    bool Nudging = false;
  } nudgeRun_;
  std::vector<std::string> packageErrors_;
  TCommandBusyCursor* busy_ = nullptr;
  TErrorReporter previousReporter_;
  // Cut, Copy, Delete and Rename: they act on the selection.
  std::vector<QAction*> editActions_;
  QAction* pasteAction_ = nullptr;
  QAction* selectAllAction_ = nullptr;
};
