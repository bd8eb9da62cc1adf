// kovrel-updatesql schema: the four statements of every table of a database, each checked as the
// table command checks its own, from a few catalog queries for all tables.
#include "cli/CheckReport.h"
#include "cli/Commands.h"
#include "cli/ConnectionOptions.h"
#include "cli/Output.h"
#include "cli/StatementOptions.h"
#include "cli/TableFiles.h"
#include "host/classes/Exception.h"
#include "host/db/SQLCatalog.h"
#include "runtime/TKVRConnection.h"

#include <QCommandLineParser>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <unordered_set>

namespace {
// A bar on standard error while the tables go by, only where someone watches it.
class TProgress {
public:
  // The total > 0 test also keeps Step from dividing by zero, since Step returns at once when
  // shown_ is false.
  explicit TProgress(std::size_t total) : total_(total), shown_(total > 0 && ::isatty(STDERR_FILENO)) {}
  // Runs on the early return after a failed write and while an exception unwinds too, so a
  // half-drawn bar does not stay on the line.
  ~TProgress() { Clear(); }
  void Step(std::size_t done) {
    if (!shown_) return;
    // Whole-number division: with 50 tables, 1 done gives 40 / 50 = 0 marks, 2 done give 80 / 50 =
    // 1, and 50 done give the full 40.
    const std::size_t width = 40, filled = done * width / total_;
    // Redrawn only when the bar grows, so that ten thousand tables cost forty redraws.
    if (filled == drawn_ && done != total_) return;
    drawn_ = filled;
    // The carriage return overwrites the previous bar in place. The text never gets shorter while
    // done grows, so no old characters are left at its end.
    std::fprintf(stderr, "\r[%s%s] %zu/%zu tables", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), done, total_);
    std::fflush(stderr);
    visible_ = true;
  }
  // Takes the bar off the line before anything else goes to standard error.
  void Clear() {
    if (!visible_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    visible_ = false;
    // No fill from 0 to 40 equals this value, so the next Step draws the bar again even when its
    // length has not changed.
    drawn_ = static_cast<std::size_t>(-1);
  }

private:
  std::size_t total_;
  bool shown_;
  bool visible_ = false;
  std::size_t drawn_ = static_cast<std::size_t>(-1);
};

// The columns that the engine computes, numbers or hides, which explain where the statements
// leave them out; nothing for a table of plain columns, whose line stays as it was.
QByteArray ColumnKindsMember(const TTableFacts& facts) {
  QByteArray items;
  for (const TColumnFacts& c : facts.columns) {
    if (!c.generated && !c.assigned && !c.invisible) continue;
    items += (items.isEmpty() ? "{\"name\": " : ", {\"name\": ") + JsonString(c.name);
    if (c.generated) items += ", \"generated\": true";
    if (c.assigned) items += ", \"assigned\": true";
    if (c.invisible) items += ", \"invisible\": true";
    items += '}';
  }
  // The leading comma lets the caller append the result straight after another member, and an
  // empty result leaves that line untouched. A single numbered column id gives: , "columns":
  // [{"name": "id", "assigned": true}]
  return items.isEmpty() ? QByteArray() : ", \"columns\": [" + items + ']';
}
}  // namespace

// Works in three stages: the options are checked, then all catalog facts are read and the
// connection is closed, and then each table is generated, checked and written in one loop. Bad
// usage or a failed write to standard output returns kExitFailed; a missing schema is thrown as
// TCommandError.
int SchemaCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Prints the INSERT, UPDATE, DELETE and refresh SELECT statements of every table of a\n"
      "database (the tables that \"tables\" lists), as JSON Lines in table-name order:\n"
      "{\"table\", \"insert\", \"modify\", \"delete\", \"refresh\", \"findings\"} a table, the findings\n"
      "being what the table command's check prints, and \"columns\" where the engine computes,\n"
      "numbers or hides some of them. Every table is printed, also one with an error finding\n"
      "(such as no primary key); the exit status is then 1. With --views, the views that the\n"
      "engine takes changes through are printed too, each keyed by its base table's key; any\n"
      "other view is left out with one line on standard error that says why.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const TConnectionOptions connectionOptions;
  AddConnectionOptions(parser, connectionOptions);
  const QCommandLineOption schemaOption = ListedSchemaOption();
  const QCommandLineOption outOption(
      "out", "Writes one file TABLE.sql a table into DIR (created when missing) instead, as --text (or\n"
             "--script) prints the statements; names are made safe for the file system. Findings go to\n"
             "standard error.",
      "DIR");
  const QCommandLineOption viewsOption("views", "Takes the views too, those that take changes.");
  parser.addOption(schemaOption);
  parser.addOption(outOption);
  parser.addOption(viewsOption);
  const TStatementOptions statementOptions;
  AddStatementOptions(parser, statementOptions);

  if (std::optional<int> status = ParseCommandArguments(parser, standard, args, "schema", false))
    return *status;
  if (std::optional<int> status = ReadSchemaOption(parser, schemaOption, "schema")) return *status;
  // An absent option has an empty value as well, so isSet is what tells --out "" from no --out at
  // all.
  if (parser.values(outOption).size() > 1 || (parser.isSet(outOption) && parser.value(outOption).isEmpty())) {
    PrintError("schema: --out takes one folder");
    return kExitFailed;
  }
  const bool toFiles = parser.isSet(outOption);
  for (const QCommandLineOption* text : {&statementOptions.Text, &statementOptions.Script}) {
    if (parser.isSet(*text) && !toFiles) {
      PrintError("schema: --" + text->names().first() + " goes with --out; standard output carries JSON Lines");
      return kExitFailed;
    }
  }
  TStatementChoices choices;
  // With --out the output counts as text, so --lf is accepted without --text. Without it, --text
  // and --script were refused above, so --lf is refused in this call.
  if (std::optional<int> status = ReadStatementOptions(parser, statementOptions, "schema", choices, toFiles))
    return *status;
  TKVRConnection connection;
  if (std::optional<int> status = ApplyConnectionOptions(parser, connectionOptions, "schema", connection))
    return *status;

  // Read again by ForEngine after the connection is closed, so the traits must stay valid until
  // then.
  const TEngineTraits& engine = connection.Traits();
  std::vector<TCatalogTableFacts> tables =
      CatalogTableFacts(connection, connection.Connection(), parser.value(schemaOption).toStdString(),
                        "Reading the tables failed", parser.isSet(viewsOption));
  // Compares the names byte by byte, so Zeta comes before alpha. The stable partition below keeps
  // this order among both the printed and the refused entries.
  std::sort(tables.begin(), tables.end(),
            [](const TCatalogTableFacts& a, const TCatalogTableFacts& b) { return a.table.text < b.table.text; });

  // Asked before the refused views are dropped, so a schema that holds nothing but such views does
  // not count as empty.
  if (const std::optional<QString> missing =
          MissingSchema(connection, parser.value(schemaOption).toStdString(), tables.empty()))
    throw TCommandError{*missing};
  // A view that the engine takes no change through has no statements to print; it is named,
  // and the status stays what the printed ones make it.
  const auto refused = std::stable_partition(tables.begin(), tables.end(), [](const TCatalogTableFacts& t) {
    return t.facts.viewRefusal.empty();
  });
  for (auto it = refused; it != tables.end(); ++it)
    PrintError("schema: " + QString::fromStdString(it->table.text) + " is left out: " +
               QString::fromStdString(it->facts.viewRefusal));
  // Must come before the file names and the progress total are taken, as both go by the size and
  // order of tables.
  tables.erase(refused, tables.end());
  // What every table's check shares, asked of the engine once.
  TCheckRequest check;
  check.quoteString = connection.QuoteString();
  check.dialect = engine.dialect;
  // Takes the connection, so it has to run before Close.
  check.reservedWords = ReservedWords(engine.id, &connection);
  check.wording = connection.Wording();
  connection.Close();

  std::optional<TOutputFolder> folder;
  std::vector<std::string> files;
  if (toFiles) {
    folder.emplace(parser.value(outOption).toStdString());
    std::vector<std::string> texts;
    texts.reserve(tables.size());
    for (const TCatalogTableFacts& t : tables) texts.push_back(t.table.text);
    // files[i] belongs to tables[i], so tables must not be reordered or shortened from here on.
    files = TableFileNames(texts);
  }

  TGenRequest request;
  // Assigns only the TGenOptions part of the request. It overwrites QuoteString along with the
  // rest, which is why the engine's quote string is set after it.
  static_cast<TGenOptions&>(request) = choices.ForEngine(engine);
  request.QuoteString = check.quoteString;
  const bool quoteTable = request.QuoteTable;
  bool faulty = false;
  TProgress progress(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    TCatalogTableFacts& t = tables[i];
    // SetTableText clears QuoteTable once it has quoted a qualified name. Without this reset, one
    // qualified table would leave the unqualified ones after it unquoted.
    request.QuoteTable = quoteTable;
    // A text of sales.orders with the name orders is qualified and passes its schema on; a text of
    // plain orders passes an empty qualifier.
    const bool qualified = t.table.text != t.table.name;
    SetTableText(request, qualified ? t.table.schema : std::string(), t.table.name);
    const std::unordered_set<std::string> keys(t.key.columns.begin(), t.key.columns.end());
    // The request and the check are reused for each table, so the previous table's fields have to
    // go first.
    request.Fields.clear();
    check.fields.clear();
    for (const TColumnFacts& column : t.facts.columns) {
      const bool key = keys.count(column.name) > 0;
      // A column is either a key field or an update field. With the key id, the column id gets
      // true, false and the column name gets false, true; without a key, every column is an update
      // field.
      request.Fields.push_back({column.name, key, !key, column.generated, column.assigned});
      check.fields.push_back(column.name);
    }
    const TGenStatements statements = GenerateSQL(request);
    // The key and the facts are moved out of the entry, so this must follow the loop that reads
    // them, and nothing after it may read t.key.columns or t.facts.
    check.keys = std::move(t.key.columns);
    check.table = std::move(t.facts);
    const std::vector<TFinding> findings = CheckGenerated(check, statements);
    faulty = faulty || HasErrorFinding(findings);

    if (folder) {
      folder->Write(files[i], ChosenStatementsText(statements, choices, check.dialect));
      if (!findings.empty()) {
        TCheckOutcome outcome;
        outcome.findings = findings;
        // Each finding led by the file it is about.
        const QByteArray report = LeadLines(CheckReportText(outcome), files[i]);
        // Clear also resets the drawn length, so the Step at the end of this turn puts the bar
        // back below the report.
        progress.Clear();
        std::fwrite(report.constData(), 1, static_cast<size_t>(report.size()), stderr);
      }
    } else {
      // The column kinds come from check.table, which now owns the facts; t.table was not moved
      // and still names the line.
      QByteArray line = "{\"table\": " + JsonString(t.table.text) + ", " + ChosenStatementsJsonMembers(statements, choices, check.dialect) +
                        ColumnKindsMember(check.table) + ", \"findings\": " +
                        QJsonDocument(FindingsJson(findings)).toJson(QJsonDocument::Compact) + "}\n";
      // The first failed write ends the run, and its status takes precedence over any error
      // finding so far.
      if (!WriteOutput(line)) return kExitFailed;
    }
    progress.Step(i + 1);
  }
  // One table with an error finding is enough for kExitFinding; findings that are not errors leave
  // the status at kExitOk.
  return faulty ? kExitFinding : kExitOk;
}
