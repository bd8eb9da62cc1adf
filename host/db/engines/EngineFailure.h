#pragma once
// What went wrong in a call to an engine's client, before any connection words it.
#include <stdexcept>
#include <string>

// Why a native call failed, so that the connection can say which limit was hit or close a
// connection whose server no longer answers.
class EEngineFailure : public std::runtime_error {
public:
  enum TKind {
    Refused,           // the statement is not one query that only reads
    Failed,            // the engine's error (syntax, unknown table, ...)
    StatementTimeout,  // the server cancelled the statement at its statement limit
    LockTimeout,       // the server gave up waiting for a lock
    NoAnswer,          // the server did not answer within the limit; the connection is unusable
    Lost,              // the connection broke
  };
  EEngineFailure(TKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  TKind Kind() const { return kind_; }

private:
  TKind kind_;
};
