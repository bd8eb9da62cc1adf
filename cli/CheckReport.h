#pragma once
// Findings of the statement check as the commands print them: one line each, as compilers print
// theirs, or JSON.
#include "host/db/DryRun.h"

#include <QByteArray>

#include <optional>
#include <vector>

struct TCheckReport {
  std::vector<TFinding> findings;
  std::optional<TDryRunResult> dryRun;
};

// Statement order (insert, modify, delete, refresh), then place; stable for equal places.
void SortFindings(std::vector<TFinding>& findings);
bool HasErrorFinding(const std::vector<TFinding>& findings);

// "statement:line:column: severity: message", one line each; a dry run adds one line of counts.
QByteArray CheckReportText(const TCheckReport& report);
// {"findings": [{"statement", "severity", "message", "line", "column"}...], "dryRun": {...} or null}
QByteArray CheckReportJson(const TCheckReport& report);
