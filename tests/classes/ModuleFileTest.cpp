// Module files: round trips, the bad files that matter and a save that fails.
#include "host/classes/TModuleFile.h"
#include "host/classes/TModuleFileLock.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/support/FileBytes.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

// Counts its live instances, so a test can see that a failed read left none behind.
class TCounted : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int Size READ Size WRITE SetSize)
  Q_PROPERTY(bool Active READ Active WRITE SetActive)
  Q_PROPERTY(TComponent* Buddy READ Buddy WRITE SetBuddy)
public:
  // Q_INVOKABLE lets the reader make an instance from the class's meta-object. Construction adds
  // one to Live and destruction takes one away, so Live is zero again once the owner has deleted
  // its components.
  Q_INVOKABLE explicit TCounted(TComponent* owner = nullptr) : TComponent(owner) { ++Live; }
  ~TCounted() override { --Live; }
  int Size() const { return size_; }
  void SetSize(int v) { size_ = v; }
  bool Active() const { return active_; }
  void SetActive(bool v) { active_ = v; }
  // The reference is a plain pointer that nothing in this class clears when the target is
  // destroyed. A test that sets it must keep the target alive for as long as the module may be
  // written.
  TComponent* Buddy() const { return buddy_; }
  void SetBuddy(TComponent* v) { buddy_ = v; }
  // The bad-file test compares this with zero, not with a value taken at its start, so a TCounted
  // leaked by an earlier test in the same process would make it fail too.
  static inline int Live = 0;

private:
  int size_ = 0;
  bool active_ = false;
  TComponent* buddy_ = nullptr;
};

namespace {

// Stands in for the host's class lookup. A null result is what the reader reports as an unknown
// component class. QObject is listed on purpose: it resolves, but is no TComponent, so the case
// NotAComponentClass gets past the lookup and reaches the check after it.
TComponentClass Resolve(const std::string& name) {
  // A function-local static is initialised once, also when several threads arrive together, and is
  // only read afterwards. The test with many saving threads calls this from all of them.
  static const std::map<std::string, TComponentClass> classes{
      {"TKVRConnection", &TKVRConnection::staticMetaObject}, {"TKVRQuery", &TKVRQuery::staticMetaObject},
      {"TKVRTable", &TKVRTable::staticMetaObject},           {"TKVRUpdateSQL", &TKVRUpdateSQL::staticMetaObject},
      {"TCounted", &TCounted::staticMetaObject},             {"QObject", &QObject::staticMetaObject}};
  auto it = classes.find(name);
  return it == classes.end() ? nullptr : it->second;
}


// A module with every kind of property and a reference that points forward in module order.
std::unique_ptr<TComponent> SampleModule() {
  auto module = std::make_unique<TComponent>();
  module->SetName("Orders");
  // Creation order is module order. updOrders has index 0 and refers to qryOrders at index 2, so a
  // reader meets the name before the component exists. qryOrders refers back to Connection1 at
  // index 1, so both directions are covered.
  auto* update = new TKVRUpdateSQL(module.get());
  update->SetName("updOrders");
  auto* conn = new TKVRConnection(module.get());
  conn->SetName("Connection1");
  conn->SetDatabase("demo.db");
  conn->SetPort(5432);
  auto* query = new TKVRQuery(module.get());
  query->SetName("qryOrders");
  query->SetSQLConnection(conn);
  // Each line tests something a writer could lose: the quotes need escaping in JSON, the leading
  // blanks must stay, and the empty last line must still count as a line.
  query->SQL()->SetLines({"SELECT *", "  FROM \"ORDERS\"", ""});
  update->SetDataSet(query);
  update->InsertSQL()->SetLines({"insert into ORDERS", "  (ID)", "values", "  (:ID)"});
  update->RefreshSQL()->SetLines({"héllo ✓"});
  auto* counted = new TCounted(module.get());
  counted->SetName("Counted1");
  counted->SetActive(true);
  counted->SetSize(-7);
  return module;
}

}  // namespace

TEST(ModuleFile, RoundTripKeepsOrderPropertiesAndReferences) {
  auto module = SampleModule();
  const QByteArray json = FormatModule(*module);
  // The text comes from json and no file of this name exists on disk; ReadModuleFile is the call
  // that takes a path to open.
  auto back = ParseModule(json, "sample.kvm", Resolve);

  EXPECT_EQ(back->Name(), "Orders");
  // Fatal on purpose: the lines below index components 0 to 3.
  ASSERT_EQ(back->ComponentCount(), 4);
  EXPECT_EQ(back->Components(0)->ClassName(), "TKVRUpdateSQL");
  EXPECT_EQ(back->Components(1)->Name(), "Connection1");
  auto* update = qobject_cast<TKVRUpdateSQL*>(back->Components(0));
  auto* conn = qobject_cast<TKVRConnection*>(back->Components(1));
  auto* query = qobject_cast<TKVRQuery*>(back->Components(2));
  auto* counted = qobject_cast<TCounted*>(back->Components(3));
  // qobject_cast gives null for an object of another class, so this stops the test before any of
  // the four pointers is used.
  ASSERT_TRUE(update && conn && query && counted);
  EXPECT_EQ(update->DataSet(), query);
  EXPECT_EQ(query->SQLConnection(), conn);
  EXPECT_EQ(conn->Database(), "demo.db");
  EXPECT_EQ(conn->Port(), 5432);
  EXPECT_EQ(query->SQL()->Lines(), (std::vector<std::string>{"SELECT *", "  FROM \"ORDERS\"", ""}));
  EXPECT_EQ(update->InsertSQL()->Lines(), (std::vector<std::string>{"insert into ORDERS", "  (ID)", "values", "  (:ID)"}));
  EXPECT_EQ(update->RefreshSQL()->Lines(), std::vector<std::string>{"héllo ✓"});
  // ModifySQL was never filled in the sample, so it must come back as an empty list and not pick
  // up text from its neighbours.
  EXPECT_EQ(update->ModifySQL()->Count(), 0);
  EXPECT_TRUE(counted->Active());
  EXPECT_EQ(counted->Size(), -7);
  EXPECT_EQ(counted->Buddy(), nullptr);
  // Writing what was read gives the same text again.
  EXPECT_EQ(FormatModule(*back), json);
}

TEST(ModuleFile, ReferenceOutsideTheModuleIsWrittenAsNone) {
  // Declared before the module and so destroyed after it: counted holds a plain pointer to
  // stranger, which has to stay valid while FormatModule looks at it.
  TComponent elsewhere;
  auto* stranger = new TCounted(&elsewhere);
  stranger->SetName("Stranger");
  auto module = std::make_unique<TComponent>();
  auto* counted = new TCounted(module.get());
  counted->SetName("Counted1");
  counted->SetBuddy(stranger);
  // Had the writer put the name Stranger into the text, the reader would refuse it with "no
  // component named", as the MissingReference case shows. Coming back without an exception is
  // therefore part of the test.
  auto back = ParseModule(FormatModule(*module), "m.kvm", Resolve);
  EXPECT_EQ(qobject_cast<TCounted*>(back->Components(0))->Buddy(), nullptr);
}

TEST(ModuleFile, FileRoundTripSetsTheModuleFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("sample.kvm").toStdString();
  auto module = SampleModule();
  WriteModuleFile(*module, path);
  // Saving sets the folder on the module that was saved, not just on one that is read later. The
  // expected value is the absolute path of the directory, without the file name.
  EXPECT_EQ(module->property(kModuleFolderProperty).toString(), QDir(dir.path()).absolutePath());

  auto back = ReadModuleFile(path, Resolve);
  EXPECT_EQ(back->property(kModuleFolderProperty).toString(), QDir(dir.path()).absolutePath());
  // The file holds exactly the bytes FormatModule gives, so formatting what was read must match it
  // byte for byte.
  EXPECT_EQ(FormatModule(*back), ReadAll(QString::fromStdString(path)));
}

struct BadFile {
  // Label also becomes the test's name, so it has to be unique in the table and consist of
  // letters, digits and underscores.
  const char* Label;
  const char* Text;
  const char* Place;  // what the message must name besides the file
  // Place and What are searched for separately, so a case may give just the telling part of the
  // message and does not fix the words between them.
  const char* What;
};

// Without this, GoogleTest would print a failing parameter as raw bytes. It is found by
// argument-dependent lookup, so it must stay in the same namespace as BadFile.
void PrintTo(const BadFile& bad, std::ostream* os) { *os << bad.Label; }

class ModuleFileBad : public ::testing::TestWithParam<BadFile> {};

// Every file starts with a complete component, so a half-read module would leave one alive.
#define KVM_HEAD "{\"format\": \"kovrel-module\", \"version\": 1, \"name\": \"M\", \"components\": [\n" \
                 "  {\"class\": \"TCounted\", \"name\": \"Counted1\", \"properties\": {\"Size\": 1}},\n"

const BadFile kBadFiles[] = {
    {"NotJson", "this is not json", "line 1, column ", "not valid JSON"},
    {"Truncated", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q", "line 3", "not valid JSON"},
    {"Empty", "", "line 1, column 1", "empty"},
    {"NotAnObject", "[1, 2]", "top level", "one JSON object"},
    {"OtherJson", "{\"format\": \"something\", \"version\": 1}", "format", "not a module file"},
    {"NewerVersion", "{\"format\": \"kovrel-module\", \"version\": 9}", "version", "newer"},
    {"UnknownClass", KVM_HEAD "  {\"class\": \"TNoSuchThing\", \"name\": \"X\"}]}", "components[1].class",
     "unknown component class \"TNoSuchThing\""},
    {"NotAComponentClass", KVM_HEAD "  {\"class\": \"QObject\", \"name\": \"X\"}]}", "components[1].class",
     "not a component class"},
    {"UnknownProperty", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"properties\": {\"Colour\": 3}}]}",
     "components[1].properties.Colour", "unknown property \"Colour\" of TKVRQuery"},
    {"NameIsNotAProperty", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"properties\": {\"Name\": \"x\"}}]}",
     "components[1].properties.Name", "unknown property"},
    {"UnknownKey", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"colour\": 1}]}", "components[1].colour",
     "unknown key"},
    {"TextForNumber", KVM_HEAD "  {\"class\": \"TKVRConnection\", \"name\": \"c\", \"properties\": {\"Port\": \"5432\"}}]}",
     "components[1].properties.Port", "must be a whole number, not a string"},
    {"FractionForNumber", KVM_HEAD "  {\"class\": \"TKVRConnection\", \"name\": \"c\", \"properties\": {\"Port\": 1.5}}]}",
     "components[1].properties.Port", "whole number"},
    {"NumberForBoolean", KVM_HEAD "  {\"class\": \"TCounted\", \"name\": \"c\", \"properties\": {\"Active\": 1}}]}",
     "components[1].properties.Active", "must be true or false"},
    {"TextForLines", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"properties\": {\"SQL\": \"SELECT 1\"}}]}",
     "components[1].properties.SQL", "must be an array of strings, not a string"},
    {"NumberInLines", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"properties\": {\"SQL\": [\"a\", 2]}}]}",
     "components[1].properties.SQL[1]", "must be a string, not a number"},
    {"MissingReference",
     KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"properties\": {\"SQLConnection\": \"Nowhere\"}}]}",
     "components[1].properties.SQLConnection", "no component named \"Nowhere\""},
    {"ReferenceOfWrongClass",
     KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"properties\": {\"SQLConnection\": \"Counted1\"}}]}",
     "components[1].properties.SQLConnection", "Counted1 is a TCounted, not a TSQLConnection"},
    {"DuplicateName", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"COUNTED1\"}]}", "components[1].name",
     "already exists"},
    {"InvalidName", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"1st query\"}]}", "components[1].name",
     "not a valid component name"},
    {"MissingName", KVM_HEAD "  {\"class\": \"TKVRQuery\"}]}", "components[1].name", "needs a name"},
    {"LeftWithoutTop", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"left\": 8}]}", "components[1].left",
     "needs both \"left\" and \"top\""},
    {"PlaceNotANumber", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"left\": \"8\", \"top\": 8}]}",
     "components[1].left", "must be a whole number"},
    {"PlaceFarOff", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"left\": 8, \"top\": -2000000000}]}",
     "components[1].top", "must be a whole number from -1048576 to 1048576"},
    {"PlaceAtTheIntLimit", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"left\": -2147483648, \"top\": 8}]}",
     "components[1].left", "must be a whole number from -1048576 to 1048576"},
    // Qt's reader keeps the last of two equal keys and reads a lone surrogate or an unknown escape
    // into other text than the file's: refused where they stand.
    {"DuplicateTopKey", "{\"format\": \"kovrel-module\", \"version\": 1, \"name\": \"M\", \"name\": \"N\"}",
     "line 1, column 56", "duplicate key \"name\" (first at line 1, column 43)"},
    {"DuplicateComponentKey", KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"name\": \"r\"}]}",
     "line 3, column 39", "duplicate key \"name\" (first at line 3, column 26)"},
    {"DuplicatePropertyEscaped",
     KVM_HEAD "  {\"class\": \"TKVRConnection\", \"name\": \"c\", \"properties\": {\"Port\": 1, \"\\u0050ort\": 2}}]}",
     "line 3, column 70", "duplicate key \"Port\" (first at line 3, column 59)"},
    {"LoneHighSurrogate",
     KVM_HEAD "  {\"class\": \"TKVRTable\", \"name\": \"t\", \"properties\": {\"TableName\": \"A\\ud800\"}}]}",
     "line 3, column 69", "\\ud800 is a lone UTF-16 surrogate, not a character"},
    {"LoneLowSurrogate",
     KVM_HEAD "  {\"class\": \"TKVRQuery\", \"name\": \"q\", \"properties\": {\"SQL\": [\"SELECT '\\udc00'\"]}}]}",
     "line 3, column 71", "\\udc00 is a lone UTF-16 surrogate, not a character"},
    {"UnknownEscape",
     KVM_HEAD "  {\"class\": \"TKVRTable\", \"name\": \"t\", \"properties\": {\"TableName\": \"A\\x\"}}]}",
     "line 3, column 69", "\\x is not a JSON escape"},
};

TEST_P(ModuleFileBad, NamesFilePlaceAndFaultAndLeavesNothing) {
  const BadFile& bad = GetParam();
  QTemporaryDir dir;
  const std::string path = dir.filePath("bad.kvm").toStdString();
  // The text goes through a real file because the message has to begin with the path, which is
  // checked below.
  WriteAll(QString::fromStdString(path), bad.Text);
  try {
    auto module = ReadModuleFile(path, Resolve);
    // FAIL returns from the test at once. An exception of another type is not caught below, and
    // GoogleTest reports it as a failure.
    FAIL() << "read without error";
  } catch (const EModuleFileError& e) {
    const std::string message = e.what();
    // Searching backwards from position 0 can only match at the very start, so this demands the
    // path as a prefix and not just somewhere in the message.
    EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(bad.Place), std::string::npos) << message;
    EXPECT_NE(message.find(bad.What), std::string::npos) << message;
  }
  // If the reader had already made Counted1 from KVM_HEAD when it met the fault, it must have
  // deleted it again before the exception got here.
  EXPECT_EQ(TCounted::Live, 0);
}

// The lambda turns Label into the last part of the test name, so a failure shows the case, such as
// Truncated, instead of an index into the table.
INSTANTIATE_TEST_SUITE_P(Cases, ModuleFileBad, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.Label); });

// Places are read and written back; a module without any is written as the version older
// programs read, one with a place as the version that holds them.
TEST(ModuleFile, DesignPlacesAndTheVersionThatHoldsThem) {
  const QByteArray unplaced = "{\"format\": \"kovrel-module\", \"version\": 1, \"components\": [{\"class\": \"TKVRTable\", "
                              "\"name\": \"t\"}, {\"class\": \"TKVRQuery\", \"name\": \"q\"}]}";
  auto module = ParseModule(unplaced, "places.kvm", Resolve);
  // Having no place is a state of its own, different from a place at the origin.
  EXPECT_FALSE(module->Components(0)->DesignPosition());
  // The line break right after the number rules out a longer number such as 10, and also a comma,
  // so the check relies on the version being the last key of its object.
  EXPECT_TRUE(FormatModule(*module).contains("\"version\": 1\n"));
  EXPECT_FALSE(FormatModule(*module).contains("\"left\""));
  // Just one of the two components gets a place. That is enough to raise the version of the whole
  // file to 2, while the other must still come back without one. The negative coordinate is inside
  // the allowed range of -1048576 to 1048576.
  module->Components(1)->SetDesignPosition(QPoint(-4, 300));
  const QByteArray written = FormatModule(*module);
  EXPECT_TRUE(written.contains("\"version\": 2\n")) << written.toStdString();
  auto back = ParseModule(written, "places.kvm", Resolve);
  EXPECT_FALSE(back->Components(0)->DesignPosition());
  EXPECT_EQ(back->Components(1)->DesignPosition(), QPoint(-4, 300));
  EXPECT_EQ(FormatModule(*back), written);
}

TEST(ModuleFile, EscapedSurrogatePairIsOneCharacter) {
  auto module = ParseModule("{\"format\": \"kovrel-module\", \"version\": 1, \"components\": [{\"class\": \"TKVRTable\", "
                            "\"name\": \"t\", \"properties\": {\"TableName\": \"A\\ud83d\\ude00B\"}}]}",
                            "pair.kvm", Resolve);
  // The pair combines to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8.
  // The literal is split before the B because B is a hex digit and would otherwise be taken into
  // the \x80 escape.
  EXPECT_EQ(qobject_cast<TKVRTable*>(module->Components(0))->TableName(), "A\xF0\x9F\x98\x80" "B");
  const QByteArray written = FormatModule(*module);
  // The escaped input need not come back in its own spelling; what must hold is that the writer's
  // text, read and written again, stays the same.
  EXPECT_EQ(FormatModule(*ParseModule(written, "pair.kvm", Resolve)), written);
}

// A statement pasted from a file that began with a byte order mark starts with U+FEFF. Qt's
// reader drops it from a string without escapes; the module keeps it, and a fault after it is
// still placed where it stands in the file.
TEST(ModuleFile, AStringsLeadingByteOrderMarkIsKept) {
  const std::string mark = "\xEF\xBB\xBF";
  const QByteArray text = QByteArray::fromStdString(
      "{\"format\": \"kovrel-module\", \"version\": 1, \"components\": [{\"class\": \"TKVRTable\", \"name\": \"t\", "
      "\"properties\": {\"TableName\": \"" + mark + "A\"}}, {\"class\": \"TKVRUpdateSQL\", \"name\": \"u\", "
      "\"properties\": {\"ModifySQL\": [\"" + mark + "UPDATE T\", \"" + mark + "SET A = :A\"]}}]}");
  auto module = ParseModule(text, "mark.kvm", Resolve);
  EXPECT_EQ(qobject_cast<TKVRTable*>(module->Components(0))->TableName(), mark + "A");
  // Each element of the array starts with its own mark, so keeping it for the first string alone
  // would not pass.
  EXPECT_EQ(qobject_cast<TKVRUpdateSQL*>(module->Components(1))->ModifySQL()->Lines(),
            (std::vector<std::string>{mark + "UPDATE T", mark + "SET A = :A"}));
  const QByteArray written = FormatModule(*module);
  EXPECT_EQ(FormatModule(*ParseModule(written, "mark.kvm", Resolve)), written);

  QByteArray broken = text;
  // The surplus brace is the last byte of a text without line breaks, so the fault stands at
  // column broken.size(). That size counts bytes: the three marks before it take three bytes each,
  // and a count in characters would come out 6 lower. Whatever the reader does to keep the marks
  // must not shift this position.
  broken.append('}');
  try {
    ParseModule(broken, "mark.kvm", Resolve);
    // ADD_FAILURE records the fault and goes on, where FAIL would return from the test.
    ADD_FAILURE() << "read without error";
  } catch (const EModuleFileError& e) {
    EXPECT_NE(std::string(e.what()).find("line 1, column " + std::to_string(broken.size()) + ":"), std::string::npos)
        << e.what();
  }
}

namespace {
void SetModified(const QString& path, const QDateTime& time) {
  QFile f(path);
  // ReadWrite opens the file without emptying it, so only the time changes. A failed ASSERT here
  // leaves this helper alone; the calling test carries on.
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}
}  // namespace

// What someone else does to the file between our reading and our saving: each is seen, and the
// save leaves the file as they left it.
TEST(ModuleFile, SaveRefusesAFileChangedOnDiskSinceItWasRead) {
  // Make gets the path of a freshly written module and changes that file behind the reader's back;
  // Label names the case in failure output.
  struct Change {
    const char* Label;
    std::function<void(const QString& path)> Make;
  };
  const Change changes[] = {
      // Within the clock's step: only the bytes tell.
      {"OtherBytesSameSizeAndTime",
       [](const QString& path) {
         // The time is taken before the write and put back after it. "Sredro" has the six letters
         // of "Orders", so the size stays the same as well and a stamp of size and time alone
         // would see nothing.
         const QDateTime time = QFileInfo(path).lastModified();
         WriteAll(path, ReadAll(path).replace("Orders", "Sredro"));
         SetModified(path, time);
       }},
      {"Longer", [](const QString& path) { WriteAll(path, ReadAll(path) + "\n"); }},
      {"TouchedOnly", [](const QString& path) { SetModified(path, QFileInfo(path).lastModified().addSecs(2)); }},
      {"Removed", [](const QString& path) { QFile::remove(path); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.Label);
    QTemporaryDir dir;
    const QString path = dir.filePath("module.kvm");
    WriteModuleFile(*SampleModule(), path.toStdString());
    TModuleFileStamp stamp;
    auto module = ReadModuleFile(path.toStdString(), Resolve, &stamp);
    // Checked before the change is made, so that a ModuleFileChanged which answers true for
    // everything cannot pass.
    EXPECT_FALSE(ModuleFileChanged(path.toStdString(), stamp));

    change.Make(path);
    // State as the other party left it. For Removed this is false, and the refused save must not
    // bring the file back.
    const bool exists = QFile::exists(path);
    const QByteArray theirs = ReadAll(path);
    EXPECT_TRUE(ModuleFileChanged(path.toStdString(), stamp));
    // Makes our module differ from the file. In TouchedOnly the bytes on disk are still those that
    // were read, so without the new name a save that went through would leave the same content and
    // the comparison below could not tell.
    module->SetName("Ours");
    try {
      WriteModuleFile(*module, path.toStdString(), &stamp);
      ADD_FAILURE() << "saved over the changed file";
    } catch (const EModuleFileChanged& e) {
      // EModuleFileChanged is told apart from other save errors by its type, which lets a caller
      // read again and retry, as the test with many threads does.
      EXPECT_EQ(e.what(), path.toStdString() + ": the file changed on disk since it was read; the module was not saved");
    }
    EXPECT_EQ(QFile::exists(path), exists);
    EXPECT_EQ(ReadAll(path), theirs);
  }
}

TEST(ModuleFile, SaveOverTheUnchangedFileMakesTheNewStateTheReference) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("module.kvm").toStdString();
  WriteModuleFile(*SampleModule(), path);
  TModuleFileStamp read;
  auto module = ReadModuleFile(path, Resolve, &read);
  module->SetName("Changed");
  // The returned stamp describes the file just written. The caller has to go on with it, because
  // the save made the earlier stamp out of date.
  const TModuleFileStamp saved = WriteModuleFile(*module, path, &read);
  EXPECT_EQ(ReadModuleFile(path, Resolve)->Name(), "Changed");
  EXPECT_FALSE(ModuleFileChanged(path, saved));
  EXPECT_TRUE(ModuleFileChanged(path, read)) << "the stamp of what was read no longer fits";
  module->SetName("Again");
  // Passing the stamp in read here would be refused as a change on disk, although the change was
  // our own save.
  EXPECT_NO_THROW(WriteModuleFile(*module, path, &saved));
}

// Saves that each add a component to what they read, and start again when the file changed
// before they got to save: since the comparison and the rename are one step under the lock, no
// save overwrites another's component unseen, so every one of them ends in the file.
TEST(ModuleFile, SavesThatCompareFirstLoseNoUpdateWhenManyRunAtOnce) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("module.kvm").toStdString();
  WriteModuleFile(*SampleModule(), path);
  // Six threads with 15 saves each give 90 components, named q0_0 to q5_14, so no two saves add
  // the same name.
  constexpr int kThreads = 6, kSaves = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The rest is
    // captured by reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int n = 0; n < kSaves; ++n) {
        // Every refused attempt is another thread's success, so the attempts are bounded.
        for (int attempt = 0;; ++attempt) {
          // A refusal means that another save landed between this read and this write. There are
          // 90 saves in all, one of them this one, so at most 89 can get in the way; a 90th
          // refusal counts as a failure and not as bad luck.
          if (attempt == kThreads * kSaves) {
            ++failures;
            return;
          }
          try {
            // Stamp and module are made anew for each attempt. A retry with the old module would
            // write a file without the component that the other thread has just added.
            TModuleFileStamp read;
            auto module = ReadModuleFile(path, Resolve, &read);
            (new TKVRQuery(module.get()))->SetName("q" + std::to_string(t) + "_" + std::to_string(n));
            WriteModuleFile(*module, path, &read);
            break;
          } catch (const EModuleFileChanged&) {
          } catch (const std::exception&) {
            // A changed file is caught by the handler before this one and leads to the next
            // attempt; other errors end up here. None may leave the thread's function, since that
            // would terminate the whole program.
            ++failures;
            return;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  auto module = ReadModuleFile(path, Resolve);
  for (int t = 0; t < kThreads; ++t)
    for (int n = 0; n < kSaves; ++n)
      EXPECT_TRUE(module->FindComponent("q" + std::to_string(t) + "_" + std::to_string(n))) << t << "_" << n;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path) + ".lock")) << "the lock file is cleaned up";
}

// One holder at a time, also while holders come and go and each removes the lock file as it
// lets go; a wait that outlasts its bound says who holds the lock, and the file is left alone.
TEST(ModuleFileLock, OneHolderAtATimeAndABoundedWait) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("module.kvm").toStdString();
  const QString lockFile = QString::fromStdString(path) + ".lock";
  // inside is the number of threads that hold the lock at the moment, overlaps how often that
  // number was not one.
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int n = 0; n < 50; ++n) {
        // Made anew in each round and destroyed at the end of the loop body, after inside has been
        // lowered. The 8 threads take the lock 400 times in all. The module file does not exist
        // yet, so locking cannot depend on it.
        const TModuleFileLock lock(path);
        // The increment and the value it returns are one atomic step, so if two threads hold the
        // lock together, the later one sees 2.
        if (++inside != 1) ++overlaps;
        // Offers the processor to the other threads while the lock is held, which makes an overlap
        // more likely to show.
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_FALSE(QFile::exists(lockFile));

  WriteModuleFile(*SampleModule(), path);
  const QByteArray before = ReadAll(QString::fromStdString(path));
  {
    const TModuleFileLock held(path);
    EXPECT_TRUE(QFile::exists(lockFile));
    try {
      // The first lock is held by this same thread, so the lock is not recursive: a second one in
      // the same scope waits out its time and fails.
      const TModuleFileLock second(path, std::chrono::milliseconds(50));
      ADD_FAILURE() << "locked twice";
    } catch (const EModuleFileLocked& e) {
      EXPECT_EQ(e.what(), path + ": another save held the lock " + path + ".lock for all of the 50 ms this one waits; "
                                 "the module was not saved");
    }
  }
  EXPECT_EQ(ReadAll(QString::fromStdString(path)), before);
  EXPECT_FALSE(QFile::exists(lockFile)) << "the lock file goes with its holder";
  // With a wait of 0 ms there is no time for a release still under way, so the lock must already
  // be free. The temporary gives it back at the end of the statement.
  EXPECT_NO_THROW(TModuleFileLock(path, std::chrono::milliseconds(0))) << "and the lock is free again";
}

// Something planted at the lock file's name is neither followed, nor waited for, nor removed.
TEST(ModuleFileLock, RefusesWhatIsPlantedAtItsName) {
  // Plant puts something at the lock file's path and says whether that worked. Reason is the piece
  // of the message that follows the module's path, so it starts with ".lock".
  struct Case {
    const char* Label;
    std::function<bool(const QString& lock, const QString& elsewhere)> Plant;
    const char* Reason;
  };
  // The link points to a file that does not exist, so following it on creation would make that
  // file. Opening a pipe normally blocks until its other end is opened, so a save that did this
  // would hang the test.
  const Case cases[] = {
      {"LinkToAFileToBe", [](const QString& lock, const QString& elsewhere) { return QFile::link(elsewhere, lock); },
       ".lock is a symbolic link"},
      {"Pipe", [](const QString& lock, const QString&) { return mkfifo(lock.toLocal8Bit().constData(), 0600) == 0; },
       ".lock is not a plain file"},
      {"Folder", [](const QString& lock, const QString&) { return QDir().mkdir(lock); }, ".lock: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    QTemporaryDir dir;
    const QString path = dir.filePath("module.kvm");
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(c.Plant(path + ".lock", elsewhere));
    std::string message;
    try {
      WriteModuleFile(*SampleModule(), path.toStdString());
    } catch (const EModuleFileError& e) {
      message = e.what();
    }
    // If the save went through, message is still empty and this check fails, so no separate
    // failure is needed after the call.
    EXPECT_EQ(message.rfind(path.toStdString() + ": cannot save the module (", 0), 0u) << message;
    EXPECT_NE(message.find(path.toStdString() + c.Reason + "); the old file is unchanged"), std::string::npos) << message;
    // No module was there before the save, so a refused one must not leave one behind. The next
    // check shows that the link was not followed either.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(elsewhere));
    // QFileInfo::exists follows links and answers false for one whose target is missing, as here,
    // so the link has to be asked for by itself.
    EXPECT_TRUE(QFileInfo(path + ".lock").isSymLink() || QFileInfo::exists(path + ".lock"));
  }
}

TEST(ModuleFile, MissingFileIsAnError) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("absent.kvm").toStdString();
  try {
    ReadModuleFile(path, Resolve);
    FAIL() << "read without error";
  } catch (const EModuleFileError& e) {
    // The failure to open arrives as EModuleFileError with the path in front, the same type the
    // bad files give, so a caller needs one handler for both.
    EXPECT_NE(std::string(e.what()).find(path + ": cannot open"), std::string::npos) << e.what();
  }
}

namespace {
// File permissions do not stop root; for the length of a scope this thread checks them as an
// ordinary user would.
class TAsOrdinaryUser {
public:
  TAsOrdinaryUser() {
    if (geteuid() == 0) {
      // On Linux the file system user id belongs to the calling thread alone, so other threads
      // keep their rights. Changing it from 0 to another id also takes away root's power to pass
      // over file permissions.
      setfsuid(65534);
      changed_ = true;
    }
  }
  ~TAsOrdinaryUser() {
    // Runs also when an exception leaves the scope. The test needs root's rights back before it
    // restores the folder's permissions.
    if (changed_) setfsuid(0);
  }

private:
  // Stays false for an ordinary user, for whom the destructor then does nothing.
  bool changed_ = false;
};
}  // namespace

TEST(ModuleFile, FailedSaveLeavesTheOldFileAndSaysSo) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("locked");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString path = folder + "/module.kvm";
  // Not a module on purpose: the save is given no stamp, and the old bytes must survive whatever
  // they are.
  const QByteArray old = "{ \"the old\": \"file, not even a module\" }\n";
  WriteAll(path, old);
  // Without write permission on the folder, no file can be created in it or renamed over another,
  // although module.kvm itself could still be written. The rights for others matter under root:
  // the thread then acts as a user who does not own the folder, but must still be able to list and
  // enter it.
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther));
  auto module = SampleModule();
  std::string message;
  {
    // The inner scope ends before the permissions are restored below, so that step runs with the
    // original user id again.
    TAsOrdinaryUser user;
    try {
      WriteModuleFile(*module, path.toStdString());
    } catch (const EModuleFileError& e) {
      message = e.what();
    }
  }
  // QTemporaryDir can delete the file inside this folder only when the folder is writable again.
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_NE(message.find(path.toStdString() + ": cannot save"), std::string::npos) << message;
  EXPECT_NE(message.find("old file is unchanged"), std::string::npos) << message;
  EXPECT_EQ(ReadAll(path), old);
  // Hidden files are listed too, so a temporary or lock file whose name starts with a dot would
  // also be counted. The one entry allowed is module.kvm.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file was left behind";
}

#include "ModuleFileTest.moc"
