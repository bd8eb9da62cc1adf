#pragma once
// SQLite through its own library, in process: prepare with the authorizer watching, a statement
// limit by the progress handler, a view's columns and refusals asked of the prepared statement.
#include "host/db/engines/CatalogRowFacts.h"
#include "host/db/engines/TEngineClient.h"

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

// One column of a view as the engine resolves it through the view: the database, table and
// column it shows; all empty for an expression.
struct TViewColumnOrigin {
  std::string name;
  std::string database, table, column;
};

// `SELECT * FROM view` prepared (never stepped) tells each column's origin and, through the
// authorizer, every table the view reads; an INSERT, an UPDATE and a DELETE on the view
// prepared the same way tell which of them the engine refuses, in its words (empty: taken).
struct TSQLiteView {
  std::vector<TViewColumnOrigin> columns;
  std::vector<std::pair<std::string, std::string>> tablesRead;  // (database, table), each once
  std::string insertRefusal, updateRefusal, deleteRefusal;
};

class TSQLiteClient : public TEngineClient {
public:
  using TEngineClient::TEngineClient;

  bool IsConnectLimitParam(const std::string& key) const override;
  std::vector<std::string> ParamKeys() const override;
  QStringList DriverOptions(const TConnectionSettings& settings) const override;
  QString DriverDatabaseName(const TConnectionNames& connection, QStringList& options,
                             std::string& refused) const override;
  // SQLite's words name no file.
  std::string DriverWords(const std::string& text, const QString& databaseFile) const override;
  void CheckClientLibrary(QSqlDatabase& db) const override;
  void ApplySessionLimits(QSqlDatabase& db, const TTimeouts& timeouts) const override;

  std::vector<TDescribedColumn> Describe(QSqlDatabase& db, const std::string& sql,
                                         const TTimeouts& timeouts) const override;
  TPreparedStatement Prepare(QSqlDatabase& db, const std::string& sql, bool classify,
                             const TTimeouts& timeouts) const override;
  std::unique_ptr<TRolledBackRun> BeginRolledBack(QSqlDatabase& db, const TTimeouts& timeouts) const override;
  TRows NativeRows(QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                   const TTimeouts& timeouts) const override;
  EEngineFailure DriverFailure(const std::string& nativeCode, const std::string& text,
                               std::chrono::steady_clock::time_point started, const TTimeouts& timeouts) const override;

  std::vector<std::string> TableNames(TCatalogSession& session, bool systemTables) const override;
  const char* SchemaExistsSQL() const override;
  std::vector<std::string> ReservedWords(TCatalogSession* session) const override;
  bool OneTableFacts(TCatalogSession& session, const TTableRef& ref, TTableFacts& facts) const override;
  TTableFilter TableFilter(const std::string& schema, bool views) const override;
  std::vector<TListedTable> ListTables(TCatalogSession& session, const std::string& schema, const TTableFilter& filter,
                                       bool views) const override;
  void ReadTableFacts(TCatalogSession& session, const TTableFilter& filter, const std::vector<TListedTable>& listed,
                      const std::unordered_map<std::string, std::size_t>& index,
                      std::vector<TCatalogTableFacts>& tables) const override;

  bool HasTable(const TRowsQuery& rows, const TTableRef& ref, const std::string& quoted) const override;

  // The shape of a view (see TSQLiteView).
  TSQLiteView DescribeView(QSqlDatabase& db, const std::string& schema, const std::string& view) const;

  // Whether the engine takes an INSERT, UPDATE and DELETE on the view and the key its one base
  // table gives (the base read as ReadTableFacts reads a table); `view` holds its own columns.
  void ViewFacts(TCatalogSession& session, TTableFacts& view) const;

private:
  mutable std::atomic<bool> libraryChecked_{false};
};
