/*
 * Adds nothing to TSQLConnection but its own meta-object and invokable constructor.
 */
#pragma once
// Kovrel's connection component.
#include "host/db/TSQLConnection.h"

class TKVRConnection : public TSQLConnection {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TKVRConnection(TComponent* owner = nullptr) : TSQLConnection(owner) {}
};
