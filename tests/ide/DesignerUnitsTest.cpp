// The designer's own units: the module's designer, palette pictures, databases from scripts.
#include "host/classes/EventDispatch.h"
#include "host/classes/TModuleFile.h"
#include "host/db/EDatabaseError.h"
#include "ide/BusyCursor.h"
#include "ide/ModuleDesigner.h"
#include "ide/PaletteBitmap.h"
#include "ide/TryCommand.h"
#include "host/db/ScriptDatabase.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>

namespace {

// Tests the designer's smaller units directly, without a main window. Each group brings its own
// input: a module of named components, a bitmap built byte by byte, script text, or SQLite files
// in a temporary folder. Results are checked by separate means where possible, so CountRows opens
// a finished database through its own connection instead of asking the code that made it. The
// components made here belong to Module and go with it, which the test of a vanished module relies
// on.
struct DesignerModule {
  // Declared first because members are initialised in order and the components below take its
  // address as owner. Their order here is also the order in which the tests expect the names.
  TComponent Module;
  TKVRConnection* Connection = new TKVRConnection(&Module);
  TKVRTable* Table = new TKVRTable(&Module);
  TKVRUpdateSQL* Update = new TKVRUpdateSQL(&Module);
  TKVRQuery* Query = new TKVRQuery(&Module);
  TDataSet* Plain = new TDataSet(&Module);
  DesignerModule() {
    Connection->SetName("Connection1");
    Table->SetName("tblCustomer");
    Update->SetName("updCustomer");
    Query->SetName("qryOrders");
    Plain->SetName("Plain");
  }
};

// Collects the names in the order the callback receives them. A null cls still passes a type
// record, one without a class, which differs from passing no record at all.
std::vector<std::string> Names(IDesigner& designer, TClass cls) {
  TTypeInfo type{cls};
  std::vector<std::string> names;
  designer.GetComponentNames(&type, [&](const std::string& name) { names.push_back(name); });
  return names;
}

}  // namespace

TEST(ModuleDesigner, NamesComponentsOfTheClassOrDerivedInModuleOrder) {
  DesignerModule m;
  int notices = 0;
  TModuleDesigner designer(&m.Module, [&] { ++notices; });
  using V = std::vector<std::string>;
  EXPECT_EQ(Names(designer, &TDataSet::staticMetaObject), (V{"tblCustomer", "qryOrders", "Plain"}));
  EXPECT_EQ(Names(designer, &TKVRQuery::staticMetaObject), V{"qryOrders"});
  EXPECT_EQ(Names(designer, &TSQLConnection::staticMetaObject), V{"Connection1"});
  // The module is a TComponent itself but is not counted: the five names are those of the
  // components it owns.
  EXPECT_EQ(Names(designer, &TComponent::staticMetaObject).size(), 5u);
  EXPECT_EQ(Names(designer, nullptr), V{});
  designer.GetComponentNames(nullptr, [](const std::string&) { FAIL() << "no class, no names"; });

  EXPECT_EQ(designer.GetComponent("qryOrders"), m.Query);
  // Names are found whatever their case, as the same query comes back for both spellings.
  EXPECT_EQ(designer.GetComponent("QRYORDERS"), m.Query);
  EXPECT_EQ(designer.GetComponent("nothing"), nullptr);
  EXPECT_EQ(designer.GetComponent(""), nullptr);
  designer.Modified();
  // One notice for one call of Modified also shows that the lookups above sent none.
  EXPECT_EQ(notices, 1);
}

TEST(ModuleDesigner, CallbackMayChangeTheModule) {
  DesignerModule m;
  TModuleDesigner designer(&m.Module, nullptr);
  std::vector<std::string> names;
  TTypeInfo type{&TDataSet::staticMetaObject};
  designer.GetComponentNames(&type, [&](const std::string& name) {
    names.push_back(name);
    // Plain is deleted during the first callback, although its own turn comes last. All three
    // names still arrive, so the list must be complete before the first callback runs and must not
    // depend on the components staying alive.
    if (name == "tblCustomer") delete m.Plain;
  });
  EXPECT_EQ(names.size(), 3u);
  designer.Modified();  // no handler: nothing happens
}

TEST(ModuleDesigner, OffersNothingOnceTheModuleIsGone) {
  auto m = std::make_unique<DesignerModule>();
  int notices = 0;
  auto designer = std::make_shared<TModuleDesigner>(&m->Module, [&] { ++notices; });
  // The designer outlives its module here, as it can when an editor still holds it. It must then
  // answer with nothing and send no notice, not reach into freed components.
  m.reset();
  EXPECT_EQ(Names(*designer, &TDataSet::staticMetaObject), std::vector<std::string>{});
  EXPECT_EQ(designer->GetComponent("qryOrders"), nullptr);
  designer->Modified();
  EXPECT_EQ(notices, 0);

  DesignerModule other;
  TModuleDesigner detached(&other.Module, [&] { ++notices; });
  // Detaching has the same effect as losing the module, although other.Module is still alive.
  detached.Detach();
  detached.Modified();
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(detached.GetComponent("qryOrders"), nullptr);
}

namespace {

// A 24x24 4-bit bitmap as palette pictures are stored: standard colours, bottom row first.
std::vector<unsigned char> Dib(const std::function<int(int x, int y)>& colourAt, int height = 24) {
  // A positive height means the rows are stored bottom first, a negative one top first. The number
  // of rows is the absolute value in both cases.
  const int rows = std::abs(height);
  // The size is a header of 40 bytes, 16 colours of 4 bytes and 12 bytes a row, since 24 pixels of
  // 4 bits make 96 bits and need no padding. For 24 rows that is 40 + 64 + 288 = 392. The zero
  // fill matters, because the pixels are ORed in below.
  std::vector<unsigned char> d(40 + 64 + 12 * rows, 0);
  // Writes the value with its lowest byte first, the byte order of the bitmap format.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 24);
  // The cast keeps the sign as two's complement, so -24 is stored as 0xFFFFFFE8.
  put32(8, static_cast<uint32_t>(height));
  d[12] = 1;
  d[14] = 4;
  put32(20, 12 * rows);
  put32(32, 16);
  put32(36, 16);
  static const std::array<uint32_t, 16> colours{0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  // The table above reads 0xRRGGBB but the format stores blue first, so navy 0x000080 becomes the
  // bytes 80 00 00 and a fourth that stays 0.
  for (int i = 0; i < 16; ++i) {
    d[40 + 4 * i] = colours[i] & 0xFF;              // blue
    d[40 + 4 * i + 1] = (colours[i] >> 8) & 0xFF;   // green
    d[40 + 4 * i + 2] = (colours[i] >> 16) & 0xFF;  // red
  }
  for (int y = 0; y < rows; ++y) {
    // With height 24, the top row y = 0 goes to stored row 23. With height -24 it goes to row 0.
    const int stored = height > 0 ? rows - 1 - y : y;
    for (int x = 0; x < 24; ++x) {
      unsigned char& byte = d[104 + 12 * stored + x / 2];
      // Two pixels share a byte, the left one in the high half. The pixel x = 5 lands in the low
      // half of byte 2 of its row. The colour must lie between 0 and 15 or it would spill into its
      // neighbour.
      byte |= static_cast<unsigned char>(colourAt(x, y) << (x % 2 == 0 ? 4 : 0));
    }
  }
  return d;
}

}  // namespace

// The designer's command guard: what a command throws is told once, to its report or else to
// the host's reporter, and never leaves the guard, also when the report fails itself.
TEST(TryCommand, TellsWhatTheCommandThrewOnceAndNeverThrows) {
  QStringList hostReported;
  // The reporter is shared by the whole process, so the previous one is kept and put back at the
  // end of the test.
  const TErrorReporter previous =
      SetErrorReporter([&](const std::string& message) { hostReported << QString::fromStdString(message); });
  struct Case {
    const char* what;
    std::function<void()> command;
    const char* message;  // nullptr: the command succeeds
  };
  const Case cases[] = {
      {"succeeds", [] {}, nullptr},
      {"host exception", [] { throw EComponentError("A component named X already exists"); },
       "A component named X already exists"},
      {"standard exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
      {"not an exception", [] { throw 7; }, "Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList expected = c.message ? QStringList{c.message} : QStringList{};
    QStringList reported;
    hostReported.clear();
    // The result is true only for the command that succeeds, whose message is null. With a report
    // of its own, the guard must leave the host's reporter alone.
    EXPECT_EQ(TryCommand(c.command, [&](const QString& message) { reported << message; }), !c.message);
    EXPECT_EQ(reported, expected);
    EXPECT_TRUE(hostReported.isEmpty());

    // Without a report the same message goes to the host's reporter.
    EXPECT_EQ(TryCommand(c.command), !c.message);
    EXPECT_EQ(hostReported, expected);

    hostReported.clear();
    // The report throws while it is telling the error. The host then hears of the report's
    // failure, not the command's. For the command that succeeds the report is not called, so
    // nothing is heard.
    EXPECT_EQ(TryCommand(c.command, [](const QString&) { throw std::runtime_error("the box failed"); }), !c.message);
    EXPECT_EQ(hostReported, c.message ? QStringList{"the box failed"} : QStringList{});
  }
  SetErrorReporter(previous);
}

TEST(PaletteBitmap, DecodesRowsPixelsAndTheTransparentColour) {
  // Fuchsia (13) background, a red (9) top-left pixel, a navy (4) column at x = 5, white
  // (15) at the right end of the bottom row.
  auto picture = [](int x, int y) {
    if (x == 0 && y == 0) return 9;
    if (x == 5) return 4;
    if (x == 23 && y == 23) return 15;
    return 13;
  };
  // The same picture is stored bottom first and top first, and both must decode to the same image.
  for (int height : {24, -24}) {
    SCOPED_TRACE(height);
    const std::vector<unsigned char> dib = Dib(picture, height);
    if (height > 0) {
      EXPECT_EQ(dib.size(), 392u);
    }
    const QImage image = DecodePaletteBitmap(dib);
    ASSERT_EQ(image.size(), QSize(24, 24));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    // qRgb yields a fully opaque colour, so these comparisons also check that the pixel is not
    // transparent.
    EXPECT_EQ(image.pixel(5, 10), qRgb(0, 0, 128));
    EXPECT_EQ(image.pixel(23, 23), qRgb(255, 255, 255));
    // The bottom-left pixel holds colour 13 and makes that colour transparent everywhere, so the
    // pixel in the middle, also 13, is clear as well.
    EXPECT_EQ(qAlpha(image.pixel(0, 23)), 0);
    EXPECT_EQ(qAlpha(image.pixel(12, 12)), 0);
  }
  // The bottom-left pixel decides, whatever colour it is.
  const QImage navyGround = DecodePaletteBitmap(Dib([](int x, int) { return x < 12 ? 4 : 15; }));
  // The bottom-left pixel is navy here, so the whole left half turns transparent while the white
  // half stays opaque.
  EXPECT_EQ(qAlpha(navyGround.pixel(0, 0)), 0);
  EXPECT_EQ(navyGround.pixel(12, 0), qRgb(255, 255, 255));
}

TEST(PaletteBitmap, RefusesWhatItCannotRead) {
  const auto good = Dib([](int, int) { return 13; });
  struct Case {
    const char* Label;
    std::function<void(std::vector<unsigned char>&)> Spoil;
    const char* What;
  };
  // Each case damages one thing in a good bitmap. Cutting it to 300 of 392 bytes leaves the header
  // and colours whole but loses pixel rows. Setting the colour count to 4 leaves pixels of colour
  // 13 pointing past the end of the table.
  const Case cases[] = {
      {"empty", [](auto& d) { d.clear(); }, "shorter than its header"},
      {"cut short", [](auto& d) { d.resize(300); }, "do not hold"},
      {"other header", [](auto& d) { d[0] = 12; }, "header of 12 bytes"},
      {"24 bits", [](auto& d) { d[14] = 24; }, "24 bits per pixel"},
      {"compressed", [](auto& d) { d[16] = 2; }, "compressed"},
      {"no width", [](auto& d) { d[4] = 0; }, "out of range"},
      {"short colour table", [](auto& d) { d[32] = 4; }, "beyond the table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // A fresh copy for each case keeps one case's damage out of the next.
    auto dib = good;
    c.Spoil(dib);
    try {
      DecodePaletteBitmap(dib);
      ADD_FAILURE() << "decoded";
    } catch (const Exception& e) {
      // Only a telling part of the message is compared, enough to show that the refusal had the
      // intended reason.
      EXPECT_NE(std::string(e.what()).find(c.What), std::string::npos) << e.what();
    }
  }
}

TEST(SQLScript, SplitsAtSemicolonsOutsideQuotesAndComments) {
  struct Case {
    const char* Script;
    // The text comes without its closing semicolon, and the number is the line, counted from 1, on
    // which the statement's first word stands.
    std::vector<std::pair<std::string, int>> Statements;
  };
  const Case cases[] = {
      {"", {}},
      {" ; ;\n -- only a comment;\n /* and; another */ ;", {}},
      {"SELECT 1; SELECT 2", {{"SELECT 1", 1}, {"SELECT 2", 1}}},
      {"INSERT INTO T VALUES ('a;b', 'it''s; fine');", {{"INSERT INTO T VALUES ('a;b', 'it''s; fine')", 1}}},
      {"CREATE TABLE \"x;y\" (\"a\"\"b;\" INT);\n", {{"CREATE TABLE \"x;y\" (\"a\"\"b;\" INT)", 1}}},
      {"-- head; comment\nSELECT 1 -- tail;\n;\n\n/* a\n;b */ SELECT\n 2;",
       {{"SELECT 1 \n", 2}, {"SELECT\n 2", 6}}},
      {"SELECT 'open", {{"SELECT 'open", 1}}},
      // A trigger's body keeps its semicolons; the statement ends at the ';' after END.
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n INSERT INTO log VALUES (1);\n UPDATE log SET x = 2; END;\nSELECT 3",
       {{"CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n INSERT INTO log VALUES (1);\n UPDATE log SET x = 2; END", 1},
        {"SELECT 3", 4}}},
      {"explain create temporary trigger tr delete on t begin select 1; end; select 2",
       {{"explain create temporary trigger tr delete on t begin select 1; end", 1}, {"select 2", 1}}},
      // Only CREATE [TEMP] TRIGGER opens a body: END elsewhere and a trigger named in a string do not.
      {"CREATE TABLE tr(a); SELECT CASE a WHEN 1 THEN 2 END; 'CREATE TRIGGER'; SELECT 4",
       {{"CREATE TABLE tr(a)", 1}, {"SELECT CASE a WHEN 1 THEN 2 END", 1}, {"'CREATE TRIGGER'", 1}, {"SELECT 4", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Script);
    std::vector<std::pair<std::string, int>> got;
    for (const TScriptStatement& s : SplitSQLScript(c.Script)) got.emplace_back(s.Text, s.Line);
    EXPECT_EQ(got, c.Statements);
  }
}

namespace {

// Returns -1 if the database does not open or the query fails, so a missing table is not taken for
// an empty one. The table name goes into the SQL as it is, so a caller must quote a name that
// needs it, as for "Notes".
int CountRows(const QString& file, const QString& table) {
  int count = -1;
  {
    // The inner block ends the lives of the query and the database handle before removeDatabase,
    // which Qt requires because a connection still in use cannot be removed properly. Removal
    // frees the fixed connection name for the next call.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count-rows");
    db.setDatabaseName(file);
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec("SELECT COUNT(*) FROM " + table) && q.next()) count = q.value(0).toInt();
      q.finish();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("count-rows");
  return count;
}

// An existing file is replaced, and the text is on disk on return because the QFile closes when it
// goes out of scope. A failed ASSERT leaves only this helper; the calling test goes on but is
// marked failed.
void WriteFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

}  // namespace

TEST(ScriptDatabase, CreatesTheDemoDatabaseFromItsScript) {
  QTemporaryDir dir;
  // The script is copied so that the folder listing below covers everything the run creates.
  ASSERT_TRUE(QFile::copy(KOVREL_EXAMPLES_DIR "/demo.sql", dir.filePath("demo.sql")));
  const QString db = dir.filePath("demo.db");
  CreateDatabaseFromScript(dir.filePath("demo.sql"), db);
  EXPECT_EQ(CountRows(db, "CUSTOMER"), 3);
  EXPECT_EQ(CountRows(db, "ORDER_LINES"), 4);
  EXPECT_EQ(CountRows(db, "\"Notes\""), 2);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "only the script and the database";
  // An existing database is left alone.
  EXPECT_THROW(CreateDatabaseFromScript(dir.filePath("demo.sql"), db), EDatabaseError);
  // The refused second run must neither empty the tables nor add the script's rows again.
  EXPECT_EQ(CountRows(db, "CUSTOMER"), 3);
}

TEST(ScriptDatabase, AFailingScriptLeavesNoDatabase) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("bad.sql"), "CREATE TABLE A (X INT);\nINSERT INTO A VALUES (1);\n\nINSERT INTO NOWHERE VALUES (2);\n");
  try {
    CreateDatabaseFromScript(dir.filePath("bad.sql"), dir.filePath("bad.db"));
    FAIL() << "ran";
  } catch (const EDatabaseError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("bad.sql: line 4"), std::string::npos) << message;
    EXPECT_NE(message.find("NOWHERE"), std::string::npos) << message;
  }
  // The first two statements succeed, yet nothing of them may remain: neither the database nor a
  // working file beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"bad.sql"});
}

TEST(ScriptDatabase, ATriggerWithSeveralStatementsIsMadeWhole) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("t.sql"),
            "CREATE TABLE A (X INT);\nCREATE TABLE LOG (N INT);\n"
            "CREATE TRIGGER A_LOG AFTER INSERT ON A BEGIN\n"
            "  INSERT INTO LOG VALUES (new.X);\n  INSERT INTO LOG VALUES (new.X * 10);\nEND;\n"
            "INSERT INTO A VALUES (1);\n");
  CreateDatabaseFromScript(dir.filePath("t.sql"), dir.filePath("t.db"));
  // The one row inserted into A fires both statements of the trigger, which log 1 and 10. A body
  // cut at its first inner semicolon could not give two rows.
  EXPECT_EQ(CountRows(dir.filePath("t.db"), "LOG"), 2);
}

TEST(ScriptDatabase, AScriptMayNotReachOtherFiles) {
  QTemporaryDir dir;
  const QString elsewhere = dir.filePath("elsewhere.db");
  for (const QByteArray& sneaky : {QByteArray("CREATE TABLE A (X INT);\n  attach database '") + elsewhere.toUtf8() +
                                       "' AS other;\nCREATE TABLE other.B (Y INT);",
                                   QByteArray("CREATE TABLE A (X INT);\n/* copy */ VACUUM INTO '") + elsewhere.toUtf8() + "';"}) {
    SCOPED_TRACE(sneaky.toStdString());
    WriteFile(dir.filePath("sneaky.sql"), sneaky);
    try {
      CreateDatabaseFromScript(dir.filePath("sneaky.sql"), dir.filePath("sneaky.db"));
      ADD_FAILURE() << "ran";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("sneaky.sql: line 2"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("not allowed"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(elsewhere));
    // The first statement was acceptable, but the refused script must leave no database. The next
    // round uses the same name, and an existing file is refused for another reason.
    EXPECT_FALSE(QFile::exists(dir.filePath("sneaky.db")));
  }
}

TEST(ScriptDatabase, MissingDatabasesOfAModuleAreMadeBesideIt) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("shop.sql"), "CREATE TABLE ITEM (ID INTEGER PRIMARY KEY);");
  TComponent module;
  // The database names below are relative, and this property tells which folder they are resolved
  // against.
  module.setProperty(kModuleFolderProperty, dir.path());
  auto* withScript = new TKVRConnection(&module);
  withScript->SetName("Shop");
  withScript->SetDatabase("shop.db");
  auto* withoutScript = new TKVRConnection(&module);
  withoutScript->SetName("Other");
  withoutScript->SetDatabase("other.db");
  auto* server = new TKVRConnection(&module);
  server->SetName("Server");
  server->SetDriverName("PostgreSQL");
  // The name matches shop.sql without its ending, so only the driver keeps this connection from
  // being given a file.
  server->SetDatabase("shop");

  EXPECT_EQ(ScriptDatabaseFile(module, *server), QString());
  EXPECT_EQ(ScriptDatabaseFile(module, *withScript), dir.filePath("shop.db"));
  const std::vector<QString> made = CreateMissingDatabases(module);
  // Only shop.db is made: other.db has no script beside it, and the server's database is not a
  // file.
  EXPECT_EQ(made, std::vector<QString>{dir.filePath("shop.db")});
  EXPECT_EQ(CountRows(dir.filePath("shop.db"), "ITEM"), 0);
  EXPECT_FALSE(QFile::exists(dir.filePath("other.db")));
  // The second call finds shop.db in place and has nothing left to make.
  EXPECT_TRUE(CreateMissingDatabases(module).empty()) << "made once only";
}

TEST(CommandBusyCursor, BusyWhileAClickRunsAndNotInAWindowItOpens) {
  TCommandBusyCursor busy;
  QPushButton button("Fetch");
  button.show();
  std::vector<int> seen;
  // Gives the shape of the application's override cursor, or -1 if none is set.
  auto shape = [] { return QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1; };
  QObject::connect(&button, &QPushButton::clicked, [&] {
    seen.push_back(shape());
    // A window the command opens waits in its own loop: there the cursor is the ordinary one.
    QDialog dialog;
    // The timer fires only once the dialog's own event loop runs, so the shape is read while the
    // dialog waits. Accepting it then lets exec return.
    QTimer::singleShot(0, &dialog, [&] {
      seen.push_back(shape());
      dialog.accept();
    });
    dialog.exec();
  });
  QTest::mouseClick(&button, Qt::LeftButton);
  QCoreApplication::processEvents();
  // The first entry was taken in the click handler, the second inside the dialog. After the click
  // the override must be gone altogether.
  EXPECT_EQ(seen, (std::vector<int>{Qt::WaitCursor, -1}));
  EXPECT_EQ(shape(), -1);

  // Typing is no command.
  QLineEdit edit;
  edit.show();
  QTest::keyClicks(&edit, "abc");
  EXPECT_FALSE(busy.Busy());
}
