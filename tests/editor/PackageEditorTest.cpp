// The editing run end to end: the design-time package loaded from its file, its component
// editor looked up for an update-SQL component of a module over a real SQLite database, and
// the dialog driven to OK. The package's own code is reached only through the loader.
#include "host/controls/TComboBox.h"
#include "host/controls/TListBox.h"
#include "host/controls/TMemo.h"
#include "host/controls/TRadioGroup.h"
#include "host/design/TComponentEditor.h"
#include "host/packages/PackageLoader.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/editor/EditorTestSupport.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

namespace {

// Finds a child of the dialog by object name and type, so a control of another class under that
// name counts as missing. A miss is recorded as a failure without ending the test, and null goes
// back to the caller.
template <typename T>
T* Control(QWidget& dialog, const char* name) {
  T* control = dialog.findChild<T*>(name);
  if (!control) ADD_FAILURE() << "no control " << name;
  return control;
}

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

TEST(PackageEditorTest, LoadedPackageEditsAComponentOverARealDatabase) {
  TPackageLoader& loader = TPackageLoader::Instance();
  loader.LoadPackage(KOVREL_PACKAGE_FILE);
  {
    // Declared before the module, so it is destroyed after it: the connection, which the module
    // owns, is gone before the temporary folder with the database file is removed.
    TSQLiteFile database({"CREATE TABLE CUSTOMER (ID INTEGER PRIMARY KEY, NAME TEXT, CITY TEXT, NOTE TEXT)",
                          "CREATE TABLE ORDERS (ORDER_NO INTEGER PRIMARY KEY)"});
    TComponent module;
    module.SetName("DataModule1");
    auto* connection = new TKVRConnection(&module);
    connection->SetName("Connection1");
    connection->SetDatabase(database.Path());
    auto* table = new TKVRTable(&module);
    table->SetName("Customers");
    table->SetTableName("CUSTOMER");
    table->SetSQLConnection(connection);
    auto* updateSQL = new TKVRUpdateSQL(&module);
    updateSQL->SetName("UpdateSQL1");
    updateSQL->SetDataSet(table);
    auto designer = std::make_shared<TRecordingDesigner>(&module);
    // In place before the dialog opens, so an error raised in one of its event handlers is
    // collected here and fails the check for an empty list below.
    TReportedErrors errors;

    std::unique_ptr<TComponentEditor> editor = GetComponentEditor(updateSQL, designer);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->GetVerbCount(), 1);
    EXPECT_EQ(editor->GetVerb(0), "&KVRUpdateSQL Editor...");
    // ExecuteVerb does not return until the modal dialog closes, so the second function drives the
    // dialog while that call is still running.
    const bool driven = WithModalDialog([&] { editor->ExecuteVerb(0); }, [&](QWidget& dialog) {
      EXPECT_STREQ(dialog.metaObject()->className(), "TKVRUpdateSQLForm");
      EXPECT_EQ(dialog.windowTitle(), "DataModule1.UpdateSQL1");
      Activate(dialog);
      EXPECT_EQ(Control<TComboBox>(dialog, "cmbDataSets")->Text(), "Customers");
      EXPECT_EQ(Control<TComboBox>(dialog, "cmbTableName")->Text(), "CUSTOMER");
      Click(Control<QPushButton>(dialog, "btnDataSetFields"));
      auto* updates = Control<TListBox>(dialog, "lbxUpdateFields");
      ASSERT_EQ(updates->Items()->Lines(), (Lines{"ID", "NAME", "CITY", "NOTE"}));
      // NOTE goes out of the update list.
      QTest::mouseClick(updates->viewport(), Qt::LeftButton, Qt::ControlModifier,
                        updates->visualItemRect(updates->item(3)).center());
      // With NOTE deselected, ID, NAME and CITY remain as update fields and ID is the key. All
      // four statements checked at the end come from this one click.
      Click(Control<QPushButton>(dialog, "btnGenerateSQL"));
      auto* pages = Control<QTabWidget>(dialog, "PageControl");
      EXPECT_EQ(pages->currentWidget()->objectName(), "tshSQL");
      auto* memo = Control<TMemo>(dialog, "memSQL");
      EXPECT_EQ(memo->Lines().front(), "INSERT INTO CUSTOMER");
      // Button 3 brings up the refresh statement: the line typed next is expected in RefreshSQL
      // and in no other statement.
      Click(Control<TRadioGroup>(dialog, "rgbStatementType")->Button(3));
      memo->moveCursor(QTextCursor::End);
      QTest::keyClick(memo, Qt::Key_Return);
      QTest::keyClicks(memo, "ORDER BY ID");
      Click(Control<QPushButton>(dialog, "btnOK"));
    });
    EXPECT_TRUE(driven);
    EXPECT_TRUE(errors.Messages.empty());
    // The whole list is compared, so a second lookup or a repeated Modified would fail as well as
    // a missing one.
    EXPECT_EQ(designer->Calls, (Lines{"GetComponentNames", "GetComponent:Customers", "Modified"}));
    EXPECT_EQ(updateSQL->InsertSQL()->Lines(),
              (Lines{"INSERT INTO CUSTOMER", "  (ID, NAME, CITY)", "VALUES", "  (:ID, :NAME, :CITY)"}));
    // The key ID is left out of SET and appears only in WHERE, as :OLD_ID, the value before the
    // edit. The refresh statement below looks the row up by :ID instead.
    EXPECT_EQ(updateSQL->ModifySQL()->Lines(),
              (Lines{"UPDATE CUSTOMER", "SET", "  NAME = :NAME,", "  CITY = :CITY", "WHERE", "  ID = :OLD_ID"}));
    EXPECT_EQ(updateSQL->DeleteSQL()->Lines(), (Lines{"DELETE FROM CUSTOMER", "WHERE", "  ID = :OLD_ID"}));
    EXPECT_EQ(updateSQL->RefreshSQL()->Lines(),
              (Lines{"SELECT NAME, CITY", "FROM CUSTOMER", "WHERE", "  ID = :ID", "ORDER BY ID"}));
    // The editor's code lives in the package: it goes before the package does.
    editor.reset();
  }
  // Runs after the inner block has closed, when the editor, the module and its components no
  // longer exist.
  loader.UnloadAll();
}

}  // namespace
