#pragma once
// A dataset's fields marked as the editor's "Get Dataset Fields" marks them.
#include "host/db/TDataSet.h"
#include "sqlgen/SQLGenerator.h"

#include <vector>

// The dataset's current field definitions in order: its key fields key-marked, every other field
// update-marked, each with what the engine computes or assigns. The caller brings the definitions
// up to date first.
std::vector<TGenField> MarkedFields(TDataSet& dataSet);
