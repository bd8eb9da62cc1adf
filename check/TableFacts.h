#pragma once
// What the database tells about the table that the statements are for, as plain data: the check
// reads it, the catalog fills it.
#include <string>
#include <vector>

// What the database tells about one column of the table.
struct TColumnFacts {
  std::string name;
  bool nullable = true;
  bool floating = false;  // a binary floating-point type (real, double, float)
  // The engine computes the value and refuses one written: a generated column, or an identity
  // that is GENERATED ALWAYS.
  bool generated = false;
  // The server gives the column a value when an INSERT leaves it out: an identity, a serial or
  // other sequence default, AUTO_INCREMENT, SQLite's rowid alias.
  bool assigned = false;
  // Left out of SELECT * (MariaDB's INVISIBLE), and read and written by name like any other.
  bool invisible = false;
};

// What the database tells about the table, where a connection could be asked.
struct TTableFacts {
  bool known = false;
  // The database was asked and has no such table: every statement names a table it lacks.
  bool missing = false;
  // The table as the database names it, where it was found; its schema (or SQLite database).
  std::string schema, name;
  std::vector<TColumnFacts> columns;
  // The primary key first (when there is one), then every unique index, each in column order.
  std::vector<std::vector<std::string>> uniqueKeys;
  // The index of each unique key, one name a key; the primary key's may be empty.
  std::vector<std::string> uniqueKeyNames;
  // Whether uniqueKeys starts with the primary key.
  bool primaryKey = false;
  // A view, not a table.
  bool view = false;
  // Why the engine takes no change through the view: which of insert, update and delete it
  // refuses, in its words where it gives them. Empty for a table and a view that takes all three.
  // A view's key (in uniqueKeys) is the one its single base table gives, as the view names its
  // columns; those columns take the base's nullability, which a view's own catalog row loses.
  std::string viewRefusal;
};

// The key that statements compare by: the primary key, or else the unique key whose columns are
// all NOT NULL, the one of fewest columns and then the first by index name; none when neither.
struct TChosenKey {
  std::vector<std::string> columns;  // empty: no key
  std::string index;                 // the unique index taken in place of a primary key
  bool primary = false;
};
TChosenKey ChooseKey(const TTableFacts& facts);
