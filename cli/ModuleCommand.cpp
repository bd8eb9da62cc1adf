// kovrel-updatesql module: the statements that the editor's defaults give an update-SQL component
// of a designed module, and with --write, stores them into the module as the editor's OK does.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/MarkedFields.h"
#include "cli/Output.h"
#include "host/classes/TModuleFile.h"
#include "host/classes/TStrings.h"
#include "host/db/ScriptDatabase.h"
#include "runtime/RuntimeClasses.h"
#include "runtime/TKVRUpdateSQL.h"
#include "sqlgen/SQLGenerator.h"

#include <QCommandLineParser>

#include <exception>

namespace {

// The statements and whether the static check found an error in them (its findings are on
// standard error).
std::pair<TGenStatements, bool> DefaultStatements(TKVRUpdateSQL& update, bool quoteTable, bool quoteFields) {
  TDataSet* dataSet = update.DataSet();
  const QString name = QString::fromStdString(update.Name());
  // A component without a dataset is the user's choice of the wrong component and counts as bad
  // usage, while a dataset whose table cannot be told, below, is a failure with status 1.
  if (!dataSet) throw TCommandError{kExitUsage, name + " has no dataset"};
  TGenRequest request;
  request.TableText = dataSet->PSGetTableName();
  request.QuoteString = dataSet->PSGetQuoteChar();
  request.QuoteTable = quoteTable;
  request.QuoteFields = quoteFields;
  // Tested before the field definitions are updated, because without a table name there is nothing
  // to generate, and no database work is spent on it.
  if (request.TableText.empty())
    throw TCommandError{kExitFailure, QStringLiteral("the table that %1 reads cannot be told")
                                          .arg(QString::fromStdString(dataSet->Name()))};
  // MarkedFields reads the definitions as they stand, so they have to be brought up to date first;
  // otherwise it would mark an old or empty list.
  dataSet->FieldDefs()->Update();
  request.Fields = MarkedFields(*dataSet);
  TGenStatements statements = GenerateSQL(request);
  // The check runs with or without --write, so a plain print reports its findings too. The flag is
  // returned, not thrown, because the statements are to be printed even when they are faulty.
  const bool faulty = ReportGeneratedCheck(*dataSet, request.TableText, statements);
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

}  // namespace

// Loads the module, generates the statements for one component, stores them if asked to, and
// prints them. The module object owns the component, so update is valid only as long as module
// lives, which is to the end of the try block.
int RunModuleCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Prints the statements that the update-SQL editor's defaults give a component of a module:\n"
      "its own dataset, that dataset's table and quote string, its fields with the key fields\n"
      "key-marked and all others update-marked. A SQLite database that is missing is created\n"
      "from the script of the same name beside it (demo.db from demo.sql). The statements are\n"
      "checked as check does without a dry run; findings go to standard error, and an error\n"
      "makes the exit status 1 and keeps --write from writing unless --force is given.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const QCommandLineOption componentOption("component", "The update-SQL component.", "NAME");
  const QCommandLineOption quoteTableOption("quote-table", "Quotes the table name.");
  const QCommandLineOption quoteFieldsOption("quote-fields", "Quotes the field names.");
  const QCommandLineOption writeOption("write", "Stores the statements into the component and saves the module.");
  const QCommandLineOption forceOption("force", "With --write, stores the statements even when the check finds an error.");
  const QCommandLineOption textOption("text", "Prints the statements as plain text instead of JSON.");
  parser.addOptions({componentOption, quoteTableOption, quoteFieldsOption, writeOption, forceOption, textOption});
  parser.addPositionalArgument("file", "The module file (.kvm).", "FILE");

  if (!parser.parse(args)) {
    PrintError("module: " + parser.errorText());
    return kExitUsage;
  }
  if (std::optional<int> status = HandleStandardOptions(parser, standard, args.value(0))) return *status;
  const QStringList files = parser.positionalArguments();
  if (files.size() != 1) {
    PrintError(QStringLiteral("module: one module file expected, got %1").arg(files.size()));
    return kExitUsage;
  }
  if (!parser.isSet(componentOption)) {
    PrintError("module: --component NAME is missing");
    return kExitUsage;
  }
  const QString file = files.first();
  const QString componentName = parser.value(componentOption);

  try {
    std::unique_ptr<TComponent> module;
    // Filled in by the read and handed back to WriteModuleFile, which can so tell whether the file
    // is still the one that was loaded.
    TModuleFileStamp read;
    try {
      module = ReadModuleFile(file.toStdString(), FindRuntimeClass, &read);
    } catch (const EModuleFileError& e) {
      throw TCommandError{kExitUsage, QString::fromStdString(e.what())};
    }
    TComponent* component = module->FindComponent(componentName.toStdString());
    // A name that is not found and a component of another class get separate messages here; the
    // second one names the class that was found.
    if (!component) throw TCommandError{kExitUsage, file + ": no component named " + componentName};
    auto* update = qobject_cast<TKVRUpdateSQL*>(component);
    if (!update)
      throw TCommandError{kExitUsage, file + ": " + componentName + " is a " +
                                          QLatin1String(component->metaObject()->className()) + ", not a TKVRUpdateSQL"};
    // Has to come before DefaultStatements, which reads the fields of the table through the
    // dataset.
    CreateMissingDatabases(*module);
    const auto [statements, faulty] =
        DefaultStatements(*update, parser.isSet(quoteTableOption), parser.isSet(quoteFieldsOption));
    // Writing takes --write, and with an error finding --force as well. --force without --write
    // changes nothing.
    const bool write = parser.isSet(writeOption) && (!faulty || parser.isSet(forceOption));
    if (parser.isSet(writeOption) && !write)
      PrintError("module: the check found an error, so " + file + " was not written; --force writes it anyway");
    // Storing and saving come before printing, so when the save throws, no statements go to the
    // output and the command ends with the error alone.
    if (write) {
      Store(*update, statements);
      // Reading the fields takes a while; what someone saved into the module meanwhile stays.
      WriteModuleFile(*module, file.toStdString(), &read);
    }
    const int status = PrintStatements(statements, parser.isSet(textOption));
    // A failed print keeps its own status. Otherwise an error finding gives 1 even when --force
    // has written the module, so a script still learns of it.
    return status == kExitOk && faulty ? kExitFailure : status;
  } catch (const TCommandError& e) {
    PrintError("module: " + e.Message);
    return e.Status;
  } catch (const std::exception& e) {
    PrintError("module: " + QString::fromStdString(e.what()));
    // A database that cannot be read, or a module that cannot be saved, is a failure with status
    // 1, not bad usage.
    return kExitFailure;
  }
}
