#pragma once
// The designer of one open module: what the package's editors ask of the module they edit.
#include "host/design/DesignIntf.h"

#include <QPointer>

#include <functional>

class TModuleDesigner : public IDesigner {
public:
  // onModified runs on every modification notice; the module may already be closed by then.
  TModuleDesigner(TComponent* module, std::function<void()> onModified);

  void GetComponentNames(const TTypeInfo* typeData, const TGetStrProc& proc) override;
  TComponent* GetComponent(const std::string& name) override;
  void Modified() override;

  TComponent* Module() const { return module_; }
  // The module closes while an editor may still hold this designer: from then on it offers
  // no components and forwards no notice.
  void Detach();

private:
  QPointer<TComponent> module_;
  std::function<void()> onModified_;
};
