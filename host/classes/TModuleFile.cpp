/*
 * Turns module files, which are JSON, into trees of TComponent and back. Reading goes from a
 * size-limited read through the strict JSON checks to TModuleParser, which creates the components
 * under one root and settles references between them last. Writing formats the published
 * properties of each component and replaces the file through QSaveFile while a lock is held.
 * PublishedProperties decides for both directions which properties take part, so the two stay in
 * step. A stamp of size, time and hash, taken on reading or saving, lets a later save notice that
 * the file changed in between.
 */
#include "host/classes/TModuleFile.h"

#include "host/classes/StrictJson.h"
#include "host/classes/TModuleFileLock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaProperty>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <limits>
#include <vector>

TPropertyKind PropertyKindOf(const QMetaProperty& prop) {
  const QMetaType type = prop.metaType();
  switch (type.id()) {
    case QMetaType::QString: return TPropertyKind::Text;
    case QMetaType::Int: return TPropertyKind::Integer;
    case QMetaType::Bool: return TPropertyKind::Boolean;
    case QMetaType::QStringList: return TPropertyKind::Lines;
    default: break;
  }
  if ((type.flags() & QMetaType::PointerToQObject) && type.metaObject()) return TPropertyKind::Reference;
  return TPropertyKind::Unsupported;
}

namespace {

TPropertyKind KindOf(const QMetaProperty& prop) { return PropertyKindOf(prop); }

const char* KindName(TPropertyKind kind) {
  switch (kind) {
    case TPropertyKind::Text: return "a string";
    case TPropertyKind::Integer: return "a whole number";
    case TPropertyKind::Boolean: return "true or false";
    case TPropertyKind::Lines: return "an array of strings";
    case TPropertyKind::Reference: return "a component name or null";
    case TPropertyKind::Unsupported: break;
  }
  return "a value of a kind module files cannot hold";
}

// Exact match, letter case included, unlike component names.
int FindPublished(const std::vector<QMetaProperty>& props, const QString& name) {
  for (size_t i = 0; i < props.size(); ++i) {
    if (name == QLatin1String(props[i].name())) return static_cast<int>(i);
  }
  return -1;
}

QObject* ReferenceOf(const QVariant& value) {
  // A variant of a QObject-pointer type holds the pointer itself.
  if (!value.isValid() || !(value.metaType().flags() & QMetaType::PointerToQObject)) return nullptr;
  return *static_cast<QObject* const*>(value.constData());
}

// A key as a place in the file; an empty key still needs to be seen.
std::string ShownKey(const QString& key) { return key.isEmpty() ? std::string("\"\"") : ShownJsonText(key.toStdString()); }

const char* JsonTypeName(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a boolean";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a string";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "an object";
    case QJsonValue::Undefined: break;
  }
  return "nothing";
}

// Serves one parse: references_ gathers what ReadProperty finds and Parse settles it at the end.
// The resolver and the outside handler are held by reference and pointer, so both must outlive the
// parser. Faults found here go through Fail, which throws; the root then destroys the components
// made so far.
class TModuleParser {
public:
  TModuleParser(const std::string& fileName, const TClassResolver& resolve, const TOutsideReference* outside)
      : file_(fileName), resolve_(resolve), outside_(outside) {}

  std::unique_ptr<TComponent> Parse(const QByteArray& json) {
    QJsonParseError parseError{};
    const QJsonDocument doc = ReadJsonDocument(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
      Fail<ENotAModule>(JsonLineColumn(json, parseError.offset),
                        "not valid JSON (" + parseError.errorString().toStdString() + ")");
    // What Qt would change without a word (the last of two equal keys kept, a lone surrogate
    // saved back as "?") is refused, so that a module reads as it is written or not at all.
    if (const std::optional<TJsonFault> fault = FindJsonFault(json))
      Fail(JsonLineColumn(json, fault->Offset), JsonFaultText(*fault, json));
    if (!doc.isObject()) Fail<ENotAModule>("top level", "a module file holds one JSON object");
    const QJsonObject top = doc.object();
    const QJsonValue format = top.value("format");
    // Tested before the keys, so that a JSON file of another kind is reported as not a module
    // rather than for its first unknown key.
    if (format.toString() != QLatin1String(kModuleFormat))
      Fail<ENotAModule>("format", std::string("not a module file (expected \"format\": \"") + kModuleFormat + "\")");
    CheckKeys(top, {"format", "version", "name", "components"}, "");
    const QJsonValue version = top.value("version");
    if (!IsInteger(version) || version.toInt() < 1)
      Fail("version", "must be a whole number from 1 up");
    if (version.toInt() > kModuleFormatVersion)
      Fail("version", "version " + std::to_string(version.toInt()) + " is newer than this program reads (" +
                          std::to_string(kModuleFormatVersion) + ")");

    // The root owns every component read, so an exception anywhere below frees them all.
    auto root = std::make_unique<TComponent>();
    const QJsonValue name = top.value("name");
    if (!name.isUndefined()) {
      if (!name.isString()) Fail("name", std::string("must be a string, not ") + JsonTypeName(name));
      SetName(*root, name.toString().toStdString(), "name");
    }

    const QJsonValue components = top.value("components");
    if (!components.isUndefined() && !components.isArray())
      Fail("components", std::string("must be an array, not ") + JsonTypeName(components));
    const QJsonArray list = components.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) ReadComponent(*root, list.at(i), "components[" + std::to_string(i) + "]");

    // Only now do all components exist, so a reference may name one that stands later in the file.
    for (const auto& ref : references_) ResolveReference(*root, ref);
    return root;
  }

private:
  // The component belongs to the root, so the pointer stays good until Parse ends. Place is kept
  // because an error may come long after the value was read.
  struct TPendingReference {
    TComponent* Component;
    QMetaProperty Property;
    std::string TargetName;
    std::string Place;
  };

  // The exception class tells callers whether the text is no module at all (ENotAModule) or a
  // module with a fault; the message reads file, place, reason.
  template <class E = EModuleFileError>
  [[noreturn]] void Fail(const std::string& place, const std::string& what) const {
    throw E(file_ + ": " + place + ": " + what);
  }

  static bool IsInteger(const QJsonValue& v) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles: 3.0 passes, 3.5 fails at the floor test and 2147483648 fails
    // at the upper bound, so a toInt after this loses nothing.
    return std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min() &&
           d <= std::numeric_limits<int>::max();
  }

  // An unknown key is an error rather than skipped: Format writes known keys only, so a read and
  // save would lose it.
  void CheckKeys(const QJsonObject& object, std::initializer_list<const char*> known, const std::string& place) const {
    for (auto it = object.begin(); it != object.end(); ++it) {
      bool found = false;
      for (const char* k : known) found = found || it.key() == QLatin1String(k);
      if (!found) Fail(place.empty() ? ShownKey(it.key()) : place + "." + ShownKey(it.key()), "unknown key");
    }
  }

  void SetName(TComponent& component, const std::string& name, const std::string& place) const {
    // An empty name passes, as a module may have none; ReadComponent refuses it for components.
    // What the component itself refuses, such as a name already taken, is caught below and gets
    // its place in the file.
    if (!name.empty() && !IsValidIdent(name)) Fail(place, "\"" + ShownJsonText(name) + "\" is not a valid component name");
    try {
      component.SetName(name);
    } catch (const std::exception& e) {
      Fail(place, e.what());
    }
  }

  // Works in steps that depend on each other: class, creation, name, position, then properties.
  // The name must be set before references are settled, as ResolveReference looks targets up by
  // it.
  void ReadComponent(TComponent& root, const QJsonValue& value, const std::string& place) {
    if (!value.isObject()) Fail(place, std::string("must be an object, not ") + JsonTypeName(value));
    const QJsonObject object = value.toObject();
    CheckKeys(object, {"class", "name", "left", "top", "properties"}, place);

    const QJsonValue className = object.value("class");
    if (!className.isString() || className.toString().isEmpty()) Fail(place + ".class", "a component needs a class name");
    const std::string cls = className.toString().toStdString();
    TComponentClass meta = resolve_ ? resolve_(cls) : nullptr;
    if (!meta) Fail(place + ".class", "unknown component class \"" + ShownJsonText(cls) + "\"");
    if (!meta->inherits(&TComponent::staticMetaObject)) Fail(place + ".class", cls + " is not a component class");

    const QJsonValue name = object.value("name");
    if (!name.isString() || name.toString().isEmpty()) Fail(place + ".name", "a component needs a name");

    TComponent* component = nullptr;
    try {
      // Owned by the root at once, so a failure further down leaves nothing to free here.
      component = CreateComponent(meta, &root);
    } catch (const std::exception& e) {
      Fail(place + ".class", e.what());
    }
    SetName(*component, name.toString().toStdString(), place + ".name");
    ReadPosition(*component, object, place);

    const QJsonValue properties = object.value("properties");
    if (properties.isUndefined()) return;
    if (!properties.isObject()) Fail(place + ".properties", std::string("must be an object, not ") + JsonTypeName(properties));
    const QJsonObject values = properties.toObject();
    const std::vector<QMetaProperty> published = PublishedProperties(component->metaObject());
    for (auto it = values.begin(); it != values.end(); ++it) {
      // All keys are tested before the first property is set. The loop after this one walks the
      // declared properties and would pass over an unknown key unseen.
      if (FindPublished(published, it.key()) < 0)
        Fail(place + ".properties." + ShownKey(it.key()),
             "unknown property \"" + ShownJsonText(it.key().toStdString()) + "\" of " + cls);
    }
    // Properties are set in the order the class declares them, whatever order the file has.
    for (const QMetaProperty& prop : published) {
      const QJsonValue v = values.value(QLatin1String(prop.name()));
      // A property the file leaves out keeps the value the constructor gave it.
      if (v.isUndefined()) continue;
      ReadProperty(*component, prop, v, place + ".properties." + prop.name());
    }
  }

  void ReadPosition(TComponent& component, const QJsonObject& object, const std::string& place) const {
    const QJsonValue left = object.value("left");
    const QJsonValue top = object.value("top");
    if (left.isUndefined() && top.isUndefined()) return;
    // One without the other is refused, and the place in the message is the one that is present.
    if (left.isUndefined() || top.isUndefined())
      Fail(place + (left.isUndefined() ? ".top" : ".left"), "a place needs both \"left\" and \"top\"");
    // A place far outside any screen is no design's; the bound keeps sums of them in range.
    constexpr int kMostPlace = 1 << 20;
    for (const auto& [key, v] : {std::pair{"left", left}, std::pair{"top", top}}) {
      // The bound is 1048576 and is itself allowed. abs works on the double, so the most negative
      // int does not overflow.
      if (!IsInteger(v) || std::abs(v.toDouble()) > kMostPlace)
        Fail(place + "." + key, "must be a whole number from -" + std::to_string(kMostPlace) + " to " +
                                    std::to_string(kMostPlace));
    }
    component.SetDesignPosition(QPoint(left.toInt(), top.toInt()));
  }

  void ReadProperty(TComponent& component, const QMetaProperty& prop, const QJsonValue& v, const std::string& place) {
    const TPropertyKind kind = KindOf(prop);
    auto wrongType = [&]() { Fail(place, std::string("must be ") + KindName(kind) + ", not " + JsonTypeName(v)); };
    QVariant value;
    switch (kind) {
      case TPropertyKind::Text:
        if (!v.isString()) wrongType();
        value = v.toString();
        break;
      case TPropertyKind::Integer:
        if (!IsInteger(v)) {
          // 2.5 is a number too, so the general text would read "must be a whole number, not a
          // number"; it gets its own.
          if (v.isDouble()) Fail(place, "must be a whole number within the range of an int");
          wrongType();
        }
        value = v.toInt();
        break;
      case TPropertyKind::Boolean:
        if (!v.isBool()) wrongType();
        value = v.toBool();
        break;
      case TPropertyKind::Lines: {
        if (!v.isArray()) wrongType();
        QStringList lines;
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
          if (!array.at(i).isString())
            Fail(place + "[" + std::to_string(i) + "]", std::string("must be a string, not ") + JsonTypeName(array.at(i)));
          lines << array.at(i).toString();
        }
        value = lines;
        break;
      }
      case TPropertyKind::Reference:
        // Null leaves the reference as the constructor made it; nothing is written.
        if (v.isNull()) return;
        if (!v.isString()) wrongType();
        // The target may not have been read yet, so the reference waits for ResolveReference.
        references_.push_back({&component, prop, v.toString().toStdString(), place});
        return;
      case TPropertyKind::Unsupported:
        wrongType();
    }
    Write(component, prop, value, place);
  }

  void Write(TComponent& component, const QMetaProperty& prop, const QVariant& value, const std::string& place) const {
    bool written = false;
    try {
      // A setter may throw, and its message then gets the file and place; write returns false when
      // Qt cannot carry the value over.
      written = prop.write(&component, value);
    } catch (const std::exception& e) {
      Fail(place, e.what());
    }
    if (!written) Fail(place, "the value was refused");
  }

  void ResolveReference(TComponent& root, const TPendingReference& ref) const {
    // An empty name means no target and leaves the property untouched.
    if (ref.TargetName.empty()) return;
    TComponent* target = root.FindComponent(ref.TargetName);
    // With a handler given, a name unknown in the module is its business, and the parse goes on
    // when it returns.
    if (!target && outside_) {
      (*outside_)(*ref.Component, ref.Property, ref.TargetName);
      return;
    }
    if (!target) Fail(ref.Place, "no component named \"" + ShownJsonText(ref.TargetName) + "\" in the module");
    const QMetaObject* needed = ref.Property.metaType().metaObject();
    // The variant below carries only a pointer under the property's type, so a target of another
    // class must be stopped here.
    if (!target->metaObject()->inherits(needed))
      Fail(ref.Place, ref.TargetName + " is a " + target->ClassName() + ", not a " + needed->className());
    QObject* object = target;
    Write(*ref.Component, ref.Property, QVariant(ref.Property.metaType(), &object), ref.Place);
  }

  std::string file_;
  const TClassResolver& resolve_;
  const TOutsideReference* outside_;
  std::vector<TPendingReference> references_;
};

QString FolderOf(const std::string& fileName) {
  return QFileInfo(QString::fromStdString(fileName)).absolutePath();
}

}  // namespace

std::vector<QMetaProperty> PublishedProperties(const QMetaObject* meta) {
  std::vector<QMetaProperty> result;
  // Starts past QObject's own properties, which leaves out objectName. Indexes run from the oldest
  // base class to the most derived, so inherited properties are set first.
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    QMetaProperty prop = meta->property(i);
    // The name has its own key in the file, so it is not a property there.
    if (qstrcmp(prop.name(), "Name") == 0) continue;
    // A property that cannot be written could not be read back from a file, and STORED false asks
    // to be left out.
    if (!prop.isReadable() || !prop.isWritable() || !prop.isStored()) continue;
    if (KindOf(prop) == TPropertyKind::Unsupported) continue;
    result.push_back(prop);
  }
  return result;
}

QObject* PropertyReference(const QVariant& value) { return ReferenceOf(value); }

bool WriteReference(QObject* object, const QMetaProperty& prop, QObject* target) {
  // prop must be of kind Reference, since its type's class is used here. A null target needs no
  // class test and writes none.
  if (target && !target->metaObject()->inherits(prop.metaType().metaObject())) return false;
  return prop.write(object, QVariant(prop.metaType(), &target));
}

std::unique_ptr<TComponent> ParseModule(const QByteArray& json, const std::string& fileName,
                                        const TClassResolver& resolve) {
  // Without a handler, a reference to a name outside the module is an error.
  return TModuleParser(fileName, resolve, nullptr).Parse(json);
}

std::unique_ptr<TComponent> ParseModule(const QByteArray& json, const std::string& fileName,
                                        const TClassResolver& resolve, const TOutsideReference& outside) {
  return TModuleParser(fileName, resolve, &outside).Parse(json);
}

namespace {

EModuleFileError TooLarge(const std::string& fileName) {
  return EModuleFileError(fileName + ": the file is larger than " + std::to_string(kMaxModuleFileSize / (1024 * 1024)) +
                          " MB, the most a module file may hold");
}

// The bytes of an open module file, refused past the limit.
QByteArray ReadLimited(QFile& file, const std::string& fileName) {
  if (file.size() > kMaxModuleFileSize) throw TooLarge(fileName);
  // Read in pieces up to one byte past the limit: the size a file reports is not what a device
  // or a file that is still growing delivers.
  QByteArray bytes;
  char piece[64 * 1024];
  // A file of exactly the limit gets one more read, which finds the end; one that goes on stops
  // after at most one piece of 64 KiB too many.
  while (bytes.size() <= kMaxModuleFileSize) {
    const qint64 got = file.read(piece, sizeof piece);
    if (got < 0)
      throw EModuleFileError(fileName + ": cannot read the file (" + file.errorString().toStdString() + ")");
    if (got == 0) break;
    bytes.append(piece, got);
  }
  if (bytes.size() > kMaxModuleFileSize) throw TooLarge(fileName);
  return bytes;
}

QByteArray Hash(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

qint64 ModifiedMSecs(const QFile& file) {
  return file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
}

}  // namespace

std::unique_ptr<TComponent> ReadModuleFile(const std::string& fileName, const TClassResolver& resolve,
                                           TModuleFileStamp* stamp) {
  QFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::ReadOnly))
    throw EModuleFileError(fileName + ": cannot open the file (" + file.errorString().toStdString() + ")");
  const QByteArray json = ReadLimited(file, fileName);
  // Tested here because the parser would report an empty file as a JSON syntax error.
  if (json.trimmed().isEmpty()) throw EModuleFileError(fileName + ": line 1, column 1: the file is empty");
  std::unique_ptr<TComponent> module = ParseModule(json, fileName, resolve);
  // The module carries the folder of its file as a property, which Save renews.
  module->setProperty(kModuleFolderProperty, FolderOf(fileName));
  // The time of the file as it is once read, with the bytes read: a change while it was read
  // then shows in the hash.
  if (stamp) *stamp = {json.size(), ModifiedMSecs(file), Hash(json)};
  return module;
}

bool ModuleFileChanged(const std::string& fileName, const TModuleFileStamp& stamp) {
  QFile file(QString::fromStdString(fileName));
  // A negative Size stands for a file that could not be read. Still unreadable means no change; a
  // file that appeared since, or vanished, is one.
  if (!file.open(QIODevice::ReadOnly)) return stamp.Size >= 0;
  if (stamp.Size < 0) return true;
  // Cheap tests first: the content is read and hashed only when size and time both agree.
  if (file.size() != stamp.Size || ModifiedMSecs(file) != stamp.ModifiedMSecs) return true;
  // Same size and time still may hide a rewrite within the clock's step.
  try {
    return Hash(ReadLimited(file, fileName)) != stamp.Hash;
  } catch (const EModuleFileError&) {
    // A file that has grown past the limit or fails to read counts as changed, which errs towards
    // refusing a save.
    return true;
  }
}

TModuleFileStamp ModuleFileStampOf(const std::string& fileName) {
  QFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::ReadOnly)) return {};
  try {
    const QByteArray bytes = ReadLimited(file, fileName);
    return {bytes.size(), ModifiedMSecs(file), Hash(bytes)};
  } catch (const EModuleFileError&) {
    // The same stamp as for a file that cannot be opened, so the caller gets no exception.
    return {};
  }
}

namespace {

// references name the components of this module; others read back as none.
QByteArray Format(const TComponent& module, const std::vector<TComponent*>& list) {
  QJsonArray components;
  bool placed = false;
  for (const TComponent* component : list) {
    QJsonObject properties;
    // The same selection the parser uses, so what is written here is known when read. QJsonObject
    // sorts its keys, so declaration order is lost in the file and the parser restores it.
    for (const QMetaProperty& prop : PublishedProperties(component->metaObject())) {
      const QVariant value = prop.read(component);
      switch (KindOf(prop)) {
        case TPropertyKind::Text: properties.insert(prop.name(), value.toString()); break;
        case TPropertyKind::Integer: properties.insert(prop.name(), value.toInt()); break;
        case TPropertyKind::Boolean: properties.insert(prop.name(), value.toBool()); break;
        case TPropertyKind::Lines: properties.insert(prop.name(), QJsonArray::fromStringList(value.toStringList())); break;
        case TPropertyKind::Reference: {
          auto* target = qobject_cast<TComponent*>(ReferenceOf(value));
          // A reference outside the module cannot be written by name; it reads back as none.
          if (target && target->Owner() == &module && !target->Name().empty())
            properties.insert(prop.name(), QString::fromStdString(target->Name()));
          else
            properties.insert(prop.name(), QJsonValue::Null);
          break;
        }
        case TPropertyKind::Unsupported: break;
      }
    }
    QJsonObject entry;
    entry.insert("class", QString::fromLatin1(component->metaObject()->className()));
    entry.insert("name", QString::fromStdString(component->Name()));
    if (const std::optional<QPoint>& at = component->DesignPosition()) {
      entry.insert("left", at->x());
      entry.insert("top", at->y());
      placed = true;
    }
    entry.insert("properties", properties);
    components.append(entry);
  }
  QJsonObject top;
  top.insert("format", QString::fromLatin1(kModuleFormat));
  // One placed component is enough for kModuleFormatVersion; without left and top in the file it
  // stays at version 1.
  top.insert("version", placed ? kModuleFormatVersion : 1);
  top.insert("name", QString::fromStdString(module.Name()));
  top.insert("components", components);
  return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

}  // namespace

QByteArray FormatModule(const TComponent& module) { return Format(module, module.ComponentList()); }

QByteArray FormatComponents(const TComponent& module, const std::vector<TComponent*>& components) {
  // References are judged by the module's ownership, not by this list: one to a component of the
  // module that is not in the list is still written by name.
  return Format(module, components);
}

namespace {

TModuleFileStamp Save(TComponent& module, const QByteArray& json, const TModuleFileLock& lock,
                      const TModuleFileStamp* unchangedSince) {
  const std::string& fileName = lock.FileName();
  // Done while the caller holds the lock, so test and replacement fall within one hold of it.
  if (unchangedSince && ModuleFileChanged(fileName, *unchangedSince))
    throw EModuleFileChanged(fileName + ": the file changed on disk since it was read; the module was not saved");
  // Writes go to a temporary file that commit renames over the old one, so a failure before that
  // leaves the old file as it was.
  QSaveFile file(QString::fromStdString(fileName));
  // Unbuffered, and every byte accounted for: a buffered write that the disk takes only part
  // of (a full disk, a file-size limit) is flushed at commit as a short file that Qt still
  // renames over the old one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw EModuleFileError(fileName + ": cannot save the module (" + file.errorString().toStdString() +
                           "); the old file is unchanged");
  for (qint64 written = 0; written < json.size();) {
    // A short write leaves the reason to the next one, which fails with it.
    const qint64 n = file.write(json.constData() + written, json.size() - written);
    // Zero counts as a failure too, or the loop would not end.
    if (n <= 0) {
      // Taken before cancelWriting, which sets an error of its own.
      const std::string reason = file.errorString().toStdString();
      file.cancelWriting();
      throw EModuleFileError(fileName + ": cannot save the module (" + reason + "); the old file is unchanged");
    }
    written += n;
  }
  if (!file.commit())
    throw EModuleFileError(fileName + ": cannot save the module (" + file.errorString().toStdString() +
                           "); the old file is unchanged");
  // Only after the commit, so a failed save leaves the module with its old folder.
  module.setProperty(kModuleFolderProperty, FolderOf(fileName));
  // Still under the lock: the time is that of the file just renamed, not of a later save's.
  return {json.size(), QFileInfo(QString::fromStdString(fileName)).lastModified().toMSecsSinceEpoch(), Hash(json)};
}

}  // namespace

TModuleFileStamp WriteModuleFile(TComponent& module, const std::string& fileName,
                                 const TModuleFileStamp* unchangedSince) {
  // Formatted before the lock is taken, which is then held only for the file's own work.
  const QByteArray json = FormatModule(module);
  const TModuleFileLock lock(fileName);
  // The lock lives until this returns, so the stamp is taken under it as well.
  return Save(module, json, lock, unchangedSince);
}

TModuleFileStamp WriteModuleFile(TComponent& module, const TModuleFileLock& lock,
                                 const TModuleFileStamp* unchangedSince) {
  return Save(module, FormatModule(module), lock, unchangedSince);
}
