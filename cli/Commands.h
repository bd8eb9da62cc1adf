#pragma once
// The subcommands of kovrel-updatesql, each run through RunCommand. Each gets its own arguments,
// led by its name the way a program's are led by argv[0] ("kovrel-updatesql generate", then what
// followed the command name). A command returns kExitOk or kExitFinding, or kExitFailed after
// printing its usage error; any other failure it throws, and RunCommand reports it.
#include <QStringList>

int GenerateCommand(const QStringList& args);
int TableCommand(const QStringList& args);
int ModuleCommand(const QStringList& args);
int TablesCommand(const QStringList& args);
int SchemaCommand(const QStringList& args);
int CheckCommand(const QStringList& args);
