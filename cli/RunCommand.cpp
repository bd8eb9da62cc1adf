#include "cli/RunCommand.h"

#include "cli/Commands.h"
#include "cli/Output.h"
#include "host/classes/EventDispatch.h"

#include <cstdio>
#include <exception>

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands{
      {"generate", "statements from a JSON request", GenerateCommand},
      {"table", "statements from a live table", TableCommand},
      {"tables", "the tables of a database", TablesCommand},
      {"schema", "statements of every table of a database, as JSON Lines or one file a table", SchemaCommand},
      {"module", "statements of the update-SQL components in a designed module", ModuleCommand},
      {"check", "checks statements against their table, with a dry run that rolls back", CheckCommand},
  };
  return commands;
}

const TCommand* FindCommand(const QString& name) {
  for (const TCommand& c : Commands())
    if (name == QLatin1String(c.Name)) return &c;
  return nullptr;
}

int RunCommand(const TCommand& command, const QStringList& args) {
  try {
    return command.Run(args);
  } catch (...) {
    // Whatever failed, a database that cannot be reached or a file that cannot be written, is
    // not a finding: the statements were not made or not all printed.
    try {
      PrintError(QLatin1String(command.Name) + ": " + QString::fromStdString(ErrorMessage(std::current_exception())));
    } catch (...) {
      std::fputs("kovrel-updatesql: out of memory\n", stderr);
    }
    return kExitFailed;
  }
}
