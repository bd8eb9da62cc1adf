/*
 * Runs a command inside a catch-all and turns whatever it throws into text for the given report,
 * or for ReportError without one.
 */
#include "ide/TryCommand.h"

#include "host/classes/EventDispatch.h"

#include <exception>
#include <string>

bool TryCommand(const std::function<void()>& command, const TCommandReport& report) noexcept {
  try {
    command();
    return true;
  } catch (...) {
    const std::string message = ErrorMessage(std::current_exception());
    if (report)
      DispatchEvent([&] { report(QString::fromStdString(message)); });
    else
      ReportError(message);
    return false;
  }
}
