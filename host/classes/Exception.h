#pragma once
// The host's exception family: every failure that crosses a layer is one of these.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A class-testing cast met an object of an unrelated class.
class EInvalidCast : public Exception {
public:
  using Exception::Exception;
};

// A string list was asked for a line it does not hold, or its update brackets do not match.
class EStringListError : public Exception {
public:
  using Exception::Exception;
};

// A component's name, owner or registration broke a rule of the component model.
class EComponentError : public Exception {
public:
  using Exception::Exception;
};
