// kovrel-updatesql check: the four statements of a component, or of a statements file, checked
// against their table, and with --dry-run run once on a real row inside a transaction that is
// always rolled back.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/GenerateRequest.h"
#include "cli/ConnectionOptions.h"
#include "cli/Output.h"
#include "cli/StatementsFile.h"
#include "cli/TableLookup.h"
#include "host/classes/TModuleFile.h"
#include "host/db/EDatabaseError.h"
#include "runtime/RuntimeClasses.h"
#include "host/db/ScriptDatabase.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

#include <QCommandLineParser>

#include <memory>

namespace {
std::vector<std::pair<std::string, std::string>> RowOptions(const QStringList& values) {
  std::vector<std::pair<std::string, std::string>> row;
  for (const QString& v : values) {
    const int eq = v.indexOf('=');
    if (eq <= 0) throw TCommandError{"--row takes COL=VALUE, not \"" + v + "\""};
    row.emplace_back(v.left(eq).toStdString(), v.mid(eq + 1).toStdString());
  }
  return row;
}
}  // namespace

int CheckCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Checks the four statements of an update-SQL component (--module FILE --component NAME) or\n"
      "of a statements file (--statements FILE with the connection options and --table) against\n"
      "their table: parameters that name no field, names that need quoting, a WHERE that is\n"
      "missing or not a key, columns the table does not have. The file may be what generate or\n"
      "table prints (JSON or --text), schema's JSON Lines (one line, or --table picks the line of\n"
      "its table) or a --script file, told apart by what it holds.\n"
      "With --dry-run each statement also runs once on one row, in a transaction that is always\n"
      "rolled back; triggers on the tables it writes and volatile functions are refused before it\n"
      "unless --allow-triggers or --allow-volatile is given, and sequences and auto-increment\n"
      "counters are compared after it. Four empty statements are an error (nothing to check), one\n"
      "empty statement a warning; a dry run that finds no row (none with the --row values) or runs\n"
      "no statement is an error. One line per finding, statement:line:column: severity: message.\n"
      "--json prints {\"findings\": [{\"statement\", \"severity\", \"message\", \"line\", \"column\"}...],\n"
      "\"dryRun\": null without --dry-run or else {\"insert\", \"modify\", \"delete\", \"refresh\": the rows\n"
      "each touched or returned, null when it did not run; \"rowFound\": a row to run on was found;\n"
      "\"rowsTouched\": a statement that ran touched or returned a row; \"rolledBack\": the rollback\n"
      "undid everything compared; \"notUndone\": [{\"kind\", \"name\", \"before\", \"after\",\n"
      "\"columnDefault\"}...]}}. Exit status 0 without error findings, 1 with one, 2 for bad usage,\n"
      "a failed connection, or a table or file that is missing or cannot be read.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const QCommandLineOption moduleOption("module", "The module file (.kvm).", "FILE");
  const QCommandLineOption componentOption("component", "The update-SQL component of the module.", "NAME");
  const QCommandLineOption statementsOption(
      "statements", "A statements file: JSON, --text or --script output of generate, table or schema.", "FILE");
  const QCommandLineOption tableOption("table", "The table the statements are for (with --statements).", "T");
  const TConnectionOptions connectionOptions;
  AddConnectionOptions(parser, connectionOptions);
  const QCommandLineOption dryRunOption("dry-run", "Runs each statement once on one row and rolls back.");
  const QCommandLineOption rowOption("row", "The row of the dry run: one COL=VALUE for each key column.",
                                     "COL=VALUE");
  const QCommandLineOption allowTriggersOption(
      "allow-triggers", "Runs the dry run although the tables it writes have triggers, or triggers the user may not see.");
  const QCommandLineOption allowVolatileOption(
      "allow-volatile", "Runs the dry run although the statements call volatile or data-modifying functions.");
  const QCommandLineOption jsonOption("json", "Prints {\"findings\": [...], \"dryRun\": {...} or null}.");
  parser.addOptions({moduleOption, componentOption, statementsOption, tableOption, dryRunOption, rowOption,
                     allowTriggersOption, allowVolatileOption, jsonOption});

  if (std::optional<int> status = ParseCommandArguments(parser, standard, args, "check", false))
    return *status;
  const bool fromModule = parser.isSet(moduleOption);
  if (fromModule == parser.isSet(statementsOption)) {
    PrintError("check: give either --module FILE --component NAME or --statements FILE");
    return kExitFailed;
  }

  // An option of the other form would be read by nobody, and the check would look at another
  // table than the one the user named.
  const QCommandLineOption* const foreign[] = {&connectionOptions.Driver, &connectionOptions.Database,
                                               &connectionOptions.Host,   &connectionOptions.Port,
                                               &connectionOptions.User,   &connectionOptions.Option,
                                               &tableOption};
  for (const QCommandLineOption* o : foreign) {
    if (fromModule && parser.isSet(*o)) {
      PrintError("check: --" + o->names().first() + " goes with --statements; with --module the component's own "
                 "dataset tells the connection and the table");
      return kExitFailed;
    }
  }
  if (!fromModule && parser.isSet(componentOption)) {
    PrintError("check: --component goes with --module");
    return kExitFailed;
  }
  for (const QCommandLineOption* single : {&moduleOption, &componentOption, &statementsOption, &tableOption}) {
    if (parser.values(*single).size() > 1) {
      PrintError("check: --" + single->names().first() + " may be given once only");
      return kExitFailed;
    }
  }

  const auto row = RowOptions(parser.values(rowOption));
  if (!row.empty() && !parser.isSet(dryRunOption)) throw TCommandError{"--row needs --dry-run"};
  for (const QCommandLineOption* allow : {&allowTriggersOption, &allowVolatileOption})
    if (parser.isSet(*allow) && !parser.isSet(dryRunOption))
      throw TCommandError{"--" + allow->names().first() + " needs --dry-run"};
  TDryRunOptions options;
  options.allowTriggers = parser.isSet(allowTriggersOption);
  options.allowVolatile = parser.isSet(allowVolatileOption);
  TCheckOutcome outcome;
  if (fromModule) {
    if (!parser.isSet(componentOption)) throw TCommandError{"--component NAME is missing"};
    const QString file = WorkingModuleFile(parser.value(moduleOption), "check");
    const std::unique_ptr<TComponent> module = ReadModuleFile(file.toStdString(), FindRuntimeClass);
    SetUpModuleConnections(*module);
    const QString name = parser.value(componentOption);
    auto* update = qobject_cast<TKVRUpdateSQL*>(module->FindComponent(name.toStdString()));
    if (!update) throw TCommandError{file + ": no update-SQL component named " + name};
    CreateMissingDatabases(*module);
    outcome = CheckUpdateSQL(*update, parser.isSet(dryRunOption), row, options);
  } else {
    if (!parser.isSet(tableOption) || parser.value(tableOption).isEmpty())
      throw TCommandError{"--table is required with --statements"};
    TStatementParams params;
    TGenStatements statements =
        ReadStatementsFile(parser.value(statementsOption), parser.value(tableOption).toStdString(), &params);
    TKVRConnection connection;
    if (std::optional<int> status = ApplyConnectionOptions(parser, connectionOptions, "check", connection))
      return *status;
    const std::string tableText = parser.value(tableOption).toStdString();
    TKVRTable table;
    table.SetSQLConnection(&connection);
    // The table that table read for the same text, "S.T" as table T of S: the statements'
    // names are then checked against the text as given.
    TTableName given{{}, tableText};
    const std::size_t dot = tableText.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < tableText.size())
      given = {tableText.substr(0, dot), tableText.substr(dot + 1)};
    ReadFields(table, connection, given);
    TCheckRequest request = CheckRequestFor(table, tableText, false);
    request.insertSQL = std::move(statements.Insert);
    request.modifySQL = std::move(statements.Modify);
    request.deleteSQL = std::move(statements.Delete);
    request.refreshSQL = std::move(statements.Refresh);
    request.insertParams = std::move(params[0]);
    request.modifyParams = std::move(params[1]);
    request.deleteParams = std::move(params[2]);
    request.refreshParams = std::move(params[3]);
    outcome = CheckRequest(connection, request, tableText, parser.isSet(dryRunOption), row, options);
  }
  if (!WriteOutput(parser.isSet(jsonOption) ? CheckReportJson(outcome) : CheckReportText(outcome, !row.empty())))
    return kExitFailed;
  return HasErrorFinding(outcome.findings) ? kExitFinding : kExitOk;
}
