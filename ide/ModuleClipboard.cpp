#include "ide/ModuleClipboard.h"

#include "ide/ModuleView.h"

#include "host/classes/Palette.h"
#include "host/classes/TModuleFile.h"
#include "text/TextUtil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace {

// How far each step of a paste goes from components that stand where the pasted ones would, and
// how many steps it tries before it puts them below everything.
constexpr int kPasteStep = 16;
constexpr int kPasteSteps = 8;

std::string Capitalized(std::string text) {
  if (!text.empty()) text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  return text;
}

std::vector<std::unique_ptr<TComponent>> Parse(const TComponent& module, const QByteArray& text,
                                               const std::string& source, const TClassResolver& resolve) {
  // Whatever else the clipboard holds is no components, said so in words of the designer's: the
  // reader's place and reason only matter for what is module text.
  const std::string holder = Capitalized(source);
  if (text.trimmed().isEmpty()) throw EModuleFileError(holder + " holds no components: it is empty.");
  if (text.size() > kMaxModuleFileSize)
    throw EModuleFileError(holder + " holds a text larger than the most a module may hold.");
  struct TOutside {
    TComponent* Holder;
    QMetaProperty Property;
    std::string Name;
  };
  std::vector<TOutside> outside;
  std::unique_ptr<TComponent> part;
  try {
    part = ParseModule(text, "The components on " + source + " cannot be pasted", resolve,
                       [&](TComponent& holder, const QMetaProperty& prop, const std::string& name) {
                         outside.push_back({&holder, prop, name});
                       });
  } catch (const ENotAModule&) {
    throw EModuleFileError(holder + " holds no components: its text is not a module.");
  }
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

// The components standing at places, by the cell of the grid their place falls in, so that those
// a copy could cover are found among the few of nine cells.
class TStandingComponents {
public:
  explicit TStandingComponents(const TComponent& module) {
    for (TComponent* c : module.ComponentList()) {
      if (c->DesignPosition()) cells_[CellOf(*c->DesignPosition())].push_back(*c->DesignPosition());
    }
  }
  // Whether a component at the place would hide part of one of them, or they of it.
  bool Covers(const QPoint& place) const {
    const auto [column, row] = CellOf(place);
    for (int dc = -1; dc <= 1; ++dc) {
      for (int dr = -1; dr <= 1; ++dr) {
        const auto it = cells_.find({column + dc, row + dr});
        if (it == cells_.end()) continue;
        for (const QPoint& other : it->second) {
          if (std::abs(other.x() - place.x()) < kComponentCell.width() &&
              std::abs(other.y() - place.y()) < kComponentCell.height())
            return true;
        }
      }
    }
    return false;
  }

private:
  static std::pair<int, int> CellOf(const QPoint& p) {
    const auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return {floorDiv(p.x(), kComponentCell.width()), floorDiv(p.y(), kComponentCell.height())};
  }
  struct THash {
    std::size_t operator()(const std::pair<int, int>& cell) const {
      return std::hash<long long>()((static_cast<long long>(cell.first) << 32) ^ static_cast<unsigned>(cell.second));
    }
  };
  std::unordered_map<std::pair<int, int>, std::vector<QPoint>, THash> cells_;
};

// Copies land where each is seen whole, in the arrangement they were copied in: where they were
// when nothing stands there (another module), else a few steps down and to the right of it, else
// below every component of the module.
void ShiftOffTaken(const TComponent& module, const std::vector<std::unique_ptr<TComponent>>& pasted) {
  std::vector<TComponent*> placed;
  for (const auto& c : pasted) {
    if (c->DesignPosition()) placed.push_back(c.get());
  }
  if (placed.empty()) return;
  const TStandingComponents standing(module);
  const auto covers = [&](const QPoint& shift) {
    return std::any_of(placed.begin(), placed.end(),
                       [&](const TComponent* c) { return standing.Covers(*c->DesignPosition() + shift); });
  };
  QPoint shift;
  for (int step = 1; step <= kPasteSteps && covers(shift); ++step) shift = QPoint(kPasteStep, kPasteStep) * step;
  if (covers(shift)) {
    int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    for (TComponent* c : module.ComponentList()) {
      if (c->DesignPosition()) lowest = std::max(lowest, c->DesignPosition()->y());
    }
    for (const TComponent* c : placed) highest = std::min(highest, c->DesignPosition()->y());
    shift = QPoint(0, lowest + kComponentCell.height() - highest);
  }
  for (TComponent* c : placed) c->SetDesignPosition(*c->DesignPosition() + shift);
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
