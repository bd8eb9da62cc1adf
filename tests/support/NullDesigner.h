#pragma once
// A designer with no module behind it, for editors that need one but whose work never asks it.
#include "host/design/DesignIntf.h"

class TNullDesigner : public IDesigner {
public:
  void GetComponentNames(const TTypeInfo*, const TGetStrProc&) override {}
  TComponent* GetComponent(const std::string&) override { return nullptr; }
  void Modified() override {}
};
