// kovrel-updatesql table: the four statements of a live table, its key fields key-marked and
// every other field update-marked, as the editor's "Get Dataset Fields" marks them, unless the
// key and update columns are named on the command line.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/ConnectionOptions.h"
#include "cli/MarkedFields.h"
#include "cli/Output.h"
#include "cli/StatementOptions.h"
#include "host/classes/Exception.h"
#include "host/db/EDatabaseError.h"
#include "host/db/StatementCheck.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "sqlgen/SQLGenerator.h"
#include "text/TextUtil.h"

#include <QCommandLineParser>

#include <set>
#include <utility>
#include <vector>

namespace {

// A table as the command names it: its qualifier (schema or database; empty for none) and name.
struct TTableName {
  std::string Qualifier, Name;
  std::string Text() const { return Qualifier.empty() ? Name : Qualifier + '.' + Name; }
};

// Reads the table's field definitions and returns the name they were found under. Each part is
// quoted on reading, so that no text given on the command line becomes SQL; an engine that folds
// unquoted names (PostgreSQL to lower case, Firebird to upper case) has a part typed otherwise
// tried folded too.
TTableName ReadFields(TKVRTable& table, TKVRConnection& connection, const TTableName& given) {
  const TEngineTraits& engine = connection.Traits();
  std::vector<TTableName> candidates{given};
  for (const TTableName& folded : {TTableName{given.Qualifier, engine.Fold(given.Name)},
                                   TTableName{engine.Fold(given.Qualifier), given.Name},
                                   TTableName{engine.Fold(given.Qualifier), engine.Fold(given.Name)}}) {
    bool seen = false;
    for (const TTableName& c : candidates) seen = seen || (c.Qualifier == folded.Qualifier && c.Name == folded.Name);
    if (!seen) candidates.push_back(folded);
  }
  // As given first: a table whose name holds capitals wins over its folded namesake.
  for (const TTableName& candidate : candidates) {
    table.SetTableName(candidate.Text());
    try {
      table.FieldDefs()->Update();
      return candidate;
    } catch (const EDatabaseError&) {
      if (candidates.size() == 1) throw;
    }
  }
  table.SetTableName(given.Text());
  table.FieldDefs()->Update();  // the error about the name as it was given
  return given;
}

// The column of the table that a name given on the command line means, or nothing. Names are
// compared byte for byte as the database describes them; a name not found as typed is tried as
// the engine folds an unquoted name (PostgreSQL: in lower case; Firebird: in upper case).
const std::string* FindColumn(const std::vector<TGenField>& fields, const std::string& name,
                              const TEngineTraits& engine) {
  for (const TGenField& f : fields)
    if (f.Name == name) return &f.Name;
  const std::string folded = engine.Fold(name);
  if (folded == name) return nullptr;
  for (const TGenField& f : fields)
    if (f.Name == folded) return &f.Name;
  return nullptr;
}

// The columns named by an option, as the database names them; throws for one the table lacks.
std::set<std::string> NamedColumns(const QStringList& names, const std::vector<TGenField>& fields,
                                   const TEngineTraits& engine, const char* option, const std::string& table) {
  std::set<std::string> columns;
  for (const QString& name : names) {
    const std::string* column = FindColumn(fields, name.toStdString(), engine);
    if (!column)
      throw TCommandError{QStringLiteral("--%1: %2 has no column \"%3\"")
                                          .arg(QLatin1String(option), QString::fromStdString(table), name)};
    columns.insert(*column);
  }
  return columns;
}

}  // namespace

int TableCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Reads a table's fields and primary key from a database and prints the INSERT, UPDATE,\n"
      "DELETE and refresh SELECT statements for it, key fields in the WHERE clauses and every\n"
      "other field updated. A view is taken when the engine takes changes through it, keyed by\n"
      "its one base table's key. Passwords come from the driver's own sources (PGPASSWORD, the\n"
      "PostgreSQL password file, the MariaDB option file) or --password-prompt, never from the\n"
      "command line itself.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const TConnectionOptions connectionOptions;
  AddConnectionOptions(parser, connectionOptions);
  const QCommandLineOption tableOption(
      "table",
      "The table; also the table text of the statements. S.T is table T of schema S, each part quoted "
      "on its own with --quote-table.",
      "T");
  const QCommandLineOption schemaOption(
      "schema",
      "The table's schema (PostgreSQL) or database (MariaDB); the table text becomes S.T. Firebird 3 has no schemas.",
      "S");
  const QCommandLineOption keyOption(
      "key", "A key column, in place of the primary key (for a table without one); may be repeated.", "COL");
  const QCommandLineOption updateOption(
      "update", "An update column (default: every column that is not a key); may be repeated.", "COL");
  for (const QCommandLineOption* o : {&tableOption, &schemaOption, &keyOption, &updateOption}) parser.addOption(*o);
  const TStatementOptions statementOptions;
  AddStatementOptions(parser, statementOptions);

  if (std::optional<int> status = ParseCommandArguments(parser, standard, args, "table", false))
    return *status;
  if (!parser.isSet(tableOption) || parser.value(tableOption).isEmpty()) {
    PrintError("table: --table is required");
    return kExitFailed;
  }
  if (parser.values(tableOption).size() > 1) {
    PrintError("table: --table may be given once only");
    return kExitFailed;
  }
  if (std::optional<int> status = ReadSchemaOption(parser, schemaOption, "table")) return *status;
  TTableName given{parser.value(schemaOption).toStdString(), parser.value(tableOption).toStdString()};
  if (!parser.isSet(schemaOption)) {
    // "S.T" is read as table T of schema S, so the table text names it so too: quoted whole it
    // would name a table "S.T" that was never read.
    const std::size_t dot = given.Name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < given.Name.size())
      given = {given.Name.substr(0, dot), given.Name.substr(dot + 1)};
  }
  if (parser.isSet(schemaOption)) {
    // The table is read under "S.T" split at its dots: a dot inside either part would read
    // another table than the statements name.
    for (const QCommandLineOption* part : {&schemaOption, &tableOption}) {
      if (parser.value(*part).contains('.')) {
        PrintError("table: with --schema, --" + part->names().first() + " cannot hold a dot: \"" +
                   parser.value(*part) + "\"");
        return kExitFailed;
      }
    }
  }
  TStatementChoices choices;
  if (std::optional<int> status = ReadStatementOptions(parser, statementOptions, "table", choices)) return *status;
  TKVRConnection connection;
  if (std::optional<int> status = ApplyConnectionOptions(parser, connectionOptions, "table", connection))
    return *status;

  TKVRTable table;
  table.SetSQLConnection(&connection);
  const TTableName found = ReadFields(table, connection, given);
  const TEngineTraits& engine = connection.Traits();
  // Statements for a view that the engine refuses to change through would only fail later.
  // The fields were read with the table's facts, which tell that too.
  const TTableFacts* facts = table.SourceTableFacts(table.TableName());
  const std::string refusal = facts ? facts->viewRefusal : ReadTableFacts(connection, table.TableName()).viewRefusal;
  if (!refusal.empty()) throw TCommandError{QString::fromStdString(refusal)};

  TGenRequest request;
  static_cast<TGenOptions&>(request) = choices.ForEngine(engine);
  request.QuoteString = connection.QuoteString();
  // A quoted name must be the database's own spelling; an unquoted one stays as typed.
  const TTableName& shown = request.QuoteTable ? found : given;
  SetTableText(request, shown.Qualifier, shown.Name);
  request.Fields = MarkedFields(table);
  if (parser.isSet(keyOption) || parser.isSet(updateOption)) {
    const std::string tableText = given.Text();
    const std::set<std::string> keys =
        parser.isSet(keyOption) ? NamedColumns(parser.values(keyOption), request.Fields, engine, "key", tableText)
                                : std::set<std::string>{};
    const std::set<std::string> updates =
        parser.isSet(updateOption)
            ? NamedColumns(parser.values(updateOption), request.Fields, engine, "update", tableText)
            : std::set<std::string>{};
    for (TGenField& f : request.Fields) {
      if (parser.isSet(keyOption)) f.Key = keys.count(f.Name) > 0;
      f.Update = parser.isSet(updateOption) ? updates.count(f.Name) > 0 : !f.Key;
    }
  }
  const TGenStatements statements = GenerateSQL(request);
  const bool faulty = ReportGeneratedCheck(table, table.TableName(), statements);
  connection.Close();
  const int status = PrintChosenStatements(statements, choices, engine.dialect);
  return status == kExitOk && faulty ? kExitFinding : status;
}
