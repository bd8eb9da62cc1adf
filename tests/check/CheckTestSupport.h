#pragma once
// What the tests of the check share: a request in an engine's dialect, and findings shown.
#include "check/CheckStatements.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The fields and keys of a dataset, in the dialect and with the reserved words of its engine;
// names are quoted as the engine quotes them.
inline TCheckRequest MakeRequest(const TSQLDialect& dialect, std::vector<std::string> reservedWords,
                                 std::vector<std::string> fields, std::vector<std::string> keys) {
  TCheckRequest r;
  r.dialect = dialect;
  r.fields = std::move(fields);
  r.keys = std::move(keys);
  r.quoteString = dialect.quote;
  r.reservedWords = std::move(reservedWords);
  return r;
}

// Findings one a line, as the command line prints them, for a failed assertion to show.
inline std::string Describe(const std::vector<TFinding>& findings) {
  std::ostringstream out;
  for (const TFinding& f : findings)
    out << StatementKindName(f.statement) << ':' << f.line << ':' << f.column << ": " << SeverityName(f.severity)
        << ": " << f.message << '\n';
  return out.str();
}
