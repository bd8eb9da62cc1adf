#pragma once
// A connection's Params lines read the way the engine's client library reads them, so that no
// password (or anything else the library would act on) can hide in them, and the time limits
// that every round trip of the connection keeps.
#include "host/db/TSQLConnection.h"

#include <QStringList>

#include <string>
#include <vector>

struct TConnectionSettings {
  // What goes to Qt's driver as connect options, one option each.
  QStringList driverOptions;
  // MariaDB only: the option file and extra group to take a password from.
  std::string optionFile;
  std::string optionGroup;
  TTimeouts timeouts;
  // The engine's own connect-timeout option was given, so ours is not added.
  bool connectTimeoutGiven = false;
};

// The keys Params take for the limits, on every engine (letter case ignored), in seconds.
inline constexpr const char* kConnectTimeoutKey = "CONNECT_TIMEOUT";
inline constexpr const char* kStatementTimeoutKey = "STATEMENT_TIMEOUT";
inline constexpr const char* kLockTimeoutKey = "LOCK_TIMEOUT";

// Splits Params as the engine's client library would read what Qt hands it: PostgreSQL as a
// libpq connection string (keys split at blanks and tabs too, quoting honoured, parsed by
// libpq itself); MariaDB and SQLite at ';' as Qt's drivers split them. A password among them,
// a malformed string or a limit that is not a whole number of seconds from 1 to 3600 is an
// EDatabaseError that names `connectionName`.
TConnectionSettings ReadConnectionParams(TSQLConnection::TEngine engine, const std::vector<std::string>& params,
                                         const std::string& connectionName);

// Refuses Params that hold a password by any engine's reading (the driver may change later),
// so that none is ever kept in a component and saved with its module.
void RefusePasswordInParams(const std::vector<std::string>& params, const std::string& connectionName);
