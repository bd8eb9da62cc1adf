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

// The prompt for the one connection the options set up; any other connection is not asked for.
void InstallTerminalPrompt(const TSQLConnection& only) {
  TSQLConnection::SetLoginPrompt([&only](const TSQLConnection& connection, std::string& password) {
    if (&connection != &only) return false;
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

std::optional<int> ApplyConnectionOptions(const QCommandLineParser& parser, const TConnectionOptions& o,
                                          const QString& command, TKVRConnection& connection) {
  for (const QCommandLineOption* required : {&o.Driver, &o.Database}) {
    if (!parser.isSet(*required) || parser.value(*required).isEmpty()) {
      PrintError(command + ": --" + required->names().first() + " is required");
      return kExitFailed;
    }
  }
  for (const QCommandLineOption* single : {&o.Driver, &o.Database, &o.Host, &o.Port, &o.User}) {
    if (parser.values(*single).size() > 1) {
      PrintError(command + ": --" + single->names().first() + " may be given once only");
      return kExitFailed;
    }
  }
  SetUpConnection(connection);
  connection.SetDriverName(parser.value(o.Driver).toStdString());
  try {
    connection.Engine();
  } catch (const EDatabaseError&) {
    PrintError(command + ": unknown driver \"" + parser.value(o.Driver) + "\"; use SQLite, PostgreSQL, MariaDB or Firebird");
    return kExitFailed;
  }
  try {
    connection.SetDatabase(parser.value(o.Database).toStdString());
    connection.SetHostName(parser.value(o.Host).toStdString());
  } catch (const EDatabaseError& e) {
    PrintError(command + ": " + QString::fromStdString(e.what()));
    return kExitFailed;
  }
  connection.SetUserName(parser.value(o.User).toStdString());
  if (parser.isSet(o.Port)) {
    bool ok = false;
    const int port = parser.value(o.Port).toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
      PrintError(command + ": --port must be a number from 1 to 65535, not \"" + parser.value(o.Port) + "\"");
      return kExitFailed;
    }
    connection.SetPort(port);
  }
  std::vector<std::string> params;
  for (const QString& option : parser.values(o.Option)) {
    if (option.indexOf('=') <= 0) {
      PrintError(command + ": --option takes KEY=VALUE, not \"" +
                 QString::fromStdString(MaskCredentials(option.toStdString())) + "\"");
      return kExitFailed;
    }
    params.push_back(option.toStdString());
  }
  try {
    connection.SetParams(params);
  } catch (const EDatabaseError& e) {
    PrintError(command + ": " + QString::fromStdString(e.what()));
    return kExitFailed;
  }
  // The driver would drop a misspelt key with a warning and connect without it.
  const std::string unknown = UnknownParamsKey(connection.Engine(), params);
  if (!unknown.empty()) {
    QStringList known;
    for (const std::string& key : KnownParamsKeys(connection.Engine())) known << QString::fromStdString(key);
    PrintError(command + ": --option " + QString::fromStdString(MaskCredentials(unknown)) + ": the " +
               QString::fromStdString(EngineTitle(connection.Engine())) + " driver has no such key; it knows " +
               known.join(", "));
    return kExitFailed;
  }
  if (parser.isSet(o.PasswordPrompt)) {
    if (!HasTerminal()) {
      PrintError(command + ": --password-prompt needs a terminal to ask on, and this process has none; in a "
                 "script, PGPASSWORD, the PostgreSQL password file or the MariaDB option file supply the password");
      return kExitFailed;
    }
    InstallTerminalPrompt(connection);
  }
  return std::nullopt;
}

QCommandLineOption ListedSchemaOption() {
  return {"schema",
          "Only the tables of this schema (PostgreSQL) or database (MariaDB), named S.T; one that does "
          "not exist is an error.",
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
  if (!listedNone || schema.empty() ||
      CatalogSchemaExists(connection, connection.Connection(), schema, "Looking up the schema failed"))
    return std::nullopt;
  const char* kind = connection.Traits().schemaWord;
  return QStringLiteral("--schema: %1 %2 has no %3 \"%4\"")
      .arg(QString::fromStdString(connection.DriverName()), QString::fromStdString(connection.Database()),
           QLatin1String(kind), QString::fromStdString(schema));
}
