// The component editor of the update-SQL component: its verbs, its command, and what holds
// after each way the command or the dialog can fail.
#include "editor/KVRUpdateSQLForm.h"
#include "host/classes/ClassCast.h"
#include "host/controls/TComboBox.h"
#include "host/controls/TListBox.h"
#include "host/db/TSQLConnection.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/editor/EditorTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

using Lines = std::vector<std::string>;

namespace {

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// Hidden top-level widgets count too, so zero means that the dialog was destroyed and not merely
// closed.
int LiveDialogs() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<TKVRUpdateSQLForm*>(w)) ++n;
  return n;
}

class UpdateSQLEditorTest : public testing::Test {
protected:
  // Runs before each test body but after m and errors are constructed, so building them must not
  // rely on this call.
  void SetUp() override { KVRUpdateSQLForm_Initialize(); }
  TTestModule m;
  TReportedErrors errors;
};

// The index is not checked against the verb count: even INT_MIN and INT_MAX give the one text and
// no error.
TEST_F(UpdateSQLEditorTest, OneVerbWithTheSameTextForEveryIndex) {
  TKVRUpdateSQLEditor editor(m.UpdateSQL, m.Designer);
  EXPECT_EQ(editor.GetVerbCount(), 1);
  for (int index : {0, 1, -1, 7, INT_MIN, INT_MAX}) EXPECT_EQ(editor.GetVerb(index), "&KVRUpdateSQL Editor...") << index;
}

TEST_F(UpdateSQLEditorTest, VerbsOtherThanZeroDoNothing) {
  TKVRUpdateSQLEditor editor(m.UpdateSQL, m.Designer);
  // Taken once the editor exists, so that whatever the editor holds is part of the baseline and
  // only a reference left by ExecuteVerb shows.
  const long uses = m.Designer.use_count();
  for (int index : {1, 2, -1, INT_MIN}) {
    editor.ExecuteVerb(index);
    // Building the dialog asks the designer for GetComponentNames, so an empty call list shows
    // that no dialog was built, not even briefly.
    EXPECT_TRUE(m.Designer->Calls.empty()) << index;
    EXPECT_EQ(m.Designer.use_count(), uses);
    EXPECT_EQ(LiveDialogs(), 0);
  }
  EXPECT_TRUE(m.StatementsUnchanged());
}

TEST_F(UpdateSQLEditorTest, CommandLeavesNoDialogAndNoDesignerReferenceWhicheverButtonCloses) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    // Both passes share one module; without this the second would also see the calls of the first.
    m.Designer->Calls.clear();
    TKVRUpdateSQLEditor editor(m.UpdateSQL, m.Designer);
    const long uses = m.Designer.use_count();
    // Stays 0 if the dialog never appears, and then the comparison with uses + 2 fails.
    long usesWhileShown = 0;
    EXPECT_TRUE(WithModalDialog([&] { editor.ExecuteVerb(0); }, [&](QWidget& dialog) {
      auto* form = qobject_cast<TKVRUpdateSQLForm*>(&dialog);
      // ASSERT_NE leaves only this lambda, before the null form would be dereferenced.
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->parent(), nullptr);
      EXPECT_EQ(form->windowTitle(), "DataModule1.UpdateSQL1");
      usesWhileShown = m.Designer.use_count();
      Click(ok ? form->btnOK : form->btnCancel);
    }));
    // The command's own reference and the dialog's, both gone again.
    EXPECT_EQ(usesWhileShown, uses + 2);
    EXPECT_EQ(m.Designer.use_count(), uses);
    EXPECT_EQ(LiveDialogs(), 0);
    // Building the dialog lists the names and preselecting looks up Customers; the notice comes
    // last, and only after OK.
    Lines expected{"GetComponentNames", "GetComponent:Customers"};
    if (ok) expected.push_back("Modified");
    EXPECT_EQ(m.Designer->Calls, expected);
  }
}

// The order matters: the first click fills and marks the field lists from which the second builds
// the statements. The component itself is unchanged until OK.
void ReadAndGenerate(TKVRUpdateSQLForm& f) {
  Click(f.btnDataSetFields);
  Click(f.btnGenerateSQL);
}

// Typing O picks Orders, the one entry with that initial. Going through the keyboard runs the
// change handler as a user would, so its error is reported and does not reach the command's
// caller.
void ChooseOrders(TKVRUpdateSQLForm& f) { QTest::keyClick(f.cmbDataSets, Qt::Key_O); }

// A count above zero would mean that a failed read left an update of the list open.
void ExpectBracketsClosed(TKVRUpdateSQLForm& f) {
  EXPECT_EQ(f.lbxKeyFields->Items()->UpdateCount(), 0);
  EXPECT_EQ(f.lbxUpdateFields->Items()->UpdateCount(), 0);
}

// What the dialog shows for the customer dataset once its fields were read.
void ExpectCustomerFields(TKVRUpdateSQLForm& f) {
  EXPECT_EQ(f.lbxKeyFields->Items()->Lines(), (Lines{"ID", "NAME", "CITY", "NOTE"}));
  EXPECT_EQ(f.lbxUpdateFields->Items()->Lines(), (Lines{"ID", "NAME", "CITY", "NOTE"}));
  // Row 0 is ID, the key, and row 3 is NOTE, which is no key and so is marked for update.
  EXPECT_TRUE(f.lbxKeyFields->Selected(0));
  EXPECT_TRUE(f.lbxUpdateFields->Selected(3));
}

const Lines kGeneratedInsert{"INSERT INTO CUSTOMER", "  (ID, NAME, CITY, NOTE)", "VALUES", "  (:ID, :NAME, :CITY, :NOTE)"};
// ID is the key and so appears only under WHERE, with its old value; the other three fields are
// set, with a comma after each but the last.
const Lines kGeneratedModify{"UPDATE CUSTOMER", "SET", "  NAME = :NAME,", "  CITY = :CITY,", "  NOTE = :NOTE", "WHERE", "  ID = :OLD_ID"};

// Each case breaks one step, through arrange before the command or through act in the open dialog.
// The loop then checks where the error went, whether the notice was sent, what was stored, and
// that neither a dialog nor a designer reference is left.
TEST_F(UpdateSQLEditorTest, EveryFailureLeavesTheStateThatItsStepReached) {
  enum TStore { kUnchanged, kFirstTwoStored };
  struct Case {
    const char* name;
    // Arranges the failure before the command runs; may pick another component to edit.
    std::function<TComponent*(TTestModule&)> arrange;
    // Acts in the shown dialog and checks the state the failure left; none when the dialog must
    // not be shown at all.
    std::function<void(TKVRUpdateSQLForm&, TTestModule&)> act;
    bool closeWithOK = false;
    // True when the error leaves ExecuteVerb. An error in a handler of the open dialog is counted
    // in reported instead, and the dialog goes on.
    bool commandFails = false;
    size_t reported = 0;
    // Tells whether Modified was called, not whether it succeeded: the call is recorded even when
    // it fails.
    bool notice = false;
    TStore store = kUnchanged;
    // The designer's calls, in order, for a command that fails before the dialog is shown.
    Lines callsBeforeShow = {};
  };
  auto none = [](TTestModule& t) -> TComponent* { return t.UpdateSQL; };
  const Case cases[] = {
      {.name = "the dataset enumeration fails", .arrange = [](TTestModule& t) -> TComponent* {
         t.Designer->FailOn = "GetComponentNames";
         return t.UpdateSQL;
       }, .commandFails = true, .callsBeforeShow = Lines{"GetComponentNames"}},
      {.name = "the lookup fails while preselecting", .arrange = [](TTestModule& t) -> TComponent* {
         t.Designer->FailOn = "GetComponent";
         return t.UpdateSQL;
       }, .commandFails = true, .callsBeforeShow = Lines{"GetComponentNames", "GetComponent:Customers"}},
      {.name = "the lookup finds no dataset while preselecting", .arrange = [](TTestModule& t) -> TComponent* {
         // The lookup succeeds here but yields the update-SQL component, which is not a dataset.
         t.Designer->LookupOverride["Customers"] = t.UpdateSQL;
         return t.UpdateSQL;
       }, .commandFails = true, .callsBeforeShow = Lines{"GetComponentNames", "GetComponent:Customers"}},
      {.name = "the table-name query fails while preselecting", .arrange = [](TTestModule& t) -> TComponent* {
         // The call list equals that of a failed lookup, because the dataset's own queries are not
         // recorded by the designer.
         t.Customers->FailOn = "table";
         return t.UpdateSQL;
       }, .commandFails = true, .callsBeforeShow = Lines{"GetComponentNames", "GetComponent:Customers"}},
      // The dialog is built (it asked for the datasets) before the cast fails.
      {.name = "the component is no update-SQL component",
       .arrange = [](TTestModule& t) -> TComponent* { return t.Customers; },
       .commandFails = true,
       .callsBeforeShow = Lines{"GetComponentNames"}},
      {.name = "the lookup fails on choosing a dataset", .arrange = none,
       .act = [](TKVRUpdateSQLForm& f, TTestModule& t) {
         // Set only now, since preselecting Customers needed a working lookup. The failed choice
         // must leave the former dataset, table name and quote string in force.
         t.Designer->FailOn = "GetComponent";
         ChooseOrders(f);
         EXPECT_EQ(f.DataSet(), t.Customers);
         EXPECT_TRUE(f.btnDataSetFields->isEnabled());
         EXPECT_EQ(f.cmbTableName->Text(), "CUSTOMER");
       }, .reported = 1},
      {.name = "the lookup finds no dataset on choosing", .arrange = none,
       .act = [](TKVRUpdateSQLForm& f, TTestModule& t) {
         t.Designer->LookupOverride["Orders"] = t.UpdateSQL;
         ChooseOrders(f);
         EXPECT_EQ(f.DataSet(), t.Customers);
         EXPECT_TRUE(f.btnDataSetFields->isEnabled());
         EXPECT_EQ(f.cmbTableName->Text(), "CUSTOMER");
         EXPECT_EQ(f.QuoteString(), "\"");
       }, .reported = 1},
      {.name = "the table-name query fails on choosing", .arrange = none,
       .act = [](TKVRUpdateSQLForm& f, TTestModule& t) {
         t.Orders->FailOn = "table";
         ChooseOrders(f);
         // The dataset is taken over before its table name is asked for, so Orders is current
         // while the table name and the quote string are still those of Customers.
         EXPECT_EQ(f.DataSet(), t.Orders);
         EXPECT_TRUE(f.btnDataSetFields->isEnabled());
         EXPECT_EQ(f.cmbTableName->Text(), "CUSTOMER");
         EXPECT_EQ(f.QuoteString(), "\"");
       }, .reported = 1},
      {.name = "the quote-string query fails on choosing", .arrange = none,
       .act = [](TKVRUpdateSQLForm& f, TTestModule& t) {
         t.Orders->FailOn = "quote";
         ChooseOrders(f);
         EXPECT_EQ(f.DataSet(), t.Orders);
         // The table name comes before the quote string: ORDERS is already shown, but the quote is
         // still the one of Customers, not the backtick of Orders.
         EXPECT_EQ(f.cmbTableName->Text(), "ORDERS");
         EXPECT_EQ(f.QuoteString(), "\"");
         EXPECT_TRUE(f.btnGenerateSQL->isEnabled());
       }, .reported = 1},
      {.name = "the field definitions fail", .arrange = none,
       .act = [](TKVRUpdateSQLForm& f, TTestModule& t) {
         // The first read fills the lists, so that the failing second one has something to
         // preserve.
         Click(f.btnDataSetFields);
         t.Customers->FailOn = "fields";
         Click(f.btnDataSetFields);
         ExpectCustomerFields(f);
         ExpectBracketsClosed(f);
       }, .reported = 1},
      {.name = "the key-field query fails", .arrange = none,
       .act = [](TKVRUpdateSQLForm& f, TTestModule& t) {
         Click(f.btnDataSetFields);
         t.Customers->FailOn = "keys";
         Click(f.btnDataSetFields);
         // Unlike failing field definitions, this failure comes after the lists were emptied, so
         // the fields of the first read are gone.
         EXPECT_EQ(f.lbxKeyFields->Items()->Count(), 0);
         EXPECT_EQ(f.lbxUpdateFields->Items()->Count(), 0);
         ExpectBracketsClosed(f);
       }, .reported = 1},
      {.name = "the table names fail", .arrange = none,
       .act = [](TKVRUpdateSQLForm& f, TTestModule& t) {
         auto* unreachable = new TSQLConnection(t.Module.get());
         // The folder does not exist, so the connection cannot open the file; the error arises
         // when F4 opens the list and the names are fetched.
         unreachable->SetDatabase("/nonexistent-folder/module.db");
         t.Customers->SetSQLConnection(unreachable);
         QTest::keyClick(f.cmbTableName, Qt::Key_F4);
         f.cmbTableName->hidePopup();
         EXPECT_EQ(f.cmbTableName->Items()->Count(), 0);
         EXPECT_EQ(f.cmbTableName->Text(), "CUSTOMER");
       }, .reported = 1},
      {.name = "the notice fails on OK", .arrange = none,
       .act = [](TKVRUpdateSQLForm& f, TTestModule& t) {
         ReadAndGenerate(f);
         // Set after generating, so the buffers differ from the component. That the component
         // keeps its statements shows that the notice goes out before the first store.
         t.Designer->FailOn = "Modified";
       }, .closeWithOK = true, .commandFails = true, .notice = true},
      {.name = "storing the third kind fails on OK", .arrange = none,
       .act = [](TKVRUpdateSQLForm& f, TTestModule& t) {
         ReadAndGenerate(f);
         // The hook throws when the delete strings change, which is after insert and modify were
         // written and before refresh.
         dynamic_cast<TStringList*>(t.UpdateSQL->GetSQLIndex(ukDelete))->OnChange = [] { throw Exception("store refused"); };
       }, .closeWithOK = true, .commandFails = true, .notice = true, .store = kFirstTwoStored},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh module for each case keeps its injected failures and stored statements away from the
    // next one.
    TTestModule t;
    TReportedErrors reported;
    TComponent* edited = c.arrange(t);
    TKVRUpdateSQLEditor editor(edited, t.Designer);
    const long uses = t.Designer.use_count();
    bool failed = false;
    const bool shown = WithModalDialog(
        [&] {
          // Caught inside the lambda, so that the error does not have to pass through
          // WithModalDialog.
          try {
            editor.ExecuteVerb(0);
          } catch (const Exception&) {
            failed = true;
          }
        },
        [&](QWidget& dialog) {
          auto& form = *qobject_cast<TKVRUpdateSQLForm*>(&dialog);
          if (c.act) c.act(form, t);
          Click(c.closeWithOK ? form.btnOK : form.btnCancel);
        },
        {.MustShow = c.act != nullptr});
    // Checked both ways: a case without act fails if the dialog appears after all.
    EXPECT_EQ(shown, c.act != nullptr);
    EXPECT_EQ(failed, c.commandFails);
    EXPECT_EQ(reported.Messages.size(), c.reported);
    EXPECT_EQ(std::count(t.Designer->Calls.begin(), t.Designer->Calls.end(), "Modified"), c.notice ? 1 : 0);
    EXPECT_EQ(t.Designer.use_count(), uses);
    EXPECT_EQ(LiveDialogs(), 0);
    // With a dialog the calls depend on what act did, so there only the notice is counted.
    if (!c.act) {
      EXPECT_EQ(t.Designer->Calls, c.callsBeforeShow);
    }
    if (c.store == kUnchanged) {
      EXPECT_TRUE(t.StatementsUnchanged());
    } else {
      EXPECT_EQ(t.Statement(ukInsert), kGeneratedInsert);
      EXPECT_EQ(t.Statement(ukModify), kGeneratedModify);
      // Refresh is written after delete and therefore still holds its loaded text.
      EXPECT_EQ(t.Statement(ukRefresh), TTestModule::kRefresh);
    }
  }
}

TEST_F(UpdateSQLEditorTest, ErrorInsideEditReachesTheCallerAndTheDialogIsGone) {
  // Preselecting fails before the dialog is shown, so the command can run here without a helper
  // that closes a modal dialog.
  m.Customers->FailOn = "table";
  TKVRUpdateSQLEditor editor(m.UpdateSQL, m.Designer);
  try {
    editor.ExecuteVerb(0);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Dataset Customers failed: table");
  }
  EXPECT_EQ(LiveDialogs(), 0);
  EXPECT_EQ(m.Designer->Calls, (Lines{"GetComponentNames", "GetComponent:Customers"}));
}

TEST_F(UpdateSQLEditorTest, AMissingComponentOrDesignerIsAnErrorNotACrash) {
  // Either pointer may be null when the editor is constructed; the error comes only when the verb
  // is executed.
  TKVRUpdateSQLEditor withoutComponent(nullptr, m.Designer);
  EXPECT_THROW(withoutComponent.ExecuteVerb(0), Exception);
  TKVRUpdateSQLEditor withoutDesigner(m.UpdateSQL, nullptr);
  EXPECT_THROW(withoutDesigner.ExecuteVerb(0), Exception);
  EXPECT_EQ(LiveDialogs(), 0);
}

}  // namespace
