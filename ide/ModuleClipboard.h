#pragma once
// Components on the clipboard, as module text: what Copy puts there and what Paste reads back.
#include "host/classes/TComponent.h"
#include "host/classes/TModuleFile.h"

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>

// The MIME type under which the designer puts components on the clipboard, beside plain text.
inline constexpr const char* kModuleMimeType = "application/x-kovrel-module";

// Puts some of the module's components on the clipboard, under kModuleMimeType and as plain text.
void CopyComponents(const TComponent& module, const std::vector<TComponent*>& components);
// The module text on the clipboard: under kModuleMimeType where it has one, its plain text
// otherwise.
QByteArray ClipboardModuleText();

// The components of a module text, made to fit into the module: taken names get the next free
// number, references to components outside the text point at the module's components of those
// names, and copies move together to where none of them covers a component of the module. Places
// the text gives none stay none. Throws EModuleFileError for what is no module text (saying that
// source, such as "the clipboard", holds no components) and for module text that cannot be read.
std::vector<std::unique_ptr<TComponent>> ReadPastedComponents(const TComponent& module, const QByteArray& text,
                                                              const std::string& source);
// The same with the classes found by resolve instead of the palette's.
std::vector<std::unique_ptr<TComponent>> ReadPastedComponents(const TComponent& module, const QByteArray& text,
                                                              const std::string& source,
                                                              const TClassResolver& resolve);
