#include "cli/StatementsFile.h"

#include "cli/GenerateRequest.h"
#include "cli/Output.h"
#include "host/classes/StrictJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUtf8StringView>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace {

const char kExpectedForms[] =
    "expected what generate or table prints (JSON, or text with --text), one line of schema's JSON Lines, "
    "or a --script file";

constexpr std::array<const char*, 4> kKinds{"insert", "modify", "delete", "refresh"};

[[noreturn]] void Refuse(const QString& message) { throw TCommandError{message}; }

QString Line(qsizetype number) { return QStringLiteral("line %1").arg(number); }

std::string* StatementOfKind(TGenStatements& s, std::string_view kind) {
  if (kind == "insert") return &s.Insert;
  if (kind == "modify") return &s.Modify;
  if (kind == "delete") return &s.Delete;
  if (kind == "refresh") return &s.Refresh;
  return nullptr;
}

// A comment line that lists a statement's parameters in order; it belongs to no statement.
bool IsParamsComment(std::string_view line) {
  return line.substr(0, 2) == "--" && line.substr(2).find_first_not_of(' ') != std::string_view::npos &&
         line.substr(2 + line.substr(2).find_first_not_of(' ')).substr(0, 7) == "params:";
}

// A parameter list as the commands write it: a JSON array of names.
std::vector<std::string> ParamsOfArray(const QJsonValue& value, const QString& where) {
  if (!value.isArray()) Refuse(where + "a parameter list must be an array of names, not " + JsonTypeName(value));
  std::vector<std::string> names;
  for (const QJsonValue& name : value.toArray()) {
    if (!name.isString()) Refuse(where + "a parameter name must be a string, not " + JsonTypeName(name));
    names.push_back(name.toString().toStdString());
  }
  return names;
}

// The list of a "-- params: [...]" line.
std::vector<std::string> ParamsOfComment(std::string_view line, const QString& where) {
  const std::string_view list = line.substr(line.find("params:") + 7);
  const QByteArray bytes(list.data(), static_cast<qsizetype>(list.size()));
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson("[" + bytes + "]", &error);
  if (document.isNull() || document.array().size() != 1)
    Refuse(where + "a parameter list must be a JSON array of names after \"-- params:\"");
  return ParamsOfArray(document.array().at(0), where);
}

// The "params" member of positional JSON: a list for each statement.
void ReadParamsMember(const QJsonValue& value, const QString& where, TStatementParams* params) {
  if (!value.isObject()) Refuse(where + "params must be an object, not " + JsonTypeName(value));
  const QJsonObject lists = value.toObject();
  for (auto it = lists.begin(); it != lists.end(); ++it) {
    const auto kind = std::find(kKinds.begin(), kKinds.end(), it.key().toStdString());
    if (kind == kKinds.end()) Refuse(where + "params: unknown key \"" + it.key() + "\"");
    std::vector<std::string> names = ParamsOfArray(it.value(), where + "params." + it.key() + ": ");
    if (params) (*params)[static_cast<size_t>(kind - kKinds.begin())] = std::move(names);
  }
}

// The statements of one JSON object: the four texts, and of a schema line also its table, the
// columns the engine computes and its findings, which the check finds afresh.
TGenStatements StatementsOfObject(const QJsonObject& object, const QString& where, TStatementParams* params) {
  TGenStatements s;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString key = it.key();
    if (key == "table" || key == "columns" || key == "findings") continue;
    if (key == "params") {
      ReadParamsMember(it.value(), where, params);
      continue;
    }
    std::string* target = StatementOfKind(s, key.toStdString());
    if (!target) Refuse(where + "unknown key \"" + key + "\"");
    if (!it.value().isString()) Refuse(where + key + " must be a string, not " + JsonTypeName(it.value()));
    *target = it.value().toString().toStdString();
  }
  return s;
}

// One JSON document, read by Qt and looked at once more by the strict reader; nothing when the
// text is not JSON, with Qt's error and its offset.
std::optional<QJsonDocument> ReadJson(const QByteArray& bytes, QJsonParseError& error) {
  const QJsonDocument document = ReadJsonDocument(bytes, &error);
  if (document.isNull()) return std::nullopt;
  return document;
}

void RefuseJsonFaults(const QByteArray& bytes, const QString& where) {
  if (const std::optional<TJsonFault> fault = FindJsonFault(bytes))
    Refuse(where + QString::fromStdString(JsonLineColumn(bytes, fault->Offset) + ": " + JsonFaultText(*fault, bytes)));
}

// Several lines of JSON objects, as schema prints them: the line of `table`, or the only one.
// An engine that folds unquoted names prints them folded (FORMS for forms), so a table named in
// another case picks the one line that has it in any case when no line has it as given.
TGenStatements ReadJsonLines(const QByteArray& bytes, const std::string& table, TStatementParams* params) {
  struct TPick {
    qsizetype line;
    QJsonObject object;
  };
  std::optional<TPick> only, chosen, folded;
  bool foldedTwice = false;
  qsizetype count = 0;
  QStringList tables;
  const QString wanted = QString::fromStdString(table);
  qsizetype number = 0;
  for (qsizetype from = 0; from < bytes.size();) {
    qsizetype end = bytes.indexOf('\n', from);
    if (end < 0) end = bytes.size();
    ++number;
    const QByteArray line = bytes.mid(from, end - from);
    from = end + 1;
    if (line.trimmed().isEmpty()) continue;
    const QString where = Line(number) + ": ";
    QJsonParseError error{};
    const std::optional<QJsonDocument> document = ReadJson(line, error);
    if (!document)
      Refuse(where + QString::fromStdString(JsonLineColumn(line, error.offset)).mid(8) + ": not JSON: " +
             error.errorString());
    if (!document->isObject()) Refuse(where + "must be a JSON object");
    RefuseJsonFaults(line, where);
    const QJsonObject object = document->object();
    const QString lineTable = object.value("table").toString();
    ++count;
    if (tables.size() < 5) tables << lineTable;
    if (!only) only = TPick{number, object};
    if (lineTable == wanted) {
      if (chosen)
        Refuse(QStringLiteral("lines %1 and %2 are both for table %3").arg(chosen->line).arg(number).arg(wanted));
      chosen = TPick{number, object};
    } else if (lineTable.compare(wanted, Qt::CaseInsensitive) == 0) {
      foldedTwice = foldedTwice || folded.has_value();
      if (!folded) folded = TPick{number, object};
    }
    // Every line is read, so that a file cut short is found however the table is picked.
    StatementsOfObject(object, where, nullptr);
  }
  if (count == 1) return StatementsOfObject(only->object, Line(only->line) + ": ", params);
  if (!chosen && folded && !foldedTwice) chosen = folded;
  if (!chosen)
    Refuse(QStringLiteral("%1 lines of schema output and none for table %2 (the first: %3%4); --table picks "
                          "the line of its table")
               .arg(count)
               .arg(wanted, tables.join(", "), count > tables.size() ? ", ..." : ""));
  return StatementsOfObject(chosen->object, Line(chosen->line) + ": ", params);
}

TGenStatements ReadJsonForm(const QByteArray& bytes, const std::string& table, TStatementParams* params) {
  QJsonParseError error{};
  if (const std::optional<QJsonDocument> document = ReadJson(bytes, error)) {
    if (!document->isObject()) Refuse("must be a JSON object");
    RefuseJsonFaults(bytes, QString());
    return StatementsOfObject(document->object(), QString(), params);
  }
  // Not one document: schema's lines, when the first line is one object by itself.
  const qsizetype firstEnd = bytes.indexOf('\n');
  QJsonParseError firstError{};
  if (firstEnd > 0 && !bytes.mid(firstEnd + 1).trimmed().isEmpty() && ReadJson(bytes.left(firstEnd), firstError))
    return ReadJsonLines(bytes, table, params);
  Refuse(QString::fromStdString(JsonLineColumn(bytes, error.offset)) + ": not JSON: " + error.errorString());
}

// The lines of a script, each without its line break.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A one-word comment is taken for a kind; a longer one is a comment.
bool IsOneWord(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '_') return false;
  return true;
}

std::string_view CommentText(std::string_view line) {
  line.remove_prefix(2);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The statements of a script: LF line ends, which stand for the statements' own CR LF.
TGenStatements ReadScriptForm(const QByteArray& bytes, TStatementParams* params) {
  TGenStatements s;
  std::array<qsizetype, 4> seenAt{};
  const std::vector<std::string_view> lines = SplitLines({bytes.constData(), static_cast<size_t>(bytes.size())});
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const qsizetype number = static_cast<qsizetype>(i) + 1;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // The commands write a statement's list inside its ";": one elsewhere would be taken for
    // another statement's, or lost.
    if (IsParamsComment(line)) Refuse(Line(number) + ": a parameter list outside a statement (before its ;)");
    if (line.substr(0, 2) != "--")
      Refuse(Line(number) + ": a statement without a comment line before it that names its kind "
                            "(-- insert, -- modify, -- delete or -- refresh)");
    const std::string_view kind = CommentText(line);
    std::string* target = StatementOfKind(s, kind);
    if (!target) {
      if (IsOneWord(kind))
        Refuse(Line(number) + ": \"-- " + QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size())) +
               "\" names no statement; a script holds insert, modify, delete and refresh");
      continue;
    }
    const size_t index = static_cast<size_t>(target - &s.Insert);
    if (seenAt[index])
      Refuse(Line(number) + QStringLiteral(": a second %1 statement (the first at line %2)")
                                .arg(kKinds[index])
                                .arg(seenAt[index]));
    seenAt[index] = number;
    size_t end = i + 1;
    for (; end < lines.size() && lines[end] != ";" && lines[end] != ";\r"; ++end) {
      // No statement the commands write holds a kind line: this one is the next statement's, and
      // the ";" between the two is missing.
      if (lines[end].substr(0, 2) == "--" && StatementOfKind(s, CommentText(lines[end])))
        Refuse(Line(number) + QStringLiteral(": the %1 statement begun here has no line holding only ; before "
                                             "the next one at line %2")
                                  .arg(kKinds[index])
                                  .arg(end + 1));
    }
    if (end == lines.size())
      Refuse(Line(number) + QStringLiteral(": the %1 statement begun here has no line holding only ; to end it")
                                .arg(kKinds[index]));
    size_t last = end;
    // A parameter list written under the statement, inside its ";".
    if (last > i + 1 && IsParamsComment(lines[last - 1])) {
      --last;
      std::vector<std::string> names = ParamsOfComment(lines[last], Line(static_cast<qsizetype>(last) + 1) + ": ");
      if (params) (*params)[index] = std::move(names);
    }
    for (size_t j = i + 1; j < last; ++j) {
      std::string_view body = lines[j];
      if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
      if (j > i + 1) target->append("\r\n");
      target->append(body);
    }
    i = end;
  }
  if (std::find_if(seenAt.begin(), seenAt.end(), [](qsizetype at) { return at != 0; }) == seenAt.end())
    Refuse(QStringLiteral("a script without a statement; ") + kExpectedForms);
  return s;
}

// The statements of --text output: an empty line between two, a line break after the last; with
// --lf every CR LF of the statements was written as LF, which is put back.
TGenStatements ReadTextForm(const QByteArray& bytes, TStatementParams* params) {
  const bool crlf = bytes.endsWith("\r\n");
  if (!crlf && !bytes.endsWith('\n'))
    Refuse(QStringLiteral("not a statements file (text output ends with a line break; was it cut short?): ") +
           kExpectedForms);
  const QByteArray breakBytes = crlf ? "\r\n" : "\n";
  const QByteArray separator = breakBytes + breakBytes;
  const QByteArray body = bytes.left(bytes.size() - breakBytes.size());
  std::vector<QByteArray> pieces;
  for (qsizetype from = 0;;) {
    const qsizetype at = body.indexOf(separator, from);
    pieces.push_back(body.mid(from, at < 0 ? -1 : at - from));
    if (at < 0 || pieces.size() > 4) break;
    from = at + separator.size();
  }
  if (pieces.size() != 4)
    Refuse(QStringLiteral("not a statements file (text output holds four statements, an empty line between two; "
                          "this holds %1): ")
               .arg(pieces.size() > 4 ? QStringLiteral("more than four") : QString::number(pieces.size())) +
           kExpectedForms);
  TGenStatements s;
  std::string* targets[] = {&s.Insert, &s.Modify, &s.Delete, &s.Refresh};
  for (size_t i = 0; i < 4; ++i) {
    QByteArray& piece = pieces[i];
    const qsizetype lastBreak = piece.lastIndexOf(breakBytes);
    const qsizetype lastStart = lastBreak < 0 ? 0 : lastBreak + breakBytes.size();
    const std::string_view lastLine(piece.constData() + lastStart, static_cast<size_t>(piece.size() - lastStart));
    if (IsParamsComment(lastLine)) {
      std::vector<std::string> names = ParamsOfComment(lastLine, QStringLiteral("the %1 statement: ").arg(kKinds[i]));
      if (params) (*params)[i] = std::move(names);
      piece.truncate(lastBreak < 0 ? 0 : lastBreak);
    }
    if (!crlf) piece.replace("\n", "\r\n");
    *targets[i] = piece.toStdString();
  }
  return s;
}

}  // namespace

TGenStatements ParseStatementsFile(const QByteArray& bytes, const std::string& table, TStatementParams* params) {
  if (bytes.isEmpty()) Refuse(QStringLiteral("empty; ") + kExpectedForms);
  if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
    Refuse(QStringLiteral("binary data (a NUL byte at offset %1), not a statements file; ").arg(nul) +
           kExpectedForms);
  if (!QUtf8StringView(bytes).isValidUtf8())
    Refuse(QStringLiteral("not UTF-8 text, not a statements file; ") + kExpectedForms);
  const qsizetype first = [&] {
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return i;
  }();
  if (first == bytes.size()) {
    // Four empty statements as --text writes them; anything else blank is no statements file.
    return ReadTextForm(bytes, params);
  }
  if (bytes[first] == '{' || bytes[first] == '[') return ReadJsonForm(bytes, table, params);
  const qsizetype lineEnd = bytes.indexOf('\n', first);
  const QByteArray firstLine = bytes.mid(first, lineEnd < 0 ? -1 : lineEnd - first);
  if (firstLine.startsWith("--") && !IsParamsComment({firstLine.constData(), static_cast<size_t>(firstLine.size())}))
    return ReadScriptForm(bytes, params);
  return ReadTextForm(bytes, params);
}

TGenStatements ReadStatementsFile(const QString& path, const std::string& table, TStatementParams* params) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw TCommandError{path + ": " + file.errorString()};
  // What generate and table print is what generate reads: the same bound.
  const QByteArray bytes = file.read(kMaxRequestSize + 1);
  if (bytes.size() > kMaxRequestSize)
    throw TCommandError{path + QStringLiteral(": larger than %1 MB").arg(kMaxRequestSize / (1024 * 1024))};
  try {
    return ParseStatementsFile(bytes, table, params);
  } catch (const TCommandError& e) {
    throw TCommandError{path + ": " + QString::fromStdString(e.what())};
  }
}
