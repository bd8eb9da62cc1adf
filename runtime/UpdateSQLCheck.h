#pragma once
// The statement check and dry run of an update-SQL component against its dataset's table, as the
// command line and the designer run them.
#include "host/db/DryRun.h"
#include "host/db/StatementCheck.h"
#include "host/db/TDataSet.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class TKVRUpdateSQL;

// The dataset's fields (described, never run), key fields, quote string and engine, the
// engine's reserved words and what the catalog tells of the table, worded as the connection's
// messages are; the four texts stay empty.
// Without `readFields` the field definitions are taken as the dataset holds them.
TCheckRequest CheckRequestFor(TDataSet& dataSet, const std::string& tableText, bool readFields = true);

// The table that the component's dataset reads; an EDatabaseError when it has none or it cannot
// be told.
std::string UpdateSQLTable(TKVRUpdateSQL& update);
// The component's four texts.
void TakeStatements(TKVRUpdateSQL& update, TCheckRequest& request);

struct TCheckOutcome {
  std::vector<TFinding> findings;
  std::optional<TDryRunResult> dryRun;
};

// The static check, each statement prepared by the server, and with `dryRun` the dry run on
// `row` (or the first row). Findings in statement order, then place.
TCheckOutcome CheckUpdateSQL(TKVRUpdateSQL& update, bool dryRun,
                             const std::vector<std::pair<std::string, std::string>>& row = {},
                             const TDryRunOptions& options = {});
// The same for statements that are not a component's, on the request's table.
TCheckOutcome CheckRequest(TSQLConnection& connection, const TCheckRequest& request, const std::string& tableText,
                           bool dryRun, const std::vector<std::pair<std::string, std::string>>& row = {},
                           const TDryRunOptions& options = {});

// One line on what the dry run did: the rows each statement touched, or that it found no row,
// and whether the rollback undid everything that was compared.
std::string DryRunSummary(const TDryRunResult& result, bool rowGiven);

// Statement order (insert, modify, delete, refresh), then place; stable for equal places.
void SortFindings(std::vector<TFinding>& findings);
bool HasErrorFinding(const std::vector<TFinding>& findings);
