/*
 * Adjusts the relative database file names of a module's connections so that they lead to the same
 * files from another folder. The constructor writes the new names and records each change; the
 * destructor puts the old ones back, unless Keep has handed the changes to the caller and left the
 * list empty.
 */
#include "ide/DatabasePaths.h"

#include "host/db/TSQLConnection.h"

#include <QDir>

#include <utility>

TKeptDatabasePaths::TKeptDatabasePaths(TComponent& module, const QString& folder) {
  const QDir target(folder);
  for (TComponent* component : module.ComponentList()) {
    auto* connection = qobject_cast<TSQLConnection*>(component);
    if (!connection) continue;
    const QString database = QString::fromStdString(connection->Database());
    if (database.isEmpty() || database == QLatin1String(":memory:") || QDir::isAbsolutePath(database)) continue;
    try {
      if (!connection->Traits().databaseIsFile) continue;
    } catch (const EDatabaseError&) {
      continue;  // an unknown driver: nothing tells that the name is a file
    }
    const QString file = connection->DatabaseFilePath();
    if (QDir::cleanPath(target.filePath(database)) == file) continue;
    const QString relative = target.relativeFilePath(file);
    // For /work/data/a.db, folder /work gives "data/a.db"; folder /work/forms would give
    // "../data/a.db", so the absolute path is used.
    const QString kept = relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative) ? file : relative;
    const QMetaProperty prop = connection->metaObject()->property(connection->metaObject()->indexOfProperty("Database"));
    const QVariant before = prop.read(connection);
    if (!prop.write(connection, kept)) continue;
    // The value is read back, so the record holds what the property really took.
    changes_.push_back({connection, prop, before, prop.read(connection)});
  }
}

TKeptDatabasePaths::~TKeptDatabasePaths() {
  for (const TPropertyChange& change : changes_) {
    if (change.Component) change.Property.write(change.Component, change.Before);
  }
}

std::vector<TPropertyChange> TKeptDatabasePaths::Keep() { return std::exchange(changes_, {}); }
