#include "cli/CheckReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
// Messages come from the engine too: a line break there would split a finding's line.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}
}  // namespace

void SortFindings(std::vector<TFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const TFinding& a, const TFinding& b) {
    if (a.statement != b.statement) return a.statement < b.statement;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
}

bool HasErrorFinding(const std::vector<TFinding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const TFinding& f) { return f.severity == TSeverity::Error; });
}

QByteArray CheckReportText(const TCheckReport& report) {
  QByteArray out;
  for (const TFinding& f : report.findings) {
    out += QByteArray(StatementKindName(f.statement)) + ':' + QByteArray::number(f.line) + ':' +
           QByteArray::number(f.column) + ": " + SeverityName(f.severity) + ": " +
           QByteArray::fromStdString(OneLine(f.message)) + '\n';
  }
  if (report.dryRun) {
    const TDryRunCounts& c = report.dryRun->counts;
    if (report.dryRun->rowsTouched)
      out += "dry run (rolled back): insert " + QByteArray::number(c.insert) + ", modify " +
             QByteArray::number(c.modify) + ", delete " + QByteArray::number(c.deleteRows) + ", refresh " +
             QByteArray::number(c.refresh) + " rows\n";
    else
      out += "dry run: the table has no row to run on; the statements were prepared only and no row was touched\n";
  }
  return out;
}

QByteArray CheckReportJson(const TCheckReport& report) {
  QJsonArray findings;
  for (const TFinding& f : report.findings) {
    findings.append(QJsonObject{{"statement", StatementKindName(f.statement)},
                                {"severity", SeverityName(f.severity)},
                                {"message", QString::fromStdString(f.message)},
                                {"line", f.line},
                                {"column", f.column}});
  }
  QJsonObject root{{"findings", findings}};
  if (report.dryRun) {
    const TDryRunCounts& c = report.dryRun->counts;
    const auto count = [](long long n) { return n < 0 ? QJsonValue() : QJsonValue(static_cast<qint64>(n)); };
    root.insert("dryRun", QJsonObject{{"insert", count(c.insert)},
                                      {"modify", count(c.modify)},
                                      {"delete", count(c.deleteRows)},
                                      {"refresh", count(c.refresh)},
                                      {"rowsTouched", report.dryRun->rowsTouched}});
  } else {
    root.insert("dryRun", QJsonValue());
  }
  return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}
