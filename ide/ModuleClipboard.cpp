#include "ide/ModuleClipboard.h"

#include "host/classes/Palette.h"
#include "host/classes/TModuleFile.h"
#include "text/TextUtil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cctype>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace {

// How far each paste shifts from components that stand where the pasted ones would.
constexpr int kPasteStep = 16;

std::vector<std::unique_ptr<TComponent>> Parse(const TComponent& module, const QByteArray& text,
                                               const std::string& source, const TClassResolver& resolve) {
  if (text.size() > kMaxModuleFileSize)
    throw EModuleFileError(source + ": the text is larger than the most a module file may hold");
  if (text.trimmed().isEmpty()) throw EModuleFileError(source + ": line 1, column 1: there is no module text");
  struct TOutside {
    TComponent* Holder;
    QMetaProperty Property;
    std::string Name;
  };
  std::vector<TOutside> outside;
  std::unique_ptr<TComponent> part =
      ParseModule(text, source, resolve, [&](TComponent& holder, const QMetaProperty& prop, const std::string& name) {
        outside.push_back({&holder, prop, name});
      });
  // A reference to a component that is not pasted keeps its target when this module has one
  // of that name and a class the property takes, and is none otherwise.
  for (const TOutside& ref : outside) {
    if (TComponent* target = module.FindComponent(ref.Name)) WriteReference(ref.Holder, ref.Property, target);
  }
  std::vector<std::unique_ptr<TComponent>> pasted;
  const std::vector<TComponent*> list = part->ComponentList();
  for (TComponent* c : list) {
    part->RemoveComponent(c);
    pasted.emplace_back(c);
  }
  return pasted;
}

// Names that are taken get the next free number; the copies keep their references among
// themselves, which point at them and not at the names.
void FreeNames(const TComponent& module, const std::vector<std::unique_ptr<TComponent>>& pasted) {
  std::unordered_set<std::string> chosen;
  // Where the search for each base goes on: the numbers below are taken already, so a paste of
  // the module's own Query1..QueryN looks at each number once and not at all of them each time.
  std::unordered_map<std::string, int> nextOf;
  const auto taken = [&](const std::string& name) { return module.FindComponent(name) || chosen.count(Upper(name)); };
  for (const auto& c : pasted) {
    std::string name = c->Name();
    if (taken(name)) {
      std::string base = name;
      while (base.size() > 1 && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
      int& n = nextOf.try_emplace(Upper(base), 1).first->second;
      while (taken(name = base + std::to_string(n))) ++n;
    }
    c->SetName(name);
    chosen.insert(Upper(name));
  }
}

// Copies land beside their originals, not hidden under them.
void ShiftOffTaken(const TComponent& module, const std::vector<std::unique_ptr<TComponent>>& pasted) {
  std::set<std::pair<int, int>> places;
  for (TComponent* c : module.ComponentList()) {
    if (c->DesignPosition()) places.insert({c->DesignPosition()->x(), c->DesignPosition()->y()});
  }
  const auto covers = [&](const QPoint& shift) {
    for (const auto& c : pasted) {
      if (c->DesignPosition() && places.count({c->DesignPosition()->x() + shift.x(), c->DesignPosition()->y() + shift.y()}))
        return true;
    }
    return false;
  };
  QPoint shift;
  for (int i = 0; i < 64 && covers(shift); ++i) shift += QPoint(kPasteStep, kPasteStep);
  for (const auto& c : pasted) {
    if (c->DesignPosition()) c->SetDesignPosition(*c->DesignPosition() + shift);
  }
}

}  // namespace

void CopyComponents(const TComponent& module, const std::vector<TComponent*>& components) {
  const QByteArray text = FormatComponents(module, components);
  auto* data = new QMimeData;
  data->setData(kModuleMimeType, text);
  data->setText(QString::fromUtf8(text));
  QGuiApplication::clipboard()->setMimeData(data);
}

QByteArray ClipboardModuleText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data && data->hasFormat(kModuleMimeType)) return data->data(kModuleMimeType);
  return data ? data->text().toUtf8() : QByteArray();
}

std::vector<std::unique_ptr<TComponent>> ReadPastedComponents(const TComponent& module, const QByteArray& text,
                                                              const std::string& source) {
  return ReadPastedComponents(module, text, source,
                              [](const std::string& name) { return TPaletteRegistry::Instance().FindClass(name); });
}

std::vector<std::unique_ptr<TComponent>> ReadPastedComponents(const TComponent& module, const QByteArray& text,
                                                              const std::string& source,
                                                              const TClassResolver& resolve) {
  std::vector<std::unique_ptr<TComponent>> pasted = Parse(module, text, source, resolve);
  FreeNames(module, pasted);
  ShiftOffTaken(module, pasted);
  return pasted;
}
