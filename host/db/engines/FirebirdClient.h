#pragma once
// Firebird through its own client library (fbclient) on Qt's connection: embedded when the
// database is a file path, on a server for host:path. Statements are prepared and described by
// the engine in a read-only transaction that is rolled back, never executed.
#include "host/db/engines/CatalogRowFacts.h"
#include "host/db/engines/TEngineClient.h"

#include <atomic>
#include <string>
#include <vector>

class TFirebirdClient : public TEngineClient {
  mutable std::atomic<bool> libraryChecked_{false};

public:
  using TEngineClient::TEngineClient;

  // ---- connecting, statements, failures (FirebirdClient.cpp; runs in FirebirdRun.cpp) ----
  bool TakeParam(const std::string& key, const std::string& value, TConnectionSettings& settings) const override;
  bool IsSecretOption(const std::string& key) const override;
  std::vector<std::string> ParamKeys() const override;
  std::string PasswordSources(TWording wording) const override;
  QString DriverDatabaseName(const TConnectionNames& connection, QStringList& options,
                             std::string& refused) const override;
  std::string DriverWords(const std::string& text, const QString& databaseFile) const override;
  std::string StoredPassword(const TConnectionSettings& settings) const override;
  bool IsAuthenticationFailure(const QSqlError& error) const override;
  QStringList DriverOptions(const TConnectionSettings& settings) const override;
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
  bool StillAnswers(QSqlDatabase& db, const TTimeouts& timeouts) const override;
  // Through our own calls, bounded by the limits, where Qt's driver would wait without any.
  TRows CatalogQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values,
                     const TTimeouts& timeouts) const override;

  // ---- the catalog and the dry run's effects (FirebirdCatalog.cpp) ----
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

private:
  // Which changes the engine refuses through the view, in its words; empty when it takes all.
  std::string ViewRefusal(TCatalogSession& session, const TTableFacts& view) const;
};
