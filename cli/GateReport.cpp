/*
 * Turns one finished gate outcome into text lines, compact JSON, a SARIF log or a one-line
 * summary. The functions only read the outcome and return their output, so they can be called in
 * any order and leave the writing to the caller. Each report walks the results in their stored
 * order. An empty component marks a result about a module, and a missing statement marks one
 * without a place in a statement; the reports drop or null those parts accordingly.
 */
#include "cli/GateReport.h"

#include "cli/CheckReport.h"
#include "cli/Output.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace {
// fromStdString decodes the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Where the result stands in the component: "updOrders.insert:2:14", or the component's name.
std::string LogicalName(const TGateResult& r) {
  // Without a statement the line and column are not a place, so they are left out of the name.
  if (!r.statement) return r.component;
  return r.component + "." + StatementKindName(*r.statement) + ":" + std::to_string(r.line) + ":" +
         std::to_string(r.column);
}

// Written both as a file's uriBaseId and as the key in originalUriBaseIds. A SARIF reader joins
// the two by this text, so both uses have to share it.
const char* kRootId = "SRCROOT";

QJsonObject ArtifactLocation(const std::string& file, const QDir& root) {
  // A relative name is resolved against the process's current folder, not against root.
  const QString absolute = QFileInfo(Q(file)).absoluteFilePath();
  const QString relative = root.relativeFilePath(absolute);
  // The slash in "../" matters: a folder inside root whose name merely starts with two dots still
  // counts as inside. The test for an absolute path covers Windows, where no relative path leads
  // to another drive.
  if (relative.startsWith("../") || relative == ".." || QDir::isAbsolutePath(relative))
    return {{"uri", QString::fromLatin1(QUrl::fromLocalFile(absolute).toEncoded())}};
  // Every character but the path's own slashes is escaped where a URI needs it: blanks, '#',
  // '?', ':' and anything not ASCII.
  return {{"uri", QString::fromLatin1(QUrl::toPercentEncoding(relative, "/"))}, {"uriBaseId", kRootId}};
}
}  // namespace

// Builds each line from the left and adds a part only when the result has it.
QByteArray GateReportText(const TGateOutcome& outcome) {
  QByteArray out;
  for (const TGateResult& r : outcome.results) {
    out += TextLineName(r.file);
    // The place is nested in here because it is written as part of the component's name.
    if (!r.component.empty()) {
      out += ':' + TextLineName(r.component);
      if (r.statement)
        out += QByteArray(".") + StatementKindName(*r.statement) + ':' + QByteArray::number(r.line) + ':' +
               QByteArray::number(r.column);
    }
    out += QByteArray(": ") + SeverityName(r.severity) + ": " + QByteArray::fromStdString(OneLine(r.message)) + '\n';
  }
  return out;
}

QByteArray GateReportJson(const TGateOutcome& outcome) {
  QJsonArray findings;
  for (const TGateResult& r : outcome.results) {
    // Line and column are 0 when there is no statement; null keeps a reader from taking that for a
    // position. fileLine needs no such care, since it is a line of the module file and applies to
    // every result.
    const auto number = [&](int n) { return r.statement ? QJsonValue(n) : QJsonValue(); };
    findings.append(QJsonObject{
        {"file", Q(r.file)},
        {"component", r.component.empty() ? QJsonValue() : QJsonValue(Q(r.component))},
        {"statement", r.statement ? QJsonValue(StatementKindName(*r.statement)) : QJsonValue()},
        {"line", number(r.line)},
        {"column", number(r.column)},
        {"fileLine", r.fileLine},
        {"severity", SeverityName(r.severity)},
        {"message", Q(r.message)},
        {"ruleId", r.rule->id},
    });
  }
  const QJsonObject root{{"modules", outcome.modules},
                         {"checked", outcome.checked},
                         {"notChecked", outcome.notChecked},
                         {"findings", findings}};
  // Compact output has no line break of its own, so one is added to end the line.
  return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray GateReportSarif(const TGateOutcome& outcome, const QString& version, const QString& workingFolder) {
  QJsonArray rules;
  // Every rule is listed, used or not, and in table order: the ruleIndex of each result below
  // counts into exactly this array.
  for (const TFindingRule& rule : AllRules())
    rules.append(QJsonObject{{"id", rule.id},
                             {"name", rule.name},
                             {"shortDescription", QJsonObject{{"text", rule.description}}},
                             {"defaultConfiguration", QJsonObject{{"level", SeverityName(rule.level)}}}});
  const QDir root(workingFolder);
  QJsonArray results;
  for (const TGateResult& r : outcome.results) {
    // SARIF counts lines from 1, so a fileLine of 0 is raised to 1 to keep the region valid.
    QJsonObject location{
        {"physicalLocation", QJsonObject{{"artifactLocation", ArtifactLocation(r.file, root)},
                                         {"region", QJsonObject{{"startLine", std::max(1, r.fileLine)}}}}}};
    if (!r.component.empty())
      location.insert("logicalLocations", QJsonArray{QJsonObject{{"fullyQualifiedName", Q(LogicalName(r))}}});
    // The level comes from the result itself and overrides the rule's default, since a single
    // finding may be graded differently from its rule.
    results.append(QJsonObject{{"ruleId", r.rule->id},
                               {"ruleIndex", RuleIndex(*r.rule)},
                               {"level", SeverityName(r.severity)},
                               {"message", QJsonObject{{"text", Q(r.message)}}},
                               {"locations", QJsonArray{location}}});
  }
  const QString rootUri = QString::fromLatin1(QUrl::fromLocalFile(root.absolutePath() + '/').toEncoded());
  const QJsonObject run{
      {"tool", QJsonObject{{"driver", QJsonObject{{"name", kProgramName},
                                                  {"version", version},
                                                  {"rules", rules}}}}},
      {"originalUriBaseIds", QJsonObject{{kRootId, QJsonObject{{"uri", rootUri}}}}},
      {"invocations", QJsonArray{QJsonObject{{"executionSuccessful", !outcome.Failed()},
                                             {"exitCode", outcome.ExitStatus()}}}},
      {"results", results}};
  const QJsonObject log{{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                        {"version", "2.1.0"},
                        {"runs", QJsonArray{run}}};
  return QJsonDocument(log).toJson(QJsonDocument::Indented);
}

// Counts errors and warnings; notes are left out. A component that could not be checked has an
// error result too, so it shows in the error count as well as in the closing part.
QString GateSummary(const TGateOutcome& outcome) {
  int errors = 0, warnings = 0;
  for (const TGateResult& r : outcome.results) {
    errors += r.severity == TSeverity::Error;
    warnings += r.severity == TSeverity::Warning;
  }
  // Both counts must be 0 here. When components were found but none could be checked, the normal
  // line is used and says "0 components checked" along with how many could not be.
  if (outcome.checked == 0 && outcome.notChecked == 0)
    return QStringLiteral("no module holds an update-SQL component: nothing was checked");
  // Each arg fills the lowest marker left, so the order of the calls must follow the numbers. One
  // component in two modules with one warning reads "1 component checked in 2 modules: 0 errors, 1
  // warning".
  QString line = QStringLiteral("%1 component%2 checked in %3 module%4: %5 error%6, %7 warning%8")
                     .arg(outcome.checked)
                     .arg(outcome.checked == 1 ? "" : "s")
                     .arg(outcome.modules)
                     .arg(outcome.modules == 1 ? "" : "s")
                     .arg(errors)
                     .arg(errors == 1 ? "" : "s")
                     .arg(warnings)
                     .arg(warnings == 1 ? "" : "s");
  if (outcome.notChecked > 0)
    line += QStringLiteral("; %1 could not be checked").arg(outcome.notChecked);
  return line;
}
