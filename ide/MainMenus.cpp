/*
 * Builds the menu bar and binds its commands to the window through lambdas that hold the window by
 * reference. The window must already have its undo stack, module view and messages panel, because
 * actions are made from or attached to them here. State stays with the window: it gets back the
 * Edit actions that depend on selection or clipboard and enables them itself, while Undo and Redo
 * follow the undo stack.
 */
#include "ide/MainMenus.h"

#include "ide/MainWindow.h"
#include "ide/PackagesDialog.h"
#include "ide/RecentFiles.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUndoStack>

namespace {

// The platform's keys for a standard command, or the usual ones where it binds none (several
// leave Save As without a key).
void SetStandardShortcut(QAction* action, QKeySequence::StandardKey key, const QKeySequence& usual) {
  // Passing the standard key sets every binding the platform has for it; the fallback sets just
  // one.
  if (QKeySequence::keyBindings(key).isEmpty())
    action->setShortcut(usual);
  else
    action->setShortcuts(key);
}

}  // namespace

// The returned pointers are borrowed: the actions belong to the menus created here, so the caller
// must not delete them.
TMainMenus BuildMainMenus(TMainWindow& window) {
  TMainMenus menus;
  QMenuBar* bar = window.menuBar();
  QMenu* file = bar->addMenu(TMainWindow::tr("&File"));
  QAction* a = file->addAction(TMainWindow::tr("&New"), &window, [&window] {
    // NewModule replaces the module and clears the undo stack without asking, so MaybeSave has to
    // come first.
    if (window.MaybeSave()) window.NewModule();
  });
  SetStandardShortcut(a, QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_N));
  // No MaybeSave here, since OpenDialog asks by itself before it shows the file dialog.
  a = file->addAction(TMainWindow::tr("&Open..."), &window, [&window] { window.OpenDialog(); });
  SetStandardShortcut(a, QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O));
  RecentFiles::Attach(file->addMenu(TMainWindow::tr("Open &Recent")), [&window](const QString& recent) {
    // OpenModule does not ask about unsaved changes, so this path has to.
    if (window.MaybeSave()) window.OpenModule(recent);
  });
  a = file->addAction(TMainWindow::tr("&Save"), &window, [&window] { window.Save(); });
  SetStandardShortcut(a, QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S));
  a = file->addAction(TMainWindow::tr("Save &As..."), &window, [&window] { window.SaveAsDialog(); });
  SetStandardShortcut(a, QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  file->addSeparator();
  // Closing the window goes through closeEvent, which asks about unsaved changes and may keep the
  // window open.
  a = file->addAction(TMainWindow::tr("&Quit"), &window, [&window] { window.close(); });
  SetStandardShortcut(a, QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));

  // Del and F2 act on the module's components only while the module view has the focus: in the
  // inspector they belong to the editor at hand.
  const auto moduleCommand = [&window](QAction* action, const QKeySequence& key) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut context is judged by the widgets an action is added to, so without this the key
    // would not work in the view.
    window.ModuleView()->addAction(action);
  };
  QMenu* edit = bar->addMenu(TMainWindow::tr("&Edit"));
  // The stack keeps this action's enabled state and text up to date, which is why it isn't part of
  // the returned struct.
  a = window.UndoStack()->createUndoAction(&window, TMainWindow::tr("&Undo"));
  a->setShortcuts(QKeySequence::Undo);
  a->setObjectName("editUndo");
  edit->addAction(a);
  a = window.UndoStack()->createRedoAction(&window, TMainWindow::tr("&Redo"));
  a->setShortcuts(QKeySequence::Redo);
  a->setObjectName("editRedo");
  edit->addAction(a);
  edit->addSeparator();
  a = edit->addAction(TMainWindow::tr("Cu&t"), &window, [&window] { window.CutSelection(); });
  a->setShortcuts(QKeySequence::Cut);
  a->setObjectName("editCut");
  menus.Cut = a;
  a = edit->addAction(TMainWindow::tr("&Copy"), &window, [&window] { window.CopySelection(); });
  a->setShortcuts(QKeySequence::Copy);
  a->setObjectName("editCopy");
  menus.Copy = a;
  a = edit->addAction(TMainWindow::tr("&Paste"), &window, [&window] { window.Paste(); });
  a->setShortcuts(QKeySequence::Paste);
  a->setObjectName("editPaste");
  menus.Paste = a;
  // Without a module an empty list is passed, which clears the selection.
  a = edit->addAction(TMainWindow::tr("Select &All"), &window, [&window] { window.SelectComponents(window.Module() ? window.Module()->ComponentList() : std::vector<TComponent*>{}); });
  a->setShortcut(QKeySequence::SelectAll);
  a->setObjectName("editSelectAll");
  menus.SelectAll = a;
  edit->addSeparator();
  // The selection is read when the command runs, not when the menu is built.
  a = edit->addAction(TMainWindow::tr("&Delete"), &window, [&window] { window.DeleteComponents(window.SelectedComponents()); });
  moduleCommand(a, QKeySequence(Qt::Key_Delete));
  a->setObjectName("editDelete");
  menus.Delete = a;
  a = edit->addAction(TMainWindow::tr("&Rename"), &window, [&window] { window.ModuleView()->Rename(window.SelectedComponent()); });
  moduleCommand(a, QKeySequence(Qt::Key_F2));
  a->setObjectName("editRename");
  menus.Rename = a;

  QMenu* view = bar->addMenu(TMainWindow::tr("&View"));
  // The dock panel's own action: its check mark follows the panel even when a command shows it.
  view->addAction(window.Messages()->toggleViewAction());

  QMenu* help = bar->addMenu(TMainWindow::tr("&Help"));
  help->addAction(TMainWindow::tr("&Packages..."), &window, [&window] {
    // Made anew for each use, so it gets the package errors known at that moment.
    TPackagesDialog dialog(window.PackageErrors(), &window);
    dialog.exec();
  })->setObjectName("helpPackages");
  help->addAction(TMainWindow::tr("&About Kovrel IDE"), &window, [&window] {
    QMessageBox::about(&window, TMainWindow::tr("About Kovrel IDE"),
                       TMainWindow::tr("Kovrel IDE: designs modules with the components of the loaded design packages."));
  });
  return menus;
}
