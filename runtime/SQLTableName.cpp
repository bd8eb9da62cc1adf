#include "runtime/SQLTableName.h"

// Placeholder until the scanner lands.
std::string ExtractTableName(const std::string&) { return {}; }
