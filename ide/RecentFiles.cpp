/*
 * Keeps a short list of file names in the user's settings and offers it as a menu. Nothing is held
 * in memory between calls, so the menu shows the list as stored at the moment it opens.
 */
#include "ide/RecentFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QSettings>

namespace {

constexpr int kMaxRecent = 8;
const char* const kRecentKey = "recentModules";

void Fill(QMenu* menu, const std::function<void(const QString& file)>& open) {
  menu->clear();
  const QStringList files = RecentFiles::Files();
  if (files.isEmpty()) menu->addAction(QCoreApplication::translate("RecentFiles", "(none)"))->setEnabled(false);
  for (int i = 0; i < files.size(); ++i) {
    const QString file = files[i];
    // The path is put in last, so a % in it isn't taken for a placeholder.
    menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)), menu,
                    [open, file] { open(file); });
  }
}

}  // namespace

namespace RecentFiles {

QStringList Files() { return QSettings("Kovrel", "kovrel-ide").value(kRecentKey).toStringList(); }

void Add(const QString& file) {
  QSettings settings("Kovrel", "kovrel-ide");
  QStringList files = settings.value(kRecentKey).toStringList();
  // Compares exact text: two spellings of one path count as two files.
  files.removeAll(file);
  files.prepend(file);
  while (files.size() > kMaxRecent) files.removeLast();
  settings.setValue(kRecentKey, files);
}

void Attach(QMenu* menu, std::function<void(const QString& file)> open) {
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, open = std::move(open)] { Fill(menu, open); });
}

}  // namespace RecentFiles
