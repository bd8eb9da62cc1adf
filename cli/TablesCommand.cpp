// kovrel-updatesql tables: the tables of a database, one a line or as a JSON array.
#include "cli/Commands.h"
#include "cli/ConnectionOptions.h"
#include "cli/Output.h"
#include "host/classes/Exception.h"
#include "host/db/SQLCatalog.h"
#include "runtime/TKVRConnection.h"

#include <QCommandLineParser>

#include <algorithm>

int RunTablesCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Prints the tables of a database, one a line, as the table and schema commands name them:\n"
      "on PostgreSQL those of every schema on the search path but the system ones, on MariaDB\n"
      "those of the current database, on SQLite those of the main database. Views are left out.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const TConnectionOptions connectionOptions;
  AddConnectionOptions(parser, connectionOptions);
  const QCommandLineOption schemaOption = ListedSchemaOption();
  const QCommandLineOption jsonOption("json", "Prints a JSON array of the names.");
  parser.addOption(schemaOption);
  parser.addOption(jsonOption);

  if (std::optional<int> status = ParseCommandArguments(parser, standard, args, "tables", false))
    return *status;
  if (std::optional<int> status = ReadSchemaOption(parser, schemaOption, "tables")) return *status;
  TKVRConnection connection;
  if (std::optional<int> status = ApplyConnectionOptions(parser, connectionOptions, "tables", connection))
    return *status;
  try {
    std::vector<std::string> names;
    for (TCatalogTable& t : CatalogTables(connection, connection.Connection(), parser.value(schemaOption).toStdString(),
                                          "Reading the tables failed"))
      names.push_back(std::move(t.text));
    if (const std::optional<QString> missing =
            MissingSchema(connection, parser.value(schemaOption).toStdString(), names.empty())) {
      PrintError("tables: " + *missing);
      return kExitFailure;
    }
    connection.Close();
    std::sort(names.begin(), names.end());
    QByteArray out;
    if (parser.isSet(jsonOption)) {
      out += '[';
      for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + JsonString(names[i]);
      out += "]\n";
    } else {
      for (const std::string& name : names) out += TextLineName(name) + '\n';
    }
    return WriteOutput(out) ? kExitOk : kExitFailure;
  } catch (const Exception& e) {
    PrintError("tables: " + QString::fromStdString(e.Message()));
    return kExitFailure;
  }
}
