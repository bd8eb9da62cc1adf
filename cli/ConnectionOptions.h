#pragma once
// The options that name a live database, shared by the commands that read one.
#include "runtime/TKVRConnection.h"

#include <QCommandLineParser>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TConnectionOptions {
  QCommandLineOption Driver{"driver", "SQLite, PostgreSQL, MariaDB or Firebird.", "NAME"};
  QCommandLineOption Database{"database", "The SQLite file or the server's database.", "DB"};
  QCommandLineOption Host{"host", "The server's host, or its unix-socket folder for PostgreSQL.", "H"};
  QCommandLineOption Port{"port", "The server's port.", "P"};
  QCommandLineOption User{"user", "The user to log in as.", "U"};
  QCommandLineOption Option{
      "option",
      "A driver option, such as UNIX_SOCKET=/run/mysqld/mysqld.sock, or a limit (CONNECT_TIMEOUT,\n"
      "STATEMENT_TIMEOUT, LOCK_TIMEOUT, in seconds); may be repeated. A key the driver does not know\n"
      "is an error.",
      "K=V"};
  QCommandLineOption PasswordPrompt{
      "password-prompt",
      "Asks for the password on the terminal, without echo, when the server refuses the login without\n"
      "one; it is used for this connection only and never stored or shown."};
};

void AddConnectionOptions(QCommandLineParser& parser, const TConnectionOptions& options);

// Sets up the connection from the options, its messages worded for the command line and no
// password kept once it closes. On bad usage (--password-prompt without a terminal among it)
// prints one line, led by `command`, and returns the exit status; nothing when the connection is
// set up. --driver and --database are required.
std::optional<int> ApplyConnectionOptions(const QCommandLineParser& parser, const TConnectionOptions& options,
                                          const QString& command, TKVRConnection& connection);

// The connection options that were given, each only when it was, for a command that lays them
// over connections it did not set up itself (a module's). None of them is required.
struct TConnectionOverrides {
  std::optional<std::string> driver, database, host, user;
  std::optional<int> port;
  std::optional<std::vector<std::string>> params;

  // Sets what was given; a value the connection refuses (a secret in a database name, a key its
  // driver does not know) is an EDatabaseError.
  void ApplyTo(TSQLConnection& connection) const;
};

// Reads the options as ApplyConnectionOptions checks them. On bad usage prints one line, led by
// `command`, and returns the exit status; nothing when the options are sound. With
// --password-prompt, `prompted` tells which connections the terminal prompt may ask for.
std::optional<int> ReadConnectionOverrides(const QCommandLineParser& parser, const TConnectionOptions& options,
                                           const QString& command, TConnectionOverrides& overrides,
                                           const std::function<bool(const TSQLConnection&)>& prompted = {});

// The connections of a module read from a file, worded and keeping passwords as
// ApplyConnectionOptions sets up its own.
void SetUpModuleConnections(TComponent& module);

// --schema of the commands that read every table of a database.
QCommandLineOption ListedSchemaOption();

// --schema given at most once and not empty; on bad usage prints one line, led by `command`,
// and returns the exit status.
std::optional<int> ReadSchemaOption(const QCommandLineParser& parser, const QCommandLineOption& schema,
                                    const QString& command);

// When a --schema that listed no table names no schema (PostgreSQL), database (MariaDB) or
// attached database (SQLite) of the connection, the message that says so; nothing when it has
// one, when tables were listed or when no schema was given. The catalog is asked only for an
// empty list, so that a misspelt name is not taken for an empty schema.
std::optional<QString> MissingSchema(TKVRConnection& connection, const std::string& schema, bool listedNone);
