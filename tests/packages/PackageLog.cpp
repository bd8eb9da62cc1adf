/*
 * Keeps one log, created on first use and returned by reference.
 */
#include "tests/packages/PackageLog.h"

std::vector<std::string>& PackageLog() {
  static std::vector<std::string> log;
  return log;
}
