#pragma once
// A program under test run to its end: started, its standard input given and closed, waited for
// within a bound. A run that does not start, outlasts its bound or dies of a signal is a test
// failure, so no caller can read a killed run's partial output as the program's answer.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

struct TProgramRun {
  int ExitCode = -1;  // -1 when the program did not end on its own
  QByteArray Out, Err;
};

struct TProgramRunOptions {
  QByteArray Input;
  int TimeoutMs = 30000;
  // The test's own environment and folder when not given.
  std::optional<QProcessEnvironment> Environment = std::nullopt;
  QString WorkingDirectory = {};
};

TProgramRun RunProgram(const QString& program, const QStringList& args, const TProgramRunOptions& options = {});
