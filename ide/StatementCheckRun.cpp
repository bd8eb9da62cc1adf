/*
 * Runs the statement check under TryCommand and turns its outcome into rows of the Messages panel,
 * all tied to the update component. A check that finishes goes on to have its findings listed. A
 * refused dry run adds its own row inside the command, and another error becomes a row through the
 * report callback; both of these end before the listing.
 */
#include "ide/StatementCheckRun.h"

#include "ide/BusyCursor.h"
#include "ide/TryCommand.h"
#include "runtime/TKVRUpdateSQL.h"
#include "runtime/UpdateSQLCheck.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
QString tr(const char* text) { return QCoreApplication::translate("StatementCheckRun", text); }
}  // namespace

void ListStatementCheck(TMessagesPanel& messages, TKVRUpdateSQL& update, bool dryRun) {
  using TLevel = TMessagesPanel::TLevel;
  TCheckOutcome outcome;
  // A refusal is caught inside the command, so TryCommand still returns true; without this flag
  // the empty outcome would be listed as having no findings.
  bool refused = false;
  const bool ran = TryCommand(
      [&] {
        try {
          TBusyCursor busy;
          outcome = CheckUpdateSQL(update, dryRun);
        } catch (const EDryRunRefused& e) {
          // The designer has no options: the command line says how to run it anyway.
          refused = true;
          QStringList reasons, flags;
          for (const EDryRunRefused::TReason& r : e.Reasons()) {
            reasons << QString::fromStdString(r.text);
            // Several reasons may share a flag, so each flag is named once while every reason is
            // kept.
            if (!flags.contains(QString::fromStdString(r.flag))) flags << QString::fromStdString(r.flag);
          }
          messages.Add(&update, TLevel::Error, tr("dry run"),
                       tr("The dry run was refused, and nothing ran: %1. The command line's kovrel-updatesql check "
                          "--dry-run %2 runs it anyway.")
                           .arg(reasons.join(QStringLiteral("; ")), flags.join(QLatin1Char(' '))));
        }
      },
      // A database that cannot be reached is what this run found, not a fault of the designer.
      [&](const QString& message) { messages.Add(&update, TLevel::Error, QString(), message); });
  if (!ran || refused) return;
  for (const TFinding& f : outcome.findings) {
    const TLevel level = f.severity == TSeverity::Error     ? TLevel::Error
                         : f.severity == TSeverity::Warning ? TLevel::Warning
                                                            : TLevel::Note;
    const char* text = StatementKindName(f.statement);
    messages.Add(&update, level, QStringLiteral("%1 %2:%3").arg(QLatin1String(text)).arg(f.line).arg(f.column),
                 QString::fromStdString(f.message), TDesignPlace{text, f.line, f.column});
  }
  if (outcome.dryRun) {
    const QString text = QString::fromStdString(DryRunSummary(*outcome.dryRun, false));
    messages.Add(&update, TLevel::Note, tr("dry run"), text);
  }
  // The dry run's summary is not a finding, so this row can follow it.
  if (outcome.findings.empty())
    messages.Add(&update, TLevel::Note, QString(), tr("No findings: the statements fit their table."));
}
