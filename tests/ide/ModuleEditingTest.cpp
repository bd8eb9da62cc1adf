// Editing a module in the designer window as a user does: undo and redo of every kind of change,
// several selected components, the clipboard, and dragging with the mouse.
#include "host/classes/Palette.h"
#include "host/classes/TModuleFile.h"
#include "ide/MainWindow.h"
#include "ide/ModuleClipboard.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRStoredProc.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <functional>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<std::string> Names(const std::vector<TComponent*>& components) {
  std::vector<std::string> names;
  for (const TComponent* c : components) names.push_back(c->Name());
  return names;
}

class ModuleEditing : public ::testing::Test {
public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* name : {"demo.kvm", "demo.sql"})
      ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_EXAMPLES_DIR "/") + name, dir_.filePath(name)));
    QFile::setPermissions(Demo(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    window_ = std::make_unique<TMainWindow>();
    window_->ErrorSink = [this](const QString& message) { errors_ << message; };
    window_->AskOverwrite = [](const QString& question) {
      ADD_FAILURE() << question.toStdString();
      return false;
    };
    window_->show();
    // The Edit menu's keys reach an active window only, and Del and F2 the module view only.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(window_->OpenModule(Demo()));
    View()->doItemsLayout();
    View()->setFocus();
  }

  QString Demo() const { return dir_.filePath("demo.kvm"); }
  TComponent* Find(const char* name) const { return window_->Module()->FindComponent(name); }
  QListWidget* View() const { return window_->ModuleView(); }
  QWidget* Viewport() const { return View()->viewport(); }
  QPoint CentreOf(const char* name) const {
    View()->doItemsLayout();
    const QList<QListWidgetItem*> items = View()->findItems(name, Qt::MatchExactly);
    EXPECT_EQ(items.size(), 1) << name;
    return items.isEmpty() ? QPoint() : View()->visualItemRect(items.first()).center();
  }
  QByteArray Saved() {
    EXPECT_TRUE(window_->Save());
    return ReadAll(Demo());
  }
  void Trigger(const char* action) {
    QAction* a = window_->findChild<QAction*>(action);
    ASSERT_TRUE(a) << action;
    a->trigger();
  }

  QTemporaryDir dir_;
  std::unique_ptr<TMainWindow> window_;
  QStringList errors_;
};

struct TEditCase {
  const char* Label;
  std::function<void(ModuleEditing&)> Edit;
};

}  // namespace

// Every kind of change, undone and redone: the saved module is byte for byte what it was
// before and after the change, and the title's mark follows.
TEST_F(ModuleEditing, EveryChangeIsUndoneAndRedoneByteForByte) {
  const TEditCase cases[] = {
      {.Label = "Add", .Edit = [](ModuleEditing& t) { t.window_->AddComponent(&TKVRQuery::staticMetaObject, QPoint(330, 170)); }},
      {.Label = "DeleteWithReferencesToIt",
       .Edit = [](ModuleEditing& t) { t.window_->DeleteComponent(t.Find("qryOrders")); }},
      {.Label = "DeleteSeveralByKey",
       .Edit =
           [](ModuleEditing& t) {
             t.window_->SelectComponents({t.Find("Connection1"), t.Find("qryOrderLines"), t.Find("updNotes")});
             QTest::keyClick(t.View(), Qt::Key_Delete);
           }},
      {.Label = "RenameInTheInspector",
       .Edit =
           [](ModuleEditing& t) {
             t.window_->SelectComponent(t.Find("tblCustomer"));
             auto* name = qobject_cast<QLineEdit*>(t.window_->Inspector()->EditorOf("Name"));
             ASSERT_TRUE(name);
             name->setText("tblClients");
             emit name->editingFinished();
           }},
      {.Label = "RenameInTheView",
       .Edit =
           [](ModuleEditing& t) {
             QListWidgetItem* item = t.View()->findItems("dsNotes", Qt::MatchExactly).value(0);
             ASSERT_TRUE(item);
             t.View()->setCurrentItem(item);
             t.View()->editItem(item);
             auto* editor = t.View()->viewport()->findChild<QLineEdit*>();
             ASSERT_TRUE(editor);
             editor->setText("dsRemarks");
             QTest::keyClick(editor, Qt::Key_Return);
             // The view commits what its editor holds once the event loop runs.
             QCoreApplication::processEvents();
             EXPECT_TRUE(t.Find("dsRemarks"));
           }},
      {.Label = "PropertyInTheInspector",
       .Edit =
           [](ModuleEditing& t) {
             t.window_->SelectComponent(t.Find("tblCustomer"));
             auto* tableName = qobject_cast<QLineEdit*>(t.window_->Inspector()->EditorOf("TableName"));
             ASSERT_TRUE(tableName);
             tableName->setText("ORDERS");
             emit tableName->editingFinished();
           }},
      {.Label = "ReferenceOfTwoSelected",
       .Edit =
           [](ModuleEditing& t) {
             t.window_->SelectComponents({t.Find("updOrders"), t.Find("updCustomer")});
             auto* dataSet = qobject_cast<QComboBox*>(t.window_->Inspector()->EditorOf("DataSet"));
             ASSERT_TRUE(dataSet);
             const int index = dataSet->findText("dsNotes");
             dataSet->setCurrentIndex(index);
             emit dataSet->activated(index);
           }},
      {.Label = "Paste",
       .Edit =
           [](ModuleEditing& t) {
             t.window_->SelectComponents({t.Find("qryOrders"), t.Find("updOrders")});
             t.window_->CopySelection();
             EXPECT_TRUE(t.window_->Paste());
           }},
      {.Label = "Cut",
       .Edit =
           [](ModuleEditing& t) {
             t.window_->SelectComponent(t.Find("tblCustomer"));
             t.Trigger("editCut");
           }},
      {.Label = "MoveByMouse",
       .Edit =
           [](ModuleEditing& t) {
             const QPoint from = t.CentreOf("qryOrders");
             QTest::mousePress(t.Viewport(), Qt::LeftButton, {}, from);
             QTest::mouseMove(t.Viewport(), from + QPoint(40, 25));
             QTest::mouseMove(t.Viewport(), from + QPoint(80, 130));
             QTest::mouseRelease(t.Viewport(), Qt::LeftButton, {}, from + QPoint(80, 130));
           }},
      {.Label = "EditorOK",
       .Edit =
           [](ModuleEditing& t) {
             std::unique_ptr<QMenu> menu = t.window_->ComponentMenu(t.Find("updOrderLines"));
             QAction* verb = menu->actions().value(0);
             ASSERT_TRUE(verb);
             WithModalDialog([&] { verb->trigger(); }, [&](QDialog& dialog) {
               auto* fields = dialog.findChild<QPushButton*>("btnDataSetFields");
               auto* generate = dialog.findChild<QPushButton*>("btnGenerateSQL");
               auto* ok = dialog.findChild<QPushButton*>("btnOK");
               if (!fields || !generate || !ok) return dialog.reject();
               QTest::mouseClick(fields, Qt::LeftButton);
               QTest::mouseClick(generate, Qt::LeftButton);
               QTest::mouseClick(ok, Qt::LeftButton);
             });
           }},
  };
  const QByteArray opened = ReadAll(Demo());
  // Opening lays the components out; saving keeps where they stand.
  const QByteArray base = Saved();
  EXPECT_NE(base, opened);
  EXPECT_TRUE(base.contains("\"left\"") && base.contains("\"version\": 2")) << base.toStdString();
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.Label);
    ASSERT_TRUE(window_->OpenModule(Demo()));
    View()->doItemsLayout();
    ASSERT_EQ(FormatModule(*window_->Module()), base);
    QUndoStack* stack = window_->UndoStack();
    c.Edit(*this);
    ASSERT_EQ(stack->count(), 1) << "one change, one command";
    EXPECT_TRUE(window_->IsModified());
    const QByteArray after = FormatModule(*window_->Module());
    EXPECT_NE(after, base);

    stack->undo();
    EXPECT_FALSE(window_->IsModified()) << "back where it was saved";
    EXPECT_EQ(Saved(), base);
    stack->redo();
    EXPECT_TRUE(window_->IsModified());
    EXPECT_EQ(Saved(), after);
    EXPECT_FALSE(window_->IsModified());
    stack->undo();
    EXPECT_EQ(Saved(), base);
    // What the window shows is the module, not what the change left behind.
    EXPECT_EQ(View()->count(), window_->Module()->ComponentCount());
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// A deleted component comes back in its place, with the references the others had to it, and
// a second delete after the undo is undone as well as the first.
TEST_F(ModuleEditing, UndoingSeveralStepsBringsBackTheModuleAndItsReferences) {
  const QByteArray base = FormatModule(*window_->Module());
  auto* update = qobject_cast<TKVRUpdateSQL*>(Find("updOrders"));
  TComponent* query = Find("qryOrders");
  window_->DeleteComponent(query);
  EXPECT_EQ(update->DataSet(), nullptr);
  window_->AddComponent(&TKVRTable::staticMetaObject);
  window_->SelectComponent(Find("updOrders"));
  auto* name = qobject_cast<QLineEdit*>(window_->Inspector()->EditorOf("Name"));
  ASSERT_TRUE(name);
  name->setText("updRenamed");
  emit name->editingFinished();
  window_->DeleteComponents({Find("Connection1"), Find("updRenamed")});
  QUndoStack* stack = window_->UndoStack();
  ASSERT_EQ(stack->count(), 4);
  EXPECT_EQ(stack->undoText(), "Delete 2 components");
  while (stack->canUndo()) stack->undo();
  EXPECT_EQ(FormatModule(*window_->Module()), base);
  EXPECT_EQ(Find("qryOrders"), query) << "the same component, kept by its command";
  EXPECT_EQ(update->DataSet(), query);
  EXPECT_FALSE(window_->IsModified());
  while (stack->canRedo()) stack->redo();
  EXPECT_EQ(Find("Connection1"), nullptr);
  EXPECT_TRUE(Find("KVRTable1"));
  while (stack->canUndo()) stack->undo();
  EXPECT_EQ(FormatModule(*window_->Module()), base);

  // A new change after an undo drops what could be redone, and the components it kept.
  window_->AddComponent(&TKVRTable::staticMetaObject);
  stack->undo();
  window_->AddComponent(&TKVRQuery::staticMetaObject);
  EXPECT_FALSE(stack->canRedo());
  EXPECT_EQ(Find("KVRTable1"), nullptr);
}

// The menu's Undo and Redo carry the platform's keys, and the keys work in the module view.
TEST_F(ModuleEditing, UndoAndRedoByTheirKeys) {
  QAction* undo = window_->findChild<QAction*>("editUndo");
  QAction* redo = window_->findChild<QAction*>("editRedo");
  ASSERT_TRUE(undo && redo);
  EXPECT_EQ(undo->shortcuts(), QKeySequence::keyBindings(QKeySequence::Undo));
  EXPECT_EQ(redo->shortcuts(), QKeySequence::keyBindings(QKeySequence::Redo));
  EXPECT_FALSE(undo->isEnabled());
  window_->DeleteComponent(Find("dsNotes"));
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_EQ(undo->text(), "&Undo Delete dsNotes");
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  View()->setFocus();
  QTest::keySequence(window_.get(), QKeySequence::Undo);
  EXPECT_TRUE(Find("dsNotes"));
  QTest::keySequence(window_.get(), QKeySequence::Redo);
  EXPECT_EQ(Find("dsNotes"), nullptr);
}

// An editor's run that ends with Cancel is no change; one that ends with OK is one command,
// whatever the editor wrote and in which order it told the designer.
TEST_F(ModuleEditing, AnEditorsRunIsOneCommandOnlyWhenItChangedSomething) {
  const auto run = [&](const char* button) {
    WithModalDialog([&] { window_->EditComponent(Find("updCustomer")); }, [&](QDialog& dialog) {
      auto* generate = dialog.findChild<QPushButton*>("btnGenerateSQL");
      auto* close = dialog.findChild<QPushButton*>(button);
      if (!generate || !close) return dialog.reject();
      QTest::mouseClick(dialog.findChild<QPushButton*>("btnDataSetFields"), Qt::LeftButton);
      QTest::mouseClick(generate, Qt::LeftButton);
      QTest::mouseClick(close, Qt::LeftButton);
    });
  };
  run("btnCancel");
  EXPECT_EQ(window_->UndoStack()->count(), 0);
  EXPECT_FALSE(window_->IsModified());
  auto* update = qobject_cast<TKVRUpdateSQL*>(Find("updCustomer"));
  run("btnOK");
  ASSERT_EQ(window_->UndoStack()->count(), 1);
  EXPECT_EQ(window_->UndoStack()->undoText(), "Edit updCustomer");
  EXPECT_GT(update->InsertSQL()->Count(), 0);
  window_->UndoStack()->undo();
  EXPECT_EQ(update->InsertSQL()->Count(), 0);
  EXPECT_EQ(update->ModifySQL()->Count(), 0);
  EXPECT_FALSE(window_->IsModified());
}

// Ctrl-click and Shift-click add a component to the selection or take it out; a rubber band
// on empty space selects what it touches; Ctrl+A selects them all.
TEST_F(ModuleEditing, SeveralComponentsAreSelectedByMouseAndKey) {
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, CentreOf("tblCustomer"));
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, CentreOf("qryOrderLines"));
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ShiftModifier, CentreOf("updNotes"));
  EXPECT_EQ(Names(window_->SelectedComponents()), (std::vector<std::string>{"tblCustomer", "qryOrderLines", "updNotes"}));
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ShiftModifier, CentreOf("tblCustomer"));
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, CentreOf("updNotes"));
  EXPECT_EQ(Names(window_->SelectedComponents()), std::vector<std::string>{"qryOrderLines"});

  // A plain click on one of several selected ones selects it alone, once the button is let go.
  window_->SelectComponents({Find("qryOrders"), Find("updOrders")});
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, CentreOf("updOrders"));
  EXPECT_EQ(Names(window_->SelectedComponents()), std::vector<std::string>{"updOrders"});

  // The rubber band from empty space below the components up over the first row.
  window_->SelectComponent(nullptr);
  const QPoint first = CentreOf("Connection1");
  const QPoint second = CentreOf("tblCustomer");
  QPoint empty(second.x() + 5, Viewport()->height() - 5);
  ASSERT_EQ(View()->itemAt(empty), nullptr);
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, empty);
  QTest::mouseMove(Viewport(), QPoint(second.x() - 5, empty.y() - 10));
  QTest::mouseMove(Viewport(), QPoint(first.x(), first.y()));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, QPoint(first.x(), first.y()));
  const std::vector<std::string> banded = Names(window_->SelectedComponents());
  EXPECT_GE(banded.size(), 2u);
  EXPECT_EQ(banded.front(), "Connection1");
  EXPECT_TRUE(std::find(banded.begin(), banded.end(), "tblCustomer") != banded.end());

  View()->setFocus();
  QTest::keySequence(View(), QKeySequence::SelectAll);
  EXPECT_EQ(window_->SelectedComponents(), window_->Module()->ComponentList());
  EXPECT_EQ(window_->Inspector()->Components(), window_->Module()->ComponentList());
}

// With several selected, the inspector shows what they all have; a value that differs is empty
// until it is set, and then it is set in all of them, as one command.
TEST_F(ModuleEditing, TheInspectorEditsWhatTheSelectedComponentsShare) {
  auto* orders = qobject_cast<TKVRQuery*>(Find("qryOrders"));
  auto* lines = qobject_cast<TKVRQuery*>(Find("qryOrderLines"));
  auto* table = qobject_cast<TKVRTable*>(Find("tblCustomer"));
  window_->SelectComponents({orders, lines, table});
  TPropertyGrid* inspector = window_->Inspector();
  EXPECT_EQ(inspector->RowOf("Name"), -1) << "names are one component's each";
  EXPECT_EQ(inspector->RowOf("SQL"), -1) << "the table has no SQL";
  EXPECT_EQ(inspector->RowOf("TableName"), -1);
  auto* connection = qobject_cast<QComboBox*>(inspector->EditorOf("SQLConnection"));
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->currentText(), "Connection1") << "the same in all three";

  window_->SelectComponents({orders, lines});
  auto* sql = qobject_cast<QPushButton*>(inspector->EditorOf("SQL"));
  ASSERT_TRUE(sql);
  EXPECT_EQ(sql->text(), "") << "their statements differ";
  const QStringList before = {QString::fromStdString(orders->SQL()->Text()), QString::fromStdString(lines->SQL()->Text())};
  WithModalDialog([&] { QTest::mouseClick(sql, Qt::LeftButton); }, [&](QDialog& dialog) {
    auto* text = dialog.findChild<QPlainTextEdit*>("linesEditor");
    if (!text) return dialog.reject();
    EXPECT_EQ(text->toPlainText(), "");
    text->setPlainText("SELECT 1");
    dialog.accept();
  });
  EXPECT_EQ(orders->SQL()->Lines(), std::vector<std::string>{"SELECT 1"});
  EXPECT_EQ(lines->SQL()->Lines(), std::vector<std::string>{"SELECT 1"});
  EXPECT_EQ(sql->text(), "SELECT 1");
  ASSERT_EQ(window_->UndoStack()->count(), 1);
  window_->UndoStack()->undo();
  EXPECT_EQ(QString::fromStdString(orders->SQL()->Text()), before[0]);
  EXPECT_EQ(QString::fromStdString(lines->SQL()->Text()), before[1]);

  // Text and numbers that differ are empty; leaving the box untouched keeps them, typing sets all.
  auto* other = qobject_cast<TKVRTable*>(window_->AddComponent(&TKVRTable::staticMetaObject));
  window_->SelectComponents({table, other});
  auto* tableName = qobject_cast<QLineEdit*>(inspector->EditorOf("TableName"));
  ASSERT_TRUE(tableName);
  EXPECT_EQ(tableName->text(), "");
  const int commands = window_->UndoStack()->count();
  emit tableName->editingFinished();
  EXPECT_EQ(window_->UndoStack()->count(), commands) << "nothing set";
  EXPECT_EQ(table->TableName(), "CUSTOMER");
  tableName->setFocus();
  QTest::keyClicks(tableName, "ORDERS");
  emit tableName->editingFinished();
  EXPECT_EQ(table->TableName(), "ORDERS");
  EXPECT_EQ(other->TableName(), "ORDERS");
  EXPECT_EQ(tableName->text(), "ORDERS");

  auto* first = qobject_cast<TSQLConnection*>(Find("Connection1"));
  auto* second = qobject_cast<TSQLConnection*>(window_->AddComponent(&TKVRConnection::staticMetaObject));
  second->SetPort(5432);
  window_->SelectComponents({first, second});
  auto* port = qobject_cast<QSpinBox*>(inspector->EditorOf("Port"));
  ASSERT_TRUE(port);
  EXPECT_EQ(port->text(), "");
  port->setValue(3306);
  EXPECT_EQ(first->Port(), 3306);
  EXPECT_EQ(second->Port(), 3306);
  window_->UndoStack()->undo();
  EXPECT_EQ(first->Port(), 0);
  EXPECT_EQ(second->Port(), 5432);
}

// Esc in an inspector field gives back the stored value, and leaving the field afterwards
// stores nothing: no change, no command, the module as it was.
TEST_F(ModuleEditing, EscapeInAnInspectorFieldCancelsWhatWasTyped) {
  TComponent* other = window_->AddComponent(&TKVRTable::staticMetaObject);
  window_->UndoStack()->setClean();
  const QByteArray base = FormatModule(*window_->Module());
  struct TCase {
    const char* Label;
    std::vector<TComponent*> Shown;
    const char* Property;
    QString Stored;  // what the field shows before the typing and after the Esc
  };
  const TCase cases[] = {
      {.Label = "Name", .Shown = {Find("tblCustomer")}, .Property = "Name", .Stored = "tblCustomer"},
      {.Label = "Text", .Shown = {Find("tblCustomer")}, .Property = "TableName", .Stored = "CUSTOMER"},
      {.Label = "DatabaseFile", .Shown = {Find("Connection1")}, .Property = "Database", .Stored = "demo.db"},
      {.Label = "Number", .Shown = {Find("Connection1")}, .Property = "Port", .Stored = "0"},
      {.Label = "DifferingValues", .Shown = {Find("tblCustomer"), other}, .Property = "TableName", .Stored = ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    window_->SelectComponents(c.Shown);
    QWidget* editor = window_->Inspector()->EditorOf(c.Property);
    ASSERT_TRUE(editor);
    auto* spin = qobject_cast<QSpinBox*>(editor);
    QWidget* field = spin ? static_cast<QWidget*>(spin) : qobject_cast<QLineEdit*>(editor) ? editor : editor->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    const auto shown = [&] { return spin ? spin->text() : static_cast<QLineEdit*>(field)->text(); };
    EXPECT_EQ(shown(), c.Stored);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "42");
    ASSERT_NE(shown(), c.Stored);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(shown(), c.Stored) << "Esc gives back what is stored";
    View()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), c.Stored);
    EXPECT_EQ(FormatModule(*window_->Module()), base);
    EXPECT_EQ(window_->UndoStack()->index(), 1) << "no command";
    EXPECT_FALSE(window_->IsModified());
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// With several components that share no property, the inspector says so instead of showing an
// empty table; with one that has properties again, the note goes.
TEST_F(ModuleEditing, TheInspectorSaysWhenTheSelectedComponentsShareNothing) {
  TPropertyGrid* inspector = window_->Inspector();
  const auto note = [&] { return inspector->findChild<QLabel*>("inspectorNote"); };
  QTest::keySequence(View(), QKeySequence::SelectAll);
  ASSERT_EQ(inspector->Components().size(), 9u);
  EXPECT_EQ(inspector->Table()->rowCount(), 0);
  ASSERT_TRUE(note());
  EXPECT_TRUE(note()->isVisible());
  EXPECT_EQ(note()->text(), "The 9 selected components have no property in common.");
  window_->SelectComponent(Find("qryOrders"));
  EXPECT_GT(inspector->Table()->rowCount(), 0);
  EXPECT_FALSE(note()->isVisible());
}

// A component taken out of the selection looks as it did before it was selected: no frame of the
// current item stays around it.
TEST_F(ModuleEditing, AComponentTakenOutOfTheSelectionKeepsNoFrame) {
  const auto picture = [&](const char* name) {
    QCoreApplication::processEvents();
    View()->doItemsLayout();
    const QRect rect = View()->visualItemRect(View()->findItems(name, Qt::MatchExactly).value(0));
    return Viewport()->grab(rect).toImage();
  };
  const QPoint away = Viewport()->rect().bottomRight() - QPoint(5, 5);
  ASSERT_EQ(View()->itemAt(away), nullptr);
  QTest::mouseMove(Viewport(), away);
  const QImage never = picture("qryOrders");
  struct TCase {
    const char* Label;
    Qt::KeyboardModifier TakeOut;
  };
  for (const TCase& c : {TCase{"CtrlClick", Qt::ControlModifier}, TCase{"ShiftClick", Qt::ShiftModifier}}) {
    SCOPED_TRACE(c.Label);
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, CentreOf("qryOrders"));
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, CentreOf("updOrders"));
    QTest::mouseClick(Viewport(), Qt::LeftButton, c.TakeOut, CentreOf("qryOrders"));
    QTest::mouseMove(Viewport(), away);
    ASSERT_EQ(Names(window_->SelectedComponents()), std::vector<std::string>{"updOrders"});
    ASSERT_TRUE(View()->hasFocus());
    EXPECT_EQ(picture("qryOrders"), never);
  }
}

// A paste puts the copies where each is seen whole: clear of the originals' pictures and labels,
// and of every other component, also when the same is pasted again.
TEST_F(ModuleEditing, PastedCopiesStandClearOfEveryComponent) {
  const auto overlaps = [&](const std::vector<TComponent*>& pasted) {
    std::string found;
    View()->doItemsLayout();
    for (TComponent* copy : pasted) {
      const QRect mine = View()->visualItemRect(View()->findItems(QString::fromStdString(copy->Name()), Qt::MatchExactly).value(0));
      for (int row = 0; row < View()->count(); ++row) {
        QListWidgetItem* item = View()->item(row);
        if (item->text().toStdString() != copy->Name() && View()->visualItemRect(item).intersects(mine))
          found += copy->Name() + " over " + item->text().toStdString() + "; ";
      }
    }
    return found;
  };
  struct TCase {
    const char* Label;
    std::vector<const char*> Copied;
  };
  for (const TCase& c : {TCase{"One", {"qryOrders"}}, TCase{"Neighbours", {"Connection1", "tblCustomer", "qryOrders"}}}) {
    SCOPED_TRACE(c.Label);
    std::vector<TComponent*> copied;
    for (const char* name : c.Copied) copied.push_back(Find(name));
    window_->SelectComponents(copied);
    window_->CopySelection();
    for (int paste = 0; paste < 2; ++paste) {
      ASSERT_TRUE(window_->Paste());
      const std::vector<TComponent*> pasted = window_->SelectedComponents();
      ASSERT_EQ(pasted.size(), copied.size());
      EXPECT_EQ(overlaps(pasted), "") << "paste " << paste + 1;
      // The copies keep their arrangement among themselves.
      for (size_t i = 1; i < pasted.size(); ++i)
        EXPECT_EQ(*pasted[i]->DesignPosition() - *pasted[0]->DesignPosition(),
                  *copied[i]->DesignPosition() - *copied[0]->DesignPosition());
    }
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// Copy and paste within one program, through the real clipboard: fresh names where the
// originals' are taken, references among the copies point at the copies, references outside
// them are kept where this module has their target and cleared where it has none.
TEST_F(ModuleEditing, ClipboardRoundTripsKeepReferencesWhereTheyCan) {
  auto* query = qobject_cast<TKVRQuery*>(Find("qryOrders"));
  auto* update = qobject_cast<TKVRUpdateSQL*>(Find("updOrders"));
  window_->SelectComponents({query, update});
  window_->CopySelection();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  ASSERT_TRUE(data->hasFormat(kModuleMimeType));
  EXPECT_EQ(data->data(kModuleMimeType), data->text().toUtf8()) << "the same module text both ways";
  EXPECT_TRUE(data->text().contains("\"SQLConnection\": \"Connection1\""));

  ASSERT_TRUE(window_->Paste());
  auto* queryCopy = qobject_cast<TKVRQuery*>(Find("qryOrders1"));
  auto* updateCopy = qobject_cast<TKVRUpdateSQL*>(Find("updOrders1"));
  ASSERT_TRUE(queryCopy && updateCopy);
  EXPECT_EQ(updateCopy->DataSet(), queryCopy) << "points at the copy, not the original";
  EXPECT_EQ(update->DataSet(), query);
  EXPECT_EQ(queryCopy->SQLConnection(), Find("Connection1"));
  EXPECT_EQ(queryCopy->SQL()->Text(), query->SQL()->Text());
  EXPECT_EQ(Names(window_->SelectedComponents()), (std::vector<std::string>{"qryOrders1", "updOrders1"}));
  EXPECT_NE(queryCopy->DesignPosition(), query->DesignPosition()) << "not hidden under the original";
  ASSERT_TRUE(window_->Paste());
  EXPECT_TRUE(Find("qryOrders2") && Find("updOrders2"));

  // Into a module without the connection: the reference to it is none, and no error.
  window_->NewModule();
  ASSERT_TRUE(window_->Paste());
  auto* alone = qobject_cast<TKVRQuery*>(Find("qryOrders"));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->SQLConnection(), nullptr);
  EXPECT_EQ(qobject_cast<TKVRUpdateSQL*>(Find("updOrders"))->DataSet(), alone);

  // Plain text of the module format from elsewhere pastes too.
  window_->NewModule();
  QGuiApplication::clipboard()->setText(QString::fromUtf8(ReadAll(KOVREL_EXAMPLES_DIR "/demo.kvm")));
  ASSERT_TRUE(window_->Paste());
  EXPECT_EQ(window_->Module()->ComponentCount(), 9);
  EXPECT_EQ(qobject_cast<TKVRUpdateSQL*>(Find("updOrders"))->DataSet(), Find("qryOrders"));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

TEST_F(ModuleEditing, ClipboardTextThatIsNoModuleIsRefusedAndChangesNothing) {
  const QByteArray base = FormatModule(*window_->Module());
  struct TCase {
    const char* Label;
    QByteArray Text;
    const char* Message;
  };
  const TCase cases[] = {
      {.Label = "Prose", .Text = "Dear customer,", .Message = "The clipboard holds no components: its text is not a module."},
      {.Label = "Empty", .Text = "", .Message = "The clipboard holds no components: it is empty."},
      {.Label = "Blank", .Text = " \r\n\t", .Message = "The clipboard holds no components: it is empty."},
      {.Label = "OtherJson", .Text = "{\"format\": \"sheet\", \"version\": 1}",
       .Message = "The clipboard holds no components: its text is not a module."},
      {.Label = "JsonArray", .Text = "[1, 2]", .Message = "The clipboard holds no components: its text is not a module."},
      {.Label = "UnknownClass",
       .Text = "{\"format\": \"kovrel-module\", \"version\": 1, \"components\": [{\"class\": \"TVirus\", \"name\": \"x\"}]}",
       .Message = "The components on the clipboard cannot be pasted: components[0].class: unknown component class \"TVirus\""},
      {.Label = "BadPlace",
       .Text = "{\"format\": \"kovrel-module\", \"version\": 2, \"components\": [{\"class\": \"TKVRQuery\", \"name\": \"q\", "
               "\"left\": 1e300, \"top\": 0}]}",
       .Message = "The components on the clipboard cannot be pasted: components[0].left: must be a whole number"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    errors_.clear();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.Text));
    EXPECT_FALSE(window_->Paste());
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_.first().startsWith(c.Message)) << errors_.first().toStdString();
    EXPECT_EQ(FormatModule(*window_->Module()), base);
    EXPECT_EQ(window_->UndoStack()->count(), 0);
    EXPECT_FALSE(window_->IsModified());
  }
}

// Pasting between two running designers: one process copies, another pastes. On X the
// clipboard is shared; the offscreen platform keeps one clipboard per process, so there the
// second designer finds nothing to paste and says so.
TEST_F(ModuleEditing, PastingBetweenTwoDesignerProcesses) {
  struct TCase {
    const char* Label;
    QStringList Command;
    bool Shared;
  };
  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  std::vector<TCase> cases = {{.Label = "Offscreen", .Command = {KOVREL_CLIPBOARD_PEER, "offscreen"}, .Shared = false}};
  if (!xvfb.isEmpty())
    cases.push_back({.Label = "X11",
                     .Command = {xvfb, "-a", "-s", "-screen 0 800x600x24", KOVREL_CLIPBOARD_PEER, "xcb"},
                     .Shared = true});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const QString out = dir_.filePath(QStringLiteral("pasted-%1.kvm").arg(c.Label));
    TProgramRunOptions options;
    options.TimeoutMs = 60000;
    const TProgramRun run = RunProgram(c.Command.first(), c.Command.mid(1) + QStringList{Demo(), out}, options);
    if (!c.Shared) {
      EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
      EXPECT_TRUE(run.Err.contains("The clipboard holds no components: it is empty.")) << run.Err.toStdString();
      continue;
    }
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    auto pasted = ReadModuleFile(out.toStdString(), [](const std::string& n) { return TPaletteRegistry::Instance().FindClass(n); });
    auto* update = qobject_cast<TKVRUpdateSQL*>(pasted->FindComponent("updOrders"));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->DataSet(), pasted->FindComponent("qryOrders"));
    EXPECT_EQ(pasted->ComponentCount(), 2);
  }
  if (xvfb.isEmpty()) GTEST_SKIP() << "no xvfb-run: the shared clipboard of X was not tried";
}

// A palette button dragged onto the module adds its class where it is let go; the press and
// the moves are the user's own mouse events.
TEST_F(ModuleEditing, DraggingFromThePaletteAddsWhereTheMouseIsLetGo) {
  QToolButton* button = window_->Palette()->widget(0)->findChild<QToolButton*>("TKVRStoredProc");
  ASSERT_TRUE(button);
  const QPoint target(400, 300);
  ASSERT_TRUE(Viewport()->rect().contains(target)) << Viewport()->size().width() << "x" << Viewport()->size().height();
  ASSERT_EQ(View()->itemAt(target), nullptr);
  const QPoint onButton = button->mapFromGlobal(Viewport()->mapToGlobal(target));
  const int count = window_->Module()->ComponentCount();
  QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
  QTest::mouseMove(button, button->rect().center() + QPoint(10, 10));
  QTest::mouseMove(button, onButton);
  QTest::mouseRelease(button, Qt::LeftButton, {}, onButton);
  ASSERT_EQ(window_->Module()->ComponentCount(), count + 1);
  TComponent* added = window_->Module()->ComponentList().back();
  EXPECT_EQ(added->Name(), "KVRStoredProc1");
  EXPECT_EQ(window_->SelectedComponent(), added);
  EXPECT_EQ(window_->ChosenClass(), nullptr);
  View()->doItemsLayout();
  QListWidgetItem* item = View()->findItems("KVRStoredProc1", Qt::MatchExactly).value(0);
  ASSERT_TRUE(item);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const QRect r = View()->visualItemRect(item);
  EXPECT_TRUE(View()->visualItemRect(item).contains(target)) << "shown where it was let go " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " pos " << added->DesignPosition()->x() << "," << added->DesignPosition()->y();
  EXPECT_EQ(View()->itemAt(target), item);

  // Let go outside the module, it adds nothing; a plain click still only chooses the class.
  QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
  QTest::mouseMove(button, button->rect().center() + QPoint(0, -30));
  QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center() + QPoint(0, -30));
  EXPECT_EQ(window_->Module()->ComponentCount(), count + 1);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(window_->ChosenClass(), &TKVRStoredProc::staticMetaObject);

  window_->UndoStack()->undo();
  EXPECT_EQ(window_->Module()->ComponentCount(), count);
}

// Dragging moves every selected component by the mouse's way; the module keeps their places,
// and a module read back shows them there.
TEST_F(ModuleEditing, DraggingComponentsMovesThemAndThePlacesAreSaved) {
  TComponent* orders = Find("qryOrders");
  TComponent* update = Find("updOrders");
  const QPoint ordersAt = *orders->DesignPosition();
  const QPoint updateAt = *update->DesignPosition();
  window_->SelectComponents({orders, update});
  const QPoint from = CentreOf("updOrders");
  const QPoint by(60, 140);
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(Viewport(), from + QPoint(3, 3));
  QTest::mouseMove(Viewport(), from + by);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, from + by);
  EXPECT_EQ(*orders->DesignPosition(), ordersAt + by);
  EXPECT_EQ(*update->DesignPosition(), updateAt + by);
  EXPECT_EQ(Names(window_->SelectedComponents()), (std::vector<std::string>{"qryOrders", "updOrders"})) << "still both";
  EXPECT_EQ(window_->UndoStack()->undoText(), "Move 2 components");
  EXPECT_EQ(View()->itemAt(CentreOf("updOrders")), View()->findItems("updOrders", Qt::MatchExactly).value(0));
  EXPECT_TRUE(View()->visualItemRect(View()->findItems("updOrders", Qt::MatchExactly).value(0)).contains(from + by));

  // A press and a release without moving is a click: no move.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, from + by);
  EXPECT_EQ(window_->UndoStack()->count(), 1);

  ASSERT_TRUE(window_->Save());
  ASSERT_TRUE(window_->OpenModule(Demo()));
  EXPECT_EQ(*Find("qryOrders")->DesignPosition(), ordersAt + by);
  EXPECT_EQ(*Find("Connection1")->DesignPosition(), QPoint(8, 8)) << "the grid's first cell";
}

// The Edit menu offers a command only where it has something to act on: a selection to cut,
// copy, delete or rename, components to select, text on the clipboard to paste.
TEST_F(ModuleEditing, EditMenuOffersOnlyWhatCanBeDone) {
  const auto enabled = [&] {
    std::string on;
    for (const char* name : {"editUndo", "editCut", "editCopy", "editPaste", "editSelectAll", "editDelete", "editRename"}) {
      QAction* a = window_->findChild<QAction*>(name);
      if (!a) return std::string("no ") + name;
      if (a->isEnabled()) on += std::string(on.empty() ? "" : " ") + (name + 4);
    }
    return on;
  };
  QGuiApplication::clipboard()->clear();
  window_->SelectComponent(nullptr);
  EXPECT_EQ(enabled(), "SelectAll");
  window_->SelectComponent(Find("qryOrders"));
  EXPECT_EQ(enabled(), "Cut Copy SelectAll Delete Rename");
  window_->SelectComponents({Find("qryOrders"), Find("updOrders")});
  EXPECT_EQ(enabled(), "Cut Copy SelectAll Delete Rename");
  window_->CopySelection();
  EXPECT_EQ(enabled(), "Cut Copy Paste SelectAll Delete Rename");
  window_->SelectComponent(nullptr);
  EXPECT_EQ(enabled(), "Paste SelectAll");
  // Text from elsewhere may be a module's; what is not is refused when it is pasted.
  QGuiApplication::clipboard()->setText("Dear customer,");
  EXPECT_EQ(enabled(), "Paste SelectAll");
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(enabled(), "SelectAll");

  // The keys of a command that can do nothing do nothing.
  View()->setFocus();
  QTest::keySequence(window_.get(), QKeySequence::Paste);
  QTest::keyClick(View(), Qt::Key_Delete);
  EXPECT_EQ(window_->UndoStack()->count(), 0);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();

  // Nothing to select in an empty module, and again once an addition is undone into it.
  window_->NewModule();
  EXPECT_EQ(enabled(), "");
  window_->AddComponent(&TKVRQuery::staticMetaObject);
  EXPECT_EQ(enabled(), "Undo Cut Copy SelectAll Delete Rename");
  window_->UndoStack()->undo();
  EXPECT_EQ(enabled(), "");
}

// The arrow keys move the selected components: a grid step, one pixel with Ctrl. The presses of
// one run (no other key, click, selection or command between them) undo as one move; a run that
// comes back to where it began leaves nothing to undo.
TEST_F(ModuleEditing, ArrowKeysNudgeTheSelectionAndARunUndoesAsOne) {
  TComponent* orders = Find("qryOrders");
  TComponent* update = Find("updOrders");
  const QPoint ordersAt = *orders->DesignPosition(), updateAt = *update->DesignPosition();
  ASSERT_TRUE(window_->Save());
  const QByteArray saved = ReadAll(Demo());
  window_->SelectComponents({orders, update});
  View()->setFocus();
  QUndoStack* undo = window_->UndoStack();

  for (int i = 0; i < 3; ++i) QTest::keyClick(View(), Qt::Key_Right);
  QTest::keyClick(View(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(*orders->DesignPosition(), ordersAt + QPoint(24, 1));
  EXPECT_EQ(*update->DesignPosition(), updateAt + QPoint(24, 1));
  EXPECT_EQ(undo->count(), 1) << "one run, one command";
  EXPECT_EQ(Names(window_->SelectedComponents()), (std::vector<std::string>{"qryOrders", "updOrders"}));

  // Another key ends the run; so does an undo.
  QTest::keyClick(View(), Qt::Key_Home);
  window_->SelectComponents({orders, update});
  QTest::keyClick(View(), Qt::Key_Up);
  EXPECT_EQ(undo->count(), 2);
  undo->undo();
  EXPECT_EQ(*orders->DesignPosition(), ordersAt + QPoint(24, 1));
  QTest::keyClick(View(), Qt::Key_Left);
  EXPECT_EQ(undo->count(), 2) << "the undone move is gone, the new run is a command of its own";
  undo->undo();
  undo->undo();
  EXPECT_EQ(*orders->DesignPosition(), ordersAt);
  EXPECT_EQ(*update->DesignPosition(), updateAt);
  EXPECT_FALSE(window_->IsModified());
  ASSERT_TRUE(window_->Save());
  EXPECT_EQ(ReadAll(Demo()), saved);

  // There and back again is no change (and, as any new command, ends what could be redone).
  QTest::keyClick(View(), Qt::Key_Right);
  QTest::keyClick(View(), Qt::Key_Left);
  EXPECT_EQ(*orders->DesignPosition(), ordersAt);
  EXPECT_FALSE(undo->canUndo());
  EXPECT_FALSE(window_->IsModified());
  const int commands = undo->count();

  // Without a selection the keys move the current item as lists do, which selects it.
  window_->SelectComponents({});
  QTest::keyClick(View(), Qt::Key_Right);
  EXPECT_EQ(undo->count(), commands);
  EXPECT_EQ(window_->SelectedComponents().size(), 1u);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// Shift+F10 and the Menu key open the context menu of the selection, where its current
// component is, as the right mouse button does; with nothing selected, none.
TEST_F(ModuleEditing, TheKeyboardOpensTheSelectionsContextMenu) {
  auto* view = window_->ModuleView();
  std::vector<std::pair<std::string, QPoint>> shown;
  view->OnContextMenu = [&](TComponent* component, const QPoint& globalPos) {
    shown.emplace_back(component->Name(), globalPos);
  };
  const auto menuKey = [&] {
    // As the X11 platform delivers the Menu key: a keyboard context-menu event for the window,
    // which Qt hands to the focused widget.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
    QCoreApplication::sendEvent(window_->windowHandle(), &event);
  };
  const std::function<void()> keys[] = {[&] { QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier); }, menuKey};
  for (const auto& press : keys) {
    shown.clear();
    window_->SelectComponents({Find("qryOrders"), Find("updOrders")});
    view->setCurrentItem(view->findItems("updOrders", Qt::MatchExactly).value(0), QItemSelectionModel::NoUpdate);
    view->setFocus();
    press();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "updOrders");
    EXPECT_TRUE(view->visualItemRect(view->findItems("updOrders", Qt::MatchExactly).value(0))
                    .contains(view->viewport()->mapFromGlobal(shown[0].second)));
    EXPECT_EQ(Names(window_->SelectedComponents()), (std::vector<std::string>{"qryOrders", "updOrders"}));

    window_->SelectComponents({});
    press();
    EXPECT_EQ(shown.size(), 1u) << "no menu without a selection";
  }
}

// Escape in the module drops the class chosen on the palette (a click there leaves the focus in
// the module), and then the selection.
TEST_F(ModuleEditing, EscapeDropsTheChosenClassAndThenTheSelection) {
  QToolButton* button = window_->Palette()->widget(0)->findChild<QToolButton*>("TKVRStoredProc");
  ASSERT_TRUE(button);
  window_->SelectComponent(Find("qryOrders"));
  window_->Inspector()->setFocus();
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(window_->ChosenClass(), &TKVRStoredProc::staticMetaObject);
  ASSERT_TRUE(QApplication::focusWidget());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(window_->ChosenClass(), nullptr);
  EXPECT_TRUE(window_->findChild<QAction*>("paletteArrow")->isChecked());
  EXPECT_EQ(Names(window_->SelectedComponents()), std::vector<std::string>{"qryOrders"});
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(window_->SelectedComponents().empty());
  QTest::keyClick(View(), Qt::Key_Escape);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->UndoStack()->count(), 0);
}

// The question about unsaved changes answers to Alt and the underlined letter of each button.
TEST_F(ModuleEditing, TheSaveQuestionHasAKeyForEachAnswer) {
  struct TCase {
    Qt::Key Key;
    bool Goes;
  };
  for (const TCase c : {TCase{Qt::Key_C, false}, TCase{Qt::Key_D, true}}) {
    window_->AddComponent(&TKVRQuery::staticMetaObject);
    ASSERT_TRUE(window_->IsModified());
    bool goes = !c.Goes;
    QStringList texts;
    WithModalDialog([&] { goes = window_->MaybeSave(); },
                    [&](QDialog& box) {
                      for (QAbstractButton* b : box.findChildren<QAbstractButton*>()) texts << b->text();
                      QTest::keyClick(&box, c.Key, Qt::AltModifier);
                      // A mnemonic clicks its button after a short animation.
                      EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, 2000));
                    });
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"&Cancel", "&Discard", "&Save"}));
    EXPECT_EQ(goes, c.Goes) << QKeySequence(c.Key).toString().toStdString();
    window_->UndoStack()->undo();
  }
}
