#pragma once
// The context menu of a component in the module: its editor's verbs, then the designer's own
// commands.
#include "host/classes/TComponent.h"
#include "host/design/DesignIntf.h"

#include <QMenu>

#include <functional>
#include <memory>

// What the menu's commands do; the window that shows the menu supplies them.
struct TComponentMenuCommands {
  // Runs a verb, showing what it throws.
  std::function<void(const std::function<void()>& command)> RunGuarded;
  std::function<void(const QString& message)> ShowError;
  // The statement check of an update-SQL component; true for a dry run.
  std::function<void(TComponent* component, bool dryRun)> Check;
  std::function<void(TComponent* component)> Rename;
  std::function<void(TComponent* component)> Delete;
};

// The menu has no parent: the caller owns it, and it keeps the component editor alive while it
// exists. The designer's commands are bound to the receiver and die with it.
std::unique_ptr<QMenu> BuildComponentMenu(TComponent* component, IDesignerRef designer,
                                          const TComponentMenuCommands& commands, QObject* receiver);
