#pragma once
// The drift gate: every update-SQL component of several modules checked against the database its
// own connection names, as a CI job runs it after the migrations, with one result per finding.
#include "check/CheckStatements.h"
#include "cli/ConnectionOptions.h"
#include "cli/FindingRules.h"

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

struct TGateResult {
  std::string file;       // the module file as it was given
  std::string component;  // empty for a result about the whole module
  // The statement and the place in its text; none for a result about the component or module.
  std::optional<TStatementKind> statement;
  int line = 0, column = 0;
  int fileLine = 1;  // the line of the module file that the place is stored on
  TSeverity severity = TSeverity::Error;
  std::string message;
  const TFindingRule* rule = nullptr;
};

struct TGateOutcome {
  std::vector<TGateResult> results;
  int modules = 0;     // module files given
  int checked = 0;     // components checked
  int notChecked = 0;  // components (or whole modules) that could not be
  // A module or component that could not be checked, or nothing checked at all: the gate cannot
  // say the statements are sound.
  bool Failed() const { return notChecked > 0 || checked == 0; }
  bool HasError() const;
  // The one exit policy: 2 when something could not be checked, else 1 for an error finding.
  int ExitStatus() const;
};

// Checks every update-SQL component of each file, in the order given and in module order, each
// over its module's connection with `overrides` laid over it. One connection is opened for each
// distinct database and login, and shared by every module that names it; one that fails to open
// is not tried again, and each component on it has a result that says it was not checked.
TGateOutcome RunDriftGate(const QStringList& files, const TConnectionOverrides& overrides);
