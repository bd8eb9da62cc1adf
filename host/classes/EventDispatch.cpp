/*
 * Runs a handler and turns whatever it throws into a text for one process-wide reporter, with
 * stderr as the fallback.
 */
#include "host/classes/EventDispatch.h"

#include <cstdio>

namespace {
// Built on first use, so a reporter can be installed even during another file's static
// initialisation.
TErrorReporter& Reporter() {
  static TErrorReporter reporter;
  return reporter;
}
}  // namespace

TErrorReporter SetErrorReporter(TErrorReporter reporter) {
  // Moving leaves the stored function unspecified, so the assignment after it must follow.
  TErrorReporter previous = std::move(Reporter());
  Reporter() = std::move(reporter);
  return previous;
}

std::string ErrorMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

void ReportError(const std::string& message) noexcept {
  try {
    if (Reporter()) {
      Reporter()(message);
      return;
    }
  } catch (...) {
    // A reporter that fails itself falls back to the default below.
  }
  std::fprintf(stderr, "Error: %s\n", message.c_str());
}

void DispatchEvent(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    ReportError(ErrorMessage(std::current_exception()));
  }
}
