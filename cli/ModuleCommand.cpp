// kovrel-updatesql module: not part of this build yet.
#include "cli/Commands.h"
#include "cli/Output.h"

int RunModuleCommand(const QStringList& /*args*/) {
  PrintError(QStringLiteral("module is not available in this build"));
  return kExitUsage;
}
