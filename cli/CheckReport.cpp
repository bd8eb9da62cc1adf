/*
 * Renders the outcome of a statement check as text lines or as one compact JSON document, and runs
 * the static check on statements that were just generated. For those, a request is built from the
 * dataset, filled with the four texts, checked and sorted, and the findings then take the same
 * text form that check prints. That text is led line by line and written to standard error, while
 * the functions that build reports only return bytes. Nothing is kept between calls.
 */
#include "cli/CheckReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

QByteArray LeadLines(const QByteArray& report, const std::string& lead) {
  if (lead.empty()) return report;
  QByteArray out;
  // The report ends in a line break, so the split leaves an empty last piece; skipping it avoids a
  // line that holds only the lead. With the lead "orders", "insert:1:5: ..." becomes "orders:
  // insert:1:5: ...".
  for (const QByteArray& line : report.split('\n'))
    if (!line.isEmpty()) out += QByteArray::fromStdString(lead) + ": " + line + '\n';
  return out;
}

QByteArray CheckReportText(const TCheckOutcome& report, bool rowGiven) {
  QByteArray out;
  for (const TFinding& f : report.findings) {
    // The first part is made a QByteArray so that the '+' signs that follow join text.
    out += QByteArray(StatementKindName(f.statement)) + ':' + QByteArray::number(f.line) + ':' +
           QByteArray::number(f.column) + ": " + SeverityName(f.severity) + ": " +
           QByteArray::fromStdString(OneLine(f.message)) + '\n';
  }
  if (report.dryRun) out += QByteArray::fromStdString(DryRunSummary(*report.dryRun, rowGiven)) + '\n';
  return out;
}

QJsonArray FindingsJson(const std::vector<TFinding>& list) {
  QJsonArray findings;
  for (const TFinding& f : list) {
    // The message keeps its line breaks here, unlike in the text form, since JSON escapes them.
    findings.append(QJsonObject{{"statement", StatementKindName(f.statement)},
                                {"severity", SeverityName(f.severity)},
                                {"message", QString::fromStdString(f.message)},
                                {"line", f.line},
                                {"column", f.column}});
  }
  return findings;
}

QByteArray CheckReportJson(const TCheckOutcome& report) {
  QJsonObject root{{"findings", FindingsJson(report.findings)}};
  if (report.dryRun) {
    const TDryRunCounts& c = report.dryRun->counts;
    // A negative count stands for a statement that did not run and becomes null; 0 stays 0, for
    // one that ran and touched nothing.
    const auto count = [](long long n) { return n < 0 ? QJsonValue() : QJsonValue(static_cast<qint64>(n)); };
    QJsonArray notUndone;
    // An empty text becomes null, so a missing value before or after is not read as an empty one.
    const auto value = [](const std::string& v) { return v.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(v)); };
    for (const TUndoneChange& u : report.dryRun->notUndone)
      notUndone.append(QJsonObject{{"kind", QString::fromStdString(u.kind)},
                                   {"name", QString::fromStdString(u.name)},
                                   {"before", value(u.before)},
                                   {"after", value(u.after)},
                                   {"columnDefault", u.columnDefault}});
    root.insert("dryRun", QJsonObject{{"insert", count(c.insert)},
                                      {"modify", count(c.modify)},
                                      {"delete", count(c.deleteRows)},
                                      {"refresh", count(c.refresh)},
                                      {"rowFound", report.dryRun->rowFound},
                                      {"rowsTouched", report.dryRun->rowsTouched},
                                      {"rolledBack", report.dryRun->notUndone.empty()},
                                      {"notUndone", notUndone}});
  } else {
    // The key is written even without a dry run, so a reader can test it for null and need not ask
    // whether it exists.
    root.insert("dryRun", QJsonValue());
  }
  return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

std::vector<TFinding> CheckGenerated(TCheckRequest& request, const TGenStatements& statements) {
  request.insertSQL = statements.Insert;
  request.modifySQL = statements.Modify;
  request.deleteSQL = statements.Delete;
  request.refreshSQL = statements.Refresh;
  std::vector<TFinding> findings = CheckStatements(request);
  SortFindings(findings);
  return findings;
}

bool ReportGeneratedCheck(TDataSet& dataSet, const std::string& tableText, const TGenStatements& statements,
                          const std::string& lead) {
  TCheckRequest request = CheckRequestFor(dataSet, tableText, false);
  return ReportFindings(CheckGenerated(request, statements), lead);
}

bool ReportFindings(std::vector<TFinding> findings, const std::string& lead) {
  TCheckOutcome outcome;
  // The dry run stays unset, so the text holds findings alone and rowGiven can keep its default.
  outcome.findings = std::move(findings);
  // As check prints them, so that an editor that reads compiler output finds the places.
  const QByteArray text = LeadLines(CheckReportText(outcome), lead);
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  std::fflush(stderr);
  return HasErrorFinding(outcome.findings);
}
