/*
 * Reads the options that name a database and lays them over connections, either the one a command
 * sets up itself or those of a module. Values are first checked and collected in
 * TConnectionOverrides, and ApplyTo then sets them on a connection. Bad usage is printed as one
 * line and returned as an exit status, while a value the connection refuses is thrown as
 * EDatabaseError, which ApplyConnectionOptions turns into the same kind of status. The login
 * prompt is set for the whole TSQLConnection class, so a predicate decides which connections it
 * may ask for.
 */
#include "cli/ConnectionOptions.h"

#include "cli/Output.h"
#include "cli/TerminalPassword.h"
#include "host/db/ConnectionParams.h"
#include "host/db/EDatabaseError.h"
#include "host/db/SQLCatalog.h"
#include "host/db/StatementCheck.h"

namespace {
void SetUpConnection(TSQLConnection& connection) {
  connection.SetWording(TWording::CommandLine);
  connection.SetKeepPasswordAfterClose(false);
}

// The terminal prompt, for the connections the options were given for; any other connection is
// not asked for.
void InstallTerminalPrompt(const std::function<bool(const TSQLConnection&)>& asks) {
  // The predicate is captured by copy, because the prompt stays installed after this function has
  // returned.
  TSQLConnection::SetLoginPrompt([asks](const TSQLConnection& connection, std::string& password) {
    // False tells that no password was supplied; the user is not asked about a connection outside
    // the predicate.
    if (!asks(connection)) return false;
    // With the user ann and the display name shop the prompt reads "Password of ann for shop: ";
    // without a user it reads "Password for shop: ".
    const std::string user = connection.UserName().empty() ? std::string() : " of " + connection.UserName();
    return ReadTerminalPassword("Password" + user + " for " + connection.DisplayName() + ": ", password);
  });
}
}  // namespace

void AddConnectionOptions(QCommandLineParser& parser, const TConnectionOptions& o) {
  for (const QCommandLineOption* option :
       {&o.Driver, &o.Database, &o.Host, &o.Port, &o.User, &o.Option, &o.PasswordPrompt})
    parser.addOption(*option);
}

void SetUpModuleConnections(TComponent& module) {
  for (int i = 0; i < module.ComponentCount(); ++i)
    if (auto* connection = qobject_cast<TSQLConnection*>(module.Components(i))) SetUpConnection(*connection);
}

void TConnectionOverrides::ApplyTo(TSQLConnection& connection) const {
  // The driver has to be set before the keys are checked below, since connection.Engine() decides
  // which keys are known. Fields that were not given leave the connection's own values alone.
  if (driver) connection.SetDriverName(*driver);
  if (database) connection.SetDatabase(*database);
  if (host) connection.SetHostName(*host);
  if (user) connection.SetUserName(*user);
  if (port) connection.SetPort(*port);
  if (!params) return;
  connection.SetParams(*params);
  // The driver would drop a misspelt key with a warning and connect without it.
  const std::string unknown = UnknownParamsKey(connection.Engine(), *params);
  if (unknown.empty()) return;
  std::string known;
  // Joins the keys with ", " between them and none before the first.
  for (const std::string& key : KnownParamsKeys(connection.Engine())) known += (known.empty() ? "" : ", ") + key;
  // What the user typed is masked before it goes into the message, as it may hold a credential.
  throw EDatabaseError("--option " + MaskCredentials(unknown) + ": the " + EngineTitle(connection.Engine()) +
                       " driver has no such key; it knows " + known);
}

// Fills the overrides step by step and stops at the first bad option, so they may be half filled
// when a status is returned; use them only when it returns nothing.
std::optional<int> ReadConnectionOverrides(const QCommandLineParser& parser, const TConnectionOptions& o,
                                           const QString& command, TConnectionOverrides& overrides,
                                           const std::function<bool(const TSQLConnection&)>& prompted) {
  for (const QCommandLineOption* single : {&o.Driver, &o.Database, &o.Host, &o.Port, &o.User}) {
    if (parser.values(*single).size() > 1) {
      PrintError(command + ": --" + single->names().first() + " may be given once only");
      return kExitFailed;
    }
  }
  if (parser.isSet(o.Driver)) {
    if (!FindEngine(parser.value(o.Driver).toStdString())) {
      PrintError(command + ": unknown driver \"" + parser.value(o.Driver) +
                 "\"; use SQLite, PostgreSQL, MariaDB or Firebird");
      return kExitFailed;
    }
    overrides.driver = parser.value(o.Driver).toStdString();
  }
  if (parser.isSet(o.Database)) overrides.database = parser.value(o.Database).toStdString();
  if (parser.isSet(o.Host)) overrides.host = parser.value(o.Host).toStdString();
  if (parser.isSet(o.User)) overrides.user = parser.value(o.User).toStdString();
  if (parser.isSet(o.Port)) {
    bool ok = false;
    const int port = parser.value(o.Port).toInt(&ok);
    // Text such as 54x fails the conversion, and 70000 converts but falls outside the range; both
    // get the same message.
    if (!ok || port < 1 || port > 65535) {
      PrintError(command + ": --port must be a number from 1 to 65535, not \"" + parser.value(o.Port) + "\"");
      return kExitFailed;
    }
    overrides.port = port;
  }
  if (parser.isSet(o.Option)) {
    // Creates the list only when --option was given, so that ApplyTo can tell "not given", which
    // keeps the connection's own parameters, from a list that replaces them.
    overrides.params.emplace();
    for (const QString& option : parser.values(o.Option)) {
      // Needs at least one character before the first '='; the value may be empty or hold more of
      // them. The text is masked in the message.
      if (option.indexOf('=') <= 0) {
        PrintError(command + ": --option takes KEY=VALUE, not \"" +
                   QString::fromStdString(MaskCredentials(option.toStdString())) + "\"");
        return kExitFailed;
      }
      overrides.params->push_back(option.toStdString());
    }
  }
  if (parser.isSet(o.PasswordPrompt)) {
    if (!HasTerminal()) {
      PrintError(command + ": --password-prompt needs a terminal to ask on, and this process has none; in a "
                 "script, PGPASSWORD, the PostgreSQL password file or the MariaDB option file supply the password");
      return kExitFailed;
    }
    // An empty predicate installs no prompt, although the need for a terminal has been checked all
    // the same.
    if (prompted) InstallTerminalPrompt(prompted);
  }
  return std::nullopt;
}

std::optional<int> ApplyConnectionOptions(const QCommandLineParser& parser, const TConnectionOptions& o,
                                          const QString& command, TKVRConnection& connection) {
  for (const QCommandLineOption* required : {&o.Driver, &o.Database}) {
    if (!parser.isSet(*required) || parser.value(*required).isEmpty()) {
      PrintError(command + ": --" + required->names().first() + " is required");
      return kExitFailed;
    }
  }
  TConnectionOverrides given;
  // The prompt compares this address and does not follow it. It finds the right connection only
  // while that object stays where it is, so the connection must not be replaced by a copy before
  // login.
  const TSQLConnection* only = &connection;
  if (std::optional<int> status = ReadConnectionOverrides(
          parser, o, command, given, [only](const TSQLConnection& c) { return &c == only; }))
    return *status;
  // Comes before ApplyTo, so that the wording for the command line is in force when a setter
  // refuses a value.
  SetUpConnection(connection);
  try {
    given.ApplyTo(connection);
  } catch (const EDatabaseError& e) {
    PrintError(command + ": " + QString::fromStdString(e.what()));
    return kExitFailed;
  }
  return std::nullopt;
}

QCommandLineOption ListedSchemaOption() {
  return {"schema",
          "Only the tables of this schema (PostgreSQL) or database (MariaDB), named S.T; one that does "
          "not exist is an error, and Firebird 3 has none.",
          "S"};
}

std::optional<int> ReadSchemaOption(const QCommandLineParser& parser, const QCommandLineOption& schema,
                                    const QString& command) {
  if (parser.values(schema).size() > 1) {
    PrintError(command + ": --schema may be given once only");
    return kExitFailed;
  }
  if (parser.isSet(schema) && parser.value(schema).isEmpty()) {
    PrintError(command + ": --schema must not be empty");
    return kExitFailed;
  }
  return std::nullopt;
}

std::optional<QString> MissingSchema(TKVRConnection& connection, const std::string& schema, bool listedNone) {
  // The order of the tests matters: the catalog is reached only with an empty list and a schema
  // name.
  if (!listedNone || schema.empty() ||
      CatalogSchemaExists(connection, connection.Connection(), schema, "Looking up the schema failed"))
    return std::nullopt;
  const char* kind = connection.Traits().schemaWord;
  // One arg() call with all four texts fills the places at once, so a database name that contains
  // "%3" is not itself replaced.
  return QStringLiteral("--schema: %1 %2 has no %3 \"%4\"")
      .arg(QString::fromStdString(connection.DriverName()), QString::fromStdString(connection.Database()),
           QLatin1String(kind), QString::fromStdString(schema));
}
