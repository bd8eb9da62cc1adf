#pragma once
// Unit KVRReg: puts Kovrel's eight components on the palette and gives TKVRUpdateSQL its editor.
#include "host/packages/PackageInfo.h"

namespace KVRReg {
// The registration procedure; the package exports it as the C symbol Register, which the
// package loader calls once after the package's units are initialized.
extern "C" KOVREL_PACKAGE_EXPORT void Register();
}  // namespace KVRReg
