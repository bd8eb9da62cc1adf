#pragma once
// An update-SQL component's statements as the engine prepares them, shared by the check and the
// dry run: the engine's placeholders, its verdict, and the place of a fault in the user's text.
#include "check/StatementParams.h"
#include "host/db/StatementCheck.h"
#include "host/db/engines/TEngineClient.h"

#include <string>
#include <vector>

struct TPreparedKind {
  TStatementKind kind = TStatementKind::Insert;
  std::string text;  // as the component holds it
  TNativeStatement native;
  TPreparedStatement verdict;
};

// Every statement that holds more than blanks and comments, in the order insert, modify,
// delete, refresh; what the engine refused is added to `findings`. With classify each verdict
// also tells whether a rollback undoes running it. A limit that was hit or a lost connection
// is an EDatabaseError.
std::vector<TPreparedKind> PrepareEach(TSQLConnection& connection, const TCheckRequest& request, bool classify,
                                       std::vector<TFinding>& findings);
