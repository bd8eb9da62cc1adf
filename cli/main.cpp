// kovrel-updatesql: the update-SQL statement generator from the command line.
#include "cli/Output.h"
#include "cli/RunCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString CommandList() {
  QString text = QStringLiteral("Commands:\n");
  for (const TCommand& c : Commands())
    text += QStringLiteral("  %1  %2\n").arg(QLatin1String(c.Name), -9).arg(QLatin1String(c.Summary));
  return text + QStringLiteral("\"%1 COMMAND --help\" tells more about a command.\n").arg(kProgramName);
}

// A standard stream that the caller closed (`>&-`) would be the lowest free descriptor, and the
// next file the program opens (a database, a module's new file) would take its number: output
// meant for the stream would land in that file. Each closed one is held by /dev/null, opened the
// other way round, so that using it still fails as it would have.
void HoldClosedStandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  HoldClosedStandardStreams();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(kProgramName);
  QCoreApplication::setApplicationVersion(KOVREL_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription("Generates the INSERT, UPDATE, DELETE and refresh SELECT statements "
                                   "of a Kovrel update-SQL component.");
  // Everything from the command name on belongs to the command.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  parser.addPositionalArgument("command", "generate, table, tables, schema, module or check.", "COMMAND [ARGUMENTS]");

  const QStringList args = QCoreApplication::arguments();
  if (!parser.parse(args)) {
    PrintError(parser.errorText());
    return kExitFailed;
  }
  if (std::optional<int> status = HandleStandardOptions(parser, standard, kProgramName, CommandList()))
    return *status;
  QStringList commandArgs = parser.positionalArguments();
  if (commandArgs.isEmpty()) {
    PrintError(QStringLiteral("no command given; try \"%1 --help\"").arg(kProgramName));
    return kExitFailed;
  }
  if (const TCommand* command = FindCommand(commandArgs.first())) {
    // The command's parser sees its own name where a program sees argv[0].
    commandArgs.first() = QStringLiteral("%1 %2").arg(kProgramName, command->Name);
    return RunCommand(*command, commandArgs);
  }
  PrintError(QStringLiteral("unknown command \"%1\"; try \"%2 --help\"").arg(commandArgs.first(), kProgramName));
  return kExitFailed;
}
