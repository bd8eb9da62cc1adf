// kovrel-updatesql table: not part of this build yet.
#include "cli/Commands.h"
#include "cli/Output.h"

int RunTableCommand(const QStringList& /*args*/) {
  PrintError(QStringLiteral("table is not available in this build"));
  return kExitUsage;
}
