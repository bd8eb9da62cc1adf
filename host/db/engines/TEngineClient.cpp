/*
 * Gives engines fallback answers that need no server, runs catalog queries through Qt's driver,
 * and wraps an engine's own transaction so that it ends in a rollback. A failed catalog query
 * passes its native code, text and start time to DriverFailure, which an engine overrides to tell
 * a limit from a lost connection. The transaction wrapper and the engine's run share two flags:
 * `open` says whether a rollback is still due, `ended` that the engine finished the transaction
 * itself. Run needs `open` set and `ended` clear.
 */
#include "host/db/engines/TEngineClient.h"

#include "host/db/engines/TEngineEffects.h"
#include "text/TextUtil.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

bool TEngineClient::TakeParam(const std::string&, const std::string&, TConnectionSettings&) const { return false; }

bool TEngineClient::IsSecretOption(const std::string&) const { return false; }

bool TEngineClient::IsConnectLimitParam(const std::string&) const { return false; }

std::vector<std::string> TEngineClient::ParamKeys() const { return {}; }

std::string TEngineClient::PasswordSources(TWording wording) const {
  return wording == TWording::CommandLine ? "--password-prompt" : "the login prompt";
}

QString TEngineClient::DriverDatabaseName(const TConnectionNames& connection, QStringList&, std::string&) const {
  return QString::fromStdString(connection.database);
}

std::string TEngineClient::StoredPassword(const TConnectionSettings&) const { return {}; }

bool TEngineClient::IsAuthenticationFailure(const QSqlError&) const { return false; }

EEngineFailure TEngineClient::DriverFailure(const std::string&, const std::string& text,
                                            std::chrono::steady_clock::time_point, const TTimeouts&) const {
  return EEngineFailure(EEngineFailure::Failed, text);
}

std::string TEngineClient::DriverWords(const std::string& text, const QString&) const { return text; }

std::optional<EEngineFailure> TEngineClient::CatalogWarning(QSqlDatabase&, const TTimeouts&) const {
  return std::nullopt;
}

std::string TEngineClient::StopServerWork(QSqlDatabase&, const TTimeouts&) const { return {}; }

bool TEngineClient::StillAnswers(QSqlDatabase&, const TTimeouts&) const { return true; }

std::unique_ptr<TEngineEffects> TEngineClient::DryRunEffects() const { return std::make_unique<TEngineEffects>(); }

// Bounded by the limits the driver was opened with; a failure names the limit by the engine's
// error code, not by the driver's words.
TRows TEngineClient::CatalogQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values,
                                  const TTimeouts& timeouts) const {
  TRows rows;
  const auto started = std::chrono::steady_clock::now();
  QSqlQuery query(db);
  query.setForwardOnly(true);
  bool ok = query.prepare(sql);
  for (const QVariant& v : values) query.addBindValue(v);
  if (ok) ok = query.exec();
  if (ok) {
    const int columns = query.record().count();
    while (query.next()) {
      std::vector<std::string> row;
      // A NULL becomes an empty string here, so callers cannot tell the two apart.
      for (int c = 0; c < columns; ++c) row.push_back(query.value(c).toString().toStdString());
      rows.push_back(std::move(row));
    }
    // next() returns false at the end of the rows and on a failed fetch alike; only lastError()
    // tells a complete result from one cut short.
    ok = !query.lastError().isValid();
    if (ok) {
      // The rows are dropped when the engine's warning stands for a failure, even though the query
      // itself succeeded.
      if (std::optional<EEngineFailure> warned = CatalogWarning(db, timeouts)) throw *warned;
      return rows;
    }
  }
  const QSqlError error = query.lastError();
  throw DriverFailure(error.nativeErrorCode().toStdString(), DriverText(error), started, timeouts);
}

// If BeginRolledBack throws, no object exists and the destructor does not run, so the engine's
// client must clean up what it began.
TRolledBackTransaction::TRolledBackTransaction(const TEngineClient& client, QSqlDatabase& db, const TTimeouts& t)
    : run_(client.BeginRolledBack(db, t)) {}

// A destructor that lets an exception out ends the process, so a failed rollback is swallowed
// here; call Rollback() directly to learn of it.
TRolledBackTransaction::~TRolledBackTransaction() {
  if (!run_->open) return;
  try {
    Rollback();
  } catch (const EEngineFailure&) {
    // What the rollback could not reach dies with the connection or its journal.
  }
}

long long TRolledBackTransaction::Run(const std::string& sql, const std::vector<const TCell*>& values,
                                      TRowValues* firstRow) {
  if (!run_->open || run_->ended) throw EEngineFailure(EEngineFailure::Refused, "the transaction has ended");
  std::vector<TRowValues> rows;
  long long count = 0;
  try {
    count = run_->Run(sql, values, &rows, firstRow ? 1 : 0);
  } catch (const EEngineFailure& e) {
    // Without an answer the connection is gone, and the transaction with it.
    if (e.Kind() == EEngineFailure::NoAnswer) run_->open = false;
    throw;
  }
  // With no row returned, *firstRow keeps what the caller had in it.
  if (firstRow && !rows.empty()) *firstRow = std::move(rows.front());
  return count;
}

bool TRolledBackTransaction::Ended() const { return run_->ended; }

void TRolledBackTransaction::Rollback() {
  if (!run_->open) return;
  // Cleared before the call, so that a rollback that throws is not tried again by the destructor.
  run_->open = false;
  run_->Rollback();
}

std::string DriverText(const QSqlError& error) {
  // Trimmed first, so a trailing line break does not turn into a stray ". "; "login failed\nretry"
  // becomes "login failed. retry", while a line already ending in a colon gets no added full stop.
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.driverText().trimmed();
  if (text.isEmpty()) text = error.text().trimmed();
  // A hint on a line of its own (libpq's "Is the server running ...?") is a sentence of its own.
  return Simplified(text.replace(QRegularExpression("(?<![.?!:;])[ \\t]*\\r?\\n"), ". ").toStdString());
}
