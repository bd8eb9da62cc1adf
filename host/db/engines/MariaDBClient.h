#pragma once
// MariaDB through its client library on Qt's connection: prepared statements with typed values
// both ways, a second connection to stop a statement on the server, errors by their names.
#include "host/db/engines/CatalogRowFacts.h"
#include "host/db/engines/TEngineClient.h"

#include <mysql.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

class TMariaDBClient : public TEngineClient {
public:
  using TEngineClient::TEngineClient;

  bool TakeParam(const std::string& key, const std::string& value, TConnectionSettings& settings) const override;
  // Its password and certificate passphrase options.
  bool IsSecretOption(const std::string& key) const override;
  bool IsConnectLimitParam(const std::string& key) const override;
  std::vector<std::string> ParamKeys() const override;
  std::string PasswordSources(TWording wording) const override;
  QStringList DriverOptions(const TConnectionSettings& settings) const override;
  std::string StoredPassword(const TConnectionSettings& settings) const override;
  bool IsAuthenticationFailure(const QSqlError& error) const override;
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
  // information_schema turns a metadata lock it could not get in time into a warning and leaves
  // that table out of its rows.
  std::optional<EEngineFailure> CatalogWarning(QSqlDatabase& db, const TTimeouts& timeouts) const override;
  // KILL QUERY of the connection's thread from a second connection with the same login: closing
  // the connection stops nothing on the server, which evaluates parts of a statement while it
  // prepares it (max_statement_time does not cover that) and runs on at full CPU.
  std::string StopServerWork(QSqlDatabase& db, const TTimeouts& timeouts) const override;
  bool StillAnswers(QSqlDatabase& db, const TTimeouts& timeouts) const override;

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
  std::unique_ptr<TEngineEffects> DryRunEffects() const override;

  // The view's columns that carry the base table's PRI_KEY_FLAG in the describe of
  // `SELECT * FROM view` (prepared, never executed), in view column order.
  std::vector<std::string> ViewKeyColumns(QSqlDatabase& db, const std::string& schema, const std::string& view,
                                          const TTimeouts& timeouts) const;
  // The key from the describe of the view (a round trip a view: the catalog tells no key of a
  // view), when the base tables that the view's definition could name are one and the view
  // shows every column of its primary key.
  void AddViewKey(TCatalogSession& session, TTableFacts& view, const std::string& definition) const;

private:
  mutable std::atomic<bool> libraryChecked_{false};
};

// ---- between the MariaDB sources ----

MYSQL* MyHandle(QSqlDatabase& db);
EEngineFailure MyFailure(unsigned code, const char* message, std::chrono::steady_clock::time_point started,
                         const TTimeouts& t);
void MyExec(MYSQL* m, const std::string& sql, const TTimeouts& t);
using TMyStatement = std::unique_ptr<MYSQL_STMT, my_bool (*)(MYSQL_STMT*)>;
TMyStatement MyPrepare(MYSQL* m, const std::string& sql, const TTimeouts& t);
// Runs one prepared statement; keeps at most keepRows of its rows.
long long MyRun(MYSQL* m, const std::string& sql, const std::vector<const TCell*>& values, const TTimeouts& t,
                std::vector<TRowValues>* rows, std::size_t keepRows);
