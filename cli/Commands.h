#pragma once
// The subcommands of kovrel-updatesql. Each gets its own arguments, led by its name the way a
// program's are led by argv[0] ("kovrel-updatesql generate", then what followed the command
// name), and returns the exit status: 0 done, 2 bad usage or input, 1 any other failure.
#include <QStringList>

int RunGenerateCommand(const QStringList& args);
int RunTableCommand(const QStringList& args);
int RunModuleCommand(const QStringList& args);
int RunTablesCommand(const QStringList& args);
// Exit status 1 also when a table's statements have an error finding.
int RunSchemaCommand(const QStringList& args);
// Exit status 1 also when the check finds an error; 2 for a failed connection too.
int RunCheckCommand(const QStringList& args);
