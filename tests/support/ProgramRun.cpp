/*
 * Takes one QProcess through start, input, wait and output in blocking steps, adding a test
 * failure where one goes wrong.
 */
#include "tests/support/ProgramRun.h"

#include <QProcess>

#include <gtest/gtest.h>

TProgramRun RunProgram(const QString& program, const QStringList& args, const TProgramRunOptions& options) {
  QProcess process;
  if (options.Environment) process.setProcessEnvironment(*options.Environment);
  if (!options.WorkingDirectory.isEmpty()) process.setWorkingDirectory(options.WorkingDirectory);
  process.start(program, args);
  if (!process.waitForStarted(10000)) {
    ADD_FAILURE() << program.toStdString() << " did not start: " << process.errorString().toStdString();
    return {};
  }
  process.write(options.Input);
  // The program sees end of file only now; one that reads its input to the end would otherwise
  // time out.
  process.closeWriteChannel();
  TProgramRun run;
  if (!process.waitForFinished(options.TimeoutMs)) {
    ADD_FAILURE() << program.toStdString() << " did not finish within " << options.TimeoutMs << " ms";
    process.kill();
    // kill() does not wait, so this gives the process time to go before its output is read.
    process.waitForFinished(5000);
  } else if (process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << program.toStdString() << " crashed: " << process.errorString().toStdString();
  } else {
    run.ExitCode = process.exitCode();
  }
  // A timeout or crash gets here too, with ExitCode still -1.
  run.Out = process.readAllStandardOutput();
  run.Err = process.readAllStandardError();
  return run;
}
