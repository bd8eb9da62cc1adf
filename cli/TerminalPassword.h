#pragma once
// A password typed on the controlling terminal without echo, for --password-prompt.
#include <string>

// Whether the process has a controlling terminal to ask on.
bool HasTerminal();

// Shows `prompt` on the terminal, reads one line with echo off and puts it in `password`; the
// terminal's settings come back however the reading ends. False when there is no terminal, the
// line did not end (end of input) or it was longer than a password can be.
bool ReadTerminalPassword(const std::string& prompt, std::string& password);
