#pragma once
// The modules opened or saved last, newest first, kept in the user's settings.
#include <QStringList>

#include <functional>

class QMenu;

namespace RecentFiles {

QStringList Files();
// Puts the file first, once, and forgets the oldest beyond the list's length.
void Add(const QString& file);
// Fills the menu anew each time it opens; an entry hands its file to open.
void Attach(QMenu* menu, std::function<void(const QString& file)> open);

}  // namespace RecentFiles
