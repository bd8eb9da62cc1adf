#pragma once
// Findings of the statement check as the commands print them: one line each, as compilers print
// theirs, or JSON.
#include "runtime/UpdateSQLCheck.h"

#include "sqlgen/SQLGenerator.h"

#include <QByteArray>

#include <optional>
#include <vector>

// "statement:line:column: severity: message", one line each; a dry run adds one line of counts.
QByteArray CheckReportText(const TCheckOutcome& report, bool rowGiven = false);
// {"findings": [{"statement", "severity", "message", "line", "column"}...], "dryRun": {...} or null}
QByteArray CheckReportJson(const TCheckOutcome& report);

// The static check of statements just generated for the dataset's table, its findings on
// standard error; true when one of them is an error.
bool ReportGeneratedCheck(TDataSet& dataSet, const std::string& tableText, const TGenStatements& statements);
