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
// names, and copies move off the places where the module's components stand. Places the text
// gives none stay none. Throws EModuleFileError, naming source, for what is no module text.
std::vector<std::unique_ptr<TComponent>> ReadPastedComponents(const TComponent& module, const QByteArray& text,
                                                              const std::string& source);
// The same with the classes found by resolve instead of the palette's.
std::vector<std::unique_ptr<TComponent>> ReadPastedComponents(const TComponent& module, const QByteArray& text,
                                                              const std::string& source,
                                                              const TClassResolver& resolve);
