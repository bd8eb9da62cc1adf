/*
 * Both lookups walk kKovrelClasses and return null when no entry matches; names are compared
 * exactly, so upper and lower case differ.
 */
#include "runtime/RuntimeClasses.h"

#include "runtime/KovrelClasses.h"

TComponentClass FindRuntimeClass(const std::string& className) {
  for (const TKovrelClass& entry : kKovrelClasses) {
    if (className == entry.Class->className()) return entry.Class;
  }
  return nullptr;
}

const char* RuntimeClassDescription(TComponentClass cls) {
  for (const TKovrelClass& entry : kKovrelClasses) {
    if (cls == entry.Class) return entry.Description;
  }
  return nullptr;
}
