/*
 * Looks for the design package relative to the executable's folder, whatever the working
 * directory; when neither place has it, the path beside the program is returned.
 */
#include "ide/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QDir ProgramFolder() { return QDir(QCoreApplication::applicationDirPath()); }

}  // namespace

QString DefaultPackageFile() {
  const QString name = QStringLiteral(KOVREL_DESIGN_PACKAGE_FILE);
  const QString beside = ProgramFolder().filePath(name);
  if (QFileInfo::exists(beside)) return beside;
  const QString installed = QDir::cleanPath(ProgramFolder().filePath(QStringLiteral("../lib/kovrel/") + name));
  return QFileInfo::exists(installed) ? installed : beside;
}
