#pragma once
// The examples a program ships with, and the user's own copy of them: installed, they lie in
// ../share/kovrel/examples beside the program's folder, wherever the tree was unpacked, and are
// not the user's to write. The designer and kovrel-updatesql open them from the same copy.
#include <QString>

// The installed examples' folder, or empty when the program does not run from an installed tree.
QString InstalledExamplesFolder();

// The module file to open for `file`. A module of the installed examples opens from the user's
// own copy of that folder ($XDG_DATA_HOME/kovrel/examples), made or completed first (files
// already there are kept as they are): an example creates its database beside itself, and the
// installed tree is not the user's to write. Any other file is returned as it is. Throws
// Exception when the copy cannot be made.
QString UserModuleFile(const QString& file);
