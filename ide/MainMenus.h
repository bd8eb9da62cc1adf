#pragma once
// The designer window's menu bar, each command bound to the window's own.
class QAction;
class TMainWindow;

// The commands whose state follows the selection and the clipboard.
struct TMainMenus {
  QAction* Cut = nullptr;
  QAction* Copy = nullptr;
  QAction* Paste = nullptr;
  QAction* SelectAll = nullptr;
  QAction* Delete = nullptr;
  QAction* Rename = nullptr;
};

TMainMenus BuildMainMenus(TMainWindow& window);
