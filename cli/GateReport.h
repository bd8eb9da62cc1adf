#pragma once
// The drift gate's results as text lines (as compilers print theirs), JSON, or a SARIF 2.1.0 log
// that CI systems show beside the code.
#include "cli/DriftGate.h"

#include <QByteArray>
#include <QString>

// "FILE:component.statement:line:column: severity: message", one line each; a result about a
// whole component is "FILE:component: severity: message", one about a module "FILE: ...".
QByteArray GateReportText(const TGateOutcome& outcome);
// {"modules", "checked", "notChecked", "findings": [{"file", "component", "statement", "line",
// "column", "fileLine", "severity", "message", "ruleId"}...]}; null where a result has no such part.
QByteArray GateReportJson(const TGateOutcome& outcome);
// One run of `version` of the program; each module file as a URI relative to `workingFolder`
// when it lies inside it, else as an absolute file URI.
QByteArray GateReportSarif(const TGateOutcome& outcome, const QString& version, const QString& workingFolder);
// One line for standard error on what was checked, and what could not be.
QString GateSummary(const TGateOutcome& outcome);
