// kovrel-updatesql table: the four statements of a live table, its key fields key-marked and
// every other field update-marked, as the editor's "Get Dataset Fields" marks them.
#include "cli/Commands.h"
#include "cli/MarkedFields.h"
#include "cli/Output.h"
#include "host/classes/Exception.h"
#include "host/db/EDatabaseError.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "sqlgen/SQLGenerator.h"

#include <QCommandLineParser>

#include <cctype>

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The table's field definitions. The name is always quoted, so that no text given on the
// command line becomes SQL; PostgreSQL keeps unquoted names in lower case, so a name typed in
// upper case is tried that way too.
void ReadFields(TKVRTable& table, TKVRConnection& connection, const std::string& name) {
  table.SetTableName(name);
  try {
    table.FieldDefs()->Update();
  } catch (const EDatabaseError&) {
    if (connection.Engine() != TSQLConnection::TEngine::PostgreSQL || Lower(name) == name) throw;
    table.SetTableName(Lower(name));
    try {
      table.FieldDefs()->Update();
    } catch (const EDatabaseError&) {
      table.SetTableName(name);
      table.FieldDefs()->Update();  // the error about the name as it was given
    }
  }
}
}  // namespace

int RunTableCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Reads a table's fields and primary key from a database and prints the INSERT, UPDATE,\n"
      "DELETE and refresh SELECT statements for it, key fields in the WHERE clauses and every\n"
      "other field updated. Passwords come from the driver's own sources (PGPASSWORD, the\n"
      "PostgreSQL password file, the MariaDB option file), never from the command line.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const QCommandLineOption driverOption("driver", "SQLite, PostgreSQL or MariaDB.", "NAME");
  const QCommandLineOption databaseOption("database", "The SQLite file or the server's database.", "DB");
  const QCommandLineOption hostOption("host", "The server's host, or its unix-socket folder for PostgreSQL.", "H");
  const QCommandLineOption portOption("port", "The server's port.", "P");
  const QCommandLineOption userOption("user", "The user to log in as.", "U");
  const QCommandLineOption optionOption(
      "option", "A driver option, such as UNIX_SOCKET=/run/mysqld/mysqld.sock; may be repeated.", "K=V");
  const QCommandLineOption tableOption("table", "The table; also the table text of the statements.", "T");
  const QCommandLineOption quoteTableOption("quote-table", "Quotes the table name in the statements.");
  const QCommandLineOption quoteFieldsOption("quote-fields", "Quotes the field names in the statements.");
  const QCommandLineOption textOption(
      "text", "Prints the four statements as plain text (CR LF line breaks), an empty line between two.");
  for (const QCommandLineOption* o : {&driverOption, &databaseOption, &hostOption, &portOption, &userOption,
                                      &optionOption, &tableOption, &quoteTableOption, &quoteFieldsOption, &textOption})
    parser.addOption(*o);

  if (!parser.parse(args)) {
    PrintError("table: " + parser.errorText());
    return kExitUsage;
  }
  if (std::optional<int> status = HandleStandardOptions(parser, standard, args.value(0))) return *status;
  if (!parser.positionalArguments().isEmpty()) {
    PrintError("table: unexpected argument \"" + parser.positionalArguments().first() + "\"");
    return kExitUsage;
  }
  for (const QCommandLineOption* required : {&driverOption, &databaseOption, &tableOption}) {
    if (!parser.isSet(*required) || parser.value(*required).isEmpty()) {
      PrintError("table: --" + required->names().first() + " is required");
      return kExitUsage;
    }
  }
  for (const QCommandLineOption* single : {&driverOption, &databaseOption, &hostOption, &portOption, &userOption,
                                           &tableOption}) {
    if (parser.values(*single).size() > 1) {
      PrintError("table: --" + single->names().first() + " may be given once only");
      return kExitUsage;
    }
  }

  TKVRConnection connection;
  connection.SetDriverName(parser.value(driverOption).toStdString());
  try {
    connection.Engine();
  } catch (const EDatabaseError&) {
    PrintError("table: unknown driver \"" + parser.value(driverOption) + "\"; use SQLite, PostgreSQL or MariaDB");
    return kExitUsage;
  }
  connection.SetDatabase(parser.value(databaseOption).toStdString());
  connection.SetHostName(parser.value(hostOption).toStdString());
  connection.SetUserName(parser.value(userOption).toStdString());
  if (parser.isSet(portOption)) {
    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
      PrintError("table: --port must be a number from 1 to 65535, not \"" + parser.value(portOption) + "\"");
      return kExitUsage;
    }
    connection.SetPort(port);
  }
  std::vector<std::string> params;
  for (const QString& option : parser.values(optionOption)) {
    if (option.indexOf('=') <= 0) {
      PrintError("table: --option takes KEY=VALUE, not \"" + option + "\"");
      return kExitUsage;
    }
    params.push_back(option.toStdString());
  }
  connection.SetParams(params);
  const std::string tableText = parser.value(tableOption).toStdString();

  try {
    TKVRTable table;
    table.SetSQLConnection(&connection);
    ReadFields(table, connection, tableText);

    TGenRequest request;
    request.TableText = tableText;
    request.QuoteString = connection.QuoteString();
    request.QuoteTable = parser.isSet(quoteTableOption);
    request.QuoteFields = parser.isSet(quoteFieldsOption);
    request.Fields = MarkedFields(table);
    const TGenStatements statements = GenerateSQL(request);
    connection.Close();
    return PrintStatements(statements, parser.isSet(textOption));
  } catch (const Exception& e) {
    PrintError("table: " + QString::fromStdString(e.Message()));
    return kExitFailure;
  }
}
