#pragma once
// The run-time package's component classes, for hosts: found by name (to read modules without
// the designer), and what each is for (the designer's palette).
#include "host/classes/TComponent.h"

#include <string>

// The class of that name among the package's eight, or none.
TComponentClass FindRuntimeClass(const std::string& className);
// What a class of the package is for, in one line; none for any other class.
const char* RuntimeClassDescription(TComponentClass cls);
