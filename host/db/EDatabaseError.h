#pragma once
// A database failure: what failed and on which connection, never with a secret in it.
#include "host/classes/Exception.h"
#include "host/db/engines/EngineFailure.h"

#include <stdexcept>
#include <string>

class EDatabaseError : public Exception {
public:
  using Exception::Exception;
};
