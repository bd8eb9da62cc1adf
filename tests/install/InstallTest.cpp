// The installed tree and the Debian package, run where nothing of the build can be reached: the
// installed tree copied to a folder of its own, the package unpacked with dpkg-deb, each program
// started with a plain search path, a home of the test's and no library path, and the dynamic
// loader's own log to tell where every library it loaded came from.
#include "tests/support/FileBytes.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>

namespace {

const QString kStage = QStringLiteral(KOVREL_INSTALL_STAGE);
const QString kBuild = QStringLiteral(KOVREL_BUILD_DIR);

// The one package that the fixture's cpack made.
QString PackageFile() {
  const QDir folder(kStage + "/deb");
  const QStringList packages = folder.entryList({"kovrel_*.deb"}, QDir::Files);
  EXPECT_EQ(packages.size(), 1) << "packages in " << folder.path().toStdString() << ": "
                                << packages.join(' ').toStdString();
  return packages.isEmpty() ? QString() : folder.filePath(packages.first());
}

// A program's run with the loader's log: the libraries it initialized, as absolute clean paths,
// and every line of the log, to look for paths that should never come up.
struct TLoaderRun {
  TProgramRun Run;
  std::set<QString> Initialized;
  QString Log;
};

// A folder of the test's with a home in it, and the environment programs start with there: the
// test's own, less what could lead to the build (library and plugin paths, its search path).
class TSandbox {
public:
  TSandbox() {
    EXPECT_TRUE(dir_.isValid());
    for (const char* sub : {"home", "runtime", "work", "ld"}) QDir(dir_.path()).mkpath(sub);
    QFile::setPermissions(Path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Home() const { return Path("home"); }

  TLoaderRun Run(const QString& program, const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LD_LIBRARY_PATH", "LD_PRELOAD", "QT_PLUGIN_PATH", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME"})
      env.remove(name);
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", Home());
    env.insert("XDG_RUNTIME_DIR", Path("runtime"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LD_DEBUG", "libs");
    QDir ld(Path("ld"));
    for (const QString& old : ld.entryList(QDir::Files)) ld.remove(old);
    env.insert("LD_DEBUG_OUTPUT", ld.filePath("log"));

    TLoaderRun result;
    result.Run = RunProgram(program, args, {.Input = {}, .TimeoutMs = 60000, .Environment = env,
                                            .WorkingDirectory = Path("work")});
    static const QRegularExpression init(QStringLiteral("calling init: (\\S+)"));
    for (const QString& log : ld.entryList(QDir::Files)) {
      const QString text = QString::fromLocal8Bit(ReadAll(ld.filePath(log)));
      result.Log += text;
      auto it = init.globalMatch(text);
      while (it.hasNext()) result.Initialized.insert(QDir::cleanPath(it.next().captured(1)));
    }
    return result;
  }

private:
  QTemporaryDir dir_;
};

// Our own libraries among those a run loaded: everything named libkovrel*.
std::set<QString> OwnLibraries(const TLoaderRun& run) {
  std::set<QString> own;
  for (const QString& path : run.Initialized)
    if (QFileInfo(path).fileName().startsWith(QLatin1String("libkovrel"))) own.insert(path);
  return own;
}

std::string Listed(const std::set<QString>& paths) {
  std::string text;
  for (const QString& p : paths) text += "\n  " + p.toStdString();
  return text;
}

// The build and the stage it was installed to are out of reach: the loader neither found nor
// even tried anything there.
void ExpectNothingFromTheBuild(const TLoaderRun& run) {
  for (const QString& line : run.Log.split('\n'))
    if (line.contains(kBuild)) {
      ADD_FAILURE() << "the loader went into the build folder: " << line.trimmed().toStdString();
      return;
    }
}

enum class TTreeKind { InstalledAndMoved, UnpackedPackage };

struct TTreeCase {
  const char* Name;
  TTreeKind Kind;
};

void PrintTo(const TTreeCase& c, std::ostream* out) { *out << c.Name; }

class InstalledTree : public testing::TestWithParam<TTreeCase> {
protected:
  void SetUp() override {
    if (GetParam().Kind == TTreeKind::InstalledAndMoved) {
      const TProgramRun copy = RunProgram("cp", {"-a", kStage + "/prefix", box_.Path("tree")});
      ASSERT_EQ(copy.ExitCode, 0) << copy.Err.toStdString();
      root_ = box_.Path("tree");
    } else {
      const QString package = PackageFile();
      ASSERT_FALSE(package.isEmpty());
      const TProgramRun unpack = RunProgram("dpkg-deb", {"-x", package, box_.Path("unpacked")});
      ASSERT_EQ(unpack.ExitCode, 0) << unpack.Err.toStdString();
      root_ = box_.Path("unpacked/usr");
    }
  }
  QString At(const QString& relative) const { return QDir(root_).filePath(relative); }
  QString Examples() const { return At("share/kovrel/examples"); }

  TSandbox box_;
  QString root_;
};

TEST_P(InstalledTree, HoldsTheProgramsPackagesExamplesAndDesktopFiles) {
  for (const char* file :
       {"bin/kovrel-ide", "bin/kovrel-updatesql", "lib/kovrel/libkovreldt.so", "lib/kovrel/libkovrelrt.so",
        "lib/kovrel/libkovrel_hostclasses.so", "lib/kovrel/libkovrel_hostcontrols.so", "lib/kovrel/libkovrel_hostdesign.so", "lib/kovrel/libkovrel_hostdb.so",
        "lib/kovrel/libkovrel_hostpackages.so", "share/kovrel/examples/demo.kvm", "share/kovrel/examples/demo.sql",
        "share/kovrel/examples/demo-firebird.kvm", "share/kovrel/examples/demo-firebird.sql",
        "share/kovrel/examples/customer.json", "share/applications/kovrel-ide.desktop",
        "share/man/man1/kovrel-ide.1.gz", "share/man/man1/kovrel-updatesql.1.gz", "share/doc/kovrel/copyright",
        "share/doc/kovrel/changelog.gz"})
    EXPECT_TRUE(QFileInfo(At(file)).isFile()) << file;
  EXPECT_TRUE(QDir(Examples()).entryList({"*.db", "*.fdb"}, QDir::Files).isEmpty()) << "no database is installed";

  const QByteArray entry = ReadAll(At("share/applications/kovrel-ide.desktop"));
  EXPECT_TRUE(entry.contains("\nExec=kovrel-ide ")) << entry.toStdString();
  EXPECT_TRUE(entry.contains("\nIcon=kovrel-ide\n")) << entry.toStdString();
  for (int side : {24, 48, 96}) {
    const QString name = QStringLiteral("share/icons/hicolor/%1x%1/apps/kovrel-ide.png").arg(side);
    const QImage icon(At(name));
    ASSERT_EQ(icon.size(), QSize(side, side)) << name.toStdString();
    // The palette's transparent corner stays transparent on a desktop.
    EXPECT_EQ(qAlpha(icon.pixel(0, side - 1)), 0) << name.toStdString();
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 255) << name.toStdString();
  }
}

TEST_P(InstalledTree, UpdatesqlGeneratesFromARequestAndFromASQLiteTable) {
  const TLoaderRun generate = box_.Run(At("bin/kovrel-updatesql"), {"generate", "--text", Examples() + "/customer.json"});
  EXPECT_EQ(generate.Run.ExitCode, 0) << generate.Run.Err.toStdString();
  EXPECT_TRUE(generate.Run.Out.startsWith("INSERT INTO CUSTOMER\r\n")) << generate.Run.Out.toStdString();
  EXPECT_TRUE(OwnLibraries(generate).count(At("lib/kovrel/libkovrelrt.so"))) << Listed(OwnLibraries(generate));
  ExpectNothingFromTheBuild(generate);

  const QString database = box_.Path("shop.db");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "shop");
    db.setDatabaseName(database);
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("CREATE TABLE Orders (ID INTEGER PRIMARY KEY, Customer TEXT, Total REAL)"))
        << q.lastError().text().toStdString();
    db.close();
  }
  QSqlDatabase::removeDatabase("shop");
  const TLoaderRun table = box_.Run(At("bin/kovrel-updatesql"),
                                    {"table", "--driver", "SQLite", "--database", database, "--table", "Orders", "--text"});
  EXPECT_EQ(table.Run.ExitCode, 0) << table.Run.Err.toStdString();
  EXPECT_EQ(table.Run.Err, QByteArray());
  EXPECT_EQ(table.Run.Out,
            "INSERT INTO Orders\r\n  (ID, Customer, Total)\r\nVALUES\r\n  (:ID, :Customer, :Total)\r\n\r\n"
            "UPDATE Orders\r\nSET\r\n  Customer = :Customer,\r\n  Total = :Total\r\nWHERE\r\n  ID = :OLD_ID\r\n\r\n"
            "DELETE FROM Orders\r\nWHERE\r\n  ID = :OLD_ID\r\n\r\n"
            "SELECT Customer, Total\r\nFROM Orders\r\nWHERE\r\n  ID = :ID\r\n");
  ExpectNothingFromTheBuild(table);
}

TEST_P(InstalledTree, DesignerOpensTheDemoFromTheUsersCopyWithThePackageBesideItself) {
  const QString shot = box_.Path("demo.png");
  const QStringList args{Examples() + "/demo.kvm", "--screenshot", shot};
  const TLoaderRun first = box_.Run(At("bin/kovrel-ide"), args);
  ASSERT_EQ(first.Run.ExitCode, 0) << first.Run.Err.toStdString();
  const QImage picture(shot);
  EXPECT_GT(picture.width(), 300) << "no picture of the window";

  // Found without --package, from the tree itself, and so were the libraries it requires.
  const std::set<QString> own = OwnLibraries(first);
  EXPECT_TRUE(own.count(At("lib/kovrel/libkovreldt.so"))) << Listed(own);
  for (const QString& path : own) EXPECT_TRUE(path.startsWith(At("lib/kovrel/"))) << path.toStdString();
  ExpectNothingFromTheBuild(first);

  const QDir copy(box_.Home() + "/.local/share/kovrel/examples");
  EXPECT_TRUE(QFileInfo::exists(copy.filePath("demo.db"))) << "the demo's database is made in the user's copy";
  EXPECT_EQ(ReadAll(copy.filePath("demo.kvm")), ReadAll(Examples() + "/demo.kvm"));
  EXPECT_EQ(QDir(Examples()).entryList(QDir::Files), QStringList({"customer.json", "demo-firebird.kvm", "demo-firebird.sql", "demo.kvm", "demo.sql"}))
      << "nothing is written into the installed examples";

  // The copy is the user's: a change to it stays, and only what is missing comes back.
  QFile module(copy.filePath("demo.kvm"));
  ASSERT_TRUE(module.open(QIODevice::Append));
  module.write("\n");
  module.close();
  const QByteArray edited = ReadAll(copy.filePath("demo.kvm"));
  ASSERT_TRUE(QFile::remove(copy.filePath("customer.json")));
  const TLoaderRun second = box_.Run(At("bin/kovrel-ide"), args);
  ASSERT_EQ(second.Run.ExitCode, 0) << second.Run.Err.toStdString();
  EXPECT_EQ(ReadAll(copy.filePath("demo.kvm")), edited);
  EXPECT_EQ(ReadAll(copy.filePath("customer.json")), ReadAll(Examples() + "/customer.json"));
}

// The command line opens an installed example from the user's copy, as the designer does: the
// example's database is made there, never under the install prefix, and it says so once.
TEST_P(InstalledTree, UpdatesqlModuleOnAnInstalledExampleUsesTheUsersCopy) {
  const QStringList installed = QDir(Examples()).entryList(QDir::Files);
  const QString copy = box_.Home() + "/.local/share/kovrel/examples";
  const TLoaderRun module =
      box_.Run(At("bin/kovrel-updatesql"), {"module", Examples() + "/demo.kvm", "--component", "updCustomer", "--text"});
  EXPECT_EQ(module.Run.ExitCode, 0) << module.Run.Err.toStdString();
  EXPECT_TRUE(module.Run.Out.startsWith("INSERT INTO")) << module.Run.Out.toStdString();
  EXPECT_EQ(module.Run.Err, "kovrel-updatesql: module: " + (Examples() + "/demo.kvm").toUtf8() +
                                " is an installed example, which is not the user's to change; using the copy " +
                                (copy + "/demo.kvm").toUtf8() + "\n");
  EXPECT_TRUE(QFileInfo::exists(copy + "/demo.db")) << "the demo's database is made in the user's copy";
  EXPECT_EQ(QDir(Examples()).entryList(QDir::Files), installed) << "nothing is written into the installed examples";

  // A component with no statements yet is nothing to check, from the same copy.
  const TLoaderRun check =
      box_.Run(At("bin/kovrel-updatesql"), {"check", "--module", Examples() + "/demo.kvm", "--component", "updNotes"});
  EXPECT_EQ(check.Run.ExitCode, 1) << check.Run.Err.toStdString();
  EXPECT_TRUE(check.Run.Out.contains("error: All four statements are empty: nothing to check.")) << check.Run.Out.toStdString();
  EXPECT_EQ(QDir(Examples()).entryList(QDir::Files), installed);
}

INSTANTIATE_TEST_SUITE_P(Install, InstalledTree,
                         testing::Values(TTreeCase{.Name = "InstalledAndMoved", .Kind = TTreeKind::InstalledAndMoved},
                                         TTreeCase{.Name = "UnpackedPackage", .Kind = TTreeKind::UnpackedPackage}),
                         [](const testing::TestParamInfo<TTreeCase>& info) { return std::string(info.param.Name); });

TEST(InstallBuildTree, DesignerLoadsThePackageBesideItself) {
  TSandbox box;
  const QString ide = QStringLiteral(KOVREL_BUILD_IDE);
  const TLoaderRun run = box.Run(ide, {"--screenshot", box.Path("empty.png")});
  ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Err.toStdString();
  const QString beside = QFileInfo(ide).dir().filePath("libkovreldt.so");
  EXPECT_TRUE(OwnLibraries(run).count(beside)) << Listed(OwnLibraries(run));
}

TEST(InstallPackage, DependsOnWhatTheBinariesLinkAndTheSQLiteDriver) {
  const QString package = PackageFile();
  ASSERT_FALSE(package.isEmpty());
  const TProgramRun fields = RunProgram("dpkg-deb", {"-f", package, "Package", "Depends", "Recommends", "Description"});
  ASSERT_EQ(fields.ExitCode, 0) << fields.Err.toStdString();
  const std::string text = fields.Out.toStdString();
  EXPECT_NE(text.find("Package: kovrel\n"), std::string::npos) << text;
  // From dpkg-shlibdeps: Qt's widgets, the engines' client libraries.
  for (const char* library : {"libqt6widgets6", "libqt6sql6 ", "libpq5", "libmariadb3", "libsqlite3-0", "libfbclient2", "libc6"})
    EXPECT_NE(text.find(library), std::string::npos) << library << " missing from\n" << text;
  EXPECT_NE(text.find("libqt6sql6-sqlite"), std::string::npos) << text;
  // What a Firebird connection loads by name: Qt's driver, and the embedded engine for a file.
  EXPECT_NE(text.find("Recommends: libqt6sql6-psql, libqt6sql6-mysql, libqt6sql6-ibase, firebird3.0-server-core"),
            std::string::npos)
      << text;
}

TEST(InstallPackage, LintianFindsNoErrorOrWarning) {
  const QString lintian = QStandardPaths::findExecutable("lintian");
  ASSERT_FALSE(lintian.isEmpty()) << "lintian is not installed; scripts/setup.sh installs it";
  const QString package = PackageFile();
  ASSERT_FALSE(package.isEmpty());
  const TProgramRun run = RunProgram(lintian, {"--fail-on", "error,warning", "--tag-display-limit", "0", package},
                                     {.Input = {}, .TimeoutMs = 240000});
  EXPECT_EQ(run.ExitCode, 0) << run.Out.toStdString() << run.Err.toStdString();
  // What lintian only notes stays in the log for whoever packages next.
  std::fputs(run.Out.constData(), stdout);
}

// The private libraries need no ldconfig, so the package has no maintainer scripts; its programs
// and libraries are built with the distribution's hardening: relocations read-only and bound at
// load time, and fortified calls.
TEST(InstallPackage, RunsNoLdconfigAndIsHardened) {
  const QString package = PackageFile();
  ASSERT_FALSE(package.isEmpty());
  QTemporaryDir dir;
  const TProgramRun control = RunProgram("dpkg-deb", {"--control", package, dir.filePath("control")});
  ASSERT_EQ(control.ExitCode, 0) << control.Err.toStdString();
  for (const char* script : {"preinst", "postinst", "prerm", "postrm"})
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("control/") + script)) << script;

  // Sanitizer, fuzz and Debug builds keep their own flags; their package is for testing only.
  if (!KOVREL_HARDENED) GTEST_SKIP() << "this build is not made with the distribution's hardening";
  const TProgramRun unpack = RunProgram("dpkg-deb", {"-x", package, dir.filePath("tree")});
  ASSERT_EQ(unpack.ExitCode, 0) << unpack.Err.toStdString();
  QStringList elves{dir.filePath("tree/usr/bin/kovrel-ide"), dir.filePath("tree/usr/bin/kovrel-updatesql")};
  for (const QString& library : QDir(dir.filePath("tree/usr/lib/kovrel")).entryList({"*.so"}, QDir::Files))
    elves << dir.filePath("tree/usr/lib/kovrel/") + library;
  bool fortified = false;
  for (const QString& elf : elves) {
    SCOPED_TRACE(elf.toStdString());
    const TProgramRun dynamic = RunProgram("readelf", {"--wide", "--dynamic", "--program-headers", elf});
    ASSERT_EQ(dynamic.ExitCode, 0) << dynamic.Err.toStdString();
    EXPECT_TRUE(dynamic.Out.contains("GNU_RELRO"));
    EXPECT_TRUE(dynamic.Out.contains("BIND_NOW") || dynamic.Out.contains("Flags: NOW")) << "not linked with -z now";
    const TProgramRun symbols = RunProgram("readelf", {"--wide", "--dyn-syms", elf});
    fortified = fortified || symbols.Out.contains("_chk@");
  }
  EXPECT_TRUE(fortified) << "no fortified call in any program or library";
}

}  // namespace
