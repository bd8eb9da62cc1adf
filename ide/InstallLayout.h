#pragma once
// Where the designer finds what it ships with. In the build tree the design package lies beside
// the program; installed, the packages are in ../lib/kovrel and the examples in ../share/kovrel,
// wherever the tree was unpacked. The examples and their user's copy are shared with the
// command line (host/classes/InstalledExamples.h).
#include "host/classes/InstalledExamples.h"

#include <QString>

// The design package loaded when none is named: beside the program, or else in the installed
// package folder.
QString DefaultPackageFile();
