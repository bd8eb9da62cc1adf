#pragma once
// Datasets as the design-time package sees them: field definitions and the provider interface.
#include "host/classes/TComponent.h"
#include "host/db/StatementCheck.h"
#include "host/db/TSQLConnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TDataSet;

class TFieldDef {
public:
  std::string Name;
  // The driver's name for the column's type, where it gives one.
  std::string DataType;
  // The engine computes the value and refuses one written (a generated column, an identity
  // GENERATED ALWAYS), so statements read it and never write it.
  bool Generated = false;
  // The server gives the column a value when an INSERT leaves it out (an identity, a serial,
  // AUTO_INCREMENT, SQLite's rowid).
  bool Assigned = false;
};

class TFieldDefs {
public:
  explicit TFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}
  // Reads the definitions from the dataset's source in one metadata-only round trip: no rows
  // are fetched and nothing is changed. A failure is an EDatabaseError and keeps the old ones.
  void Update();
  int Count() const { return static_cast<int>(defs_.size()); }
  const TFieldDef& GetFieldDef(int index) const;
  void Clear() { defs_.clear(); }

private:
  TDataSet* dataSet_;
  std::vector<TFieldDef> defs_;
};

// What every dataset tells a provider (and the update-SQL editor) about its source.
class IProviderSupport {
public:
  virtual ~IProviderSupport() = default;
  virtual std::string PSGetTableName() = 0;
  virtual std::string PSGetQuoteChar() = 0;
  // The key fields' names as comma text.
  virtual std::string PSGetKeyFields() = 0;
};

class TDataSet : public TComponent, public IProviderSupport {
  Q_OBJECT
  Q_PROPERTY(TSQLConnection* SQLConnection READ SQLConnection WRITE SetSQLConnection)

public:
  Q_INVOKABLE explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // The connection it reads through; none as soon as that connection starts going.
  TSQLConnection* SQLConnection() const { return connection_.Get(); }
  void SetSQLConnection(TSQLConnection* connection) { connection_.Set(connection); }
  // The connection, or an EDatabaseError that names this dataset when it has none.
  TSQLConnection& RequireConnection() const;

  TFieldDefs* FieldDefs() { return &fieldDefs_; }

  std::string PSGetTableName() override;
  std::string PSGetQuoteChar() override;
  std::string PSGetKeyFields() override;

  // The SELECT whose result columns are the dataset's fields; empty when it has none to offer.
  virtual std::string MetadataSQL() const { return {}; }
  // The table the dataset reads, or empty when that can't be told.
  virtual std::string SourceTableName() const { return {}; }
  // Whether the fields are every column of that table, so that columns the engine leaves out of
  // SELECT * (MariaDB's INVISIBLE ones) belong to them too.
  virtual bool ReadsWholeTable() const { return false; }

  // What the catalog told of `table` when the field definitions were last read from it, on the
  // connection as it is still open; none when they were not, or the connection has closed since.
  // The key-field query and the statement check take these rather than read them again.
  const TTableFacts* SourceTableFacts(const std::string& table) const;

protected:
  friend class TFieldDefs;
  // Reads the field definitions from the source: the metadata round trip on the connection.
  // Datasets that know their fields another way override it.
  virtual std::vector<TFieldDef> ReadFieldDefs();

private:
  TComponentRef<TSQLConnection> connection_{this};
  TFieldDefs fieldDefs_{this};
  // The facts ReadFieldDefs read, with the table, connection and session they were read for.
  struct TReadFacts {
    std::string table;
    const TSQLConnection* connection = nullptr;
    std::uint64_t session = 0;
    TTableFacts facts;
  };
  std::optional<TReadFacts> sourceFacts_;
};
