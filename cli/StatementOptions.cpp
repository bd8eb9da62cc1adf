/*
 * Reads the statement options into a TStatementChoices and lays out the four generated statements
 * as those choices say. AddStatementOptions has to run before the command line is parsed and
 * ReadStatementOptions after it; ForEngine and SetTableText then prepare what the generator gets.
 * Once the statements exist, the text and JSON writers put positional placeholders in through
 * Formed, and PrintChosenStatements picks the writer for standard output. The arrays here share
 * one order, insert, modify, delete, refresh, so an index means the same statement in each.
 */
#include "cli/StatementOptions.h"

#include "cli/ChoiceWords.h"
#include "cli/Output.h"
#include "check/CheckStatements.h"
#include "check/StatementParams.h"
#include "text/TextUtil.h"

void AddStatementOptions(QCommandLineParser& parser, const TStatementOptions& o) {
  for (const QCommandLineOption* option :
       {&o.QuoteTable, &o.QuoteFields, &o.Where, &o.NullSafe, &o.Returning, &o.Text, &o.Lf, &o.Script, &o.Params})
    parser.addOption(*option);
}

// Fills in a copy and leaves Gen as it was read. QuoteString and TableText are still the caller's
// to set on the result.
TGenOptions TStatementChoices::ForEngine(const TEngineTraits& engine) const {
  TGenOptions options = Gen;
  options.Engine = engine.genEngine;
  return options;
}

std::optional<int> ReadStatementOptions(const QCommandLineParser& parser, const TStatementOptions& o,
                                        const QString& command, TStatementChoices& choices, bool textAnyway) {
  // An absent option yields its one default value, so more than one means it was repeated. Without
  // this test the last one given would win silently.
  if (parser.values(o.Where).size() > 1) {
    PrintError(command + ": --where may be given once only");
    return kExitFailed;
  }
  const QString where = parser.value(o.Where);
  const std::optional<TGenWhere> chosen = ChoiceOf(kWhereWords, where.toStdString());
  if (!chosen) {
    PrintError(command + ": --where takes key or all, not \"" + where + "\"");
    return kExitFailed;
  }
  // A later error returns with choices partly filled, so a caller must not use them once it gets a
  // status.
  choices.Gen.Where = *chosen;
  choices.Gen.QuoteTable = parser.isSet(o.QuoteTable);
  choices.Gen.QuoteFields = parser.isSet(o.QuoteFields);
  choices.Gen.NullSafe = parser.isSet(o.NullSafe);
  choices.Gen.Returning = parser.isSet(o.Returning);
  if (parser.values(o.Params).size() > 1) {
    PrintError(command + ": --params may be given once only");
    return kExitFailed;
  }
  const QString params = parser.value(o.Params);
  if (params != "named" && params != "positional") {
    PrintError(command + ": --params takes named or positional, not \"" + params + "\"");
    return kExitFailed;
  }
  choices.Positional = params == "positional";
  choices.Script = parser.isSet(o.Script);
  // --script implies text, so --lf passes the test below with it, although a script has LF line
  // breaks anyway.
  choices.Text = textAnyway || choices.Script || parser.isSet(o.Text);
  choices.Lf = parser.isSet(o.Lf);
  if (choices.Lf && !choices.Text) {
    PrintError(command + ": --lf goes with --text; JSON output keeps the statements' own line breaks");
    return kExitFailed;
  }
  return std::nullopt;
}

// An unqualified name keeps QuoteTable as it is, so the generator does the quoting. For a
// qualified one QuoteString must already be set, as the quoting happens here; without QuoteTable,
// shop and orders simply become shop.orders.
void SetTableText(TGenOptions& options, std::string_view qualifier, std::string_view table) {
  if (qualifier.empty()) {
    options.TableText = std::string(table);
    return;
  }
  if (options.QuoteTable) {
    options.TableText = QuoteQualifiedIdentifier(qualifier, table, options.QuoteString);
    // Already quoted part by part; the generator must not quote the text once more.
    options.QuoteTable = false;
  } else {
    options.TableText = std::string(qualifier) + '.' + std::string(table);
  }
}

namespace {
// The statements in their chosen placeholders, and under --params positional the parameter
// behind each placeholder of each.
struct TFormedStatements {
  TGenStatements Statements;
  // Indexed in the order of kKindNames; all four lists stay empty with named parameters.
  std::vector<std::string> Params[4];
};

TFormedStatements Formed(const TGenStatements& s, bool positional, const TSQLDialect& dialect) {
  TFormedStatements formed{s, {}};
  if (!positional) return formed;
  // Points into the copy, so the caller's statements keep their named parameters.
  std::string* texts[] = {&formed.Statements.Insert, &formed.Statements.Modify, &formed.Statements.Delete,
                          &formed.Statements.Refresh};
  for (std::size_t k = 0; k < 4; ++k) {
    // On SQLite, an UPDATE with :A and then :OLD_A comes back with two ? placeholders, and
    // Params[1] holds A and OLD_A in that order.
    TNativeStatement native = ToPositionalPlaceholders(*texts[k], dialect);
    *texts[k] = std::move(native.sql);
    formed.Params[k] = std::move(native.placeholders);
  }
  return formed;
}

// These words are also what StatementOfKind in cli/StatementsFile.cpp accepts when the output is
// read back, so the two must change together.
constexpr const char* kKindNames[] = {"insert", "modify", "delete", "refresh"};

// ["A", "OLD_A"]: each name a JSON string, so that any name stays on its line and reads back.
QByteArray ParamsList(const std::vector<std::string>& names) {
  QByteArray list = "[";
  // The opening bracket is one byte, so a size above 1 means that a name is already in the list.
  for (const std::string& name : names) list += (list.size() > 1 ? ", " : "") + JsonString(name);
  return list + ']';
}
}  // namespace

int PrintChosenStatements(const TGenStatements& statements, const TStatementChoices& choices,
                          const TSQLDialect& dialect) {
  if (!choices.Positional && !choices.Script) {
    // Streamed, as a wide table's statements are long.
    if (!choices.Text) return PrintStatements(statements, false);
    // With --lf the line breaks have to be replaced first, so that case goes on to build the whole
    // text in memory.
    if (!choices.Lf) return PrintStatements(statements, true);
  }
  const QByteArray bytes = choices.Text ? ChosenStatementsText(statements, choices, dialect)
                                        : "{" + ChosenStatementsJsonMembers(statements, choices, dialect) + "}\n";
  return WriteOutput(bytes) ? kExitOk : kExitFailed;
}

QByteArray ChosenStatementsText(const TGenStatements& statements, const TStatementChoices& choices,
                                const TSQLDialect& dialect) {
  if (!choices.Positional && !choices.Script) {
    QByteArray bytes = StatementsText(statements);
    if (choices.Lf) bytes.replace("\r\n", "\n");
    return bytes;
  }
  const TFormedStatements formed = Formed(statements, choices.Positional, dialect);
  const std::string* texts[] = {&formed.Statements.Insert, &formed.Statements.Modify, &formed.Statements.Delete,
                                &formed.Statements.Refresh};
  QByteArray out;
  for (std::size_t k = 0; k < 4; ++k) {
    const QByteArray kind = kKindNames[k];
    if (choices.Script) {
      // A lone ; is an error to some shells (MariaDB's: "No query specified"), so an empty
      // statement leaves a comment and nothing to run.
      if (IsBlankStatement(*texts[k])) {
        out += "-- no " + kind + " statement: it is empty\r\n";
        continue;
      }
      out += "-- " + kind + "\r\n";
    } else if (k > 0) {
      // An empty statement still writes its line break in plain text, which keeps the four in
      // their places; ReadTextForm tells them apart by position alone.
      out += "\r\n";
    }
    out += QByteArray::fromStdString(*texts[k]) + "\r\n";
    // Written before the ; because ReadScriptForm takes a list only inside its statement and
    // refuses one that stands outside.
    if (choices.Positional && !IsBlankStatement(*texts[k])) out += "-- params: " + ParamsList(formed.Params[k]) + "\r\n";
    // The ; needs a line of its own: ReadScriptForm ends a statement only at such a line.
    if (choices.Script) out += ";\r\n";
  }
  // A script is for the engine's shell, which reads LF line breaks on every system.
  if (choices.Lf || choices.Script) out.replace("\r\n", "\n");
  return out;
}

QByteArray ChosenStatementsJsonMembers(const TGenStatements& statements, const TStatementChoices& choices,
                                       const TSQLDialect& dialect) {
  if (!choices.Positional) return StatementsJsonMembers(statements);
  const TFormedStatements formed = Formed(statements, true, dialect);
  QByteArray members = StatementsJsonMembers(formed.Statements) + ", \"params\": {";
  // Each kind gets its list, and one without parameters reads [].
  for (std::size_t k = 0; k < 4; ++k)
    members += (k ? ", \"" : "\"") + QByteArray(kKindNames[k]) + "\": " + ParamsList(formed.Params[k]);
  return members + '}';
}
