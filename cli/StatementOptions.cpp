#include "cli/StatementOptions.h"

#include "cli/ChoiceWords.h"
#include "cli/Output.h"
#include "text/TextUtil.h"

void AddStatementOptions(QCommandLineParser& parser, const TStatementOptions& o) {
  for (const QCommandLineOption* option : {&o.QuoteTable, &o.QuoteFields, &o.Where, &o.NullSafe, &o.Returning, &o.Text, &o.Lf})
    parser.addOption(*option);
}

TGenOptions TStatementChoices::ForEngine(const TEngineTraits& engine) const {
  TGenOptions options = Gen;
  options.Engine = engine.genEngine;
  return options;
}

std::optional<int> ReadStatementOptions(const QCommandLineParser& parser, const TStatementOptions& o,
                                        const QString& command, TStatementChoices& choices, bool textAnyway) {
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
  choices.Gen.Where = *chosen;
  choices.Gen.QuoteTable = parser.isSet(o.QuoteTable);
  choices.Gen.QuoteFields = parser.isSet(o.QuoteFields);
  choices.Gen.NullSafe = parser.isSet(o.NullSafe);
  choices.Gen.Returning = parser.isSet(o.Returning);
  choices.Text = textAnyway || parser.isSet(o.Text);
  choices.Lf = parser.isSet(o.Lf);
  if (choices.Lf && !choices.Text) {
    PrintError(command + ": --lf goes with --text; JSON output keeps the statements' own line breaks");
    return kExitFailed;
  }
  return std::nullopt;
}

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

int PrintChosenStatements(const TGenStatements& statements, const TStatementChoices& choices) {
  if (!choices.Text) return PrintStatements(statements, false);
  if (!choices.Lf) return PrintStatements(statements, true);
  return WriteOutput(ChosenStatementsText(statements, choices)) ? kExitOk : kExitFailed;
}

QByteArray ChosenStatementsText(const TGenStatements& statements, const TStatementChoices& choices) {
  QByteArray bytes = StatementsText(statements);
  if (choices.Lf) bytes.replace("\r\n", "\n");
  return bytes;
}
