// The designer program under faults: the database server going away while the editor dialog is
// open, a save the system refuses, and a module file far too large.
#include "host/classes/Palette.h"
#include "host/classes/TModuleFile.h"
#include "host/controls/TComboBox.h"
#include "host/controls/TListBox.h"
#include "host/controls/TMemo.h"
#include "host/db/TSQLConnection.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/hardening/FaultTestSupport.h"
#include "tests/servers/PrivatePostgres.h"

#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using Lines = std::vector<std::string>;

namespace {

QStringList Items(TComboBox& combo) {
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
  return items;
}

// Opens the table-name list as a user does, then closes it again.
void DropDown(TComboBox& combo) {
  // Showing the popup is what makes the editor ask the server for table names, so each call here
  // stands for one read and, with the server down, one error message.
  combo.showPopup();
  combo.hidePopup();
}

// Looks only at the top-level "components" array and takes the first entry with the name. Text
// that is not JSON and a name that is absent both give an empty object, so a caller that compares
// two results must first check that one of them holds something.
QJsonObject ComponentIn(const QByteArray& moduleText, const QString& name) {
  for (const QJsonValue& c : QJsonDocument::fromJson(moduleText).object().value("components").toArray()) {
    if (c.toObject().value("name").toString() == name) return c.toObject();
  }
  return {};
}

}  // namespace

class ServerFault : public DesignerFixture {};

// Goes through one outage in order: read the fields while the server runs, stop it, use the dialog
// three times, store, save, and start it again. Each stage builds on what the one before left in
// errors_, the key list or the module, so the steps cannot be reordered.
TEST_F(ServerFault, ServerGoingAwayWhileTheDialogIsOpenIsReportedAndTheDialogAndModuleCarryOn) {
  TPrivatePostgres server;
  // On CI a missing server is a failure, so that the test cannot drop out unnoticed; elsewhere it
  // is a skip.
  if (!server.Running()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << server.WhyNot();
    GTEST_SKIP() << server.WhyNot();
  }
  ASSERT_TRUE(server.Exec("postgres", "CREATE DATABASE shop"));
  ASSERT_TRUE(server.Exec("shop", "CREATE TABLE customer (id integer PRIMARY KEY, name text, city text);"
                                  "CREATE TABLE orders (order_no integer PRIMARY KEY);"
                                  "GRANT SELECT ON customer, orders TO kovrel_pw"));
  // The password comes from the login prompt, so the session holds a secret that a message
  // could give away.
  int prompts = 0;
  TSQLConnection::SetLoginPrompt([&](const TSQLConnection&, std::string& password) {
    ++prompts;
    password = server.PasswordSecret();
    return true;
  });
  const QString file = dir_.filePath("customers.kvm");
  WriteAll(file, ServerModule(server.SocketFolder(), "shop", TPrivatePostgres::kPasswordUser, "customer"));
  ASSERT_TRUE(window_->OpenModule(file));
  const QByteArray opened = ReadAll(file);

  Lines readFields;
  QStringList whileDown;
  // An ASSERT that fails inside this callback returns from the callback alone, not from the test.
  const bool driven = RunEditor("updCustomer", [&](QDialog& dialog) {
    auto* fields = Child<QPushButton>(dialog, "btnDataSetFields");
    auto* tables = Child<TComboBox>(dialog, "cmbTableName");
    auto* keys = Child<TListBox>(dialog, "lbxKeyFields");
    auto* generate = Child<QPushButton>(dialog, "btnGenerateSQL");
    auto* memo = Child<TMemo>(dialog, "memSQL");
    auto* ok = Child<QPushButton>(dialog, "btnOK");
    // Child has already recorded a failure for a widget it did not find; rejecting closes the
    // dialog instead of leaving its modal loop waiting.
    if (!fields || !tables || !keys || !generate || !memo || !ok) return dialog.reject();

    // Has to come before the stop: it fills the key list with the three fields that the steps
    // during the outage rely on, and shows that the connection worked until then.
    QTest::mouseClick(fields, Qt::LeftButton);
    readFields = keys->Items()->Lines();
    ASSERT_EQ(readFields, (Lines{"id", "name", "city"})) << errors_.join('\n').toStdString();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();

    ASSERT_TRUE(server.Stop());
    // The connection in use finds its server gone; the uses after it find no server at all.
    DropDown(*tables);
    QTest::mouseClick(fields, Qt::LeftButton);
    DropDown(*tables);
    // A copy taken here holds just the outage messages, whatever generating and storing might add
    // to errors_ later.
    whileDown = errors_;
    EXPECT_EQ(keys->Items()->Lines(), readFields) << "the fields read before are kept";
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(tables->Text(), "customer") << "the table name typed or taken is kept";

    // The fields read before still generate, and OK still stores.
    ASSERT_TRUE(generate->isEnabled());
    QTest::mouseClick(generate, Qt::LeftButton);
    EXPECT_EQ(memo->Lines().front(), "INSERT INTO customer");
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  ASSERT_TRUE(driven);
  EXPECT_EQ(prompts, 1);

  // One message for each use: drop-down, fields button, drop-down. More would mean that a failure
  // was reported twice, fewer that one was swallowed. The size is asserted first because the lines
  // below index into the list.
  ASSERT_EQ(whileDown.size(), 3) << whileDown.join('\n').toStdString();
  for (const QString& message : whileDown) {
    EXPECT_TRUE(message.contains("on connection Connection1: ")) << message.toStdString();
    EXPECT_FALSE(message.contains(QString::fromStdString(server.PasswordSecret()))) << message.toStdString();
  }
  EXPECT_TRUE(whileDown[0].startsWith("Reading the table names failed")) << whileDown[0].toStdString();
  EXPECT_TRUE(whileDown[1].startsWith("Opening the database failed")) << whileDown[1].toStdString();
  EXPECT_EQ(whileDown[2], whileDown[1]);

  auto* update = qobject_cast<TKVRUpdateSQL*>(Find("updCustomer"));
  ASSERT_TRUE(update);
  // With the fields id, name and city and id as the key, the insert takes all three, the delete
  // finds its row by the old key value :OLD_id, and the refresh reads back just name and city.
  EXPECT_EQ(update->InsertSQL()->Lines(), (Lines{"INSERT INTO customer", "  (id, name, city)", "VALUES", "  (:id, :name, :city)"}));
  EXPECT_EQ(update->DeleteSQL()->Lines(), (Lines{"DELETE FROM customer", "WHERE", "  id = :OLD_id"}));
  EXPECT_EQ(update->ModifySQL()->Get(0), "UPDATE customer");
  EXPECT_EQ(update->RefreshSQL()->Get(0), "SELECT name, city");

  // The program goes on: the module saves, with nothing lost but the statements gained.
  EXPECT_TRUE(window_->isVisible());
  ASSERT_TRUE(window_->IsModified());
  ASSERT_TRUE(window_->Save());
  const QByteArray saved = ReadAll(file);
  for (const char* name : {"Connection1", "tblCustomer"}) {
    // Saving adds the places the designer laid the components out at; nothing else changes.
    QJsonObject kept = ComponentIn(saved, name);
    // Checked before the removal, because it also catches a component missing from the saved file:
    // ComponentIn would give an empty object for it, which has neither key.
    EXPECT_TRUE(kept.contains("left") && kept.contains("top")) << name;
    kept.remove("left");
    kept.remove("top");
    EXPECT_EQ(kept, ComponentIn(opened, name)) << name;
  }
  QJsonObject updateSaved = ComponentIn(saved, "updCustomer").value("properties").toObject();
  EXPECT_EQ(updateSaved.value("DataSet").toString(), "tblCustomer");
  EXPECT_EQ(updateSaved.value("InsertSQL").toArray().size(), 4);
  auto back = ReadModuleFile(file.toStdString(), [](const std::string& n) { return TPaletteRegistry::Instance().FindClass(n); });
  EXPECT_EQ(FormatModule(*back), FormatModule(*window_->Module()));

  // The server comes back: the next drop-down lists the tables again, without a new login.
  ASSERT_TRUE(server.Start()) << server.WhyNot();
  // Drops the outage messages, so that the check at the end speaks for the second dialog alone.
  errors_.clear();
  EXPECT_TRUE(RunEditor("updCustomer", [&](QDialog& dialog) {
    auto* tables = Child<TComboBox>(dialog, "cmbTableName");
    if (!tables) return dialog.reject();
    DropDown(*tables);
    EXPECT_EQ(Items(*tables), (QStringList{"customer", "orders"}));
    QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
  }));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
  EXPECT_EQ(prompts, 1) << "the session kept its password";
}

class WindowFault : public DesignerFixture {};

TEST_F(WindowFault, ARefusedSaveIsShownAndTheModuleStaysUnsavedAndTheFileAsItWas) {
  const QString file = dir_.filePath("module.kvm");
  window_->NewModule();
  ASSERT_TRUE(window_->SaveAs(file));
  const QByteArray old = ReadAll(file);
  for (int i = 0; i < 30; ++i) window_->AddComponent(&TKVRUpdateSQL::staticMetaObject);
  ASSERT_TRUE(window_->IsModified());

  bool saved = true;
  {
    // Every write past this size fails, as on a full disk.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit before = limit;
    // SIGXFSZ would by default end the process. Ignored, it lets the write return the error EFBIG,
    // which the save can report, so this comes before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again. With an old file of 200 bytes, writing would stop at 216, well short of a module with
    // 30 components.
    limit.rlim_cur = static_cast<rlim_t>(old.size() + 16);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    saved = window_->Save();
    // Put back before the checks, as the limit holds for every file this process writes, and
    // before the signal handler, so that no write meets the low limit with the default action in
    // force.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_FALSE(saved);
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_.first().startsWith(file + ": cannot save the module (")) << errors_.first().toStdString();
  EXPECT_TRUE(errors_.first().contains("the old file is unchanged")) << errors_.first().toStdString();
  EXPECT_TRUE(window_->IsModified()) << "the changes are still only in the window";
  EXPECT_EQ(ReadAll(file), old);
  // Room again: the same command saves.
  EXPECT_TRUE(window_->Save());
  EXPECT_FALSE(window_->IsModified());
  EXPECT_EQ(ReadModuleFile(file.toStdString(), [](const std::string& n) { return TPaletteRegistry::Instance().FindClass(n); })
                ->ComponentCount(),
            30);
}

TEST_F(WindowFault, AModuleFileFarTooLargeIsShownAndTheOpenModuleStays) {
  const QString good = dir_.filePath("good.kvm");
  window_->NewModule();
  window_->AddComponent(&TKVRUpdateSQL::staticMetaObject);
  ASSERT_TRUE(window_->SaveAs(good));
  const QString large = dir_.filePath("large.kvm");
  {
    // The block closes the file before the window opens it. One byte past the limit is the
    // smallest size that is refused.
    QFile f(large);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kMaxModuleFileSize + 1));  // NULs: size alone is what is refused
  }
  EXPECT_FALSE(window_->OpenModule(large));
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errors_.first(), large + ": the file is larger than 16 MB, the most a module file may hold");
  // A refused open must leave the window as it was: the earlier file name, its one component, and
  // no entry for the large file among the recent ones.
  EXPECT_EQ(window_->FileName(), good);
  EXPECT_EQ(window_->Module()->ComponentCount(), 1);
  EXPECT_FALSE(window_->RecentFiles().contains(large));
}

TEST_F(WindowFault, ADatabaseErrorInTheEditorIsAMessageBoxOverTheDialogThatThenGoesOn) {
  // With no sink the error waits in a modal box and does not reach errors_, so the test has to
  // close that box itself.
  window_->ErrorSink = nullptr;  // the program's own message box
  const QString file = dir_.filePath("missing.kvm");
  WriteAll(file, ServerModule("", "", "", "customer"));
  ASSERT_TRUE(window_->OpenModule(file));
  // SQLite, on a database file that is not there.
  qobject_cast<TSQLConnection*>(Find("Connection1"))->SetDriverName("SQLite");
  qobject_cast<TSQLConnection*>(Find("Connection1"))->SetDatabase("missing.db");

  QString shown;
  bool overTheDialog = false;
  EXPECT_TRUE(RunEditor("updCustomer", [&](QDialog& dialog) {
    auto* tables = Child<TComboBox>(dialog, "cmbTableName");
    if (!tables) return dialog.reject();
    // Two modal dialogs nest here: the drop-down does not return until the inner callback has
    // closed the box, while the editor dialog stays open beneath it and the outer callback then
    // carries on.
    EXPECT_TRUE(WithModalDialog([&] { DropDown(*tables); }, [&](QDialog& box) {
      // "qt_msgbox_label" is the object name Qt gives a message box's text label. Without one,
      // shown stays empty and the prefix check below fails.
      shown = box.findChild<QLabel*>("qt_msgbox_label") ? box.findChild<QLabel*>("qt_msgbox_label")->text() : "";
      overTheDialog = box.parentWidget() == &dialog;
      box.done(QMessageBox::Ok);
    }));
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(Child<QPushButton>(dialog, "btnGenerateSQL"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
  }));
  EXPECT_TRUE(shown.startsWith("Opening the database failed on connection Connection1: the file ")) << shown.toStdString();
  EXPECT_TRUE(overTheDialog) << "the box belongs to the dialog";
  EXPECT_EQ(qobject_cast<TKVRUpdateSQL*>(Find("updCustomer"))->InsertSQL()->Get(0), "INSERT INTO customer");
  EXPECT_TRUE(window_->Save());
}
