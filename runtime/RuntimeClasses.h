#pragma once
// The run-time package's component classes, for hosts that read modules without the designer.
#include "host/classes/TComponent.h"

#include <string>

// The class of that name among the package's eight, or none.
TComponentClass FindRuntimeClass(const std::string& className);
