// kovrel-updatesql check: the four statements of a component, or of a statements file, checked
// against their table, and with --dry-run run once on a real row inside a transaction that is
// always rolled back.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/GenerateRequest.h"
#include "cli/ConnectionOptions.h"
#include "cli/DriftGate.h"
#include "cli/GateReport.h"
#include "cli/Output.h"
#include "cli/StatementsFile.h"
#include "host/classes/TModuleFile.h"
#include "host/db/EDatabaseError.h"
#include "runtime/RuntimeClasses.h"
#include "host/db/ScriptDatabase.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

#include <QCommandLineParser>
#include <QDir>

#include <memory>

namespace {
// Each value is split at its first '=', so NAME=a=b gives the column NAME and the value a=b, and
// NAME= gives an empty value. A value without '=' (index -1) and one that starts with it (index 0,
// no column name) are both refused. The pairs keep the order they were given in.
std::vector<std::pair<std::string, std::string>> RowOptions(const QStringList& values) {
  std::vector<std::pair<std::string, std::string>> row;
  for (const QString& v : values) {
    const int eq = v.indexOf('=');
    if (eq <= 0) throw TCommandError{"--row takes COL=VALUE, not \"" + v + "\""};
    row.emplace_back(v.left(eq).toStdString(), v.mid(eq + 1).toStdString());
  }
  return row;
}

// check --module FILE... --all: the drift gate over every update-SQL component of the modules.
int GateCommand(const QCommandLineParser& parser, const TConnectionOptions& connectionOptions, const QStringList& files,
                const QString& format) {
  TConnectionOverrides overrides;
  // The predicate accepts every connection, because the gate opens connections that belong to the
  // modules and none of them can be singled out here. Without --password-prompt it is not used.
  if (std::optional<int> status = ReadConnectionOverrides(parser, connectionOptions, "check", overrides,
                                                          [](const TSQLConnection&) { return true; }))
    return *status;
  if (overrides.driver) {
    // With the driver known, what it refuses is refused once, before any module is read.
    TKVRConnection probe;
    try {
      overrides.ApplyTo(probe);
    } catch (const EDatabaseError& e) {
      PrintError("check: " + QString::fromStdString(e.what()));
      return kExitFailed;
    }
  }
  QStringList working;
  // The files are resolved in the order given, and all of them before the gate starts.
  for (const QString& file : files) working << WorkingModuleFile(file, "check");
  const TGateOutcome outcome = RunDriftGate(working, overrides);
  QByteArray report;
  // The caller has already limited the format to text, json and sarif, so the last branch stands
  // for text alone.
  if (format == "json") report = GateReportJson(outcome);
  else if (format == "sarif") report = GateReportSarif(outcome, KOVREL_VERSION, QDir::currentPath());
  else report = GateReportText(outcome);
  if (!WriteOutput(report)) return kExitFailed;
  // The summary goes through PrintError and not into the report, which keeps a JSON or SARIF
  // document whole. Those two formats get it only when nothing was checked, since an empty list of
  // results could otherwise pass for a good one.
  if (format == "text" || outcome.checked == 0) PrintError("check: " + GateSummary(outcome));
  return outcome.ExitStatus();
}
}  // namespace

// Works in two phases: all option rules are settled first, then the statements come from a
// module's component or from a statements file, and both ways end in one TCheckOutcome that is
// printed and turned into the exit status. Bad usage is told either by PrintError with kExitFailed
// or by throwing TCommandError, which RunCommand reports. With --all the work passes to
// GateCommand and nothing below that branch runs.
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
      "a failed connection, or a table or file that is missing or cannot be read.\n"
      "With --all, the drift gate: every update-SQL component of each module file (--module repeated,\n"
      "or the files listed after it), each against its own module's connection, over which the\n"
      "connection options given are laid; one connection is opened for each distinct database.\n"
      "--format text (FILE:component.statement:line:column: severity: message), json or sarif\n"
      "(SARIF 2.1.0, the module file's line of each statement). A component that cannot be\n"
      "checked (its connection failed, say) is a result of its own and the others are still\n"
      "checked. Exit status: 2 when a module or component could not be checked or no module holds\n"
      "an update-SQL component (nothing was checked), else 1 for an error finding, else 0.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const QCommandLineOption moduleOption(
      "module", "The module file (.kvm); with --all it may be repeated, and the files after it are modules too.",
      "FILE");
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
  const QCommandLineOption allOption(
      "all", "Every update-SQL component of every module given: the drift gate (see above).");
  const QCommandLineOption formatOption("format", "With --all: text (the default), json or sarif.", "text|json|sarif");
  parser.addOptions({moduleOption, componentOption, statementsOption, tableOption, dryRunOption, rowOption,
                     allowTriggersOption, allowVolatileOption, jsonOption, allOption, formatOption});
  parser.addPositionalArgument("files", "With --module FILE --all: more module files.", "[FILE...]");

  // A status here means the command ends at once with it; no status means the arguments were
  // parsed and the rules below apply.
  if (std::optional<int> status = ParseCommandArguments(parser, standard, args, "check", true))
    return *status;
  if (parser.isSet(allOption)) {
    // For "--module a.kvm b.kvm --all" the option holds a.kvm and b.kvm is positional, so the list
    // is a.kvm, b.kvm. Files named by --module come first, wherever they stand on the line.
    const QStringList files = parser.values(moduleOption) + parser.positionalArguments();
    if (files.isEmpty()) {
      PrintError("check: --all needs the module files: --module FILE [FILE...]");
      return kExitFailed;
    }
    // These options speak of one component or one statements file and are refused rather than
    // ignored. The connection options are left out of the list on purpose: the gate lays them over
    // each module's own.
    for (const QCommandLineOption* other : {&componentOption, &statementsOption, &tableOption, &dryRunOption,
                                            &rowOption, &allowTriggersOption, &allowVolatileOption, &jsonOption}) {
      if (parser.isSet(*other)) {
        PrintError("check: --" + other->names().first() + " does not go with --all" +
                   (other == &jsonOption ? QStringLiteral("; --format json prints the gate's JSON") : QString()));
        return kExitFailed;
      }
    }
    const QString format = parser.isSet(formatOption) ? parser.value(formatOption) : QStringLiteral("text");
    // value() returns the last of several values, so "--format json --format text" would quietly
    // become text; counting the values refuses it. The comparison is exact, and JSON in capitals
    // is refused too.
    if (parser.values(formatOption).size() > 1 || (format != "text" && format != "json" && format != "sarif")) {
      PrintError("check: --format takes text, json or sarif, once");
      return kExitFailed;
    }
    return GateCommand(parser, connectionOptions, files, format);
  }
  // Positional arguments mean module files with --all only; here a stray one, such as a forgotten
  // option name, is an error.
  if (!parser.positionalArguments().isEmpty()) {
    PrintError("check: unexpected argument \"" + parser.positionalArguments().first() + "\"");
    return kExitFailed;
  }
  if (parser.isSet(formatOption)) {
    PrintError("check: --format goes with --all; one component's findings print as text, or as JSON with --json");
    return kExitFailed;
  }
  const bool fromModule = parser.isSet(moduleOption);
  // The two flags are equal when both forms are given and when neither is, so one comparison
  // refuses both cases. From here on, fromModule false means that --statements is set.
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
  // Each of these is read with value(), which would take the last one and drop the others without
  // a word. --row is not in the list because it is repeated, once for each key column.
  for (const QCommandLineOption* single : {&moduleOption, &componentOption, &statementsOption, &tableOption}) {
    if (parser.values(*single).size() > 1) {
      PrintError("check: --" + single->names().first() + " may be given once only");
      return kExitFailed;
    }
  }

  // The rows are split before any file is read or connection set up, so a malformed --row is
  // reported first, even when --dry-run is missing as well.
  const auto row = RowOptions(parser.values(rowOption));
  if (!row.empty() && !parser.isSet(dryRunOption)) throw TCommandError{"--row needs --dry-run"};
  // An allowance without a dry run would change nothing, so it is refused instead of letting the
  // user believe that statements were run.
  for (const QCommandLineOption* allow : {&allowTriggersOption, &allowVolatileOption})
    if (parser.isSet(*allow) && !parser.isSet(dryRunOption))
      throw TCommandError{"--" + allow->names().first() + " needs --dry-run"};
  TDryRunOptions options;
  options.allowTriggers = parser.isSet(allowTriggersOption);
  options.allowVolatile = parser.isSet(allowVolatileOption);
  // Declared outside both branches, because the module or the connection it was made from is gone
  // when the report is printed.
  TCheckOutcome outcome;
  if (fromModule) {
    if (!parser.isSet(componentOption)) throw TCommandError{"--component NAME is missing"};
    const QString file = WorkingModuleFile(parser.value(moduleOption), "check");
    // The module owns its components, so the pointer found in it below is valid only within this
    // block, and the check has to finish here.
    const std::unique_ptr<TComponent> module = ReadModuleFile(file.toStdString(), FindRuntimeClass);
    // Has to come before anything opens a connection, so that messages are worded for the command
    // line and passwords are dropped on close from the start.
    SetUpModuleConnections(*module);
    const QString name = parser.value(componentOption);
    // The cast gives null for a component of another class and passes a null on, so a wrong name
    // and a wrong kind of component end in the same message.
    auto* update = qobject_cast<TKVRUpdateSQL*>(module->FindComponent(name.toStdString()));
    if (!update) throw TCommandError{file + ": no update-SQL component named " + name};
    // Follows the lookup, so a misspelt --component ends the command before this step is reached.
    CreateMissingDatabases(*module);
    outcome = CheckUpdateSQL(*update, parser.isSet(dryRunOption), row, options);
  } else {
    // An empty value is refused like a missing one: the table name picks the statements in the
    // file and also names the table they are checked against.
    if (!parser.isSet(tableOption) || parser.value(tableOption).isEmpty())
      throw TCommandError{"--table is required with --statements"};
    TStatementParams params;
    // The file is read before the connection is set up, so an unreadable file is reported without
    // a login. The call fills params beside the four texts.
    TGenStatements statements =
        ReadStatementsFile(parser.value(statementsOption), parser.value(tableOption).toStdString(), &params);
    // Must be declared before the table, which holds a pointer to it: locals are destroyed in
    // reverse order, so the table goes first while its connection still exists.
    TKVRConnection connection;
    if (std::optional<int> status = ApplyConnectionOptions(parser, connectionOptions, "check", connection))
      return *status;
    const std::string tableText = parser.value(tableOption).toStdString();
    TKVRTable table;
    table.SetSQLConnection(&connection);
    table.SetTableName(tableText);
    // The request is made from the table, which needs its connection and name set by then; the
    // texts and parameters of the file are put in afterwards and replace whatever the request held
    // for them.
    TCheckRequest request = CheckRequestFor(table, tableText);
    request.insertSQL = std::move(statements.Insert);
    request.modifySQL = std::move(statements.Modify);
    request.deleteSQL = std::move(statements.Delete);
    request.refreshSQL = std::move(statements.Refresh);
    // The parameter lists are found by position alone: 0 insert, 1 modify, 2 delete, 3 refresh. A
    // change of that order in ReadStatementsFile has to be made here too, or a statement is
    // checked with the parameters of another.
    request.insertParams = std::move(params[0]);
    request.modifyParams = std::move(params[1]);
    request.deleteParams = std::move(params[2]);
    request.refreshParams = std::move(params[3]);
    outcome = CheckRequest(connection, request, tableText, parser.isSet(dryRunOption), row, options);
  }
  // A report that cannot be written gives kExitFailed even when there are error findings, so
  // status 1 tells the caller that the findings were printed. The text form also needs to know
  // whether --row was given, for the summary of the dry run.
  if (!WriteOutput(parser.isSet(jsonOption) ? CheckReportJson(outcome) : CheckReportText(outcome, !row.empty())))
    return kExitFailed;
  // Only error findings count; with warnings alone the command still ends in kExitOk.
  return HasErrorFinding(outcome.findings) ? kExitFinding : kExitOk;
}
