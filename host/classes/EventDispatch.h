#pragma once
// Runs control-event handlers so that their errors are reported instead of unwinding through Qt.
#include <QObject>

#include <exception>
#include <functional>
#include <string>

// Receives the message of an error that a handler raised; the host installs one.
using TErrorReporter = std::function<void(const std::string& message)>;

// Installs the reporter and returns the one it replaces (none restores the default, stderr).
TErrorReporter SetErrorReporter(TErrorReporter reporter);

// The text the host shows for an error: its message, or a plain word for a non-standard one.
std::string ErrorMessage(const std::exception_ptr& error);

// Hands an error's message to the reporter (stderr when there is none, or when it fails itself).
void ReportError(const std::string& message) noexcept;

// Runs the handler; an error from it goes to the reporter. Never throws.
void DispatchEvent(const std::function<void()>& handler) noexcept;

// Connects a control's signal to a handler that runs through DispatchEvent. The handler takes
// no signal arguments: handlers look at the dialog's state, not at what the signal carried.
template <typename Sender, typename Signal>
QMetaObject::Connection BindEvent(Sender* sender, Signal signal, QObject* context,
                                  std::function<void()> handler) {
  return QObject::connect(sender, signal, context, [handler = std::move(handler)]() { DispatchEvent(handler); });
}
