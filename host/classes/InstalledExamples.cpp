/*
 * Locates the examples relative to the running program and redirects a module file among them to a
 * per-user copy, which is filled in before the path is returned.
 */
#include "host/classes/InstalledExamples.h"

#include "host/classes/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString InstalledExamplesFolder() {
  const QFileInfo folder(
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/kovrel/examples")));
  // The canonical form has ".." and symbolic links resolved, so UserModuleFile can compare it with
  // a module's folder as plain text.
  return folder.isDir() ? folder.canonicalFilePath() : QString();
}

QString UserModuleFile(const QString& file) {
  const QString installed = InstalledExamplesFolder();
  const QFileInfo module(file);
  if (installed.isEmpty() || !module.exists() || module.canonicalPath() != installed) return file;

  const QString copy =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kovrel/examples");
  if (!QDir().mkpath(copy)) throw Exception("Cannot create the folder " + copy.toStdString() + " for the examples");
  const QDir source(installed), target(copy);
  // Copies the folder's other files too, not just the module asked for; subfolders are left out.
  // Later calls add only names still missing from the copy.
  for (const QString& name : source.entryList(QDir::Files)) {
    const QString to = target.filePath(name);
    if (QFileInfo::exists(to)) continue;
    if (!QFile::copy(source.filePath(name), to))
      throw Exception("Cannot copy the example " + name.toStdString() + " to " + copy.toStdString());
    // The installed files are read-only to the user; the copy is theirs to change.
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
  }
  return target.filePath(module.fileName());
}
