/*
 * Keeps the palette's pages and the component classes on them. RegisterComponents turns an array
 * into a list for the shared registry's Register, which checks the whole list before it changes a
 * page. Open recorders enter themselves in the registry, and Register and Unregister keep their
 * records in step with the pages. A recorder holds a reference to its registry, so the registry
 * must outlive it.
 */
#include "host/classes/Palette.h"

#include "host/classes/Exception.h"

#include <algorithm>
#include <cstring>

TPaletteRegistry& TPaletteRegistry::Instance() {
  static TPaletteRegistry registry;
  return registry;
}

TPaletteRegistry::TRecorder::TRecorder(TPaletteRegistry& registry) : registry_(registry) {
  registry_.recorders_.push_back(this);
}

TPaletteRegistry::TRecorder::~TRecorder() {
  auto& open = registry_.recorders_;
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

bool TPaletteRegistry::IsRegistered(TComponentClass cls) const {
  return std::any_of(pages_.begin(), pages_.end(), [cls](const TPalettePage& p) {
    return std::find(p.Classes.begin(), p.Classes.end(), cls) != p.Classes.end();
  });
}

TComponentClass TPaletteRegistry::FindClass(const std::string& className) const {
  for (const auto& page : pages_) {
    for (TComponentClass cls : page.Classes) {
      if (className == cls->className()) return cls;
    }
  }
  return nullptr;
}

void TPaletteRegistry::Register(const std::string& page, const std::vector<TComponentClass>& classes,
                                int highIndex) {
  // Recorded ahead of the checks, so a call that is then rejected still shows in Calls(), while
  // Added() gains nothing.
  for (TRecorder* recorder : recorders_) recorder->calls_.push_back({page, classes, highIndex});
  if (page.empty()) throw EComponentError("A palette page needs a name");
  for (size_t i = 0; i < classes.size(); ++i) {
    TComponentClass cls = classes[i];
    if (!cls) throw EComponentError("Class " + std::to_string(i) + " for page " + page + " is missing");
    if (!cls->inherits(&TComponent::staticMetaObject))
      throw EComponentError(std::string(cls->className()) + " is not a component class");
    // The count catches a class given twice in this list, which IsRegistered cannot see because
    // nothing is inserted until every class has passed.
    if (IsRegistered(cls) || std::count(classes.begin(), classes.end(), cls) > 1)
      throw EComponentError(std::string("Class ") + cls->className() + " is already registered");
  }
  // A page exists only while it holds classes, as Unregister keeps it.
  if (classes.empty()) return;
  auto it = std::find_if(pages_.begin(), pages_.end(), [&](const TPalettePage& p) { return p.Name == page; });
  if (it == pages_.end()) it = pages_.insert(pages_.end(), TPalettePage{page, {}});
  it->Classes.insert(it->Classes.end(), classes.begin(), classes.end());
  for (TRecorder* recorder : recorders_) recorder->added_.insert(recorder->added_.end(), classes.begin(), classes.end());
}

void TPaletteRegistry::Unregister(TComponentClass cls) {
  // Open recorders forget the class too, so undoing from Added() does not meet one already gone.
  for (TRecorder* recorder : recorders_)
    recorder->added_.erase(std::remove(recorder->added_.begin(), recorder->added_.end(), cls), recorder->added_.end());
  for (auto& page : pages_) page.Classes.erase(std::remove(page.Classes.begin(), page.Classes.end(), cls), page.Classes.end());
  pages_.erase(std::remove_if(pages_.begin(), pages_.end(), [](const TPalettePage& p) { return p.Classes.empty(); }),
               pages_.end());
}

void RegisterComponents(const std::string& page, const TComponentClass classes[], int highIndex) {
  std::vector<TComponentClass> list;
  // highIndex is the last index, not a count: 2 takes three classes, and -1 gives an empty list.
  if (classes) list.assign(classes, classes + std::max(highIndex + 1, 0));
  TPaletteRegistry::Instance().Register(page, list, highIndex);
}
