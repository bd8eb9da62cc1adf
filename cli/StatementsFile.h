#pragma once
// A statements file in any form the commands write it, told apart by what it holds: the JSON of
// generate and table, a line of schema's JSON Lines, the text of --text (CR LF or --lf), or a
// script (each statement under a "-- kind" line and ended by a line holding only ";").
#include "sqlgen/SQLGenerator.h"

#include <QByteArray>
#include <QString>

#include <string>

// The four statements of a file's bytes, each exactly as the command that wrote the file had it;
// a statement the file leaves out is empty. `table` picks the line of a schema file of several
// lines. Anything else, or a file cut short, throws TCommandError with what is wrong and, where
// the form itself is unknown, the forms that are read.
TGenStatements ParseStatementsFile(const QByteArray& bytes, const std::string& table);

// The same, from a file, read up to the size bound that generate's requests have; errors are
// led by the path.
TGenStatements ReadStatementsFile(const QString& path, const std::string& table);
