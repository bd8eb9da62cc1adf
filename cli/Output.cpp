#include "cli/Output.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstdio>

QByteArray JsonString(const std::string& text) {
  QByteArray array =
      QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

QByteArray StatementsJsonMembers(const TGenStatements& s) {
  QByteArray out;
  out += "\"insert\": " + JsonString(s.Insert);
  out += ", \"modify\": " + JsonString(s.Modify);
  out += ", \"delete\": " + JsonString(s.Delete);
  out += ", \"refresh\": " + JsonString(s.Refresh);
  return out;
}

QByteArray StatementsJson(const TGenStatements& s) { return '{' + StatementsJsonMembers(s) + "}\n"; }

QByteArray StatementsText(const TGenStatements& s) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(s.Insert.size() + s.Modify.size() + s.Delete.size() +
                                     s.Refresh.size() + 16));
  const char* const blankLine = "\r\n\r\n";
  out.append(s.Insert.data(), static_cast<qsizetype>(s.Insert.size())).append(blankLine);
  out.append(s.Modify.data(), static_cast<qsizetype>(s.Modify.size())).append(blankLine);
  out.append(s.Delete.data(), static_cast<qsizetype>(s.Delete.size())).append(blankLine);
  out.append(s.Refresh.data(), static_cast<qsizetype>(s.Refresh.size())).append("\r\n");
  return out;
}

bool WriteOutput(const QByteArray& bytes) {
  const size_t size = static_cast<size_t>(bytes.size());
  // A full disk or a closed pipe must not look like success.
  if (std::fwrite(bytes.constData(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
    PrintError(QStringLiteral("cannot write to standard output"));
    return false;
  }
  return true;
}

int PrintStatements(const TGenStatements& statements, bool asText) {
  return WriteOutput(asText ? StatementsText(statements) : StatementsJson(statements)) ? kExitOk
                                                                                      : kExitFailure;
}

void PrintError(const QString& message) {
  QString line = message;
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  std::fprintf(stderr, "%s: %s\n", kProgramName, line.toLocal8Bit().constData());
  std::fflush(stderr);
}

QString JsonTypeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
  }
  return QStringLiteral("undefined");
}

void AddStandardOptions(QCommandLineParser& parser, const TStandardOptions& options) {
  parser.addOption(options.Help);
  parser.addOption(options.Version);
}

std::optional<int> HandleStandardOptions(const QCommandLineParser& parser, const TStandardOptions& options,
                                         const QString& usage, const QString& more) {
  QString text;
  if (parser.isSet(options.Help)) {
    text = parser.helpText();
    // Qt names the program as it was started; the help names the command instead.
    const QString started = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (text.startsWith(started)) text.replace(0, started.size(), QStringLiteral("Usage: ") + usage);
    if (!more.isEmpty()) text += '\n' + more;
  } else if (parser.isSet(options.Version)) {
    text = QStringLiteral("%1 %2\n").arg(kProgramName, KOVREL_VERSION);
  } else {
    return std::nullopt;
  }
  return WriteOutput(text.toLocal8Bit()) ? kExitOk : kExitFailure;
}
