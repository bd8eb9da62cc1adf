// The update-SQL editor dialog, shown for real on the offscreen platform and driven with the
// mouse and the keyboard.
#include "editor/KVRUpdateSQLForm.h"
#include "host/controls/TComboBox.h"
#include "host/controls/TListBox.h"
#include "host/controls/TMemo.h"
#include "host/controls/TRadioGroup.h"
#include "host/controls/TTabSheet.h"
#include "host/db/TSQLConnection.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/editor/EditorTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

namespace {

// Example of a customer table: ID the key, NAME and CITY updated, NOTE in neither list.
const Lines kInsert1{"INSERT INTO CUSTOMER", "  (ID, NAME, CITY)", "VALUES", "  (:ID, :NAME, :CITY)"};
// The key is compared with :OLD_ID, the value before the edit, because an update may change the
// key itself.
const Lines kModify1{"UPDATE CUSTOMER", "SET", "  NAME = :NAME,", "  CITY = :CITY", "WHERE", "  ID = :OLD_ID"};
const Lines kDelete1{"DELETE FROM CUSTOMER", "WHERE", "  ID = :OLD_ID"};
// Only the fields marked for update are selected, and the key is compared with its present value
// :ID, where modify and delete use :OLD_ID.
const Lines kRefresh1{"SELECT NAME, CITY", "FROM CUSTOMER", "WHERE", "  ID = :ID"};

Lines ItemsOf(TListBox* list) { return list->Items()->Lines(); }

// The result follows the order of the list, not the order in which the marks were made.
Lines SelectedOf(TListBox* list) {
  Lines selected;
  for (int i = 0; i < list->Items()->Count(); ++i)
    if (list->Selected(i)) selected.push_back(list->Items()->Get(i));
  return selected;
}

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// Clicks the middle of the tab itself, so the page changes as it does for a user. Index 0 is the
// Options page and 1 the SQL page.
void ClickTab(QTabWidget* pages, int index) {
  QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(index).center());
}

// Ctrl+click: adds or takes away one mark.
void ToggleMark(TListBox* list, int row) {
  // The item's rectangle is in viewport coordinates, so the click must go to the viewport and not
  // to the list. Without Ctrl the click would replace the other marks.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualItemRect(list->item(row)).center());
}

// The text goes in at the cursor and replaces nothing, so a test that wants a new name calls
// ClearTableName first.
void TypeTableName(TKVRUpdateSQLForm& form, const QString& text) { QTest::keyClicks(form.cmbTableName->lineEdit(), text); }

void ClearTableName(TKVRUpdateSQLForm& form) {
  // Selecting and deleting by keyboard changes the text as a user does, so the Generate button
  // follows it.
  QTest::keyClick(form.cmbTableName->lineEdit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(form.cmbTableName->lineEdit(), Qt::Key_Backspace);
}

// One editing run of the dialog on the component; drive() acts as the developer and closes it.
void RunEdit(TKVRUpdateSQLForm& form, TKVRUpdateSQL* component, const std::function<void(TKVRUpdateSQLForm&)>& drive) {
  // Edit returns only when the dialog closes, so drive must end by closing it. The form belongs to
  // the caller and outlives the run.
  EXPECT_TRUE(WithModalDialog([&] { form.Edit(component); }, [&](QWidget& dialog) {
    EXPECT_EQ(&dialog, &form);
    drive(form);
  }));
}

class UpdateSQLFormTest : public testing::Test {
protected:
  void SetUp() override { KVRUpdateSQLForm_Initialize(); }

  // A null component stands for the module's own one, so this helper cannot be used to edit null.
  void Run(TKVRUpdateSQLForm& form, const std::function<void(TKVRUpdateSQLForm&)>& drive, TKVRUpdateSQL* component = nullptr) {
    RunEdit(form, component ? component : m.UpdateSQL, drive);
  }

  // A table of the module over a real SQLite file, the update-SQL component's dataset.
  void EditTable(const TSQLiteFile& database, const std::string& name, const std::string& table) {
    auto* connection = new TSQLConnection(m.Module.get());
    connection->SetName("Connection1");
    connection->SetDatabase(database.Path());
    auto* dataSet = new TKVRTable(m.Module.get());
    dataSet->SetName(name);
    dataSet->SetTableName(table);
    dataSet->SetSQLConnection(connection);
    // Makes the new table the one that Edit preselects, in place of Customers.
    m.UpdateSQL->SetDataSet(dataSet);
  }

  TTestModule m;
  TReportedErrors errors;
};

TEST_F(UpdateSQLFormTest, BuiltDialogListsTheModulesDatasetsAndStartsEmpty) {
  auto* query = new TKVRQuery(m.Module.get());  // a class derived from TDataSet counts too
  query->SetName("Query1");
  // A component that is no dataset; it must not appear among the three names below.
  new TComponent(m.Module.get());
  EXPECT_EQ(DataSetTypeInfo.ClassType, &TDataSet::staticMetaObject);
  {
    // The inner scope destroys the form before the last check, which expects the fixture's
    // reference to be the only one left.
    TKVRUpdateSQLForm form(m.Designer);
    EXPECT_EQ(m.Designer->Calls, Lines{"GetComponentNames"});
    // One reference is the fixture's and the other the form's.
    EXPECT_EQ(m.Designer.use_count(), 2);
    EXPECT_EQ(form.cmbDataSets->Items()->Lines(), (Lines{"Customers", "Orders", "Query1"}));
    // Construction only fills the list; choosing the component's dataset is left to Edit, so the
    // table name, the quote string and the buffers are empty too.
    EXPECT_EQ(form.cmbDataSets->ItemIndex(), -1);
    EXPECT_FALSE(form.cmbDataSets->isEditable());
    EXPECT_TRUE(form.cmbTableName->isEditable());
    EXPECT_EQ(form.cmbTableName->Text(), "");
    EXPECT_EQ(form.cmbTableName->count(), 0);
    EXPECT_FALSE(form.btnDataSetFields->isEnabled());
    EXPECT_FALSE(form.btnGenerateSQL->isEnabled());
    EXPECT_FALSE(form.chkQuoteTableName->isChecked());
    EXPECT_FALSE(form.chkQuoteFieldNames->isChecked());
    EXPECT_EQ(form.lbxKeyFields->count(), 0);
    EXPECT_EQ(form.lbxUpdateFields->count(), 0);
    EXPECT_EQ(form.lbxKeyFields->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(form.lbxUpdateFields->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(form.rgbStatementType->ItemIndex(), 0);
    EXPECT_EQ(form.rgbStatementType->Items(), (QStringList{"&Insert", "&Modify", "&Delete", "&Refresh"}));
    EXPECT_EQ(form.PageControl->currentWidget(), form.tshOptions);
    EXPECT_TRUE(form.memSQL->toPlainText().isEmpty());
    // The memo has no change handler until the SQL page is reached, so nothing done to it before
    // that can write into a buffer.
    EXPECT_FALSE(form.memSQL->OnChange);
    EXPECT_EQ(form.DataSet(), nullptr);
    EXPECT_EQ(form.QuoteString(), "");
    for (int type = 0; type < 4; ++type) EXPECT_EQ(form.SQLBuffer(type).Count(), 0);
    EXPECT_EQ(form.windowTitle(), "KVRUpdateSQLForm");
  }
  EXPECT_EQ(m.Designer.use_count(), 1);
}

TEST_F(UpdateSQLFormTest, CaptionNamesTheOwnerAndTheComponent) {
  // An owner without a name still counts as an owner, so the caption keeps the dot:
  // \".UpdateSQL2\". Without an owner the dot goes as well.
  TComponent unnamedOwner;
  auto* ownedByUnnamed = new TKVRUpdateSQL(&unnamedOwner);
  ownedByUnnamed->SetName("UpdateSQL2");
  TKVRUpdateSQL withoutOwner;
  withoutOwner.SetName("UpdateSQL3");
  struct Case {
    TKVRUpdateSQL* component;
    QString caption;
  } cases[] = {{m.UpdateSQL, "DataModule1.UpdateSQL1"}, {ownedByUnnamed, ".UpdateSQL2"}, {&withoutOwner, "UpdateSQL3"}};
  for (const Case& c : cases) {
    TKVRUpdateSQLForm form(m.Designer);
    QString shown;
    Run(form, [&](TKVRUpdateSQLForm& f) {
      shown = f.windowTitle();
      Click(f.btnCancel);
    }, c.component);
    EXPECT_EQ(shown, c.caption);
  }
}

TEST_F(UpdateSQLFormTest, EditPreselectsTheComponentsOwnDataset) {
  // An index of -1 means that nothing is preselected; then the table name and quote string stay
  // empty, and lookedUp is false because the designer is never asked for a component.
  struct Case {
    const char* name;
    std::function<void(TTestModule&)> arrange;
    int index;
    std::string table, quote;
    bool lookedUp;
  } cases[] = {
      {"its dataset is listed", [](TTestModule&) {}, 0, "CUSTOMER", "\"", true},
      {"listed under another letter case",
       [](TTestModule& t) {
         t.Designer->ReportAs = [](std::string name) {
           // The cast is needed because toupper is undefined for negative char values. The list
           // now says CUSTOMERS while the dataset is named Customers, and the match must still be
           // found.
           for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
           return name;
         };
       },
       0, "CUSTOMER", "\"", true},
      {"another of the module's datasets", [](TTestModule& t) { t.UpdateSQL->SetDataSet(t.Orders); }, 1, "ORDERS", "`", true},
      {"no dataset", [](TTestModule& t) { t.UpdateSQL->SetDataSet(nullptr); }, -1, "", "", false},
      {"a dataset the list does not hold",
       [](TTestModule& t) { t.UpdateSQL->SetDataSet(new TFakeDataSet(nullptr, "Elsewhere", {"X"}, "ELSEWHERE")); },
       -1, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestModule t;
    c.arrange(t);
    // The dataset made without an owner is deleted by no module, so the test takes it. For the
    // other cases the pointer stays null, since their dataset has an owner or there is none.
    // Declared before the form, it outlives the dialog.
    std::unique_ptr<TDataSet> elsewhere(t.UpdateSQL->DataSet() && !t.UpdateSQL->DataSet()->Owner() ? t.UpdateSQL->DataSet() : nullptr);
    TKVRUpdateSQLForm form(t.Designer);
    RunEdit(form, t.UpdateSQL, [&](TKVRUpdateSQLForm& f) {
      EXPECT_EQ(f.cmbDataSets->ItemIndex(), c.index);
      EXPECT_EQ(f.cmbTableName->Text(), c.table);
      EXPECT_EQ(f.QuoteString(), c.quote);
      EXPECT_EQ(f.btnDataSetFields->isEnabled(), c.index >= 0);
      // This button follows the table name and not the dataset; in these cases the two happen to
      // go together.
      EXPECT_EQ(f.btnGenerateSQL->isEnabled(), !c.table.empty());
      EXPECT_EQ(f.DataSet() != nullptr, c.index >= 0);
      // Opening the table-name list fetches nothing: no dataset here has a connection.
      QTest::keyClick(f.cmbTableName, Qt::Key_F4);
      EXPECT_EQ(f.cmbTableName->count(), 0);
      f.cmbTableName->hidePopup();
      Click(f.btnCancel);
    });
    // The colon matters: without it GetComponentNames, which building the dialog always calls,
    // would match as well.
    const bool lookedUp = std::any_of(t.Designer->Calls.begin(), t.Designer->Calls.end(),
                                      [](const std::string& call) { return call.rfind("GetComponent:", 0) == 0; });
    EXPECT_EQ(lookedUp, c.lookedUp);
  }
  EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(UpdateSQLFormTest, SQLPageShowsTheStatementOfEachTypeAsLoaded) {
  TKVRUpdateSQLForm form(m.Designer);
  std::vector<Lines> shown;
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Activate(f);
    ClickTab(f.PageControl, 1);
    shown.push_back(f.memSQL->Lines());
    // Insert is already chosen when the page opens, so it comes last here: that shows it once as
    // first loaded and once after switching back, which makes five entries in shown.
    for (int type : {1, 2, 3, 0}) {
      Click(f.rgbStatementType->Button(type));
      EXPECT_EQ(f.rgbStatementType->ItemIndex(), type);
      shown.push_back(f.memSQL->Lines());
    }
    Click(f.btnCancel);
  });
  // Each statement type comes from its own kind, though the two count them in different orders.
  EXPECT_EQ(shown, (std::vector<Lines>{TTestModule::kInsert, TTestModule::kModify, TTestModule::kDelete,
                                       TTestModule::kRefresh, TTestModule::kInsert}));
}

TEST_F(UpdateSQLFormTest, OkSendsTheNoticeAndThenStoresEveryBufferInItsKind) {
  TKVRUpdateSQLForm form(m.Designer);
  std::vector<Lines> atNotice;
  // Runs inside the Modified call and so records what the component holds at the moment of the
  // notice.
  m.Designer->OnModified = [&] {
    // Kinds count modify, insert, delete, refresh, while the dialog's types count insert, modify,
    // delete, refresh. A loop over kinds therefore gives modify first.
    for (int kind = 0; kind < kUpdateKindCount; ++kind) atNotice.push_back(m.Statement(static_cast<TUpdateKind>(kind)));
  };
  int stores[4] = {0, 0, 0, 0};
  for (int kind = 0; kind < kUpdateKindCount; ++kind)
    dynamic_cast<TStringList*>(m.UpdateSQL->GetSQLIndex(kind))->OnChange = [&stores, kind] { ++stores[kind]; };
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Activate(f);
    ClickTab(f.PageControl, 1);
    Click(f.rgbStatementType->Button(3));
    // The loaded refresh statement is a single line. Return at its end starts a second one, which
    // gives the two lines checked below.
    f.memSQL->moveCursor(QTextCursor::End);
    QTest::keyClick(f.memSQL, Qt::Key_Return);
    QTest::keyClicks(f.memSQL, "WHERE ID = :ID");
    Click(f.btnOK);
  });
  EXPECT_EQ(std::count(m.Designer->Calls.begin(), m.Designer->Calls.end(), "Modified"), 1);
  EXPECT_EQ(m.Designer->Calls.back(), "Modified");
  // At the notice nothing was stored yet; afterwards every kind was written once.
  EXPECT_EQ(atNotice, (std::vector<Lines>{TTestModule::kModify, TTestModule::kInsert, TTestModule::kDelete,
                                          TTestModule::kRefresh}));
  EXPECT_EQ(m.Statement(ukRefresh), (Lines{"SELECT OLD_REFRESH", "WHERE ID = :ID"}));
  EXPECT_EQ(m.Statement(ukModify), TTestModule::kModify);
  EXPECT_EQ(m.Statement(ukInsert), TTestModule::kInsert);
  EXPECT_EQ(m.Statement(ukDelete), TTestModule::kDelete);
  // Unedited kinds are written as well, and the two lines of refresh arrive as one change, not
  // line by line.
  for (int kind = 0; kind < kUpdateKindCount; ++kind) EXPECT_EQ(stores[kind], 1) << kind;
}

TEST_F(UpdateSQLFormTest, OkWithoutAnyChangeStillNotifiesAndWritesBack) {
  TKVRUpdateSQLForm form(m.Designer);
  // The dialog does not compare the buffers with the component: OK alone is enough for the notice
  // and the write.
  Run(form, [&](TKVRUpdateSQLForm& f) { Click(f.btnOK); });
  EXPECT_EQ(m.Designer->Calls, (Lines{"GetComponentNames", "GetComponent:Customers", "Modified"}));
  EXPECT_TRUE(m.StatementsUnchanged());
}

TEST_F(UpdateSQLFormTest, LeavingAnyOtherWayStoresNothingAndSendsNoNotice) {
  struct Case {
    const char* name;
    std::function<void(TKVRUpdateSQLForm&)> leave;
  } cases[] = {
      {"Cancel", [](TKVRUpdateSQLForm& f) { Click(f.btnCancel); }},
      {"Escape", [](TKVRUpdateSQLForm& f) { QTest::keyClick(f.memSQL, Qt::Key_Escape); }},
      {"close box", [](TKVRUpdateSQLForm& f) { f.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKVRUpdateSQLForm form(m.Designer);
    // Cleared after the form was built, which is why GetComponentNames is missing from the calls
    // expected below.
    m.Designer->Calls.clear();
    Run(form, [&](TKVRUpdateSQLForm& f) {
      Click(f.btnDataSetFields);
      Click(f.btnGenerateSQL);
      // Shows that the buffer really differs from the component; otherwise unchanged statements at
      // the end would prove nothing.
      EXPECT_EQ(f.SQLBuffer(0).Lines(), (Lines{"INSERT INTO CUSTOMER", "  (ID, NAME, CITY, NOTE)", "VALUES",
                                               "  (:ID, :NAME, :CITY, :NOTE)"}));
      c.leave(f);
    });
    EXPECT_EQ(m.Designer->Calls, Lines{"GetComponent:Customers"});
    EXPECT_TRUE(m.StatementsUnchanged());
  }
}

TEST_F(UpdateSQLFormTest, ChoosingAnotherDatasetTakesItsTableAndQuoteButKeepsTheFieldsRead) {
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Click(f.btnDataSetFields);
    QTest::keyClick(f.cmbDataSets, Qt::Key_O);  // the user picks "Orders"
    EXPECT_EQ(f.cmbDataSets->Text(), "Orders");
    EXPECT_EQ(f.DataSet(), m.Orders);
    EXPECT_EQ(f.cmbTableName->Text(), "ORDERS");
    EXPECT_EQ(f.QuoteString(), "`");
    // The lists still show the fields of Customers although Orders is current. Only the button
    // reads fields, hence no field read on Orders yet.
    EXPECT_EQ(ItemsOf(f.lbxKeyFields), (Lines{"ID", "NAME", "CITY", "NOTE"}));
    EXPECT_EQ(SelectedOf(f.lbxKeyFields), Lines{"ID"});
    EXPECT_EQ(m.Orders->FieldReads, 0);
    Click(f.btnDataSetFields);
    EXPECT_EQ(ItemsOf(f.lbxKeyFields), (Lines{"ORDER_NO", "LINE_NO", "QTY"}));
    EXPECT_EQ(ItemsOf(f.lbxUpdateFields), (Lines{"ORDER_NO", "LINE_NO", "QTY"}));
    // Orders has a key of two fields. Both are marked in the key list, and QTY, the one left over,
    // is marked for update.
    EXPECT_EQ(SelectedOf(f.lbxKeyFields), (Lines{"ORDER_NO", "LINE_NO"}));
    EXPECT_EQ(SelectedOf(f.lbxUpdateFields), Lines{"QTY"});
    Click(f.btnCancel);
  });
  // Orders is looked up once, when it is chosen; reading its fields uses the dataset already held
  // and asks the designer nothing.
  EXPECT_EQ(m.Designer->Calls, (Lines{"GetComponentNames", "GetComponent:Customers", "GetComponent:Orders"}));
}

TEST_F(UpdateSQLFormTest, KeyFieldTextDecidesWhichListMarksEachField) {
  // The key text is split as comma text and its names are compared without regard to case. Double
  // quotes keep a blank inside a name, so ORDER NO is one key. A semicolon does not separate: A;B
  // is a single name, which marks neither A nor B but does mark a field called A;B.
  struct Case {
    const char* name;
    Lines fields;
    std::string keys;
    Lines keyMarked;
  } cases[] = {
      {"one key", {"ID", "NAME", "CITY"}, "ID", {"ID"}},
      {"no key", {"ID", "NAME"}, "", {}},
      {"other letter case", {"Id", "NAME"}, "iD", {"Id"}},
      {"comma text with blanks and quotes", {"ORDER NO", "LINE_NO", "QTY"}, "\"ORDER NO\", LINE_NO", {"ORDER NO", "LINE_NO"}},
      {"semicolons make one name", {"A", "B"}, "A;B", {}},
      {"a field with that whole name", {"A", "A;B"}, "A;B", {"A;B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKVRUpdateSQLForm form(m.Designer);
    m.Customers->Fields = c.fields;
    m.Customers->Keys = c.keys;
    // The dialog is never shown here. The item is set in code and both handlers are called
    // directly, in the order a user would trigger them: the dataset must be current before its
    // fields can be read.
    form.cmbDataSets->SetItemIndex(0);
    form.cmbDataSetsChange(form.cmbDataSets);
    form.btnDataSetFieldsClick(form.btnDataSetFields);
    EXPECT_EQ(ItemsOf(form.lbxKeyFields), c.fields);
    EXPECT_EQ(ItemsOf(form.lbxUpdateFields), c.fields);
    EXPECT_EQ(SelectedOf(form.lbxKeyFields), c.keyMarked);
    // Each field is marked in exactly one of the two lists, either as key or for update.
    for (int i = 0; i < static_cast<int>(c.fields.size()); ++i)
      EXPECT_NE(form.lbxKeyFields->Selected(i), form.lbxUpdateFields->Selected(i)) << c.fields[i];
    EXPECT_EQ(form.lbxKeyFields->Items()->UpdateCount(), 0);
    EXPECT_EQ(form.lbxUpdateFields->Items()->UpdateCount(), 0);
  }
}

TEST_F(UpdateSQLFormTest, ReadingTheFieldsAgainReplacesMarksMadeByHand) {
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Click(f.btnDataSetFields);
    const Lines keys = SelectedOf(f.lbxKeyFields), updates = SelectedOf(f.lbxUpdateFields);
    // Row 2 is CITY, which becomes a second key; row 1 of the other list is NAME, which is no
    // longer updated. A field may thus be marked in both lists, as CITY now is.
    ToggleMark(f.lbxKeyFields, 2);
    ToggleMark(f.lbxUpdateFields, 1);
    EXPECT_EQ(SelectedOf(f.lbxKeyFields), (Lines{"ID", "CITY"}));
    EXPECT_EQ(SelectedOf(f.lbxUpdateFields), (Lines{"CITY", "NOTE"}));
    Click(f.btnDataSetFields);
    EXPECT_EQ(ItemsOf(f.lbxKeyFields), (Lines{"ID", "NAME", "CITY", "NOTE"}));
    // The marks come from the dataset again, so CITY is no key any more and NAME is updated once
    // more.
    EXPECT_EQ(SelectedOf(f.lbxKeyFields), keys);
    EXPECT_EQ(SelectedOf(f.lbxUpdateFields), updates);
    EXPECT_EQ(updates, (Lines{"NAME", "CITY", "NOTE"}));
    Click(f.btnCancel);
  });
}

// A right-click, as a developer looking for a context menu gives it, leaves the keys alone, so
// the statements still follow them.
TEST_F(UpdateSQLFormTest, RightClickOnAFieldListKeepsTheMarksThatGenerateUses) {
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Activate(f);
    Click(f.btnDataSetFields);
    // Takes NOTE out, so that the marks are those behind kModify1 and differ from what reading the
    // fields gives.
    ToggleMark(f.lbxUpdateFields, 3);
    for (TListBox* list : {f.lbxKeyFields, f.lbxUpdateFields}) {
      // Row 2 is CITY, unmarked as a key but marked for update, so the right-click is tried on
      // both kinds of row.
      const QPoint name = list->visualItemRect(list->item(2)).center();
      // Sent to the window and not to the list, so that Qt finds the widget under the pointer as
      // with a real click. This is why the point is mapped from the viewport to the form.
      QTest::mouseClick(f.windowHandle(), Qt::RightButton, {}, list->viewport()->mapTo(&f, name));
    }
    EXPECT_EQ(SelectedOf(f.lbxKeyFields), Lines{"ID"});
    EXPECT_EQ(SelectedOf(f.lbxUpdateFields), (Lines{"NAME", "CITY"}));
    Click(f.btnGenerateSQL);
    EXPECT_EQ(f.SQLBuffer(1).Lines(), kModify1);
    Click(f.btnCancel);
  });
}

TEST_F(UpdateSQLFormTest, GenerateWritesAllFourBuffersFromTheMarksAndShowsTheSQLPage) {
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Activate(f);
    Click(f.btnDataSetFields);
    ToggleMark(f.lbxUpdateFields, 3);  // NOTE in neither list
    Click(f.btnGenerateSQL);
    // Generating turns to the SQL page by itself, and the memo there shows the insert statement,
    // the type chosen at the start.
    EXPECT_EQ(f.PageControl->currentWidget(), f.tshSQL);
    EXPECT_EQ(f.SQLBuffer(0).Lines(), kInsert1);
    EXPECT_EQ(f.SQLBuffer(1).Lines(), kModify1);
    EXPECT_EQ(f.SQLBuffer(2).Lines(), kDelete1);
    EXPECT_EQ(f.SQLBuffer(3).Lines(), kRefresh1);
    EXPECT_EQ(f.memSQL->Lines(), kInsert1);
    Click(f.btnOK);
  });
  // The buffers are numbered by type and the component's statements by kind, so each is checked by
  // name to show that none was swapped on the way.
  EXPECT_EQ(m.Statement(ukInsert), kInsert1);
  EXPECT_EQ(m.Statement(ukModify), kModify1);
  EXPECT_EQ(m.Statement(ukDelete), kDelete1);
  EXPECT_EQ(m.Statement(ukRefresh), kRefresh1);
}

TEST_F(UpdateSQLFormTest, QuotingChoicesUseTheChosenDatasetsQuoteString) {
  // Orders quotes with a backtick and Customers with a double quote, so the result shows whose
  // quote string was used.
  m.UpdateSQL->SetDataSet(m.Orders);
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Click(f.btnDataSetFields);
    Click(f.chkQuoteFieldNames);
    Click(f.btnGenerateSQL);
    // The columns take the dataset's quote string, while the parameter names are put in double
    // quotes whatever that string is. The table name has its own choice and stays bare here.
    EXPECT_EQ(f.SQLBuffer(0).Lines(), (Lines{"INSERT INTO ORDERS", "  (`ORDER_NO`, `LINE_NO`, `QTY`)", "VALUES",
                                             "  (:\"ORDER_NO\", :\"LINE_NO\", :\"QTY\")"}));
    // Generating moved to the SQL page, but the checkbox is on the Options page, so the test must
    // go back before it can click.
    ClickTab(f.PageControl, 0);
    Click(f.chkQuoteTableName);
    Click(f.btnGenerateSQL);
    // The prefix goes inside the quotes, as in :\"OLD_ORDER_NO\", and the second key field is
    // joined with AND.
    EXPECT_EQ(f.SQLBuffer(2).Lines(), (Lines{"DELETE FROM `ORDERS`", "WHERE", "  `ORDER_NO` = :\"OLD_ORDER_NO\"",
                                             "  AND `LINE_NO` = :\"OLD_LINE_NO\""}));
    Click(f.btnCancel);
  });
}

TEST_F(UpdateSQLFormTest, TableNameTextAloneDecidesTheGenerateButton) {
  m.UpdateSQL->SetDataSet(nullptr);
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    EXPECT_FALSE(f.btnGenerateSQL->isEnabled());
    TypeTableName(f, "PARTS");
    EXPECT_TRUE(f.btnGenerateSQL->isEnabled());
    // A typed table name brings no quote string, since that comes only from a chosen dataset.
    EXPECT_EQ(f.QuoteString(), "");
    ClearTableName(f);
    EXPECT_FALSE(f.btnGenerateSQL->isEnabled());
    // A single blank enables the button: the text is not trimmed before it is tested for being
    // empty.
    TypeTableName(f, " ");
    EXPECT_TRUE(f.btnGenerateSQL->isEnabled());
    // Reading fields needs a dataset, which no table name can replace.
    EXPECT_FALSE(f.btnDataSetFields->isEnabled());
    // Choosing a dataset takes its table name; its empty table name disables the button again.
    m.Orders->Table = "";
    QTest::keyClick(f.cmbDataSets, Qt::Key_O);
    EXPECT_EQ(f.cmbTableName->Text(), "");
    EXPECT_FALSE(f.btnGenerateSQL->isEnabled());
    EXPECT_TRUE(f.btnDataSetFields->isEnabled());
    Click(f.btnCancel);
  });
}

TEST_F(UpdateSQLFormTest, MemoEditsStayInTheirOwnBufferUntilGenerateReplacesThem) {
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Activate(f);
    ClickTab(f.PageControl, 1);
    f.memSQL->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.memSQL, ",B");
    QTest::keyClick(f.memSQL, Qt::Key_Return);
    QTest::keyClicks(f.memSQL, "VALUES");
    // The loaded insert statement ends with \"  (A)\", so typing at the end makes that line \"
    // (A),B\" and Return adds VALUES below it.
    const Lines edited{"INSERT OLD_INSERT", "  (A),B", "VALUES"};
    EXPECT_EQ(f.SQLBuffer(0).Lines(), edited);
    Click(f.rgbStatementType->Button(2));
    EXPECT_EQ(f.memSQL->Lines(), TTestModule::kDelete);
    // Showing another type changes the memo's text, and that change must not be written into the
    // buffer being left.
    EXPECT_EQ(f.SQLBuffer(0).Lines(), edited);
    EXPECT_EQ(f.SQLBuffer(2).Lines(), TTestModule::kDelete);
    Click(f.rgbStatementType->Button(0));
    EXPECT_EQ(f.memSQL->Lines(), edited);

    ClickTab(f.PageControl, 0);
    Click(f.btnDataSetFields);
    Click(f.btnGenerateSQL);
    EXPECT_EQ(f.SQLBuffer(0).Lines(), (Lines{"INSERT INTO CUSTOMER", "  (ID, NAME, CITY, NOTE)", "VALUES",
                                             "  (:ID, :NAME, :CITY, :NOTE)"}));
    // The memo is loaded again after generating; otherwise it would still show the edited text
    // while the buffer holds the new statement.
    EXPECT_EQ(f.memSQL->Lines(), f.SQLBuffer(0).Lines());
    Click(f.btnCancel);
  });
}

// Statements from elsewhere may hold bytes the memo shows differently: shown, switched between
// and one of them edited, each goes back into the component exactly as it was but for the edit.
TEST_F(UpdateSQLFormTest, StatementsGoBackByteForByteButForTheUsersEdit) {
  // The literals are split after the escapes because b and c are hexadecimal digits and would
  // otherwise be read as part of them. The second line holds bytes outside ASCII and the third a
  // carriage return, which must not become a line break.
  const Lines modify{"UPDATE CUSTOMER", "SET NOTE = 'a\xc2\xa0" "b\xe2\x80\xa8" "c'", "WHERE ID = :OLD_ID\r-- kept"};
  // The last escape is a single byte that is not valid UTF-8, so decoding the text and encoding it
  // again would not give it back.
  const Lines insert{"INSERT INTO CUSTOMER (NAME)", "VALUES ('Caf\xe9')"};
  // One entry holds a line break and the last one is empty. Joining the entries to a text and
  // splitting it again would make different ones.
  const Lines remove{"DELETE FROM CUSTOMER\nWHERE ID = :OLD_ID", ""};
  // Here the unusual bytes stand at the very start and the very end of the statement, where
  // trimming would lose them.
  const Lines refresh{"\xef\xbb\xbfSELECT NAME", "FROM CUSTOMER\xc2\xa0"};
  m.UpdateSQL->GetSQLIndex(ukModify)->SetLines(modify);
  m.UpdateSQL->GetSQLIndex(ukInsert)->SetLines(insert);
  m.UpdateSQL->GetSQLIndex(ukDelete)->SetLines(remove);
  m.UpdateSQL->GetSQLIndex(ukRefresh)->SetLines(refresh);
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Activate(f);
    ClickTab(f.PageControl, 1);
    // Visits each type so that every statement passes through the memo, and stops at modify, the
    // one to be edited.
    for (int type : {3, 2, 0, 1}) Click(f.rgbStatementType->Button(type));
    f.memSQL->setFocus();
    f.memSQL->moveCursor(QTextCursor::Start);
    // End moves to the end of the first line only, so the S makes \"UPDATE CUSTOMER\" into
    // \"UPDATE CUSTOMERS\".
    QTest::keyClick(f.memSQL, Qt::Key_End);
    QTest::keyClicks(f.memSQL, "S");
    // Leaves the edited statement before OK, so the edit must survive the switch as well as the
    // store.
    Click(f.rgbStatementType->Button(0));
    Click(f.btnOK);
  });
  // Only the first line may differ. The unusual bytes in the other two lines must survive although
  // they belong to the edited statement.
  Lines edited = modify;
  edited[0] += "S";
  EXPECT_EQ(m.Statement(ukModify), edited);
  EXPECT_EQ(m.Statement(ukInsert), insert);
  EXPECT_EQ(m.Statement(ukDelete), remove);
  EXPECT_EQ(m.Statement(ukRefresh), refresh);
}

TEST_F(UpdateSQLFormTest, SQLPageShowsTheBufferHoweverItIsReached) {
  struct Case {
    const char* name;
    std::function<void(TKVRUpdateSQLForm&)> reach;
  } cases[] = {
      {"its tab clicked from the Options page", [](TKVRUpdateSQLForm& f) { ClickTab(f.PageControl, 1); }},
      {"its tab clicked with the focus on OK",
       [](TKVRUpdateSQLForm& f) {
         // With the focus outside the pages, the click on the tab also moves the focus, which must
         // not keep the memo from being loaded.
         f.btnOK->setFocus();
         ClickTab(f.PageControl, 1);
       }},
      {"Ctrl+Tab", [](TKVRUpdateSQLForm& f) { QTest::keyClick(f.cmbTableName, Qt::Key_Tab, Qt::ControlModifier); }},
      {"generating",
       [](TKVRUpdateSQLForm& f) {
         f.btnGenerateSQL->setFocus();
         QTest::keyClick(f.btnGenerateSQL, Qt::Key_Space);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKVRUpdateSQLForm form(m.Designer);
    Run(form, [&](TKVRUpdateSQLForm& f) {
      Activate(f);
      // The memo is empty until the page is reached, so the text found afterwards was loaded by
      // the way under test.
      ASSERT_TRUE(f.memSQL->Lines().empty());
      c.reach(f);
      EXPECT_EQ(f.PageControl->currentWidget(), f.tshSQL);
      EXPECT_EQ(f.memSQL->Lines(), f.SQLBuffer(0).Lines());
      // Rules out that the memo and the buffer are equal merely because both are empty.
      EXPECT_FALSE(f.memSQL->Lines().empty());
      // From now on what is typed reaches the buffer; the handler was not set when the dialog was
      // built.
      EXPECT_TRUE(f.memSQL->OnChange);
      Click(f.btnCancel);
    });
  }
  EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(UpdateSQLFormTest, TableNamesComeFromTheConnectionOfTheComponentsOwnDataset) {
  TSQLiteFile database({"CREATE TABLE CUSTOMER (ID INTEGER PRIMARY KEY, NAME TEXT)",
                        "CREATE TABLE ORDERS (ORDER_NO INTEGER, LINE_NO INTEGER, QTY INTEGER)"});
  auto* connection = new TSQLConnection(m.Module.get());
  connection->SetName("Connection1");
  connection->SetDatabase(database.Path());
  // Only Customers, the component's own dataset, gets the connection; Orders stays without one.
  m.Customers->SetSQLConnection(connection);
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    QTest::keyClick(f.cmbDataSets, Qt::Key_O);  // another dataset, without a connection
    // Choosing Orders filled in ORDERS, so without clearing, the typed text would be added to it.
    ClearTableName(f);
    TypeTableName(f, "ORD");
    QTest::keyClick(f.cmbTableName, Qt::Key_F4);
    // The names come from the connection of Customers although Orders is the chosen dataset, and
    // the typed ORD does not narrow them. Filling the list leaves the text as it was.
    EXPECT_EQ(f.cmbTableName->Items()->Lines(), (Lines{"CUSTOMER", "ORDERS"}));
    EXPECT_EQ(f.cmbTableName->Text(), "ORD");
    f.cmbTableName->hidePopup();
    Click(f.btnCancel);
  });
  EXPECT_TRUE(errors.Messages.empty());
}

TEST_F(UpdateSQLFormTest, OverARealSQLiteTableKeysComeFromThePrimaryKey) {
  TSQLiteFile database({"CREATE TABLE CUSTOMER (ID INTEGER PRIMARY KEY, NAME TEXT, CITY TEXT)"});
  // The table joins Customers and Orders in the module, and being the component's dataset it is
  // preselected by Edit.
  EditTable(database, "CustomerTable", "CUSTOMER");
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    EXPECT_EQ(f.cmbDataSets->Text(), "CustomerTable");
    EXPECT_EQ(f.cmbTableName->Text(), "CUSTOMER");
    EXPECT_EQ(f.QuoteString(), "\"");
    Click(f.btnDataSetFields);
    // The table declares ID as its primary key, so the other two columns are left for update.
    // There is no NOTE column, hence the marks already match the example statements and none is
    // changed by hand.
    EXPECT_EQ(SelectedOf(f.lbxKeyFields), Lines{"ID"});
    EXPECT_EQ(SelectedOf(f.lbxUpdateFields), (Lines{"NAME", "CITY"}));
    Click(f.btnGenerateSQL);
    Click(f.btnOK);
  });
  EXPECT_TRUE(errors.Messages.empty());
  EXPECT_EQ(m.Statement(ukInsert), kInsert1);
  EXPECT_EQ(m.Statement(ukModify), kModify1);
  EXPECT_EQ(m.Statement(ukDelete), kDelete1);
  EXPECT_EQ(m.Statement(ukRefresh), kRefresh1);
}

// A column the engine computes comes unmarked for update, and whatever its marks it is never
// written; a table without a primary key is keyed by its unique index of NOT NULL columns.
TEST_F(UpdateSQLFormTest, ColumnsTheEngineComputesAreNeverWrittenAndAUniqueIndexServesAsKey) {
  TSQLiteFile database({"CREATE TABLE gv (code TEXT NOT NULL, qty INT, total REAL GENERATED ALWAYS AS (qty * 2) VIRTUAL,"
                        " note TEXT)",
                        "CREATE UNIQUE INDEX gv_code ON gv (code)"});
  EditTable(database, "GvTable", "gv");
  TKVRUpdateSQLForm form(m.Designer);
  Run(form, [&](TKVRUpdateSQLForm& f) {
    Click(f.btnDataSetFields);
    EXPECT_EQ(ItemsOf(f.lbxKeyFields), (Lines{"code", "qty", "total", "note"}));
    // The table has no primary key; code is taken because its index is unique and the column is
    // NOT NULL.
    EXPECT_EQ(SelectedOf(f.lbxKeyFields), Lines{"code"});
    // The column total is computed from qty, so it is marked in neither list.
    EXPECT_EQ(SelectedOf(f.lbxUpdateFields), (Lines{"qty", "note"}));
    // Marked by hand as a key and for update, it is compared and read, and still not written.
    f.lbxKeyFields->SetSelected(2, true);
    // With total now marked in both lists, leaving it out of the insert and the SET part must be
    // the work of the generator and not of the marks.
    f.lbxUpdateFields->SetSelected(2, true);
    Click(f.btnGenerateSQL);
    Click(f.btnOK);
  });
  EXPECT_TRUE(errors.Messages.empty());
  // The columns follow the order of the field list: code as key, then qty and note, with total
  // skipped.
  EXPECT_EQ(m.Statement(ukInsert), (Lines{"INSERT INTO gv", "  (code, qty, note)", "VALUES", "  (:code, :qty, :note)"}));
  // As a key total is still compared, with its old value and joined by AND, though it is absent
  // from SET.
  EXPECT_EQ(m.Statement(ukModify), (Lines{"UPDATE gv", "SET", "  qty = :qty,", "  note = :note", "WHERE",
                                          "  code = :OLD_code", "  AND total = :OLD_total"}));
  // Reading a computed column is allowed, so total is selected here because of its update mark and
  // compared because of its key mark.
  EXPECT_EQ(m.Statement(ukRefresh),
            (Lines{"SELECT qty, total, note", "FROM gv", "WHERE", "  code = :code", "  AND total = :total"}));
}

}  // namespace
