#pragma once
// Builds the INSERT, UPDATE, DELETE and refresh SELECT texts of an update-SQL component.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One field of the list, with its two marks and what the engine does with its value.
struct TGenField {
  std::string Name;
  bool Key = false;
  bool Update = false;
  // The engine computes the value and refuses one written (a generated column, an identity
  // GENERATED ALWAYS): never in INSERT or SET, still read by the refresh SELECT and compared.
  bool Generated = false;
  // The server gives a value when the INSERT leaves the field out (an identity, a serial,
  // AUTO_INCREMENT, a rowid): with Returning it is left out and returned.
  bool Assigned = false;
};

// What the WHERE of UPDATE and DELETE compares: the key fields (the dialog's only form), or every
// key and update field, which makes a change fail on a row that someone else changed meanwhile.
enum class TGenWhere { Key, All };

// The engine whose NULL-safe equality a NullSafe text uses; no two engines spell it the same way.
enum class TGenEngine { Unspecified, SQLite, PostgreSQL, MariaDB, Firebird };

// The choices that hold for a whole press of the generate button.
struct TGenOptions {
  std::string TableText;
  // The dataset's identifier quote string; empty means identifiers stay bare even when quoted.
  std::string QuoteString;
  bool QuoteTable = false;
  bool QuoteFields = false;
  TGenWhere Where = TGenWhere::Key;
  // Every comparison of the three WHEREs matches NULL with NULL; needs an Engine.
  bool NullSafe = false;
  TGenEngine Engine = TGenEngine::Unspecified;
  // The INSERT leaves the Assigned fields out and ends with RETURNING the marked Assigned and
  // Generated fields, so that the new row's key and computed values come back with it.
  bool Returning = false;
};

// The comparison the WHEREs use, with its spaces: " = ", or the engine's NULL-safe equality.
// Throws std::invalid_argument for NullSafe without an engine.
std::string_view GenEquals(const TGenOptions& options);

struct TGenRequest : TGenOptions {
  std::vector<TGenField> Fields;
};

// Fields read in place, for callers (the dialog's list boxes) that hold names and marks apart.
// Count is read once; Name, Key and Update are each asked once per index, in ascending order,
// and every name is copied: callers that hold their names in a list are quicker with the
// overload that takes the list and two lists of marks.
struct TGenFieldSource {
  int Count = 0;
  std::function<std::string(int index)> Name;
  std::function<bool(int index)> Key;
  std::function<bool(int index)> Update;
};

// The four texts, lines separated by CR LF, none ending with a line break.
struct TGenStatements {
  std::string Insert;
  std::string Modify;
  std::string Delete;
  std::string Refresh;
};

TGenStatements GenerateSQL(const TGenRequest& request);
TGenStatements GenerateSQL(const TGenOptions& options, const TGenFieldSource& fields);
// Fields held as a list of names and two lists of marks, one entry per name, read in place with
// no call per field. Throws std::invalid_argument when a list of marks differs in length.
TGenStatements GenerateSQL(const TGenOptions& options, std::span<const std::string> names,
                           const std::vector<bool>& keys, const std::vector<bool>& updates);
// The same with each field's Generated and Assigned (TGenField) in two more lists of one entry a name.
TGenStatements GenerateSQL(const TGenOptions& options, std::span<const std::string> names,
                           const std::vector<bool>& keys, const std::vector<bool>& updates,
                           const std::vector<bool>& generated, const std::vector<bool>& assigned);
