#pragma once
// A connection's Params lines read the way the engine's client library reads them, so that no
// password (or anything else the library would act on) can hide in them, and the time limits
// that every round trip of the connection keeps.
#include "check/Wording.h"
#include "host/db/TSQLConnection.h"

#include <QStringList>

#include <string>
#include <vector>

// Splits Params as the engine's client library would read what Qt hands it: PostgreSQL as a
// libpq connection string (keys split at blanks and tabs too, quoting honoured, parsed by
// libpq itself); MariaDB and SQLite at ';' as Qt's drivers split them. A password among them,
// a malformed string or a limit that is not a whole number of seconds from 1 to 3600 is an
// EDatabaseError that names `connectionName`.
TConnectionSettings ReadConnectionParams(TSQLConnection::TEngine engine, const std::vector<std::string>& params,
                                         const std::string& connectionName, TWording wording = TWording::Designer);

// Where a setting of Params is given, as a message names it: "KEY in Params" in the designer,
// "--option KEY" on the command line.
std::string ParamsSetting(const std::string& key, TWording wording);

// The keys of Params that the engine's driver or client library takes, then the limits.
std::vector<std::string> KnownParamsKeys(TSQLConnection::TEngine engine);
// The key of the first of `params` (KEY=VALUE pieces, split at ';' as ReadConnectionParams
// splits them) that is none of KnownParamsKeys; empty when every key is known. A key the
// driver does not know it drops, at most with a warning, and connects without it. The limits
// and the client's own keys are read in any letter case, the driver's as spelt.
std::string UnknownParamsKey(TSQLConnection::TEngine engine, const std::vector<std::string>& params);

// What Qt hands libpq of the driver options, read by libpq itself: one it cannot read or one
// that holds a secret is an EDatabaseError; a connect_timeout among them is the engine's own.
void CheckWithLibpq(const QStringList& options, TConnectionSettings& settings, const std::string& connectionName,
                    TWording wording = TWording::Designer);

// Refuses Params that hold a password or another secret by any engine's reading (the driver may
// change later), so that none is ever kept in a component and saved with its module.
void RefusePasswordInParams(const std::vector<std::string>& params, const std::string& connectionName,
                            TWording wording = TWording::Designer);

// Whether a client library takes the option `key` (letter case ignored) as a secret: those that
// libpq's PQconndefaults marks as secret (password, sslpassword), and MariaDB's password and
// certificate passphrase options.
bool IsSecretOption(const std::string& key);

// Whether libpq reads `text` as a connection string (a URI or key=value pairs) with a secret
// option in it, also in a dbname that it would expand in turn. A URI that libpq cannot read
// counts as one: what in it is a credential cannot be told.
bool CarriesSecret(const std::string& text);

// `text` with the credentials of every connection string in it masked, as libpq reads them: the
// whole text, or one quoted in it ("…", as libpq and the servers quote). A URI keeps its user
// (postgresql://user:***@host/db), key=value pairs their keys (password=***). A URI that libpq
// cannot read is shown by its scheme alone; other text is left as it is.
std::string MaskCredentials(const std::string& text);

// Refuses a connection's database name or host (`what`) that carries a secret, so that it is
// never saved with the module nor shown; the message does not quote it.
void RefuseSecretInConnectionText(const std::string& what, const std::string& text, const std::string& connectionName,
                                  TWording wording = TWording::Designer);
