// kovrel-updatesql tables: the tables of a database, one a line or as a JSON array.
#include "cli/Commands.h"
#include "cli/ConnectionOptions.h"
#include "cli/Output.h"
#include "host/classes/Exception.h"
#include "host/db/SQLCatalog.h"
#include "runtime/TKVRConnection.h"

#include <QCommandLineParser>

#include <algorithm>

// Lists a database's tables in one pass: options are parsed and checked, the connection is set up
// from them, the catalogue is read, and the sorted names are printed as text or JSON. A step that
// yields an exit status ends the command at once, so the later steps can rely on the earlier ones.
// The output is gathered whole in memory and written once at the end, so a failure before that
// prints no partial list.
int TablesCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Prints the tables of a database, one a line, as the table and schema commands name them:\n"
      "on PostgreSQL those of every schema on the search path but the system ones, on MariaDB\n"
      "those of the current database, on SQLite those of the main database, on Firebird all but\n"
      "the engine's own. Views are left out unless --views is given.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const TConnectionOptions connectionOptions;
  AddConnectionOptions(parser, connectionOptions);
  const QCommandLineOption schemaOption = ListedSchemaOption();
  const QCommandLineOption jsonOption(
      "json", "Prints a JSON array of the names; with --views, of objects {\"name\", \"view\"}.");
  const QCommandLineOption viewsOption("views", "Lists the views too.");
  parser.addOption(schemaOption);
  parser.addOption(jsonOption);
  parser.addOption(viewsOption);

  if (std::optional<int> status = ParseCommandArguments(parser, standard, args, "tables", false))
    return *status;
  if (std::optional<int> status = ReadSchemaOption(parser, schemaOption, "tables")) return *status;
  TKVRConnection connection;
  if (std::optional<int> status = ApplyConnectionOptions(parser, connectionOptions, "tables", connection))
    return *status;
  const bool views = parser.isSet(viewsOption);
  std::vector<TCatalogTable> tables = CatalogTables(
      connection, connection.Connection(), parser.value(schemaOption).toStdString(), "Reading the tables failed", views);
  // Asked while the connection is still open, and told whether the list came back empty. An empty
  // list alone is no error: it goes on to print "[]" or nothing.
  if (const std::optional<QString> missing =
          MissingSchema(connection, parser.value(schemaOption).toStdString(), tables.empty())) {
    PrintError("tables: " + *missing);
    return kExitFailed;
  }
  connection.Close();
  // Plain comparison, not the locale's order: "Zeta" comes before "alpha".
  std::sort(tables.begin(), tables.end(), [](const TCatalogTable& a, const TCatalogTable& b) { return a.text < b.text; });
  QByteArray out;
  if (parser.isSet(jsonOption)) {
    out += '[';
    for (std::size_t i = 0; i < tables.size(); ++i) {
      // The separator goes before each entry but the first, so a and b give ["a", "b"].
      out += i ? ", " : "";
      // The option picks the shape, not the content: with --views, entries are objects even when
      // no view was found.
      if (views)
        out += "{\"name\": " + JsonString(tables[i].text) + ", \"view\": " + (tables[i].view ? "true" : "false") + "}";
      else
        out += JsonString(tables[i].text);
    }
    out += "]\n";
  } else {
    for (const TCatalogTable& t : tables) out += TextLineName(t.text) + '\n';
  }
  // A failed write fails the command, though the tables were read.
  return WriteOutput(out) ? kExitOk : kExitFailed;
}
