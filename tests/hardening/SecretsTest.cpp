// A password typed at the login prompt or given in PGPASSWORD reaches no module file, no line of
// output and no error message, also when the connection fails afterwards.
#include "host/classes/Palette.h"
#include "host/controls/TComboBox.h"
#include "host/controls/TListBox.h"
#include "host/db/EDatabaseError.h"
#include "ide/LoginPrompt.h"
#include "ide/PropertyGrid.h"
#include "tests/servers/TestDatabases.h"
#include "tests/hardening/FaultTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>

using Lines = std::vector<std::string>;

namespace {
// Runs the designer against a PostgreSQL database and searches what a session leaves behind for
// the password it used. The parameterised test takes the password from a prompt or from
// PGPASSWORD, provokes a lost session and a failing statement so that error messages arise, then
// searches saved files, captured output and messages. The second test types made-up secrets into
// property editors and expects a refusal that leaves the old value in place. Both tests read the
// reported errors from the fixture's errors_, so the moment it is copied or cleared matters.
enum class TSource { Prompt, Environment };

// The 64 random bits in hex make a value that fixed text will not contain by chance, so a hit in a
// search means a real leak. A generated 255 with prefix "wrong-" gives "wrong-ff".
std::string Fresh(const char* prefix) {
  return prefix + QString::number(QRandomGenerator::system()->generate64(), 16).toStdString();
}
}  // namespace

class Secrets : public DesignerFixture, public ::testing::WithParamInterface<TSource> {
protected:
  void TearDown() override {
    // The environment belongs to the whole process, so a variable left set would supply the
    // password to tests that run later. Unsetting it is harmless in the prompt case, which does
    // not set it.
    qunsetenv("PGPASSWORD");
    DesignerFixture::TearDown();
  }
};

TEST_P(Secrets, PasswordReachesNoModuleFileOutputOrErrorMessage) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::PostgreSQL);
  const std::string user = ServerSetting("KOVREL_PG_PW_USER");
  const std::string secret = ServerSetting("KOVREL_PG_PW_SECRET");
  ASSERT_FALSE(user.empty() || secret.empty()) << "the servers' env file names no password account";
  db->Exec("CREATE TABLE customer (id integer PRIMARY KEY, name text)");
  // PostgreSQL gives other roles no rights on a new table, so the account the module logs in with
  // needs this grant.
  db->Exec("GRANT SELECT ON customer TO " + user);
  // A wrong password typed first must stay as hidden as the right one.
  const std::string wrong = Fresh("wrong-");

  // Capturing starts before the first login. The two marker lines written next are looked for at
  // the end, since a capture that recorded nothing would pass the password searches too.
  TCapturedOutput output;
  std::fputs("stderr is captured\n", stderr);
  qWarning("Qt messages are captured");

  std::unique_ptr<TPromptAnswers> answers;
  int asked = 0;
  if (GetParam() == TSource::Prompt) {
    InstallLoginPrompt();
    // The answers are in the order they are to be given: the wrong password first, then the right
    // one.
    answers = std::make_unique<TPromptAnswers>(std::deque<std::string>{wrong, secret});
  } else {
    qputenv("PGPASSWORD", QByteArray::fromStdString(secret));
    // The comma expression counts the call and then returns false. The count has to stay at 0,
    // because the environment already supplies the password.
    TSQLConnection::SetLoginPrompt([&](const TSQLConnection&, std::string&) { return ++asked, false; });
  }

  const QString file = dir_.filePath("customers.kvm");
  // The module text is built from folder, database, user and table only, so the login must get the
  // password from the source under test.
  WriteAll(file, ServerModule(db->SocketFolder(), db->Name(), user, "customer"));
  ASSERT_TRUE(window_->OpenModule(file));

  QStringList afterTheHangUp;
  const bool driven = RunEditor("updCustomer", [&](QDialog& dialog) {
    auto* tables = Child<TComboBox>(dialog, "cmbTableName");
    auto* keys = Child<TListBox>(dialog, "lbxKeyFields");
    // Rejecting ends the dialog early. The list of errors after the hang-up then stays empty and
    // the size check below fails.
    if (!tables || !keys) return dialog.reject();
    QTest::mouseClick(Child<QPushButton>(dialog, "btnDataSetFields"), Qt::LeftButton);
    EXPECT_EQ(keys->Items()->Lines(), (Lines{"id", "name"})) << errors_.join('\n').toStdString();
    // The server hangs up on the logged-in session: the next use fails, the one after logs in
    // again with the session's password.
    db->Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" + user + "' AND datname = '" +
             db->Name() + "'");
    tables->showPopup();
    tables->hidePopup();
    // The copy is taken between the two openings of the list, because errors_ may still grow. Its
    // size of 1 shows that nothing was reported before the hang-up and one error after it.
    afterTheHangUp = errors_;
    tables->showPopup();
    tables->hidePopup();
    EXPECT_EQ(tables->count(), 1);
    QTest::mouseClick(Child<QPushButton>(dialog, "btnGenerateSQL"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
  });
  ASSERT_TRUE(driven);
  ASSERT_EQ(afterTheHangUp.size(), 1) << errors_.join('\n').toStdString();
  EXPECT_TRUE(afterTheHangUp.first().startsWith("Reading the table names failed on connection Connection1"))
      << afterTheHangUp.first().toStdString();

  // A failure of a statement on the open connection.
  std::string keyFailure;
  auto* connection = qobject_cast<TSQLConnection*>(Find("Connection1"));
  // Being connected here shows that the session came back after the hang-up, so the next failure
  // comes from a statement and not from a login.
  ASSERT_TRUE(connection && connection->Connected());
  try {
    // If this call does not throw, keyFailure stays empty and the search for Connection1 below
    // fails.
    connection->KeyFields("no_such_table");
  } catch (const EDatabaseError& e) {
    keyFailure = e.what();
  }
  EXPECT_NE(keyFailure.find("Connection1"), std::string::npos) << keyFailure;

  ASSERT_TRUE(window_->Save());
  const QString copy = dir_.filePath("copy.kvm");
  ASSERT_TRUE(window_->SaveAs(copy));
  // Capturing stops only after both saves, so anything they print is searched as well.
  output.Stop();

  // The login after the hang-up must add to neither count. The prompt case stays at one call for
  // the wrong password and one for the right one, the environment case at none.
  if (answers) {
    EXPECT_EQ(answers->Asked(), 2) << "asked again after the wrong password, then never again";
  } else {
    EXPECT_EQ(asked, 0) << "the environment's password was used";
  }
  const std::string captured = output.Text();
  ASSERT_NE(captured.find("stderr is captured"), std::string::npos);
  ASSERT_NE(captured.find("Qt messages are captured"), std::string::npos);

  const std::vector<std::pair<std::string, std::string>> places = {
      {"the saved module", ReadAll(file).toStdString()},
      {"the module saved elsewhere", ReadAll(copy).toStdString()},
      {"stderr and Qt's messages", captured},
      {"the reported errors", errors_.join('\n').toStdString()},
      {"a statement's error", keyFailure}};
  for (const auto& [where, text] : places) {
    EXPECT_EQ(text.find(secret), std::string::npos) << "the password is in " << where << ":\n" << text;
    EXPECT_EQ(text.find(wrong), std::string::npos) << "the wrong password is in " << where << ":\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, Secrets, ::testing::Values(TSource::Prompt, TSource::Environment),
                         [](const auto& info) { return info.param == TSource::Prompt ? "LoginPrompt" : "PGPASSWORD"; });

// The inspector sets a connection's properties through the same check as a module file and the
// command line: a secret typed into the database name or the host (a URI or key=value pairs) is
// refused with a message that shows none of it, and the old value stays, on screen and on disk.
TEST_F(DesignerFixture, TheInspectorRefusesASecretInTheDatabaseOrHostAndShowsNoneOfIt) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::PostgreSQL);
  db->Exec("CREATE TABLE customer (id integer PRIMARY KEY, name text)");
  const std::string secret = Fresh("s3cr");
  const QString file = dir_.filePath("customers.kvm");
  WriteAll(file, ServerModule(db->SocketFolder(), db->Name(), ServerSetting("KOVREL_PG_USER"), "customer"));
  ASSERT_TRUE(window_->OpenModule(file));
  auto* connection = qobject_cast<TSQLConnection*>(Find("Connection1"));
  ASSERT_TRUE(connection);
  // Selecting the connection fills the inspector, whose property editors the loop below asks for.
  window_->SelectComponent(connection);

  const struct {
    const char* property;
    std::string typed;
  } cases[] = {
      {"Database", "postgresql://u:" + secret + "@/" + db->Name()},
      {"Database", "dbname=" + db->Name() + " password=" + secret},
      {"HostName", "host=" + db->SocketFolder() + " sslpassword=" + secret},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    // Errors are cleared for each case, so the size check of 1 counts this refusal alone.
    errors_.clear();
    const std::string before = c.property == std::string("Database") ? connection->Database() : connection->HostName();
    auto* edit = qobject_cast<QLineEdit*>(window_->Inspector()->EditorOf(c.property));
    // The inspector's editor may be the line edit itself or a widget that contains it.
    if (!edit) edit = window_->Inspector()->EditorOf(c.property)->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    edit->setText(QString::fromStdString(c.typed));
    // QLineEdit::setText clears the modified flag, which real typing would set, so it is set by
    // hand before the signal that ends editing.
    edit->setModified(true);
    emit edit->editingFinished();
    ASSERT_EQ(errors_.size(), 1) << errors_.join('\n').toStdString();
    // The message has to contain the word "secret". The typed value starts with "s3cr", so that
    // word cannot be mistaken for it in the next check.
    EXPECT_TRUE(errors_.first().contains("secret")) << errors_.first().toStdString();
    EXPECT_FALSE(errors_.first().contains(QString::fromStdString(secret))) << errors_.first().toStdString();
    // The old value must be back in both the component and the editor, as the two could differ
    // after a refusal.
    EXPECT_EQ(c.property == std::string("Database") ? connection->Database() : connection->HostName(), before);
    EXPECT_EQ(edit->text().toStdString(), before);
  }
  // The connection still works with what it kept.
  TStringList tables;
  connection->GetTableNames(&tables, false);
  EXPECT_EQ(tables.Items(), (Lines{"customer"}));
  ASSERT_TRUE(window_->Save());
  EXPECT_FALSE(ReadAll(file).contains(QByteArray::fromStdString(secret)));
}
