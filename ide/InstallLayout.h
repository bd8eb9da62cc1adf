#pragma once
// Where the designer finds what it ships with. In the build tree the design package lies beside
// the program; installed, the packages are in ../lib/kovrel and the examples in ../share/kovrel,
// wherever the tree was unpacked.
#include <QString>

// The design package loaded when none is named: beside the program, or else in the installed
// package folder.
QString DefaultPackageFile();

// The installed examples' folder, or empty when the program does not run from an installed tree.
QString InstalledExamplesFolder();

// The module file to open for `file`. A module of the installed examples opens from the user's
// own copy of that folder, made or completed first (files already there are kept as they are):
// an example creates its database beside itself, and the installed tree is not the user's to
// write. Any other file is returned as it is. Throws Exception when the copy cannot be made.
QString UserModuleFile(const QString& file);
