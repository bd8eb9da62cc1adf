#pragma once
// The component palette: the pages and classes that packages register for the designer to show.
#include "host/classes/TComponent.h"

#include <string>
#include <vector>

struct TPalettePage {
  std::string Name;
  std::vector<TComponentClass> Classes;
};

// What one RegisterComponents call handed over, as it was passed.
struct TRegistrationCall {
  std::string Page;
  std::vector<TComponentClass> Classes;
  int HighIndex = -1;
};

class TPaletteRegistry {
public:
  static TPaletteRegistry& Instance();

  // Sees what the registry takes in while it is open (every Register call as it was passed, and
  // the classes that went onto the palette and are still there), so that whoever opens one
  // around a package's Register knows what to take away again. Open ones may nest.
  class TRecorder {
  public:
    explicit TRecorder(TPaletteRegistry& registry = Instance());
    ~TRecorder();
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;
    const std::vector<TRegistrationCall>& Calls() const { return calls_; }
    const std::vector<TComponentClass>& Added() const { return added_; }

  private:
    friend class TPaletteRegistry;
    TPaletteRegistry& registry_;
    std::vector<TRegistrationCall> calls_;
    std::vector<TComponentClass> added_;
  };

  // Appends the classes to the page, creating it after the existing pages. A class that is
  // registered already, or a missing class, is an EComponentError and registers nothing.
  void Register(const std::string& page, const std::vector<TComponentClass>& classes, int highIndex);
  // Takes a class away again; a page left without classes goes too.
  void Unregister(TComponentClass cls);

  const std::vector<TPalettePage>& Pages() const { return pages_; }
  bool IsRegistered(TComponentClass cls) const;
  // The registered class of that name, or none.
  TComponentClass FindClass(const std::string& className) const;

private:
  std::vector<TPalettePage> pages_;
  std::vector<TRecorder*> recorders_;
};

// The host's registration call: classes[0..highIndex] go onto the named palette page.
void RegisterComponents(const std::string& page, const TComponentClass classes[], int highIndex);
