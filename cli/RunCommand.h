#pragma once
// The one way a kovrel-updatesql command ends: what it throws becomes one line on standard error,
// led by the command's name, and the exit status of the one policy (see Output.h).
#include <QString>
#include <QStringList>

#include <vector>

struct TCommand {
  const char* Name;
  const char* Summary;
  int (*Run)(const QStringList& args);
};

// Every command, in the order the help lists them.
const std::vector<TCommand>& Commands();
// The command of that name, or none.
const TCommand* FindCommand(const QString& name);

// Runs the command; never throws. args.value(0) names the command as its help shows it.
int RunCommand(const TCommand& command, const QStringList& args);
