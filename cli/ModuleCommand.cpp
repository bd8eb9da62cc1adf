// kovrel-updatesql module: the statements that the editor's defaults give an update-SQL component
// of a designed module, and with --write, stores them into the module as the editor's OK does.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/ConnectionOptions.h"
#include "cli/MarkedFields.h"
#include "cli/Output.h"
#include "cli/StatementOptions.h"
#include "host/classes/EventDispatch.h"
#include "host/classes/TModuleFile.h"
#include "host/classes/TModuleFileLock.h"
#include "host/classes/TStrings.h"
#include "host/db/ScriptDatabase.h"
#include "runtime/RuntimeClasses.h"
#include "runtime/TKVRUpdateSQL.h"
#include "sqlgen/SQLGenerator.h"

#include <QCommandLineParser>

#include <exception>
#include <vector>

namespace {

// The statements and whether the static check found an error in them (its findings are on
// standard error, each led by the component's name when several share the stream).
std::pair<TGenStatements, bool> DefaultStatements(TKVRUpdateSQL& update, const TStatementChoices& choices,
                                                  bool named) {
  TDataSet* dataSet = update.DataSet();
  const QString name = QString::fromStdString(update.Name());
  if (!dataSet) throw TCommandError{name + " has no dataset"};
  const std::string tableText = dataSet->PSGetTableName();
  if (tableText.empty())
    throw TCommandError{QStringLiteral("the table that %1 reads cannot be told")
                                          .arg(QString::fromStdString(dataSet->Name()))};
  dataSet->FieldDefs()->Update();
  TGenRequest request;
  static_cast<TGenOptions&>(request) = choices.ForEngine(dataSet->RequireConnection().Traits());
  request.TableText = tableText;
  request.QuoteString = dataSet->PSGetQuoteChar();
  request.Fields = MarkedFields(*dataSet);
  TGenStatements statements = GenerateSQL(request);
  const bool faulty =
      ReportGeneratedCheck(*dataSet, request.TableText, statements, named ? update.Name() : std::string());
  return {std::move(statements), faulty};
}

// Replaces all four texts of the component in memory, an empty statement included; nothing reaches
// the module file until WriteModuleFile is called.
void Store(TKVRUpdateSQL& update, const TGenStatements& statements) {
  // Statement kinds as GetSQLIndex counts them: modify, insert, delete, refresh.
  update.GetSQLIndex(ukModify)->SetText(statements.Modify);
  update.GetSQLIndex(ukInsert)->SetText(statements.Insert);
  update.GetSQLIndex(ukDelete)->SetText(statements.Delete);
  update.GetSQLIndex(ukRefresh)->SetText(statements.Refresh);
}


// One update-SQL component's outcome under --all.
struct TComponentStatements {
  TKVRUpdateSQL* Update = nullptr;
  TGenStatements Statements;
  const TSQLDialect* Dialect = nullptr;  // of the component's engine
};

// The statements of several components: JSON Lines, the component's name first in each object;
// or text, each component's four statements led by a "-- NAME" line, an empty line between two;
// or one script, each component's statements led by "-- component: NAME" (a plain "-- NAME" would
// read as a statement's kind for a component named insert).
QByteArray AllStatements(const std::vector<TComponentStatements>& all, const TStatementChoices& choices) {
  QByteArray out;
  for (const TComponentStatements& c : all) {
    const QByteArray name = TextLineName(c.Update->Name());
    if (choices.Script) {
      out += "-- component: " + name + "\r\n" + ChosenStatementsText(c.Statements, choices, *c.Dialect);
    } else if (choices.Text) {
      if (!out.isEmpty()) out += "\r\n";
      out += "-- " + name + "\r\n" + ChosenStatementsText(c.Statements, choices, *c.Dialect);
    } else {
      out += "{\"component\": " + JsonString(c.Update->Name()) + ", " +
             ChosenStatementsJsonMembers(c.Statements, choices, *c.Dialect) + "}\n";
    }
  }
  if (choices.Lf || choices.Script) out.replace("\r\n", "\n");
  return out;
}

// What a component's statements are made from, to compare: the dataset it names and that
// dataset's connection, each with its class, name and published properties (a reference by the
// name it points at). Design places are left out; moving a component changes no statement.
QVariantList StatementSource(const TKVRUpdateSQL& update) {
  QVariantList source;
  const TDataSet* dataSet = update.DataSet();
  for (const TComponent* component : {static_cast<const TComponent*>(dataSet),
                                      static_cast<const TComponent*>(dataSet ? dataSet->SQLConnection() : nullptr)}) {
    if (!component) {
      source << QVariant();
      continue;
    }
    source << QString::fromLatin1(component->metaObject()->className()) << QString::fromStdString(component->Name());
    for (const QMetaProperty& prop : PublishedProperties(component->metaObject())) {
      const QVariant value = prop.read(component);
      if (PropertyKindOf(prop) != TPropertyKind::Reference) {
        source << value;
      } else if (const auto* target = qobject_cast<const TComponent*>(PropertyReference(value))) {
        source << QString::fromStdString(target->Name());
      } else {
        source << QVariant();
      }
    }
  }
  return source;
}

// Stores the statements into the module as its file holds it now. The file is read again under
// its lock and saved before the lock is let go, so that what another writer saved since the
// command read it (another component's statements, above all) is kept, and only the statements
// of the components generated for change. Those were made from each component's dataset as the
// command first read it: when the file now holds another dataset or connection for one of
// them, or no such component, its statements may not fit, and nothing is saved.
void SaveStatements(const QString& file, const std::vector<TComponentStatements>& done) {
  const TModuleFileLock lock(file.toStdString());
  std::unique_ptr<TComponent> current;
  try {
    current = ReadModuleFile(file.toStdString(), FindRuntimeClass);
  } catch (const EModuleFileError& e) {
    throw TCommandError{QString::fromStdString(e.what()) + "; the module was not saved"};
  }
  for (const TComponentStatements& c : done) {
    const QString name = QString::fromStdString(c.Update->Name());
    auto* update = qobject_cast<TKVRUpdateSQL*>(current->FindComponent(c.Update->Name()));
    if (!update)
      throw TCommandError{file + ": " + name +
                                            " is no longer in the file, which changed on disk while the command "
                                            "ran; the module was not saved"};
    if (StatementSource(*update) != StatementSource(*c.Update))
      throw TCommandError{file + ": the dataset of " + name +
                                            " changed on disk while its statements were made; the module was not saved"};
    Store(*update, c.Statements);
  }
  WriteModuleFile(*current, lock);
}

}  // namespace

int ModuleCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Prints the statements that the update-SQL editor's defaults give a component of a module:\n"
      "its own dataset, that dataset's table and quote string, its fields with the key fields\n"
      "key-marked and all others update-marked. A SQLite database that is missing is created\n"
      "from the script of the same name beside it (demo.db from demo.sql). The statements are\n"
      "checked as check does without a dry run; findings go to standard error, and an error\n"
      "makes the exit status 1 and keeps --write from writing unless --force is given.\n"
      "With --all, every update-SQL component in module order: JSON Lines with a \"component\"\n"
      "key, or text with a \"-- NAME\" line before each, and each finding led by \"NAME: \";\n"
      "--write stores them all in one save, and nothing when one of them fails or has an error,\n"
      "unless --force is given.\n"
      "--write saves only once the statements are printed, holding FILE.lock meanwhile, into the\n"
      "file as it is then: what another program saved there since is kept.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const QCommandLineOption componentOption("component", "The update-SQL component.", "NAME");
  const QCommandLineOption allOption("all", "Every update-SQL component of the module.");
  const QCommandLineOption writeOption("write", "Stores the statements into the component and saves the module.");
  const QCommandLineOption forceOption("force", "With --write, stores the statements even when the check finds an error.");
  parser.addOptions({componentOption, allOption, writeOption, forceOption});
  const TStatementOptions statementOptions;
  AddStatementOptions(parser, statementOptions);
  parser.addPositionalArgument("file", "The module file (.kvm).", "FILE");

  if (std::optional<int> status = ParseCommandArguments(parser, standard, args, "module", true))
    return *status;
  const QStringList files = parser.positionalArguments();
  if (files.size() != 1) {
    PrintError(QStringLiteral("module: one module file expected, got %1").arg(files.size()));
    return kExitFailed;
  }
  const bool all = parser.isSet(allOption);
  if (all && parser.isSet(componentOption)) {
    PrintError("module: --all and --component exclude each other");
    return kExitFailed;
  }
  if (!all && !parser.isSet(componentOption)) {
    PrintError("module: --component NAME is missing");
    return kExitFailed;
  }
  if (parser.isSet(forceOption) && !parser.isSet(writeOption)) {
    PrintError("module: --force goes with --write; without it nothing is stored");
    return kExitFailed;
  }
  TStatementChoices choices;
  if (std::optional<int> status = ReadStatementOptions(parser, statementOptions, "module", choices)) return *status;
  const QString file = WorkingModuleFile(files.first(), "module");
  const QString componentName = parser.value(componentOption);

  const std::unique_ptr<TComponent> module = ReadModuleFile(file.toStdString(), FindRuntimeClass);
  SetUpModuleConnections(*module);
  std::vector<TKVRUpdateSQL*> updates;
  if (all) {
    for (int i = 0; i < module->ComponentCount(); ++i)
      if (auto* update = qobject_cast<TKVRUpdateSQL*>(module->Components(i))) updates.push_back(update);
    if (updates.empty()) throw TCommandError{file + ": no TKVRUpdateSQL component"};
  } else {
    TComponent* component = module->FindComponent(componentName.toStdString());
    if (!component) throw TCommandError{file + ": no component named " + componentName};
    auto* update = qobject_cast<TKVRUpdateSQL*>(component);
    if (!update)
      throw TCommandError{file + ": " + componentName + " is a " +
                                          QLatin1String(component->metaObject()->className()) + ", not a TKVRUpdateSQL"};
    updates.push_back(update);
  }
  CreateMissingDatabases(*module);

  std::vector<TComponentStatements> done;
  bool faulty = false;
  bool failed = false;
  for (TKVRUpdateSQL* update : updates) {
    if (!all) {
      auto [statements, error] = DefaultStatements(*update, choices, all);
      faulty = error;
      done.push_back({update, std::move(statements), &update->DataSet()->RequireConnection().Traits().dialect});
      continue;
    }
    // One component that cannot be read leaves the others to be printed; its line names it.
    try {
      auto [statements, error] = DefaultStatements(*update, choices, all);
      faulty = faulty || error;
      done.push_back({update, std::move(statements), &update->DataSet()->RequireConnection().Traits().dialect});
    } catch (...) {
      PrintError("module: " + QString::fromStdString(update->Name()) + ": " +
                 QString::fromStdString(ErrorMessage(std::current_exception())));
      failed = true;
    }
  }
  const bool incomplete = faulty || failed;
  const bool write = parser.isSet(writeOption) && !done.empty() && (!incomplete || parser.isSet(forceOption));
  if (parser.isSet(writeOption) && !write) {
    PrintError("module: " + QString(faulty ? "the check found an error" : "a component failed") + ", so " + file +
               " was not written; --force writes it anyway");
  }
  // The statements are printed first and saved only once they are out: a command whose output
  // failed ends with 2, and a failure never stands beside a module that was saved all the same.
  const int status = all ? (WriteOutput(AllStatements(done, choices)) ? kExitOk : kExitFailed)
                         : PrintChosenStatements(done.front().Statements, choices, *done.front().Dialect);
  if (status != kExitOk) {
    if (write) PrintError("module: the statements could not be printed, so " + file + " was not saved");
    return status;
  }
  if (write) SaveStatements(file, done);
  return failed ? kExitFailed : faulty ? kExitFinding : kExitOk;
}
