#include "host/db/engines/FirebirdClient.h"

std::unique_ptr<TEngineClient> MakeFirebirdClient(const TEngineTraits& traits) {
  return std::make_unique<TFirebirdClient>(traits);
}

namespace {
[[noreturn]] void NotYet(const char* what) {
  throw EEngineFailure(EEngineFailure::Refused, std::string("Firebird: ") + what + " is not available yet");
}
}  // namespace

QStringList TFirebirdClient::DriverOptions(const TConnectionSettings& settings) const { return settings.driverOptions; }

void TFirebirdClient::CheckClientLibrary(QSqlDatabase&) const {}

void TFirebirdClient::ApplySessionLimits(QSqlDatabase&, const TTimeouts&) const {}

std::vector<TDescribedColumn> TFirebirdClient::Describe(QSqlDatabase&, const std::string&, const TTimeouts&) const {
  NotYet("describing a statement");
}

TPreparedStatement TFirebirdClient::Prepare(QSqlDatabase&, const std::string&, bool, const TTimeouts&) const {
  NotYet("preparing a statement");
}

std::unique_ptr<TRolledBackRun> TFirebirdClient::BeginRolledBack(QSqlDatabase&, const TTimeouts&) const {
  NotYet("a rolled-back run");
}

TRows TFirebirdClient::NativeRows(QSqlDatabase&, const std::string&, const std::vector<std::string>&,
                                  const TTimeouts&) const {
  NotYet("a native query");
}
