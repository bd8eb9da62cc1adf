#pragma once
// A statements file in any form the commands write it, told apart by what it holds: the JSON of
// generate and table, a line of schema's JSON Lines, the text of --text (CR LF or --lf), or a
// script (each statement under a "-- kind" line and ended by a line holding only ";").
#include "sqlgen/SQLGenerator.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

// The parameter behind each placeholder of a statement written with --params positional, in the
// order insert, modify, delete, refresh; nothing for a statement of named parameters.
using TStatementParams = std::array<std::optional<std::vector<std::string>>, 4>;

// The four statements of a file's bytes, each exactly as the command that wrote the file had it;
// a statement the file leaves out is empty. `table` picks the line of a schema file of several
// lines. Anything else, or a file cut short, throws TCommandError with what is wrong and, where
// the form itself is unknown, the forms that are read. The parameter lists of a positional file go
// to `params`, when given.
TGenStatements ParseStatementsFile(const QByteArray& bytes, const std::string& table,
                                   TStatementParams* params = nullptr);

// The same, from a file, read up to the size bound that generate's requests have; errors are
// led by the path.
TGenStatements ReadStatementsFile(const QString& path, const std::string& table, TStatementParams* params = nullptr);
