// kovrel-updatesql check: the four statements of a component, or of a statements file, checked
// against their table, and with --dry-run run once on a real row inside a transaction that is
// always rolled back.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/GenerateRequest.h"
#include "cli/ConnectionOptions.h"
#include "cli/Output.h"
#include "host/classes/StrictJson.h"
#include "host/classes/TModuleFile.h"
#include "host/db/EDatabaseError.h"
#include "runtime/RuntimeClasses.h"
#include "host/db/ScriptDatabase.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {
// The JSON that generate and table print: the four texts, nothing else.
void ReadStatementsFile(const QString& path, TCheckRequest& request) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw TCommandError{path + ": " + file.errorString()};
  // What generate and table print is what generate reads: the same bound.
  const QByteArray bytes = file.read(kMaxRequestSize + 1);
  if (bytes.size() > kMaxRequestSize)
    throw TCommandError{path + QStringLiteral(": larger than %1 MB").arg(kMaxRequestSize / (1024 * 1024))};
  QJsonParseError error{};
  const QJsonDocument document = ReadJsonDocument(bytes, &error);
  if (document.isNull())
    throw TCommandError{path + ": " + QString::fromStdString(JsonLineColumn(bytes, error.offset)) +
                                        ": not JSON: " + error.errorString()};
  if (!document.isObject()) throw TCommandError{path + ": must be a JSON object"};
  if (const std::optional<TJsonFault> fault = FindJsonFault(bytes))
    throw TCommandError{path + ": " + QString::fromStdString(JsonLineColumn(bytes, fault->Offset) + ": " +
                                                                         JsonFaultText(*fault, bytes))};
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    std::string* target = it.key() == "insert"    ? &request.insertSQL
                          : it.key() == "modify"  ? &request.modifySQL
                          : it.key() == "delete"  ? &request.deleteSQL
                          : it.key() == "refresh" ? &request.refreshSQL
                                                  : nullptr;
    if (!target) throw TCommandError{path + ": unknown key \"" + it.key() + "\""};
    if (!it.value().isString())
      throw TCommandError{path + ": " + it.key() + " must be a string, not " + JsonTypeName(it.value())};
    *target = it.value().toString().toStdString();
  }
}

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
      "of a statements file as generate and table print them (--statements FILE with the\n"
      "connection options and --table) against their table: parameters that name no field, names\n"
      "that need quoting, a WHERE that is missing or not a key, columns the table does not have.\n"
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
  const QCommandLineOption statementsOption("statements", "A statements file, as generate and table print it.",
                                            "FILE");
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
    TCheckRequest statements;
    ReadStatementsFile(parser.value(statementsOption), statements);
    if (!parser.isSet(tableOption) || parser.value(tableOption).isEmpty())
      throw TCommandError{"--table is required with --statements"};
    TKVRConnection connection;
    if (std::optional<int> status = ApplyConnectionOptions(parser, connectionOptions, "check", connection))
      return *status;
    const std::string tableText = parser.value(tableOption).toStdString();
    TKVRTable table;
    table.SetSQLConnection(&connection);
    table.SetTableName(tableText);
    TCheckRequest request = CheckRequestFor(table, tableText);
    request.insertSQL = std::move(statements.insertSQL);
    request.modifySQL = std::move(statements.modifySQL);
    request.deleteSQL = std::move(statements.deleteSQL);
    request.refreshSQL = std::move(statements.refreshSQL);
    request.insertParams = std::move(statements.insertParams);
    request.modifyParams = std::move(statements.modifyParams);
    request.deleteParams = std::move(statements.deleteParams);
    request.refreshParams = std::move(statements.refreshParams);
    outcome = CheckRequest(connection, request, tableText, parser.isSet(dryRunOption), row, options);
  }
  if (!WriteOutput(parser.isSet(jsonOption) ? CheckReportJson(outcome) : CheckReportText(outcome, !row.empty())))
    return kExitFailed;
  return HasErrorFinding(outcome.findings) ? kExitFinding : kExitOk;
}
