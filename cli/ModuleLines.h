#pragma once
// Where in a module file each update-SQL component's statements are stored, so that a finding
// can point at the line of the file a CI system shows, not only at the line of the statement.
#include "check/CheckStatements.h"

#include <QByteArray>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

struct TComponentLines {
  int component = 1;  // the line of the component's "name"
  // For each statement kind: the line its list starts on, and the file line of each of its text
  // lines (a stored line that holds a line break of its own keeps all of them on one file line).
  std::array<int, 4> statement{1, 1, 1, 1};
  std::array<std::vector<int>, 4> textLines;

  // The file line of the text line `line` (1-based) of the statement; its list's line when the
  // file does not hold that many.
  int FileLine(TStatementKind kind, int line) const;
};

// The lines of every component in the module file's JSON, by the component's name. The text is
// one the module reader accepted; a text it would refuse gives what could be read of it.
std::unordered_map<std::string, TComponentLines> ModuleLines(const QByteArray& json);
