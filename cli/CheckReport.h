#pragma once
// Findings of the statement check as the commands print them: one line each, as compilers print
// theirs, or JSON.
#include "runtime/UpdateSQLCheck.h"

#include "sqlgen/SQLGenerator.h"

#include <QByteArray>
#include <QJsonArray>

#include <optional>
#include <vector>

// The text with each line break a blank: messages come from the engine too, and a line break
// there would split a finding's line.
std::string OneLine(std::string text);
// "statement:line:column: severity: message", one line each; a dry run adds one line of counts.
QByteArray CheckReportText(const TCheckOutcome& report, bool rowGiven = false);
// Each line of a report led by `lead` and ": "; the report as it is when `lead` is empty.
QByteArray LeadLines(const QByteArray& report, const std::string& lead);
// {"findings": [{"statement", "severity", "message", "line", "column"}...], "dryRun": {...} or null}
QByteArray CheckReportJson(const TCheckOutcome& report);
// The findings as CheckReportJson's "findings" array holds them.
QJsonArray FindingsJson(const std::vector<TFinding>& findings);

// The static check of statements just generated, on a request that holds what the database tells
// of their table; findings in statement order, then place.
// The request's four texts are replaced by the statements.
std::vector<TFinding> CheckGenerated(TCheckRequest& request, const TGenStatements& statements);

// The static check of statements just generated for the dataset's table, its findings on
// standard error, each led by `lead` and ": " when one is given (what the finding is about where
// several components or tables share the stream); true when one of them is an error.
bool ReportGeneratedCheck(TDataSet& dataSet, const std::string& tableText, const TGenStatements& statements,
                          const std::string& lead = {});
// Findings on standard error as ReportGeneratedCheck prints them; true when one is an error.
bool ReportFindings(std::vector<TFinding> findings, const std::string& lead = {});
