// The designer's Dry Run has no options: what the command line would need one for is refused in
// the Messages panel, with the option that runs it there, and nothing runs.
#include "host/classes/TStrings.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/hardening/FaultTestSupport.h"
#include "tests/servers/TestDatabases.h"

#include <QTreeWidget>

using DesignerDryRun = DesignerFixture;

TEST_F(DesignerDryRun, ARefusedDryRunIsAnErrorInTheMessagesThatNamesTheCommandLinesOption) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::PostgreSQL);
  db->Exec("CREATE TABLE customer (id integer PRIMARY KEY, name text)");
  db->Exec("INSERT INTO customer VALUES (1, 'one')");
  // The trigger's function takes a number from this sequence, and PostgreSQL does not undo that on
  // a rollback, so tally gives away even an update that was rolled back.
  db->Exec("CREATE SEQUENCE tally");
  db->Exec("CREATE FUNCTION take() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM nextval('tally'); RETURN NEW;"
           " END $$");
  db->Exec("CREATE TRIGGER customer_take AFTER UPDATE ON customer FOR EACH ROW EXECUTE FUNCTION take()");
  const QString file = dir_.filePath("customers.kvm");
  WriteAll(file, ServerModule(db->SocketFolder(), db->Name(), ServerSetting("KOVREL_PG_USER"), "customer"));
  ASSERT_TRUE(window_->OpenModule(file));
  auto* update = qobject_cast<TKVRUpdateSQL*>(Find("updCustomer"));
  ASSERT_TRUE(update);
  // Set on the component directly, without the editor. An UPDATE on customer would fire
  // customer_take, which is the ground for the refusal.
  update->ModifySQL()->SetText("UPDATE customer SET name = :name WHERE id = :OLD_id");
  update->RefreshSQL()->SetText("SELECT name FROM customer WHERE id = :id");

  window_->CheckComponent(update, true);
  QTreeWidget* list = window_->Messages()->List();
  QStringList shown;
  // Joins columns 1 and 3 of each message into one string, such as "error The dry run was
  // refused...", so that kind and text are checked together.
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    shown << list->topLevelItem(i)->text(1) + " " + list->topLevelItem(i)->text(3);
  ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
  EXPECT_TRUE(shown[0].startsWith("error The dry run was refused, and nothing ran")) << shown[0].toStdString();
  EXPECT_TRUE(shown[0].contains("customer_take")) << shown[0].toStdString();
  EXPECT_TRUE(shown[0].contains("The command line's kovrel-updatesql check --dry-run --allow-triggers runs it anyway"))
      << shown[0].toStdString();
  // is_called is false on a new sequence until the first nextval, so 0 means the trigger did not
  // fire.
  EXPECT_EQ(db->Scalar("SELECT CASE WHEN is_called THEN 1 ELSE 0 END FROM tally"), 0);
  // The refusal belongs in the Messages panel alone, not among the window's error messages.
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}
