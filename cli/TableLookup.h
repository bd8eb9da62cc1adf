#pragma once
// A table named on the command line, found as the engine stores it: table and check read the
// same table for the same text.
#include <string>

class TKVRConnection;
class TKVRTable;

// A table as the command names it: its qualifier (schema or database; empty for none) and name.
struct TTableName {
  std::string Qualifier, Name;
  std::string Text() const { return Qualifier.empty() ? Name : Qualifier + '.' + Name; }
};

// Reads the table's field definitions and returns the name they were found under. Each part is
// quoted on reading, so that no text given on the command line becomes SQL; an engine that folds
// unquoted names (PostgreSQL to lower case, Firebird to upper case) has a part typed otherwise
// tried folded too. The table is left named as found; a table found under no name throws the
// error about the name as given.
TTableName ReadFields(TKVRTable& table, TKVRConnection& connection, const TTableName& given);
