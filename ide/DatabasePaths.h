#pragma once
// A module's SQLite files kept when the module is saved into another folder: a connection names
// its file relative to the module's folder, so the name is taken from the new folder.
#include "host/classes/TComponent.h"
#include "ide/ModuleEdits.h"

#include <QString>

#include <vector>

class TKeptDatabasePaths {
public:
  // Renames every SQLite connection's relative file so that from `folder` it is the same file:
  // relative while it lies in the folder or below, absolute otherwise. Absolute files, an
  // in-memory database and server databases stay as they are.
  TKeptDatabasePaths(TComponent& module, const QString& folder);
  // Gives the connections their old names back, unless the save was made.
  ~TKeptDatabasePaths();
  TKeptDatabasePaths(const TKeptDatabasePaths&) = delete;
  TKeptDatabasePaths& operator=(const TKeptDatabasePaths&) = delete;

  // The save was made: the new names stay, and the changes go to whoever records them.
  std::vector<TPropertyChange> Keep();

private:
  std::vector<TPropertyChange> changes_;
};
