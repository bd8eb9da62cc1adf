#pragma once
// The designer's one command guard: whatever a command throws is shown to the user, never let
// through Qt, and the designer goes on.
#include <QString>

#include <functional>

// Shows a failed command's message where the command belongs (a message box, the Messages panel).
using TCommandReport = std::function<void(const QString& message)>;

// Runs the command and returns true when it ended without an error. An error's message goes to
// the report; without one, to the host's error reporter, as a control event's error does.
// Never throws: an error of the report itself goes to the host's reporter.
bool TryCommand(const std::function<void()>& command, const TCommandReport& report = {}) noexcept;
