// kovrel-updatesql generate: the four statements of a JSON request.
#include "cli/CheckReport.h"
#include "cli/ChoiceWords.h"
#include "cli/Commands.h"
#include "cli/GenerateRequest.h"
#include "cli/Output.h"
#include "cli/StatementOptions.h"
#include "host/db/StatementCheck.h"
#include "host/db/engines/EngineTraits.h"
#include "sqlgen/SQLGenerator.h"

#include <QCommandLineParser>
#include <QFile>

#include <algorithm>

namespace {

// What the check knows of the request's table without a database: its fields and keys as the
// request marks them, and the engine's rules when the request or --engine names one.
TCheckRequest CheckRequestOf(TGenRequest& request) {
  TCheckRequest check;
  check.fields.reserve(request.Fields.size());
  for (TGenField& f : request.Fields) {
    if (f.Key) check.keys.push_back(f.Name);
    check.fields.push_back(std::move(f.Name));
  }
  check.quoteString = request.QuoteString;
  check.wording = TWording::CommandLine;
  std::optional<TSQLConnection::TEngine> engine;
  for (const TEngineTraits& row : EngineTable())
    if (request.Engine != TGenEngine::Unspecified && row.genEngine == request.Engine) engine = row.id;
  if (engine) {
    check.dialect = EngineDialect(*engine);
    check.reservedWords = ReservedWords(*engine, nullptr);
  }
  return check;
}

// The options for the request's where, nullSafe and engine; on bad usage prints one line and
// returns the exit status.
std::optional<int> ReadChoices(const QCommandLineParser& parser, const TStatementOptions& statement,
                               const QCommandLineOption& engine, TGenerateChoices& choices) {
  for (const QCommandLineOption* single : {&statement.Where, &engine}) {
    if (parser.values(*single).size() > 1) {
      PrintError("generate: --" + single->names().first() + " may be given once only");
      return kExitFailed;
    }
  }
  if (parser.isSet(statement.Where)) {
    choices.Where = ChoiceOf(kWhereWords, parser.value(statement.Where).toStdString());
    if (!choices.Where) {
      PrintError("generate: --where takes key or all, not \"" + parser.value(statement.Where) + "\"");
      return kExitFailed;
    }
  }
  if (parser.isSet(statement.NullSafe)) choices.NullSafe = true;
  if (parser.isSet(engine)) {
    choices.Engine = ChoiceOf(kEngineWords, parser.value(engine).toStdString());
    if (!choices.Engine) {
      PrintError("generate: --engine takes SQLite, PostgreSQL, MariaDB or Firebird, not \"" + parser.value(engine) + "\"");
      return kExitFailed;
    }
  }
  return std::nullopt;
}

}  // namespace

int GenerateCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Prints the INSERT, UPDATE, DELETE and refresh SELECT statements of a JSON request:\n"
      "  {\"table\": \"...\", \"quoteString\": \"...\", \"quoteTable\": false, \"quoteFields\": false,\n"
      "   \"where\": \"key\", \"nullSafe\": false, \"engine\": \"SQLite\", \"returning\": false,\n"
      "   \"fields\": [{\"name\": \"...\", \"key\": true, \"update\": false,\n"
      "               \"generated\": false, \"assigned\": false}, ...]}\n"
      "A missing quoteString is empty, a missing choice or mark is false, a missing where is key;\n"
      "where \"all\" compares every key and update field, nullSafe uses the equality of the\n"
      "engine (SQLite, PostgreSQL, MariaDB or Firebird), which it then needs. A generated field (one the\n"
      "engine computes) is never written; with returning, an assigned field (one the server\n"
      "numbers) is left out of the INSERT, which returns both kinds. Other keys, and keys\n"
      "given twice, are refused. A request may hold at most 64 MB. --where, --null-safe and\n"
      "--engine give the request's where, nullSafe and engine; a request that says otherwise is\n"
      "refused. The statements come out as {\"insert\": ..., \"modify\": ..., \"delete\": ...,\n"
      "\"refresh\": ...}. They are checked as table checks its own, by the engine's rules when one\n"
      "is named: findings go to standard error, and an error makes the exit status 1.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const TStatementOptions statementOptions;
  const QCommandLineOption engineOption(
      "engine", "The engine whose NULL-safe equality --null-safe uses and whose rules the check reads by.", "NAME");
  parser.addOptions({statementOptions.Where, statementOptions.NullSafe, engineOption, statementOptions.Text,
                     statementOptions.Lf});
  parser.addPositionalArgument("file", "The request; standard input when absent or -.", "[FILE]");

  if (std::optional<int> status = ParseCommandArguments(parser, standard, args, "generate", true))
    return *status;
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    PrintError("generate: one request file at most, got " + QString::number(files.size()));
    return kExitFailed;
  }
  TGenerateChoices choices;
  if (std::optional<int> status = ReadChoices(parser, statementOptions, engineOption, choices)) return *status;
  TStatementChoices output;
  output.Text = parser.isSet(statementOptions.Text);
  output.Lf = parser.isSet(statementOptions.Lf);
  if (output.Lf && !output.Text) {
    PrintError("generate: --lf goes with --text; JSON output keeps the statements' own line breaks");
    return kExitFailed;
  }

  const QString path = files.isEmpty() ? QStringLiteral("-") : files.first();
  const QString source = path == "-" ? QStringLiteral("standard input") : path;
  QFile input;
  bool opened;
  if (path == "-") {
    opened = input.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
  } else {
    input.setFileName(path);
    opened = input.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  if (!opened) {
    PrintError(source + ": cannot open: " + input.errorString());
    return kExitFailed;
  }
  // Refused by its size when it tells one; otherwise read in pieces up to one byte past the
  // limit, since a pipe or a device such as /dev/zero reports none and may never end.
  const auto tooLarge = [&] {
    PrintError(source + ": " + RequestTooLargeText());
    return kExitFailed;
  };
  if (!input.isSequential() && input.size() > kMaxRequestSize) return tooLarge();
  QByteArray data;
  // A file that tells its size is read into one buffer of that size: grown by appending, the
  // buffer of a wide request would end up to half again larger than the request.
  if (!input.isSequential()) data.reserve(input.size());
  char piece[64 * 1024];
  while (data.size() <= kMaxRequestSize) {
    const qint64 wanted = std::min<qint64>(sizeof piece, kMaxRequestSize + 1 - data.size());
    const qint64 got = input.read(piece, wanted);
    if (got < 0) {
      PrintError(source + ": cannot read: " + input.errorString());
      return kExitFailed;
    }
    if (got == 0) break;
    data.append(piece, got);
  }
  if (data.size() > kMaxRequestSize) return tooLarge();

  TGenerateRequestResult parsed = ParseGenerateRequest(data, choices);
  if (!parsed.Request) {
    PrintError(source + ": " + parsed.Error);
    return kExitFailed;
  }
  // A wide request's bytes and fields are let go as soon as they are used, so that the
  // statements are not written while the request is still held twice.
  data = QByteArray();
  const TGenStatements statements = GenerateSQL(*parsed.Request);
  TCheckRequest check = CheckRequestOf(*parsed.Request);
  parsed.Request.reset();
  const bool faulty = ReportFindings(CheckGenerated(check, statements));
  const int status = PrintChosenStatements(statements, output, check.dialect);
  return status == kExitOk && faulty ? kExitFinding : status;
}
