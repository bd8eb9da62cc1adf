#pragma once
// Designed modules on disk: a JSON file (.kvm) with the module's components and their properties.
#include "host/classes/Exception.h"
#include "host/classes/TComponent.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

// A module file could not be read or written. The message names the file, the place in it and
// what is wrong.
class EModuleFileError : public Exception {
public:
  using Exception::Exception;
};

// Tells the class of a class name found in a module file, or none when it is not known.
using TClassResolver = std::function<TComponentClass(const std::string& className)>;

// The dynamic property of a module's root that holds the folder of its file: the database layer
// resolves relative paths against it.
inline constexpr const char* kModuleFolderProperty = "ModuleFolder";

// The file's format name and the version this build writes.
inline constexpr const char* kModuleFormat = "kovrel-module";
inline constexpr int kModuleFormatVersion = 1;

// Builds the module held in the JSON text. Nothing is handed out unless the whole text was read:
// on an error every component made so far is destroyed again. fileName only goes into messages.
std::unique_ptr<TComponent> ParseModule(const QByteArray& json, const std::string& fileName,
                                        const TClassResolver& resolve);

// Reads a module file; the module's "ModuleFolder" is set to the file's folder.
std::unique_ptr<TComponent> ReadModuleFile(const std::string& fileName, const TClassResolver& resolve);

// The module as JSON text: its name and its components in order with their published properties.
QByteArray FormatModule(const TComponent& module);

// Writes the module through a new file that replaces the old one only once it is complete, so a
// failed save leaves the old file as it was. Sets "ModuleFolder" to the file's folder on success.
void WriteModuleFile(TComponent& module, const std::string& fileName);

// The class names in the file are written as the classes call themselves (TKVRQuery, ...).
// Published properties: those a class declares with Q_PROPERTY beyond QObject's own, except Name.
// Kinds held: text, whole numbers, booleans, lists of lines and references to other components.
