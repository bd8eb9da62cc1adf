/*
 * Declares the PostgreSQL client behind the TEngineClient interface, so a caller that holds the
 * base type need not know which engine answers. The overrides cover setting up a connection, work
 * on single statements, and reading the catalog. Statement work takes the open QSqlDatabase
 * together with its TTimeouts, while catalog reads such as ListTables go through a
 * TCatalogSession. Every override is const and gets the connection with the call, so the object
 * holds no connection state of its own; libraryChecked_ is the one field it adds.
 */
#pragma once
// PostgreSQL through libpq on Qt's connection: every round trip sent asynchronously and awaited
// no longer than the statement limit, prepares inside a transaction that is rolled back.
#include "host/db/engines/CatalogRowFacts.h"
#include "host/db/engines/TEngineClient.h"

#include <libpq-fe.h>

#include <atomic>
#include <string>
#include <vector>

class TPostgreSQLClient : public TEngineClient {
public:
  using TEngineClient::TEngineClient;

  // Those that libpq's PQconndefaults marks as secret (password, sslpassword).
  bool IsSecretOption(const std::string& key) const override;
  std::vector<std::string> ParamKeys() const override;
  std::string PasswordSources(TWording wording) const override;
  QStringList DriverOptions(const TConnectionSettings& settings) const override;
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
  std::string StopServerWork(QSqlDatabase& db, const TTimeouts& timeouts) const override;
  bool StillAnswers(QSqlDatabase& db, const TTimeouts& timeouts) const override;
  // Through libpq itself, because Qt's driver would wait for ever on a server that stopped
  // answering.
  TRows CatalogQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values,
                     const TTimeouts& timeouts) const override;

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
  // Gives a new object on each call, which the caller owns. That object keeps the relations it
  // looked up for its first set of statements, so another set needs another object.
  std::unique_ptr<TEngineEffects> DryRunEffects() const override;

private:
  // Mutable because the overrides are const, and atomic so that threads sharing one client can
  // read and set it without a data race. It belongs to the client, not to a connection, and it
  // makes the client impossible to copy.
  mutable std::atomic<bool> libraryChecked_{false};
};
