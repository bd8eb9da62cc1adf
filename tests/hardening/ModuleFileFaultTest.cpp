// Module files under faults: a disk that fills up during a save, a write the system refuses,
// and files far larger than any module.
#include "host/classes/TModuleFile.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/support/FileBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int gResolved = 0;

// Counts what it resolves: a refused file must not have been parsed into components at all.
TComponentClass Resolve(const std::string& name) {
  static const std::map<std::string, TComponentClass> classes{{"TKVRConnection", &TKVRConnection::staticMetaObject},
                                                              {"TKVRQuery", &TKVRQuery::staticMetaObject},
                                                              {"TKVRUpdateSQL", &TKVRUpdateSQL::staticMetaObject}};
  ++gResolved;
  auto it = classes.find(name);
  return it == classes.end() ? nullptr : it->second;
}

// A module whose text is a few kilobytes: bigger than a nearly full disk can take.
std::unique_ptr<TComponent> BigModule() {
  auto module = std::make_unique<TComponent>();
  module->SetName("Orders");
  auto* conn = new TKVRConnection(module.get());
  conn->SetName("Connection1");
  conn->SetDatabase("orders.db");
  auto* query = new TKVRQuery(module.get());
  query->SetName("qryOrders");
  query->SetSQLConnection(conn);
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back("  /* line " + std::to_string(i) + " of a long statement */");
  query->SQL()->SetLines(lines);
  auto* update = new TKVRUpdateSQL(module.get());
  update->SetName("updOrders");
  update->SetDataSet(query);
  return module;
}

std::unique_ptr<TComponent> SmallModule() {
  auto module = std::make_unique<TComponent>();
  module->SetName("Small");
  (new TKVRConnection(module.get()))->SetName("Connection1");
  return module;
}

std::string SaveError(TComponent& module, const QString& path) {
  try {
    WriteModuleFile(module, path.toStdString());
  } catch (const EModuleFileError& e) {
    return e.what();
  }
  return {};
}

// The error says which file, that the save failed and why, and that the old file is kept.
void ExpectSaveRefused(const std::string& message, const QString& path, const char* reason) {
  EXPECT_EQ(message.rfind(path.toStdString() + ": cannot save the module (", 0), 0u) << message;
  EXPECT_NE(message.find(reason), std::string::npos) << message;
  EXPECT_NE(message.find("the old file is unchanged"), std::string::npos) << message;
}

// A small tmpfs of the test's own, where the machine lets this process mount one.
class TSmallDisk {
public:
  explicit TSmallDisk(const QString& where) : path_(where) {
    QDir().mkpath(path_);
    if (mount("tmpfs", path_.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~TSmallDisk() {
    if (mounted_) umount2(path_.toLocal8Bit().constData(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  std::string WhyNot() const { return why_; }

private:
  QString path_;
  bool mounted_ = false;
  std::string why_;
};

// Fills what is left of the disk; returns whether it did fill up.
bool FillDisk(const QString& file) {
  QFile filler(file);
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  const QByteArray block(512, 'x');
  for (int i = 0; i < 100000; ++i) {
    if (filler.write(block) != block.size()) return true;
  }
  return false;
}

}  // namespace

TEST(SaveFault, FullDiskIsAnErrorThatSaysSoAndKeepsTheOldFileByteForByte) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString mountPoint = dir.filePath("disk");
  TSmallDisk disk(mountPoint);
  if (!disk.Mounted())
    GTEST_SKIP() << "this machine does not let the test mount a tmpfs (" << disk.WhyNot()
                 << "); SaveFault.RefusedWrite injects the failure instead";
  const QString path = mountPoint + "/orders.kvm";
  auto small = SmallModule();
  WriteModuleFile(*small, path.toStdString());
  const QByteArray old = ReadAll(path);
  ASSERT_FALSE(old.isEmpty());
  ASSERT_TRUE(FillDisk(mountPoint + "/filler"));

  std::vector<std::unique_ptr<TComponent>> modules;
  modules.push_back(BigModule());
  modules.push_back(SmallModule());
  for (const auto& module : modules) {
    ExpectSaveRefused(SaveError(*module, path), path, std::strerror(ENOSPC));
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"filler", "orders.kvm"}))
        << "a temporary file was left behind";
  }

  // With room again the same save goes through: the disk was all that stood in the way.
  ASSERT_TRUE(QFile::remove(mountPoint + "/filler"));
  auto big = BigModule();
  EXPECT_EQ(SaveError(*big, path), "");
  EXPECT_EQ(ReadAll(path), FormatModule(*big));
}

TEST(SaveFault, RefusedWriteIsAnErrorThatSaysSoAndKeepsTheOldFileByteForByte) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("orders.kvm");
  auto small = SmallModule();
  WriteModuleFile(*small, path.toStdString());
  const QByteArray old = ReadAll(path);
  auto big = BigModule();
  ASSERT_GT(FormatModule(*big).size(), old.size() + 100);

  // The system refuses every write past a file size of its limit, as it does on a full disk:
  // the new file cannot be completed, whichever write or flush reaches the limit.
  std::string message;
  {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(old.size() + 16);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    message = SaveError(*big, path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  }
  ExpectSaveRefused(message, path, std::strerror(EFBIG));
  EXPECT_EQ(ReadAll(path), old);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"orders.kvm"})
      << "a temporary file was left behind";
  EXPECT_NE(big->property(kModuleFolderProperty).toString(), dir.path()) << "a failed save did not become the module's file";
}

namespace {
struct LargeFile {
  const char* Label;
  qint64 Size;      // bytes written
  bool ValidJson;   // the bytes are a module: a huge string in a property, or trailing blanks
  bool Accepted;
};

void PrintTo(const LargeFile& f, std::ostream* os) { *os << f.Label; }

// A valid module of exactly the given size: a long statement line, or blanks after the object.
void WriteLargeModule(const QString& path, qint64 size, bool hugeString) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray head = hugeString ? QByteArray("{\"format\": \"kovrel-module\", \"version\": 1, \"components\": [{\"class\": "
                                                  "\"TKVRQuery\", \"name\": \"q\", \"properties\": {\"SQL\": [\"")
                                     : QByteArray("{\"format\": \"kovrel-module\", \"version\": 1, \"components\": [{\"class\": "
                                                  "\"TKVRQuery\", \"name\": \"q\"}]}");
  const QByteArray tail = hugeString ? QByteArray("\"]}}]}") : QByteArray();
  ASSERT_EQ(f.write(head), head.size());
  const QByteArray block(1 << 20, hugeString ? 'x' : ' ');
  for (qint64 left = size - head.size() - tail.size(); left > 0; left -= block.size())
    ASSERT_EQ(f.write(block.constData(), std::min<qint64>(left, block.size())), std::min<qint64>(left, block.size()));
  ASSERT_EQ(f.write(tail), tail.size());
  f.close();
  ASSERT_EQ(QFile(path).size(), size);
}

const LargeFile kLargeFiles[] = {
    {.Label = "FiftyMegabyteString", .Size = 50ll << 20, .ValidJson = true, .Accepted = false},
    {.Label = "OneByteOverTheLimit", .Size = kMaxModuleFileSize + 1, .ValidJson = false, .Accepted = false},
    {.Label = "ExactlyTheLimit", .Size = kMaxModuleFileSize, .ValidJson = false, .Accepted = true},
};
}  // namespace

class LargeModuleFile : public ::testing::TestWithParam<LargeFile> {};

TEST_P(LargeModuleFile, IsRefusedWithTheFileAndTheLimitBeforeAnythingIsBuilt) {
  const LargeFile& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath("large.kvm");
  WriteLargeModule(path, c.Size, c.ValidJson);
  gResolved = 0;
  if (c.Accepted) {
    auto module = ReadModuleFile(path.toStdString(), Resolve);
    EXPECT_EQ(module->ComponentCount(), 1);
    return;
  }
  try {
    ReadModuleFile(path.toStdString(), Resolve);
    FAIL() << "read without error";
  } catch (const EModuleFileError& e) {
    EXPECT_EQ(std::string(e.what()), path.toStdString() + ": the file is larger than 16 MB, the most a module file may hold");
  }
  EXPECT_EQ(gResolved, 0) << "the file was parsed";
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeModuleFile, ::testing::ValuesIn(kLargeFiles),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST(LargeModuleFile, ADeviceThatNeverEndsIsReadOnlyUpToTheLimit) {
  // It reports a size of 0 and never ends.
  try {
    ReadModuleFile("/dev/zero", Resolve);
    FAIL() << "read without error";
  } catch (const EModuleFileError& e) {
    EXPECT_EQ(std::string(e.what()), "/dev/zero: the file is larger than 16 MB, the most a module file may hold");
  }
}
