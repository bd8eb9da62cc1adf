// kovrel-updatesql generate: the four statements of a JSON request.
#include "cli/Commands.h"
#include "cli/GenerateRequest.h"
#include "cli/Output.h"
#include "host/classes/StrictJson.h"
#include "sqlgen/SQLGenerator.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// A request that cannot be used: what is wrong, and where in the request.
struct TRequestError {
  QString Where;
  QString What;
};

class TRequestReader {
public:
  std::optional<TGenRequest> Read(const QJsonDocument& document) {
    if (!document.isObject()) return Failed(QString(), "the request must be a JSON object");
    const QJsonObject root = document.object();
    if (!KnownKeys(root, {"table", "quoteString", "quoteTable", "quoteFields", "where", "nullSafe", "engine", "fields"},
                   QString(), "a request"))
      return std::nullopt;
    TGenRequest request;
    if (!RequiredString(root, "table", QString(), request.TableText)) return std::nullopt;
    if (!OptionalString(root, "quoteString", QString(), request.QuoteString)) return std::nullopt;
    if (!OptionalBool(root, "quoteTable", QString(), request.QuoteTable)) return std::nullopt;
    if (!OptionalBool(root, "quoteFields", QString(), request.QuoteFields)) return std::nullopt;
    if (!OptionalChoice(root, "where", {{"key", TGenWhere::Key}, {"all", TGenWhere::All}}, request.Where))
      return std::nullopt;
    if (!OptionalBool(root, "nullSafe", QString(), request.NullSafe)) return std::nullopt;
    if (!OptionalChoice(root, "engine",
                        {{"SQLite", TGenEngine::SQLite},
                         {"PostgreSQL", TGenEngine::PostgreSQL},
                         {"MariaDB", TGenEngine::MariaDB}},
                        request.Engine))
      return std::nullopt;
    // No two engines spell NULL-safe equality the same way; a guess would be wrong on the others.
    if (request.NullSafe && request.Engine == TGenEngine::Unspecified)
      return Failed("engine", "missing; nullSafe needs the engine: \"SQLite\", \"PostgreSQL\" or \"MariaDB\"");

    const QJsonValue fields = root.value("fields");
    if (fields.isUndefined()) return Failed("fields", "missing");
    if (!fields.isArray()) return Failed("fields", "must be an array, not " + JsonTypeName(fields));
    const QJsonArray list = fields.toArray();
    request.Fields.reserve(static_cast<size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
      const QString at = QStringLiteral("fields[%1]").arg(i);
      const QJsonValue item = list.at(i);
      if (!item.isObject()) return Failed(at, "must be an object, not " + JsonTypeName(item));
      const QJsonObject field = item.toObject();
      if (!KnownKeys(field, {"name", "key", "update"}, at, "a field")) return std::nullopt;
      TGenField f;
      if (!RequiredString(field, "name", at, f.Name)) return std::nullopt;
      if (!OptionalBool(field, "key", at, f.Key)) return std::nullopt;
      if (!OptionalBool(field, "update", at, f.Update)) return std::nullopt;
      request.Fields.push_back(std::move(f));
    }
    return request;
  }

  const TRequestError& Error() const { return error_; }

private:
  static QString Path(const QString& parent, const char* key) {
    return parent.isEmpty() ? QString::fromLatin1(key) : parent + '.' + QLatin1String(key);
  }

  std::nullopt_t Failed(const QString& where, const QString& what) {
    Fail(where, what);
    return std::nullopt;
  }

  bool Fail(const QString& where, const QString& what) {
    error_ = {where, what};
    return false;
  }

  // A misspelt key would otherwise be passed over, and its choice silently left at false.
  bool KnownKeys(const QJsonObject& object, std::initializer_list<const char*> known, const QString& parent,
                 const char* holder) {
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (std::any_of(known.begin(), known.end(), [&](const char* k) { return it.key() == QLatin1String(k); }))
        continue;
      const QString key =
          it.key().isEmpty() ? QStringLiteral("\"\"") : QString::fromStdString(ShownJsonText(it.key().toStdString()));
      QStringList names;
      for (const char* k : known) names << QLatin1String(k);
      const QString list = names.mid(0, names.size() - 1).join(", ") + " and " + names.last();
      return Fail(parent.isEmpty() ? key : parent + '.' + key,
                  QStringLiteral("unknown key; %1 has %2").arg(QLatin1String(holder), list));
    }
    return true;
  }

  bool RequiredString(const QJsonObject& object, const char* key, const QString& parent, std::string& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return Fail(Path(parent, key), "missing");
    return String(value, key, parent, out);
  }

  bool OptionalString(const QJsonObject& object, const char* key, const QString& parent, std::string& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isUndefined() || String(value, key, parent, out);
  }

  bool String(const QJsonValue& value, const char* key, const QString& parent, std::string& out) {
    if (!value.isString()) return Fail(Path(parent, key), "must be a string, not " + JsonTypeName(value));
    out = value.toString().toStdString();
    return true;
  }

  // A string that must be one of a few words, spelt exactly.
  template <typename T>
  bool OptionalChoice(const QJsonObject& object, const char* key,
                      std::initializer_list<std::pair<const char*, T>> choices, T& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return true;
    QStringList words;
    for (const auto& [word, choice] : choices) {
      if (value.isString() && value.toString() == QLatin1String(word)) {
        out = choice;
        return true;
      }
      words << '"' + QLatin1String(word) + '"';
    }
    const QString wanted = words.mid(0, words.size() - 1).join(", ") + " or " + words.last();
    const QString got = value.isString()
                            ? '"' + QString::fromStdString(ShownJsonText(value.toString().toStdString())) + '"'
                            : JsonTypeName(value);
    return Fail(QLatin1String(key), "must be " + wanted + ", not " + got);
  }

  bool OptionalBool(const QJsonObject& object, const char* key, const QString& parent, bool& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return true;
    if (!value.isBool()) return Fail(Path(parent, key), "must be true or false, not " + JsonTypeName(value));
    out = value.toBool();
    return true;
  }

  TRequestError error_;
};

// Line and column (both from 1) of a byte offset, for pointing into the request.
QString Position(const QByteArray& data, qsizetype offset) { return QString::fromStdString(JsonLineColumn(data, offset)); }

}  // namespace

QString RequestTooLargeText() {
  return QStringLiteral("the request is larger than %1 MB, the most a request may hold").arg(kMaxRequestSize / (1024 * 1024));
}

TGenerateRequestResult ParseGenerateRequest(const QByteArray& data) {
  if (data.size() > kMaxRequestSize) return {std::nullopt, RequestTooLargeText()};
  if (data.trimmed().isEmpty()) return {std::nullopt, QStringLiteral("the request is empty")};
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return {std::nullopt, Position(data, parseError.offset) + ": not JSON: " + parseError.errorString()};
  // Qt keeps the last of two equal keys and reads a lone surrogate escape into a name that
  // comes out as "?": a request means what it says or is refused.
  if (const std::optional<TJsonFault> fault = FindJsonFault(data))
    return {std::nullopt, Position(data, fault->Offset) + ": " + QString::fromStdString(JsonFaultText(*fault, data))};
  TRequestReader reader;
  std::optional<TGenRequest> request = reader.Read(document);
  if (!request) {
    const TRequestError& e = reader.Error();
    return {std::nullopt, (e.Where.isEmpty() ? QString() : e.Where + ": ") + e.What};
  }
  return {std::move(request), QString()};
}

int RunGenerateCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Prints the INSERT, UPDATE, DELETE and refresh SELECT statements of a JSON request:\n"
      "  {\"table\": \"...\", \"quoteString\": \"...\", \"quoteTable\": false, \"quoteFields\": false,\n"
      "   \"where\": \"key\", \"nullSafe\": false, \"engine\": \"SQLite\",\n"
      "   \"fields\": [{\"name\": \"...\", \"key\": true, \"update\": false}, ...]}\n"
      "A missing quoteString is empty, a missing choice or mark is false, a missing where is key;\n"
      "where \"all\" compares every key and update field, nullSafe uses the equality of the\n"
      "engine (SQLite, PostgreSQL or MariaDB), which it then needs. Other keys, and keys\n"
      "given twice, are refused. A request may hold at most 64 MB. The statements come\n"
      "out as {\"insert\": ..., \"modify\": ..., \"delete\": ..., \"refresh\": ...}.");
  const TStandardOptions standard;
  AddStandardOptions(parser, standard);
  const QCommandLineOption textOption(
      "text", "Prints the four statements as plain text (CR LF line breaks), an empty line between two.");
  parser.addOption(textOption);
  parser.addPositionalArgument("file", "The request; standard input when absent or -.", "[FILE]");

  if (!parser.parse(args)) {
    PrintError("generate: " + parser.errorText());
    return kExitUsage;
  }
  if (std::optional<int> status = HandleStandardOptions(parser, standard, args.value(0))) return *status;
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    PrintError("generate: one request file at most, got " + QString::number(files.size()));
    return kExitUsage;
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
    return kExitUsage;
  }
  // Refused by its size when it tells one; otherwise read in pieces up to one byte past the
  // limit, since a pipe or a device such as /dev/zero reports none and may never end.
  const auto tooLarge = [&] {
    PrintError(source + ": " + RequestTooLargeText());
    return kExitUsage;
  };
  if (!input.isSequential() && input.size() > kMaxRequestSize) return tooLarge();
  QByteArray data;
  char piece[64 * 1024];
  while (data.size() <= kMaxRequestSize) {
    const qint64 wanted = std::min<qint64>(sizeof piece, kMaxRequestSize + 1 - data.size());
    const qint64 got = input.read(piece, wanted);
    if (got < 0) {
      PrintError(source + ": cannot read: " + input.errorString());
      return kExitUsage;
    }
    if (got == 0) break;
    data.append(piece, got);
  }
  if (data.size() > kMaxRequestSize) return tooLarge();

  const TGenerateRequestResult parsed = ParseGenerateRequest(data);
  if (!parsed.Request) {
    PrintError(source + ": " + parsed.Error);
    return kExitUsage;
  }
  return PrintStatements(GenerateSQL(*parsed.Request), parser.isSet(textOption));
}
