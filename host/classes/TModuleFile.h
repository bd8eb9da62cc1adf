#pragma once
// Designed modules on disk: a JSON file (.kvm) with the module's components and their properties.
#include "host/classes/Exception.h"
#include "host/classes/TComponent.h"

#include <QByteArray>
#include <QMetaProperty>
#include <QVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A module file could not be read or written. The message names the file, the place in it and
// what is wrong.
class EModuleFileError : public Exception {
public:
  using Exception::Exception;
};

// The text read is no module at all: not JSON, or not an object of the module format.
class ENotAModule : public EModuleFileError {
public:
  using EModuleFileError::EModuleFileError;
};

// Tells the class of a class name found in a module file, or none when it is not known.
using TClassResolver = std::function<TComponentClass(const std::string& className)>;

// The dynamic property of a module's root that holds the folder of its file: the database layer
// resolves relative paths against it.
inline constexpr const char* kModuleFolderProperty = "ModuleFolder";

// The file's format name and the newest version this build reads. Version 2 added the
// components' design-time places ("left" and "top"); a module without them is written as
// version 1, so that older programs still read it.
inline constexpr const char* kModuleFormat = "kovrel-module";
inline constexpr int kModuleFormatVersion = 2;

// Builds the module held in the JSON text. Nothing is handed out unless the whole text was read:
// on an error every component made so far is destroyed again. fileName only goes into messages.
std::unique_ptr<TComponent> ParseModule(const QByteArray& json, const std::string& fileName,
                                        const TClassResolver& resolve);

// Is told of a reference to a component that the text does not hold; the property stays none.
using TOutsideReference =
    std::function<void(TComponent& holder, const QMetaProperty& prop, const std::string& targetName)>;
// The same for a part of a module (what the clipboard holds), whose references may name
// components outside it: those are handed to outside instead of refused.
std::unique_ptr<TComponent> ParseModule(const QByteArray& json, const std::string& fileName,
                                        const TClassResolver& resolve, const TOutsideReference& outside);

// The most a module file may hold. A developer's module is a few kilobytes; a file past this is
// not one, and reading it (or a device that never ends) would only tie up the program.
inline constexpr qint64 kMaxModuleFileSize = 16 * 1024 * 1024;

// What a module file held when it was read or written: its size, its modification time and a
// hash of its bytes. A save compares it with the file as it is then, so that what someone else
// wrote into the file meanwhile is not overwritten unasked.
struct TModuleFileStamp {
  qint64 Size = -1;
  qint64 ModifiedMSecs = 0;  // since the epoch
  QByteArray Hash;           // SHA-256
};

// A save found the file changed on disk since it was read; nothing was written.
class EModuleFileChanged : public EModuleFileError {
public:
  using EModuleFileError::EModuleFileError;
};

// Reads a module file; the module's "ModuleFolder" is set to the file's folder. A file larger
// than kMaxModuleFileSize is refused before it is parsed. stamp, when given, receives what the
// file held as it was read.
std::unique_ptr<TComponent> ReadModuleFile(const std::string& fileName, const TClassResolver& resolve,
                                           TModuleFileStamp* stamp = nullptr);

// Whether the file is no longer as the stamp says: gone or unreadable, of another size or time,
// or with other bytes. A stamp of Size -1 stands for no file: then any file that can be read is
// a change.
bool ModuleFileChanged(const std::string& fileName, const TModuleFileStamp& stamp);
// What the file holds now; Size -1 when it is gone or cannot be read.
TModuleFileStamp ModuleFileStampOf(const std::string& fileName);

// The module as JSON text: its name and its components in order with their published properties.
QByteArray FormatModule(const TComponent& module);
// Some of the module's components, in the module's format: references to the module's other
// components keep their names, so that a reader can find them again.
QByteArray FormatComponents(const TComponent& module, const std::vector<TComponent*>& components);

// Writes the module through a new file that replaces the old one only once it is complete, so a
// failed save leaves the old file as it was. Sets "ModuleFolder" to the file's folder on success
// and returns what the file now holds. With unchangedSince, a file that changed on disk since
// that stamp is left as it is and EModuleFileChanged thrown. The file's lock is held from the
// comparison to the rename (waiting for it as TModuleFileLock does), so that no other save of
// ours comes between them.
TModuleFileStamp WriteModuleFile(TComponent& module, const std::string& fileName,
                                 const TModuleFileStamp* unchangedSince = nullptr);
// The same for a caller that holds the file's lock already, because what it saves depends on
// what it read from the file under that lock.
class TModuleFileLock;
TModuleFileStamp WriteModuleFile(TComponent& module, const TModuleFileLock& lock,
                                 const TModuleFileStamp* unchangedSince = nullptr);

// The kinds of property a module holds: text, whole numbers, booleans, lists of lines and
// references to other components (QObject-pointer properties).
enum class TPropertyKind { Unsupported, Text, Integer, Boolean, Lines, Reference };
TPropertyKind PropertyKindOf(const QMetaProperty& prop);

// The published properties of a class, in the order it declares them: its Q_PROPERTYs beyond
// QObject's own that can be read, written and stored and are of a kind above. Name is not one:
// the module file and the designer treat the name apart.
std::vector<QMetaProperty> PublishedProperties(const QMetaObject* meta);

// The component a reference property's value points at, or none.
QObject* PropertyReference(const QVariant& value);
// Sets a reference property; false when the target is of a class the property does not take.
bool WriteReference(QObject* object, const QMetaProperty& prop, QObject* target);
