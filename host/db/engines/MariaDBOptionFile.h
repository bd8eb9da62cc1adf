#pragma once
// The MariaDB option file that gives a connection its password, since Qt's driver reads none:
// which file, whether it may be trusted, and the password it holds.
#include <istream>
#include <string>

// The password that a MariaDB option file gives for the client groups (and `extraGroup`);
// empty when none. Reads at most a few megabytes.
std::string ReadOptionFilePassword(std::istream& in, const std::string& extraGroup);

// The user's own option file, ~/.my.cnf; empty without a home folder.
std::string HomeOptionFile();

// The password of option file `file` (empty: the user's own); empty when the file is missing,
// is not a plain file, or anyone may write it.
std::string OptionFilePassword(const std::string& file, const std::string& extraGroup);
