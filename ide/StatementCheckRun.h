#pragma once
// The designer's Check Statements and Dry Run: what the statement check of an update-SQL
// component finds, listed in the Messages panel.
#include "ide/MessagesPanel.h"

class TKVRUpdateSQL;

// Runs the check (and the dry run when asked) and adds a row for each finding, naming its
// statement and place, or one that says there were none or why it could not run.
void ListStatementCheck(TMessagesPanel& messages, TKVRUpdateSQL& update, bool dryRun);
