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

  // Appends the classes to the page, creating it after the existing pages. A class that is
  // registered already, or a missing class, is an EComponentError and registers nothing.
  void Register(const std::string& page, const std::vector<TComponentClass>& classes, int highIndex);
  // Takes a class away again; a page left without classes goes too.
  void Unregister(TComponentClass cls);

  const std::vector<TPalettePage>& Pages() const { return pages_; }
  const std::vector<TRegistrationCall>& Calls() const { return calls_; }
  bool IsRegistered(TComponentClass cls) const;
  // The registered class of that name, or none.
  TComponentClass FindClass(const std::string& className) const;

private:
  std::vector<TPalettePage> pages_;
  std::vector<TRegistrationCall> calls_;
};

// The host's registration call: classes[0..highIndex] go onto the named palette page.
void RegisterComponents(const std::string& page, const TComponentClass classes[], int highIndex);
