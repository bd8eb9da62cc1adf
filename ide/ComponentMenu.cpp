/*
 * Builds a component's context menu in two parts: the verbs its editor offers, then the designer's
 * own commands. The verbs are gathered inside TryCommand, which gets ShowError for reporting. Verb
 * actions share ownership of the editor, while the designer's commands hold a guarded pointer to
 * the component. Without a component the menu is returned empty.
 */
#include "ide/ComponentMenu.h"

#include "host/design/TComponentEditor.h"
#include "ide/TryCommand.h"
#include "runtime/TKVRUpdateSQL.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>

namespace {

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
    // QAction ignores a check mark on an action that is not checkable, so that is set first.
    // Clearing the mark leaves a plain entry plain and a checkable one checkable.
    action_->setCheckable(checked || action_->isCheckable());
    action_->setChecked(checked);
  }

private:
  QAction* action_;
};

QString tr(const char* text) { return QCoreApplication::translate("ComponentMenu", text); }

}  // namespace

std::unique_ptr<QMenu> BuildComponentMenu(TComponent* component, IDesignerRef designer,
                                          const TComponentMenuCommands& commands, QObject* receiver) {
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName("componentMenu");
  if (!component) return menu;
  std::shared_ptr<TComponentEditor> editor;
  TryCommand(
      [&] {
        editor = GetComponentEditor(component, std::move(designer));
        if (!editor) return;
        const int count = editor->GetVerbCount();
        for (int i = 0; i < count; ++i) {
          QAction* action = menu->addAction(QString::fromStdString(editor->GetVerb(i)));
          TActionMenuItem item(action);
          // The editor adjusts the entry once, while the menu is built; the wrapper is gone after
          // this pass, but the action stays with the menu.
          editor->PrepareItem(i, &item);
          // The shared editor and the index are captured by value, as they must outlast this loop.
          // The inner command refers to them by reference, so RunGuarded has to run it before
          // returning.
          QObject::connect(action, &QAction::triggered, menu.get(),
                           [run = commands.RunGuarded, editor, i] { run([&] { editor->ExecuteVerb(i); }); });
        }
        if (count > 0) menu->addSeparator();
      },
      commands.ShowError);
  // Turns null when the component is destroyed, which can happen while the menu still exists.
  QPointer<TComponent> target(component);
  // The designer's own commands for update-SQL components come after the package's verbs.
  if (qobject_cast<TKVRUpdateSQL*>(component)) {
    menu->addAction(tr("&Check Statements"), receiver, [check = commands.Check, target] {
      if (target) check(target, false);
    })->setObjectName("checkStatements");
    menu->addAction(tr("Dry &Run"), receiver, [check = commands.Check, target] {
      if (target) check(target, true);
    })->setObjectName("dryRun");
    menu->addSeparator();
  }
  menu->addAction(tr("Re&name"), receiver, [rename = commands.Rename, target] { rename(target); });
  menu->addAction(tr("&Delete"), receiver, [remove = commands.Delete, target] {
    if (target) remove(target);
  });
  return menu;
}
