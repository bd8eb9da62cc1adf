// kovrel-updatesql table: the four statements of a live table, its key fields key-marked and
// every other field update-marked, as the editor's "Get Dataset Fields" marks them.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/ConnectionOptions.h"
#include "cli/MarkedFields.h"
#include "cli/Output.h"
#include "host/classes/Exception.h"
#include "host/db/EDatabaseError.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "sqlgen/SQLGenerator.h"
#include "text/TextUtil.h"

#include <QCommandLineParser>

namespace {
// The table's field definitions. The name is always quoted, so that no text given on the
// command line becomes SQL; PostgreSQL keeps unquoted names in lower case, so a name typed in
// upper case is tried that way too.
void ReadFields(TKVRTable& table, TKVRConnection& connection, const std::string& name) {
  // On PostgreSQL "Customer" is tried as "Customer", then "customer", then "Customer" again. On
  // return the table keeps the spelling that worked, which the caller reads back through
  // TableName().
  table.SetTableName(name);
  try {
    table.FieldDefs()->Update();
  } catch (const EDatabaseError&) {
    // A second try is pointless when lower case changes nothing, so the first error passes on.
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

// Usage errors are settled with kExitUsage before a connection object exists; from there the
// fields are read, the statements generated, checked and printed. args[0] is the command's display
// name, not an argument.
int RunTableCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Reads a table's fields and primary key from a database and prints the INSERT, UPDATE,\n"
      "DELETE and refresh SELECT statements for it, key fields in the WHERE clauses and every\n"
      "other field updated. Passwords come from the driver's own sources (PGPASSWORD, the\n"
      "PostgreSQL password file, the MariaDB option file), never from the command line.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const TConnectionOptions connectionOptions;
  AddConnectionOptions(parser, connectionOptions);
  const QCommandLineOption tableOption("table", "The table; also the table text of the statements.", "T");
  const QCommandLineOption quoteTableOption("quote-table", "Quotes the table name in the statements.");
  const QCommandLineOption quoteFieldsOption("quote-fields", "Quotes the field names in the statements.");
  const QCommandLineOption textOption(
      "text", "Prints the four statements as plain text (CR LF line breaks), an empty line between two.");
  for (const QCommandLineOption* o : {&tableOption, &quoteTableOption, &quoteFieldsOption, &textOption})
    parser.addOption(*o);

  // parse() returns on bad options where process() would end the program itself, so the error
  // takes PrintError's form and the status stays ours.
  if (!parser.parse(args)) {
    PrintError("table: " + parser.errorText());
    return kExitUsage;
  }
  // Comes ahead of the checks below so that --help works without --table.
  if (std::optional<int> status = HandleStandardOptions(parser, standard, args.value(0))) return *status;
  if (!parser.positionalArguments().isEmpty()) {
    PrintError("table: unexpected argument \"" + parser.positionalArguments().first() + "\"");
    return kExitUsage;
  }
  // "--table=" counts as set but has an empty value, hence both tests.
  if (!parser.isSet(tableOption) || parser.value(tableOption).isEmpty()) {
    PrintError("table: --table is required");
    return kExitUsage;
  }
  // value() yields the last of several, so a repeated option would silently drop the earlier
  // tables.
  if (parser.values(tableOption).size() > 1) {
    PrintError("table: --table may be given once only");
    return kExitUsage;
  }
  // Declared outside the try block, the connection outlives the table that points to it, also when
  // an exception unwinds.
  TKVRConnection connection;
  if (std::optional<int> status = ApplyConnectionOptions(parser, connectionOptions, "table", connection))
    return *status;
  const std::string tableText = parser.value(tableOption).toStdString();

  try {
    TKVRTable table;
    table.SetSQLConnection(&connection);
    ReadFields(table, connection, tableText);

    TGenRequest request;
    // The statements carry the name as typed, even where ReadFields found the table in lower case;
    // PostgreSQL folds an unquoted name the same way.
    request.TableText = tableText;
    request.QuoteString = connection.QuoteString();
    request.QuoteTable = parser.isSet(quoteTableOption);
    request.QuoteFields = parser.isSet(quoteFieldsOption);
    request.Fields = MarkedFields(table);
    const TGenStatements statements = GenerateSQL(request);
    // The check works on the live table, so it runs before Close. A faulty result does not hold
    // the statements back: they are still printed, and only the exit status changes from 0 to 1.
    const bool faulty = ReportGeneratedCheck(table, table.TableName(), statements);
    connection.Close();
    const int status = PrintStatements(statements, parser.isSet(textOption));
    return status == kExitOk && faulty ? kExitFailure : status;
  } catch (const Exception& e) {
    PrintError("table: " + QString::fromStdString(e.Message()));
    return kExitFailure;
  }
}
