#pragma once
// The catalog as the engines' clients read it: rows of text, the tables a listing gives with
// their facts, and the session a client reads them on.
#include "check/TableFacts.h"
#include "host/db/engines/EngineFailure.h"
#include "host/db/engines/TEngineClient.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <string>
#include <vector>

using TCatalogRows = std::vector<std::vector<std::string>>;

// A boolean of a catalog row as text: PostgreSQL's "t", Qt's "true", MariaDB's and SQLite's "1".
inline bool CatalogTrue(const std::string& value) { return value == "t" || value == "true" || value == "1"; }

struct TTableRef {
  std::string schema;  // empty: the connection's default
  std::string table;
};

// A table as a listing gives it. `text` is what names the table on this connection: the name
// alone, or schema.name where a schema was given or the name alone reaches another table.
struct TCatalogTable {
  std::string schema, name, text;
  bool view = false;
};

struct TCatalogTableFacts {
  TCatalogTable table;
  TTableFacts facts;
  TChosenKey key;  // as ChooseKey takes it from the facts
};

// One unique key for each run of rows (index, column, primary) with the same index, in row order.
void AppendUniqueKeys(const TCatalogRows& rows, TTableFacts& facts);

// The connection a client reads the catalog on, for one task: every failure names that task.
class TCatalogSession {
public:
  virtual ~TCatalogSession() = default;
  virtual QSqlDatabase& Database() = 0;
  virtual const TTimeouts& Timeouts() const = 0;
  // A catalog query of ours (its only question marks are the placeholders), bounded by the
  // connection's limits; a failure is an EDatabaseError that names the task.
  virtual TCatalogRows Rows(const QString& sql, const QVariantList& values) = 0;
  // The EDatabaseError for a failed native call.
  [[noreturn]] virtual void Raise(const EEngineFailure& failure) = 0;
  // The EDatabaseError for a failed call through Qt's driver, in its words; closes the
  // connection when its server no longer answers.
  [[noreturn]] virtual void Fail(const std::string& why) = 0;
  // The facts of another table, as ReadTableFacts reads them.
  virtual TTableFacts TableFacts(const std::string& tableText) = 0;
};
