#pragma once
// What the test packages' units and registration procedures did, in order. One copy in the
// process, shared by the tests and the packages they load.
#include <string>
#include <vector>

std::vector<std::string>& PackageLog();
inline void Log(const std::string& entry) { PackageLog().push_back(entry); }
