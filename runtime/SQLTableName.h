#pragma once
// Tells which table a SELECT reads.
#include <string>

// The first table after the top-level FROM of a SELECT, its quotes taken off (a schema stays,
// joined by its dot); empty when the text is no SELECT or has no FROM. Comments and string
// literals are skipped.
std::string ExtractTableName(const std::string& sql);
