/*
 * Finds a component class by its exact, case-sensitive name in the shared class table.
 */
#include "runtime/RuntimeClasses.h"

#include "runtime/KovrelClasses.h"

TComponentClass FindRuntimeClass(const std::string& className) {
  for (const TKovrelClass& entry : kKovrelClasses) {
    if (className == entry.Class->className()) return entry.Class;
  }
  return nullptr;
}
