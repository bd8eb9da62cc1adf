// A plain shared library, no package: it has no package information of its own, but it links
// the run-time package, whose information a careless lookup would find through it.
#include "runtime/TKVRConnection.h"
#include "tests/packages/PackageLog.h"

extern "C" __attribute__((visibility("default"))) void Register() { Log("plain:Register"); }

// Keeps the link to the run-time package.
const QMetaObject* PlainLibraryConnectionClass() { return &TKVRConnection::staticMetaObject; }
