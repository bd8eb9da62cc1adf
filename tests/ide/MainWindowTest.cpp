// The designer program with the real design package, loaded from its file, on the demo module.
#include "host/classes/Palette.h"
#include "host/classes/TModuleFile.h"
#include "host/classes/TModuleFileLock.h"
#include "host/db/TSQLConnection.h"
#include "host/design/TComponentEditor.h"
#include "host/packages/PackageLoader.h"
#include "ide/MainWindow.h"
#include "ide/PackagesDialog.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRTable.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ModalDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

// A component with an editor that records what the window asks of it and fails on command.
class TProbe : public TComponent {
  Q_OBJECT
public:
  // Q_INVOKABLE puts the constructor into the meta-object, so the class can also be created from
  // its staticMetaObject alone. The test that uses it calls new and passes the module as owner,
  // which then holds the probe.
  Q_INVOKABLE explicit TProbe(TComponent* owner = nullptr) : TComponent(owner) {}
};

namespace {

// Log of the editor's calls in the order they came. It lives at namespace scope because the editor
// is registered as a class and the test holds no pointer to an instance. A test clears it just
// before the step it wants to look at, since earlier steps such as selecting the component may
// have asked for verbs too.
std::vector<std::string> gProbeCalls;

// Has two verbs with different jobs: verb 0 throws when it is run, verb 1 is renamed and disabled
// while its menu item is prepared. The inherited constructors let it be registered like an
// ordinary editor.
class TProbeEditor : public TComponentEditor {
public:
  using TComponentEditor::TComponentEditor;
  // The question itself is logged, so a menu that asks for the count twice no longer matches the
  // expected list of calls.
  int GetVerbCount() override {
    gProbeCalls.push_back("GetVerbCount");
    return 2;
  }
  std::string GetVerb(int index) override {
    gProbeCalls.push_back("GetVerb " + std::to_string(index));
    return index == 0 ? "&Fail" : "&Second";
  }
  // The caption is logged before it is changed, so the entry shows what arrived from GetVerb. For
  // index 1 the log holds "PrepareItem 1 &Second" while the menu ends up with "&Second (not now)".
  void PrepareItem(int index, IMenuItem* item) override {
    gProbeCalls.push_back("PrepareItem " + std::to_string(index) + " " + item->Caption());
    if (index == 1) {
      item->SetEnabled(false);
      item->SetCaption("&Second (not now)");
    }
  }
  void ExecuteVerb(int index) override {
    gProbeCalls.push_back("ExecuteVerb " + std::to_string(index));
    // The two texts tell two situations apart: an editor made without a designer reports "no
    // designer", and the test's exact comparison with the other message then fails.
    if (!GetDesigner()) throw Exception("no designer");
    throw Exception("The server went away");
  }
};


// The order counts as well as the names: the palette test compares this list with the buttons in
// the order it finds them. A newly registered class has to be entered at its place here.
const char* const kClasses[] = {"TKVRConnection", "TKVRDataSet", "TKVRQuery",        "TKVRStoredProc",
                                "TKVRTable",      "TKVRUpdateSQL", "TKVRSQLProcessor", "TKVREvents"};

// Looks a widget up by object name and type at any depth below the parent. A failed search is
// recorded with the name and null is returned, because gtest's ASSERT macros cannot leave a
// function that returns a value. Dialog handlers that get null should reject the dialog, or the
// modal loop keeps the test waiting.
template <class T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  EXPECT_TRUE(child) << name;
  return child;
}

// Compares the full text including the mnemonic sign, so the caller passes "&Delete" and not
// "Delete". As in Child, a failed search is recorded and gives null.
QRadioButton* Radio(QWidget& parent, const QString& text) {
  for (QRadioButton* button : parent.findChildren<QRadioButton*>()) {
    if (button->text() == text) return button;
  }
  ADD_FAILURE() << "no radio button " << text.toStdString();
  return nullptr;
}

// The title of the dialog that a double-click on the row opens, as a user's comes: press and
// release, then the double-click; `look` sees the dialog before it is cancelled.
QString OpenedByDoubleClick(QTreeWidgetItem* row, const std::function<void(QDialog&)>& look = {}) {
  QTreeWidget* list = row->treeWidget();
  // The rect below is in viewport coordinates and the clicks go to the viewport, so the row has to
  // be scrolled into view before its rect is taken.
  list->scrollToItem(row);
  const QRect rect = list->visualItemRect(row);
  QString title;
  // The double-click does not return while the modal dialog is open, so the second function is
  // what sees the dialog and ends it. The title is copied out before the reject. It stays empty if
  // that function does not run, and a caller's check for a component name in it then fails.
  WithModalDialog(
      [&] {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
      },
      [&](QDialog& dialog) {
        title = dialog.windowTitle();
        if (look) look(dialog);
        dialog.reject();
      });
  return title;
}

// Gives each test its own temporary folder with a copy of the demo module, and a shown, active
// window whose error messages and save questions are recorded through hooks. The folder is
// declared before the window, so it is destroyed after it and still exists while the window goes
// down.
class DesignerWindow : public ::testing::Test {
protected:
  // A failed ASSERT here keeps the test body from running, so the tests can rely on the copied
  // files and on window_. The SQL script is copied beside the module because demo.db is made from
  // it.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* name : {"demo.kvm", "demo.sql"})
      ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_EXAMPLES_DIR "/") + name, dir_.filePath(name)));
    // QFile::copy carries the permissions of the source over. From a read-only examples folder the
    // copy would be read-only too, and the tests that save or overwrite it would fail.
    QFile::setPermissions(dir_.filePath("demo.kvm"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    window_ = MakeWindow();
  }

  // Kept apart from SetUp so that a test can destroy the window and make a second one, as in a new
  // session of the program. Both windows report to the same errors_ and questions_, so the counts
  // go on across the change.
  std::unique_ptr<TMainWindow> MakeWindow() {
    auto window = std::make_unique<TMainWindow>();
    window->ErrorSink = [this](const QString& message) { errors_ << message; };
    // answer_ is read when the question comes, not when the hook is set, so a test can change its
    // answer between two closes. The default, Cancel, keeps the window open.
    window->AskSave = [this](const QString&) {
      ++questions_;
      return answer_;
    };
    window->show();
    // Keys reach the window's shortcuts only while it is the active one, as the user's do.
    window->activateWindow();
    // An EXPECT, since the function returns a value: a window that does not become active is
    // recorded as a failure, and the test goes on with it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  QString Demo() const { return dir_.filePath("demo.kvm"); }
  // Searches the module that is open at the time of the call and gives null for an unknown name.
  // After another OpenModule the components have to be looked up again, since pointers found
  // earlier belong to the module before.
  TComponent* Find(const char* name) const { return window_->Module()->FindComponent(name); }

  QTemporaryDir dir_;
  std::unique_ptr<TMainWindow> window_;
  QStringList errors_;
  int questions_ = 0;
  QMessageBox::StandardButton answer_ = QMessageBox::Cancel;
};

}  // namespace

TEST_F(DesignerWindow, PaletteShowsTheRegisteredClassesWithTheirPictures) {
  QTabWidget* palette = window_->Palette();
  ASSERT_EQ(palette->count(), 1);
  EXPECT_EQ(palette->tabText(0), "Kovrel");
  QStringList shown;
  QSet<QString> purposes;
  for (QToolButton* button : palette->widget(0)->findChildren<QToolButton*>()) {
    // The arrow is the pointer tool and stands for no class, so it has no place in the comparison
    // with kClasses.
    if (button->defaultAction()->objectName() == "paletteArrow") continue;
    shown << button->objectName();
    // The class, then what it is for in one line of its own.
    const QStringList tip = button->toolTip().split('\n');
    // The assertion stops the test here because the next lines index both parts of the tip.
    ASSERT_EQ(tip.size(), 2) << button->toolTip().toStdString();
    EXPECT_EQ(tip[0], button->objectName());
    EXPECT_GT(tip[1].size(), 20) << tip[1].toStdString();
    // A set keeps equal texts once. If two of the eight classes shared the same line, it would
    // hold seven entries against eight shown names, and the size check below would fail.
    purposes << tip[1];
    const QImage picture = button->icon().pixmap(24, 24).toImage();
    ASSERT_EQ(picture.size(), QSize(24, 24)) << button->objectName().toStdString();
    EXPECT_EQ(qAlpha(picture.pixel(0, 23)), 0) << "bottom-left colour shows through";
    EXPECT_GT(qAlpha(picture.pixel(12, 12)) + qAlpha(picture.pixel(8, 8)) + qAlpha(picture.pixel(16, 16)), 0)
        << "a picture, not an empty square";
  }
  // QStringList equality takes in order and count, so an extra class, an absent one or two swapped
  // buttons fail here.
  EXPECT_EQ(shown, QStringList(std::begin(kClasses), std::end(kClasses)));
  EXPECT_EQ(purposes.size(), shown.size()) << "each class says what it is for";
  EXPECT_TRUE(window_->PackageErrors().empty());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

TEST_F(DesignerWindow, HelpPackagesListsTheLoadedPackages) {
  QAction* help = window_->findChild<QAction*>("helpPackages");
  ASSERT_TRUE(help);
  const TLoadedPackage& package = *TPackageLoader::Instance().Packages().at(0);
  // The checks sit inside the dialog's handler and would pass unnoticed if it never ran. The flag,
  // tested at the end, makes a dialog that did not open a failure.
  bool shown = false;
  WithModalDialog([&] { help->trigger(); }, [&](QDialog& dialog) {
    shown = true;
    auto* tree = Child<QTreeWidget>(dialog, "packagesTree");
    if (tree && tree->topLevelItemCount() > 0) {
      QTreeWidgetItem* top = tree->topLevelItem(0);
      EXPECT_EQ(top->text(0), "libkovreldt.so");
      EXPECT_EQ(top->text(1).toStdString(), package.Description());
      EXPECT_TRUE(top->text(1).contains("Kovrel"));
      EXPECT_EQ(top->text(2).toStdString(), package.Version().FileVersionText);
      EXPECT_FALSE(top->text(2).isEmpty());
    } else {
      ADD_FAILURE() << "no package listed";
    }
    dialog.reject();
  });
  EXPECT_TRUE(shown);
}

// No value of Help > Packages is cut short, a long load error among them.
TEST_F(DesignerWindow, PackagesDialogShowsItsValuesWhole) {
  const std::string error = "libelsewhere.so: cannot open shared object file: No such file or directory, looked for "
                            "beside the program and in every folder of the library path";
  // The error text is handed straight to the dialog, so the long row is there without a load that
  // really fails.
  TPackagesDialog dialog({error}, window_.get());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* tree = Child<QTreeWidget>(dialog, "packagesTree");
  ASSERT_TRUE(tree);
  const QAbstractItemModel* model = tree->model();
  // Qt's common style keeps the focus frame margin plus one pixel free on either side of an item's
  // text. With a frame margin of 2 that makes 2 * (2 + 1) = 6 pixels a cell needs beyond its text.
  const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
  int cells = 0;
  // Walks the tree depth first. It is a std::function because the lambda has to call itself by
  // name. Child rows hang on column 0 of their parent, hence the index passed down at the end of
  // the loop.
  const std::function<void(const QModelIndex&)> check = [&](const QModelIndex& parent) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      for (int column = 0; column < model->columnCount(parent); ++column) {
        const QModelIndex index = model->index(row, column, parent);
        const QString text = index.data().toString();
        if (text.isEmpty()) continue;
        ++cells;
        // A row inside a collapsed branch has an empty rect of width 0, so this check also demands
        // that the dialog shows its tree expanded.
        EXPECT_LE(tree->fontMetrics().horizontalAdvance(text) + margin, tree->visualRect(index).width())
            << text.toStdString();
      }
      check(model->index(row, 0, parent));
    }
  };
  check(QModelIndex());
  // Guards against a tree with hardly any text, for which the loop above would pass without having
  // compared much.
  EXPECT_GT(cells, 20);
}

// A picture the palette took from a package must not stay behind once that package is gone.
TEST_F(DesignerWindow, ClassPicturesGoWithTheirPackage) {
  const TComponentClass cls = &TKVRQuery::staticMetaObject;
  // Kept as a QImage, so the pixels can still be compared after the package and its resources are
  // unloaded.
  const QImage fromPackage = window_->ClassIcon(cls).pixmap(24, 24).toImage();
  TPackageLoader::Instance().UnloadAll();
  window_->RebuildPalette();
  const QImage withoutPackage = window_->ClassIcon(cls).pixmap(24, 24).toImage();
  // The loader is one instance for the whole process. The package is loaded again before the first
  // check, so that the tests which follow find its classes and editors even when a check here
  // fails.
  TPackageLoader::Instance().LoadPackage(KOVREL_PACKAGE_FILE);
  window_->RebuildPalette();
  EXPECT_NE(withoutPackage, fromPackage) << "the unloaded package's picture is still shown";
  // The same pixels as at the start show that a second load brings the picture back, and that no
  // substitute from the time without the package was kept.
  EXPECT_EQ(window_->ClassIcon(cls).pixmap(24, 24).toImage(), fromPackage);
}

TEST_F(DesignerWindow, APackageThatDoesNotLoadIsReportedAndTheProgramGoesOn) {
  // The file exists but holds plain text, so the load gets as far as opening it and fails there,
  // which is a different case from a path that leads nowhere.
  const QString bogus = dir_.filePath("libnothing.so");
  QFile f(bogus);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a shared object");
  f.close();
  EXPECT_FALSE(window_->LoadPackage(bogus));
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_.first().contains(bogus)) << errors_.first().toStdString();
  // The failure is kept in two places: the message given to the user, and the window's own list of
  // package errors.
  ASSERT_EQ(window_->PackageErrors().size(), 1u);
  EXPECT_EQ(window_->Palette()->tabText(0), "Kovrel");
  EXPECT_TRUE(window_->OpenModule(Demo()));
}

TEST_F(DesignerWindow, ClickingTheModuleAddsTheChosenClassWithAFreshName) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  EXPECT_FALSE(window_->IsModified());
  QToolButton* button = window_->Palette()->widget(0)->findChild<QToolButton*>("TKVRUpdateSQL");
  ASSERT_TRUE(button);
  QWidget* viewport = window_->ModuleView()->viewport();
  // The fresh name is the class name without its T, followed by a number not yet in use. The first
  // pass takes 1, and the second finds KVRUpdateSQL1 in the module and takes 2.
  for (const char* expected : {"KVRUpdateSQL1", "KVRUpdateSQL2"}) {
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window_->ChosenClass(), &TKVRUpdateSQL::staticMetaObject);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(600, 400));
    TComponent* added = window_->SelectedComponent();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Name(), expected);
    EXPECT_EQ(added->ClassType(), &TKVRUpdateSQL::staticMetaObject);
    EXPECT_EQ(window_->Module()->ComponentList().back(), added) << "added at the end of the module";
    // A choice is good for one component, which is why the loop clicks the palette button again in
    // its second pass.
    EXPECT_EQ(window_->ChosenClass(), nullptr) << "back to the pointer";
  }
  EXPECT_TRUE(window_->IsModified());
  // windowTitle returns the raw title, in which "[*]" is Qt's placeholder for the modified mark.
  // Without it in the title, Qt has no place to show the mark.
  EXPECT_TRUE(window_->windowTitle().contains("[*]"));
  // A plain click with the pointer adds nothing.
  const int count = window_->Module()->ComponentCount();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(600, 400));
  EXPECT_EQ(window_->Module()->ComponentCount(), count);
}

TEST_F(DesignerWindow, DeletingAComponentClearsTheReferencesToIt) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  auto* update = qobject_cast<TKVRUpdateSQL*>(Find("updOrders"));
  ASSERT_TRUE(update && update->DataSet());
  window_->SelectComponent(Find("qryOrders"));
  window_->ModuleView()->setFocus();
  // The key goes to the view and not to DeleteComponent, so the path from the shortcut to the
  // deletion is covered as well. That needs the focus set just before.
  QTest::keyClick(window_->ModuleView(), Qt::Key_Delete);
  EXPECT_EQ(Find("qryOrders"), nullptr);
  // The pointer to the update component is still good here, since the deletion took the query away
  // and left what referred to it.
  EXPECT_EQ(update->DataSet(), nullptr);
  EXPECT_TRUE(window_->IsModified());
  ASSERT_TRUE(window_->Save());
  // Reads the saved file without the window, with the palette registry turning class names into
  // classes. This shows that the reference is gone from the file too, and not just from the
  // components in memory.
  auto back = ReadModuleFile(Demo().toStdString(), [](const std::string& n) { return TPaletteRegistry::Instance().FindClass(n); });
  EXPECT_EQ(back->FindComponent("qryOrders"), nullptr);
  EXPECT_EQ(qobject_cast<TKVRUpdateSQL*>(back->FindComponent("updOrders"))->DataSet(), nullptr);
}

TEST_F(DesignerWindow, InspectorEditsTextReferencesAndNames) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  auto* table = qobject_cast<TKVRTable*>(Find("tblCustomer"));
  window_->SelectComponent(table);
  TPropertyGrid* inspector = window_->Inspector();
  ASSERT_EQ(inspector->Component(), table);
  auto* tableName = qobject_cast<QLineEdit*>(inspector->EditorOf("TableName"));
  ASSERT_TRUE(tableName);
  EXPECT_EQ(tableName->text(), "CUSTOMER");
  tableName->setText("ORDERS");
  // setText does not emit editingFinished, which comes when a user presses Enter or leaves the
  // field. The test sends the signal itself, or the inspector would not take the text over.
  emit tableName->editingFinished();
  EXPECT_EQ(table->TableName(), "ORDERS");
  EXPECT_TRUE(window_->IsModified());

  auto* update = qobject_cast<TKVRUpdateSQL*>(Find("updCustomer"));
  window_->SelectComponent(update);
  auto* dataSet = qobject_cast<QComboBox*>(inspector->EditorOf("DataSet"));
  ASSERT_TRUE(dataSet);
  QStringList offered;
  for (int i = 0; i < dataSet->count(); ++i) offered << dataSet->itemText(i);
  // The empty first entry stands for no dataset, and the module's datasets follow in module order.
  // Index 2, chosen below, is therefore qryOrders: 0 is the empty entry and 1 is tblCustomer.
  EXPECT_EQ(offered, (QStringList{"", "tblCustomer", "qryOrders", "qryOrderLines", "dsNotes"}));
  EXPECT_EQ(dataSet->currentText(), "tblCustomer");
  dataSet->setCurrentIndex(2);
  // A combo box emits activated for a user's choice and not for setCurrentIndex, so the signal is
  // sent by hand with the same index.
  emit dataSet->activated(2);
  EXPECT_EQ(update->DataSet(), Find("qryOrders"));

  // Numbers in a spin box.
  auto* connection = qobject_cast<TSQLConnection*>(Find("Connection1"));
  window_->SelectComponent(connection);
  auto* port = qobject_cast<QSpinBox*>(inspector->EditorOf("Port"));
  ASSERT_TRUE(port);
  // Unlike the two editors above, a spin box reports a value set by code through valueChanged, so
  // no signal has to be sent here.
  port->setValue(3307);
  EXPECT_EQ(connection->Port(), 3307);

  // String lists in a multi-line editor.
  auto* query = qobject_cast<TKVRQuery*>(Find("qryOrders"));
  window_->SelectComponent(query);
  auto* sql = qobject_cast<QPushButton*>(inspector->EditorOf("SQL"));
  ASSERT_TRUE(sql);
  EXPECT_TRUE(sql->text().startsWith("SELECT ORDER_NO")) << sql->text().toStdString();
  WithModalDialog([&] { QTest::mouseClick(sql, Qt::LeftButton); }, [&](QDialog& dialog) {
    auto* text = Child<QPlainTextEdit>(dialog, "linesEditor");
    // Rejecting is needed even when the editor was not found: the click that opened the dialog
    // returns once the dialog is closed.
    if (!text) return dialog.reject();
    EXPECT_EQ(text->toPlainText(), "SELECT ORDER_NO, CUSTOMER_ID, ORDER_DATE, STATUS\n  FROM ORDERS");
    text->setPlainText("SELECT *\n  FROM ORDERS\n WHERE STATUS = 'open'");
    dialog.accept();
  });
  // The text is split at its line breaks and the leading spaces of each line are kept, so the
  // three typed lines come back as three entries.
  EXPECT_EQ(query->SQL()->Lines(), (std::vector<std::string>{"SELECT *", "  FROM ORDERS", " WHERE STATUS = 'open'"}));

  // The inspector was on the query. EditorOf gives the editors of the component that is shown, so
  // the update component has to be selected again before its name editor is fetched.
  window_->SelectComponent(update);

  // A name that is taken is refused with a message, and the editor shows the old name again.
  auto* name = qobject_cast<QLineEdit*>(inspector->EditorOf("Name"));
  // The module's component is called qryOrders. The refusal of "qryorders" shows that names which
  // differ just in case count as the same name.
  name->setText("qryorders");
  emit name->editingFinished();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_.first().contains("already exists")) << errors_.first().toStdString();
  EXPECT_EQ(update->Name(), "updCustomer");
  EXPECT_EQ(name->text(), "updCustomer");
  name->setText("updFirst");
  emit name->editingFinished();
  EXPECT_EQ(update->Name(), "updFirst");
  EXPECT_TRUE(window_->ModuleView()->findItems("updFirst", Qt::MatchExactly).size() == 1);
}

// A connection's driver is picked from those Qt has here, a name this machine lacks (from a
// module made elsewhere) is shown as such until another is picked, and a SQLite file comes from
// a file dialog: relative when it lies in the module's folder.
TEST_F(DesignerWindow, ConnectionDriverIsPickedFromTheInstalledOnesAndItsFileFromADialog) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  auto* connection = qobject_cast<TSQLConnection*>(Find("Connection1"));
  ASSERT_TRUE(connection);
  window_->SelectComponent(connection);
  TPropertyGrid* inspector = window_->Inspector();
  auto* driver = qobject_cast<QComboBox*>(inspector->EditorOf("DriverName"));
  ASSERT_TRUE(driver);
  EXPECT_FALSE(driver->isEditable());
  QStringList installed;
  // Maps the names the inspector offers to the Qt drivers that can serve them. One driver of a
  // list is enough: a machine with QSQLITE and QMYSQL should be offered "SQLite" and "MariaDB".
  // The order of the entries has to match the combo box, as the lists are compared whole.
  for (const auto& [name, qtDrivers] : {std::pair{"SQLite", QStringList{"QSQLITE"}},
                                        std::pair{"PostgreSQL", QStringList{"QPSQL"}},
                                        std::pair{"MariaDB", QStringList{"QMARIADB", "QMYSQL"}},
                                        std::pair{"Firebird", QStringList{"QIBASE"}}}) {
    if (std::any_of(qtDrivers.begin(), qtDrivers.end(), [](const QString& d) { return QSqlDatabase::isDriverAvailable(d); }))
      installed << name;
  }
  // Reads the items afresh at each call, because the list changes when the driver in use is not
  // installed.
  const auto offered = [&] {
    QStringList items;
    for (int i = 0; i < driver->count(); ++i) items << driver->itemText(i);
    return items;
  };
  EXPECT_EQ(offered(), installed);
  EXPECT_EQ(driver->currentText(), "SQLite");

  // Set on the component directly, past the inspector. The editor therefore has to be told to
  // refresh, and the module does not count as modified.
  connection->SetDriverName("Oracle");
  inspector->Refresh();
  EXPECT_EQ(offered(), installed + QStringList{"Oracle (not available here)"});
  EXPECT_EQ(driver->currentText(), "Oracle (not available here)");
  // The shown text carries the addition about availability. Activating this entry must store the
  // bare name "Oracle" and not the whole label, and must not leave a change behind.
  emit driver->activated(driver->currentIndex());
  EXPECT_EQ(connection->DriverName(), "Oracle") << "picking what is shown changes nothing";
  EXPECT_FALSE(window_->IsModified());
  // Entry 0 is SQLite, the first of the expected names. Once it is chosen the entry for Oracle
  // goes, as it is listed just while the connection has that driver.
  driver->setCurrentIndex(0);
  emit driver->activated(0);
  EXPECT_EQ(connection->DriverName(), "SQLite");
  EXPECT_EQ(offered(), installed);
  EXPECT_TRUE(window_->IsModified());

  QWidget* database = inspector->EditorOf("Database");
  ASSERT_TRUE(database);
  // The editor for Database is a widget made of a line edit and a browse button, so its parts are
  // searched for inside it instead of casting the editor itself.
  auto* file = database->findChild<QLineEdit*>();
  auto* browse = database->findChild<QToolButton*>("browseDatabase");
  ASSERT_TRUE(file && browse);
  EXPECT_EQ(file->text(), "demo.db");
  // isVisibleTo asks whether the button would show if its parent did, so the answer does not
  // depend on whether this part of the inspector is on screen at the moment.
  EXPECT_TRUE(browse->isVisibleTo(database));

  QTemporaryDir elsewhere;
  const QString beside = dir_.filePath("data/orders.db");
  const QString outside = elsewhere.filePath("shared.db");
  ASSERT_TRUE(QDir(dir_.path()).mkpath("data"));
  // Both files have to exist, because the dialog is in ExistingFile mode and its accept refuses a
  // path with no file behind it. Opening them for writing creates them empty.
  for (const QString& path : {beside, outside}) {
    QFile made(path);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  }
  struct Case {
    const char* Label;
    QString Chosen;   // none: the dialog is cancelled
    QString Stored;
  };
  // The cases build on each other: the cancelled one expects the path that the case before it
  // stored. A file below the module's folder is stored relative with its subfolder,
  // "data/orders.db", and one outside keeps its absolute path.
  for (const Case& c : {Case{.Label = "BesideTheModule", .Chosen = beside, .Stored = "data/orders.db"},
                        Case{.Label = "Elsewhere", .Chosen = outside, .Stored = outside},
                        Case{.Label = "Cancelled", .Chosen = QString(), .Stored = outside}}) {
    SCOPED_TRACE(c.Label);
    WithModalDialog([&] { QTest::mouseClick(browse, Qt::LeftButton); }, [&](QDialog& dialog) {
      auto* files = qobject_cast<QFileDialog*>(&dialog);
      if (!files) return dialog.reject();
      EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFile);
      if (c.Chosen.isEmpty()) return files->reject();
      // selectFile leaves the name field as it was while the field has the focus, which it gets
      // whenever the window manager gets round to activating the dialog.
      auto* name = files->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(name);
      name->clearFocus();
      files->selectFile(c.Chosen);
      EXPECT_EQ(files->selectedFiles(), QStringList{c.Chosen});
      // The file dialog's own accept, which checks the file is there, through QDialog's.
      dialog.accept();
    });
    EXPECT_EQ(QString::fromStdString(connection->Database()), c.Stored);
    EXPECT_EQ(file->text(), c.Stored);
  }
  EXPECT_EQ(connection->DatabaseFilePath(), outside);

  // A server's database is a name: no file to choose.
  driver->setCurrentIndex(driver->findText("PostgreSQL"));
  emit driver->activated(driver->currentIndex());
  // findText gives -1 where the driver is not installed, and then PostgreSQL was not chosen at
  // all. The button is therefore checked just on machines that have the driver.
  if (installed.contains("PostgreSQL")) {
    EXPECT_FALSE(browse->isVisibleTo(database));
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// Every command of the Edit menu shows its key; Del and F2 act on the module's components only
// while the module view has the focus.
TEST_F(DesignerWindow, MenuCommandsShowTheirKeys) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  std::map<QString, QString> keys;
  for (QAction* top : window_->menuBar()->actions()) {
    // The File menu is held to the same rule as Edit. The texts are compared with their mnemonic
    // signs.
    if (top->text() != "&File" && top->text() != "&Edit") continue;
    for (QAction* a : top->menu()->actions()) {
      if (a->isSeparator() || a->menu()) continue;
      EXPECT_FALSE(a->shortcut().isEmpty()) << a->text().toStdString() << " has no key";
      keys[a->text()] = a->shortcut().toString();
    }
  }
  // A command that is not in the menus yields an empty string from the map, so the comparison
  // fails with a readable message and not with a crash.
  EXPECT_EQ(keys["&Delete"], "Del");
  EXPECT_EQ(keys["&Rename"], "F2");
  EXPECT_EQ(keys["Save &As..."], "Ctrl+Shift+S");

  // Del in the inspector's name editor edits the name, and the component stays.
  window_->SelectComponent(Find("tblCustomer"));
  auto* name = qobject_cast<QLineEdit*>(window_->Inspector()->EditorOf("Name"));
  ASSERT_TRUE(name);
  name->setFocus();
  // With the cursor at 0, Del removes the first letter, so "tblCustomer" becomes "blCustomer". The
  // search for the old name then still succeeds, since the edit is not finished yet: the component
  // was neither deleted nor renamed.
  name->setCursorPosition(0);
  QTest::keyClick(name, Qt::Key_Delete);
  EXPECT_EQ(name->text(), "blCustomer");
  EXPECT_TRUE(Find("tblCustomer"));
}

// F2 opens the name in the module view: Enter renames, a taken name is refused and the old one
// shown again, Escape changes nothing.
TEST_F(DesignerWindow, F2RenamesInTheModuleView) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  QListWidget* view = window_->ModuleView();
  struct Case {
    const char* Typed;
    Qt::Key End;
    const char* Named;  // the component's name afterwards
    bool Refused;
  };
  // The cases run as a chain. The first renames tblCustomer to tblClients, and the other two start
  // from that name and must leave it, once because qryOrders already has the typed name and once
  // because of Escape.
  for (const Case& c : {Case{.Typed = "tblClients", .End = Qt::Key_Return, .Named = "tblClients", .Refused = false},
                        Case{.Typed = "qryorders", .End = Qt::Key_Return, .Named = "tblClients", .Refused = true},
                        Case{.Typed = "tblOther", .End = Qt::Key_Escape, .Named = "tblClients", .Refused = false}}) {
    SCOPED_TRACE(c.Typed);
    errors_.clear();
    TComponent* table = Find(c.Refused || c.End == Qt::Key_Escape ? "tblClients" : "tblCustomer");
    ASSERT_TRUE(table);
    window_->SelectComponent(table);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    // The view creates its name editor when editing begins, so it is found through the focus. The
    // ancestor check makes sure that it is the view's editor and not the inspector's name field.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor && view->isAncestorOf(editor)) << "no name editor in the module view";
    editor->selectAll();
    QTest::keyClicks(editor, c.Typed);
    // F2 again while typing keeps the editor and what is typed in it (and warns of nothing).
    QTest::keyClick(editor, Qt::Key_F2);
    ASSERT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(editor, c.End);
    // Qt's item delegate commits the text for Return through the event queue, so the new name, or
    // the refusal, is there after the pending events have run.
    QApplication::processEvents();
    EXPECT_EQ(table->Name(), c.Named);
    EXPECT_EQ(view->findItems(c.Named, Qt::MatchExactly).size(), 1);
    EXPECT_EQ(errors_.size(), c.Refused ? 1 : 0) << errors_.join('\n').toStdString();
  }
  EXPECT_TRUE(window_->IsModified());
  // The rename was made in the view, and the inspector's editor for the same component has to
  // follow it.
  EXPECT_EQ(qobject_cast<QLineEdit*>(window_->Inspector()->EditorOf("Name"))->text(), "tblClients");
}

TEST_F(DesignerWindow, ContextMenuOffersTheEditorsVerbsOnlyWhereThereIsAnEditor) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  std::unique_ptr<QMenu> menu = window_->ComponentMenu(Find("updOrders"));
  ASSERT_GE(menu->actions().size(), 3);
  // The verbs of the component's editor come first, and a separator parts them from the designer's
  // own commands. A component without an editor gets neither, so its menu starts with Rename and
  // not with a stray separator.
  EXPECT_EQ(menu->actions()[0]->text(), "&KVRUpdateSQL Editor...");
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  menu = window_->ComponentMenu(Find("Connection1"));
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_EQ(menu->actions()[0]->text(), "Re&name");
}

TEST_F(DesignerWindow, VerbsArePreparedAndTheirErrorsShownWhileTheProgramGoesOn) {
  TComponentEditorClass editorClass = ComponentEditorClassOf<TProbeEditor>("TProbeEditor");
  RegisterComponentEditor(&TProbe::staticMetaObject, editorClass);
  // The editor registry is shared by the whole process. A guard object removes the probe's editor
  // however the test ends, including the early return of a failed ASSERT, so later tests do not
  // meet it.
  struct TUnregister {
    TComponentEditorClass Class;
    ~TUnregister() { TComponentEditorRegistry::Instance().Unregister(Class); }
  } unregister{editorClass};
  ASSERT_TRUE(window_->OpenModule(Demo()));
  auto* probe = new TProbe(window_->Module());
  probe->SetName("Probe1");
  window_->SelectComponent(probe);

  gProbeCalls.clear();
  std::unique_ptr<QMenu> menu = window_->ComponentMenu(probe);
  // Each verb is fetched and prepared before the next one is asked for. The captions in the log
  // are those from GetVerb, while the checks below see what PrepareItem made of them.
  EXPECT_EQ(gProbeCalls, (std::vector<std::string>{"GetVerbCount", "GetVerb 0", "PrepareItem 0 &Fail", "GetVerb 1",
                                                   "PrepareItem 1 &Second"}));
  ASSERT_GE(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[1]->text(), "&Second (not now)");
  EXPECT_FALSE(menu->actions()[1]->isEnabled());

  gProbeCalls.clear();
  // The exception starts inside a slot called by Qt, which does not support exceptions passing
  // through its signal delivery. The window has to catch it and hand its text to ErrorSink, and
  // the test would not reach the next line otherwise.
  menu->actions()[0]->trigger();
  EXPECT_EQ(gProbeCalls, std::vector<std::string>{"ExecuteVerb 0"});
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errors_.first(), "The server went away");

  // A double-click runs the editor's Edit, which runs verb 0: the same error, shown again.
  window_->EditComponent(probe);
  EXPECT_EQ(errors_.size(), 2);
  // The window goes on working.
  window_->DeleteComponent(probe);
  EXPECT_EQ(Find("Probe1"), nullptr);
  ASSERT_TRUE(window_->Save());
}

TEST_F(DesignerWindow, EditorVerbGeneratesStatementsThatAreSavedWithTheModule) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  ASSERT_TRUE(QFile::exists(dir_.filePath("demo.db"))) << "made from demo.sql";
  // The last line of the generated DELETE with the text typed after it. It is compared once the
  // module has been saved and opened again, so an edit made by hand must survive the whole way.
  const std::string editedLine = "  AND LINE_NO = :OLD_LINE_NO /* checked by hand */";
  std::unique_ptr<QMenu> menu = window_->ComponentMenu(Find("updOrderLines"));
  QAction* verb = menu->actions().value(0);
  ASSERT_TRUE(verb);

  // Set just before the click on OK. A handler that gave up early and rejected the dialog leaves
  // it false, so the checks after the dialog are not read as results of a finished run.
  bool driven = false;
  WithModalDialog([&] { verb->trigger(); }, [&](QDialog& dialog) {
    EXPECT_TRUE(dialog.windowTitle().contains("updOrderLines")) << dialog.windowTitle().toStdString();
    auto* dataSets = Child<QComboBox>(dialog, "cmbDataSets");
    auto* fields = Child<QPushButton>(dialog, "btnDataSetFields");
    auto* keys = Child<QListWidget>(dialog, "lbxKeyFields");
    auto* updates = Child<QListWidget>(dialog, "lbxUpdateFields");
    auto* generate = Child<QPushButton>(dialog, "btnGenerateSQL");
    auto* memo = Child<QPlainTextEdit>(dialog, "memSQL");
    auto* ok = Child<QPushButton>(dialog, "btnOK");
    if (!dataSets || !fields || !keys || !updates || !generate || !memo || !ok) return dialog.reject();

    // The module's datasets in module order, the component's own chosen.
    QStringList offered;
    for (int i = 0; i < dataSets->count(); ++i) offered << dataSets->itemText(i);
    // Unlike the inspector's list for the same property, the dialog offers no empty entry, so the
    // four datasets start at index 0.
    EXPECT_EQ(offered, (QStringList{"tblCustomer", "qryOrders", "qryOrderLines", "dsNotes"}));
    EXPECT_EQ(dataSets->currentText(), "qryOrderLines");
    const int index = dataSets->findText("qryOrderLines");
    dataSets->setCurrentIndex(index);
    emit dataSets->activated(index);

    QTest::mouseClick(fields, Qt::LeftButton);
    QStringList keyMarked, updateMarked;
    for (QListWidgetItem* item : keys->selectedItems()) keyMarked << item->text();
    for (QListWidgetItem* item : updates->selectedItems()) updateMarked << item->text();
    // The lists are sorted because Qt promises no order for selectedItems. The key fields and the
    // remaining fields of the table are expected in separate lists, two in one and three in the
    // other.
    keyMarked.sort();
    updateMarked.sort();
    EXPECT_EQ(keyMarked, (QStringList{"LINE_NO", "ORDER_NO"}));
    EXPECT_EQ(updateMarked, (QStringList{"PRICE", "PRODUCT", "QUANTITY"}));

    ASSERT_TRUE(generate->isEnabled());
    QTest::mouseClick(generate, Qt::LeftButton);
    QRadioButton* del = Radio(dialog, "&Delete");
    if (!del) return dialog.reject();
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_TRUE(memo->toPlainText().startsWith("DELETE FROM ORDER_LINES")) << memo->toPlainText().toStdString();
    // The DELETE ends with "  AND LINE_NO = :OLD_LINE_NO", so typing at the end of the memo
    // produces exactly editedLine.
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, " /* checked by hand */");
    driven = true;
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  EXPECT_TRUE(driven);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
  EXPECT_TRUE(window_->IsModified()) << "the dialog's notice marks the module changed";

  // The inspector shows the new statements at once.
  auto* insertButton = qobject_cast<QPushButton*>(window_->Inspector()->EditorOf("InsertSQL"));
  // The menu was asked for without selecting the component, so the inspector may be on another
  // one. The button is then not the one to look at.
  if (window_->Inspector()->Component() == Find("updOrderLines")) {
    ASSERT_TRUE(insertButton);
    EXPECT_TRUE(insertButton->text().startsWith("INSERT INTO ORDER_LINES")) << insertButton->text().toStdString();
  }

  ASSERT_TRUE(window_->Save());
  EXPECT_FALSE(window_->IsModified());
  // The first window is destroyed before the second is made, so what the checks below find can
  // have come from the saved file alone.
  window_.reset();

  window_ = MakeWindow();
  ASSERT_TRUE(window_->OpenModule(Demo()));
  auto* update = qobject_cast<TKVRUpdateSQL*>(Find("updOrderLines"));
  ASSERT_TRUE(update);
  EXPECT_EQ(update->InsertSQL()->Get(0), "INSERT INTO ORDER_LINES");
  EXPECT_EQ(update->ModifySQL()->Get(0), "UPDATE ORDER_LINES");
  EXPECT_EQ(update->RefreshSQL()->Get(0), "SELECT PRODUCT, QUANTITY, PRICE");
  // Both key fields are in the condition, each compared with its OLD_ parameter. The comment typed
  // in the dialog is still at the end of the last line.
  EXPECT_EQ(update->DeleteSQL()->Lines(),
            (std::vector<std::string>{"DELETE FROM ORDER_LINES", "WHERE", "  ORDER_NO = :OLD_ORDER_NO", editedLine}));
  // The other components are as they were.
  EXPECT_EQ(qobject_cast<TKVRUpdateSQL*>(Find("updOrders"))->InsertSQL()->Count(), 0);
}

TEST_F(DesignerWindow, DoubleClickRunsTheEditorAndCancelChangesNothing) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  window_->SelectComponent(Find("updCustomer"));
  // Selecting the component makes its item the current one in the view, which is how the test gets
  // from the component to a place to click.
  QListWidgetItem* item = window_->ModuleView()->currentItem();
  ASSERT_TRUE(item);
  bool shown = false;
  // Icon views lay their items out lazily.
  window_->ModuleView()->doItemsLayout();
  const QRect rect = window_->ModuleView()->visualItemRect(item);
  ASSERT_FALSE(rect.isEmpty());
  WithModalDialog(
      [&] {
        // As a real double-click comes: press and release, then the double-click.
        QTest::mouseClick(window_->ModuleView()->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(window_->ModuleView()->viewport(), Qt::LeftButton, {}, rect.center());
      },
      [&](QDialog& dialog) {
        shown = true;
        // Statements are generated first and the dialog is cancelled after that. This shows that
        // they stay in the dialog until OK, since the component still has no insert statement and
        // the module is unmodified afterwards.
        QTest::mouseClick(Child<QPushButton>(dialog, "btnGenerateSQL"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
      });
  EXPECT_TRUE(shown);
  EXPECT_FALSE(window_->IsModified());
  EXPECT_EQ(qobject_cast<TKVRUpdateSQL*>(Find("updCustomer"))->InsertSQL()->Count(), 0);
}

TEST_F(DesignerWindow, UnsavedChangesAreAskedAbout) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  window_->DeleteComponent(Find("dsNotes"));
  const QByteArray before = ReadAll(Demo());

  answer_ = QMessageBox::Cancel;
  // close returns false when the window declines to close. The deletion above has left the module
  // modified, so the question comes, and the answer Cancel keeps the window visible.
  EXPECT_FALSE(window_->close());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(questions_, 1);

  answer_ = QMessageBox::Discard;
  EXPECT_TRUE(window_->close());
  EXPECT_EQ(questions_, 2);
  QFile f(Demo());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before) << "discarding keeps the file";
}

// Someone else saves the module file while it is open: Save asks before it overwrites their
// work, through the hook and through the program's own box; Save As does not ask.
TEST_F(DesignerWindow, SavingOverAFileChangedOnDiskAsksFirst) {
  struct Case {
    const char* Label;
    bool OwnBox;
    bool Overwrite;
  };
  for (const Case& c : {Case{"HookCancels", false, false}, Case{"HookOverwrites", false, true},
                        Case{"BoxCancels", true, false}, Case{"BoxOverwrites", true, true}}) {
    SCOPED_TRACE(c.Label);
    // Passes that overwrite leave another text in the demo file, so it is put back from the
    // examples before the module is opened again.
    ASSERT_TRUE(QFile::remove(Demo()) && QFile::copy(KOVREL_EXAMPLES_DIR "/demo.kvm", Demo()));
    QFile::setPermissions(Demo(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(window_->OpenModule(Demo()));
    window_->DeleteComponent(Find("dsNotes"));
    // An added line break changes the bytes but not the module they describe. That is enough for
    // the save to treat the file as changed.
    const QByteArray theirs = ReadAll(Demo()) + "\n";
    WriteAll(Demo(), theirs);

    QStringList asked;
    bool saved = false;
    if (c.OwnBox) {
      // With no hook set, the window shows its own message box, which is the path the user sees.
      window_->AskOverwrite = nullptr;
      WithModalDialog([&] { saved = window_->Save(); }, [&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (!box) return dialog.reject();
        asked << box->text();
        QAbstractButton* overwrite = nullptr;
        for (QAbstractButton* button : box->buttons())
          if (button->text() == "&Overwrite") overwrite = button;
        ASSERT_TRUE(overwrite && box->button(QMessageBox::Cancel));
        // Cancel is the default button, so pressing Enter without reading does not overwrite the
        // other person's work.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        QTest::mouseClick(c.Overwrite ? overwrite : box->button(QMessageBox::Cancel), Qt::LeftButton);
      });
    } else {
      window_->AskOverwrite = [&](const QString& question) {
        asked << question;
        return c.Overwrite;
      };
      saved = window_->Save();
    }
    EXPECT_EQ(saved, c.Overwrite);
    EXPECT_EQ(asked, QStringList{"The file demo.kvm changed on disk since it was opened. Overwrite it?"});
    EXPECT_EQ(window_->IsModified(), !c.Overwrite);
    if (!c.Overwrite) {
      EXPECT_EQ(ReadAll(Demo()), theirs);
      continue;
    }
    EXPECT_EQ(ReadAll(Demo()), FormatModule(*window_->Module()));
    EXPECT_FALSE(ReadAll(Demo()).contains("dsNotes"));
    // What was saved is the reference now: the next save asks nothing.
    asked.clear();
    // This hook refuses, so an unexpected question would show twice: in the list of questions and
    // as a failed save.
    window_->AskOverwrite = [&](const QString& question) {
      asked << question;
      return false;
    };
    // Adds a component so that the module is modified again and the next Save has something new to
    // write.
    window_->AddComponent(&TKVRQuery::staticMetaObject);
    EXPECT_TRUE(window_->Save());
    EXPECT_TRUE(asked.isEmpty());
    // Save As to a new name asks nothing either, and the new file is the one saved from then on.
    WriteAll(Demo(), theirs);
    const QString other = dir_.filePath("other.kvm");
    EXPECT_TRUE(window_->SaveAs(other));
    EXPECT_TRUE(window_->Save());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(ReadAll(Demo()), theirs);
    EXPECT_EQ(window_->FileName(), other);
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// Save compares and writes under the file's lock: while another program's save holds it, Save
// waits (here briefly) and then says so, writing nothing. The question about a file changed on
// disk is asked outside the lock, so the file is compared again once it is answered: a file
// that another save changed while the box was open is asked about once more.
TEST_F(DesignerWindow, SaveComparesAndWritesUnderTheFilesLock) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  const QByteArray opened = ReadAll(Demo());
  window_->DeleteComponent(Find("dsNotes"));
  window_->SaveLockWait = std::chrono::milliseconds(50);
  {
    // The lock is held for the length of this block and given up by the destructor. The window
    // gets no special treatment for running in the same process: Save and Save As to the same file
    // both run into it.
    const TModuleFileLock held(Demo().toStdString());
    EXPECT_FALSE(window_->Save());
    EXPECT_FALSE(window_->SaveAs(Demo()));
  }
  EXPECT_EQ(errors_.size(), 2);
  for (const QString& error : errors_)
    EXPECT_TRUE(error.contains("another save held the lock " + Demo() + ".lock for all of the 50 ms")) << error.toStdString();
  errors_.clear();
  EXPECT_EQ(ReadAll(Demo()), opened);
  EXPECT_TRUE(window_->IsModified());

  for (const bool overwriteAgain : {false, true}) {
    SCOPED_TRACE(overwriteAgain ? "OverwritesAgain" : "CancelsTheSecondTime");
    // Two different changes on disk, told apart from each other and from the opened file by one
    // and two extra line breaks.
    const QByteArray first = opened + "\n", second = opened + "\n\n";
    WriteAll(Demo(), first);
    int asked = 0;
    // The first question is answered with yes after the file has been changed again, so the
    // comparison must fail a second time. If the second answer is no, Save returns false and the
    // file keeps the second text. If it is yes, the module is written. Two questions are asked
    // either way.
    window_->AskOverwrite = [&](const QString&) {
      // Another program saves while the first question is open.
      if (++asked == 1) WriteAll(Demo(), second);
      return asked == 1 || overwriteAgain;
    };
    EXPECT_EQ(window_->Save(), overwriteAgain);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ReadAll(Demo()), overwriteAgain ? FormatModule(*window_->Module()) : second);
    EXPECT_EQ(window_->IsModified(), !overwriteAgain);
    // The lock file is gone after the save, whether it wrote or was cancelled.
    EXPECT_FALSE(QFile::exists(Demo() + ".lock"));
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

TEST_F(DesignerWindow, ABadModuleIsReportedAndTheOpenOneStays) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  const QString bad = dir_.filePath("bad.kvm");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The text is valid JSON in the right format and version, so reading gets as far as the
  // component and fails on its class, whose name the message must give along with the file.
  f.write("{\"format\": \"kovrel-module\", \"version\": 1, \"components\": [{\"class\": \"TNoSuch\", \"name\": \"x\"}]}");
  f.close();
  EXPECT_FALSE(window_->OpenModule(bad));
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_.first().contains(bad) && errors_.first().contains("TNoSuch")) << errors_.first().toStdString();
  EXPECT_EQ(window_->FileName(), Demo());
  EXPECT_TRUE(Find("updOrders"));
  // A file that could not be opened does not enter the list of recent files, so the demo module is
  // still its first entry.
  EXPECT_EQ(window_->RecentFiles().value(0), Demo());
}

#include "MainWindowTest.moc"

// The designer's own check commands follow the package's verb; what they find lists in the
// Messages panel, and a row leads back to the component's editor.
TEST_F(DesignerWindow, CheckStatementsListsFindingsThatOpenTheEditor) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  auto* notes = qobject_cast<TKVRUpdateSQL*>(Find("updNotes"));
  ASSERT_TRUE(notes);
  // As the dialog writes them with Quote Field Names off.
  notes->ModifySQL()->SetText("UPDATE \"Notes\" SET\r\n  Note Text = :Note Text\r\nWHERE\r\n  NoteId = :OLD_NoteId");

  std::unique_ptr<QMenu> menu = window_->ComponentMenu(notes);
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  // The order matters to the line that triggers action 2: the package's verb is 0, the separator 1
  // and Check Statements 2.
  EXPECT_EQ(texts, (QStringList{"&KVRUpdateSQL Editor...", "-", "&Check Statements", "Dry &Run", "-", "Re&name",
                                "&Delete"}));
  EXPECT_EQ(window_->ComponentMenu(Find("Connection1"))->actions().value(0)->text(), "Re&name");

  menu->actions()[2]->trigger();
  TMessagesPanel* panel = window_->Messages();
  EXPECT_TRUE(panel->isVisible());
  QTreeWidget* list = panel->List();
  ASSERT_GT(list->topLevelItemCount(), 0);
  bool namesTheColumn = false;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = list->topLevelItem(i);
    // The columns of a row are the component, the kind of finding, the statement with its line and
    // column, and the message.
    EXPECT_EQ(row->text(0), "updNotes");
    if (row->text(1) == "error" && row->text(2).startsWith("modify 2:") && row->text(3).contains("Note Text"))
      namesTheColumn = true;
  }
  EXPECT_TRUE(namesTheColumn);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();

  // A second run replaces the component's rows instead of adding to them.
  const int rows = list->topLevelItemCount();
  // The second argument chooses the dry run. With false the statements are checked without it.
  window_->CheckComponent(notes, false);
  EXPECT_EQ(list->topLevelItemCount(), rows);

  EXPECT_TRUE(OpenedByDoubleClick(list->topLevelItem(0)).contains("updNotes"));
  // Another module has other components, whatever their names: the rows go with the old one.
  ASSERT_TRUE(window_->OpenModule(Demo()));
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(DesignerWindow, DryRunReportsItsCountsAndKeepsTheDatabase) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  auto* notes = qobject_cast<TKVRUpdateSQL*>(Find("updNotes"));
  ASSERT_TRUE(notes);
  // Names with a space, with small letters or equal to SQL keywords, such as Order and Select, are
  // put in quotes, and so are the parameters named after them.
  notes->ModifySQL()->SetText("UPDATE \"Notes\" SET\r\n  \"Note Text\" = :\"Note Text\"\r\nWHERE\r\n  \"NoteId\" = :\"OLD_NoteId\"");
  notes->InsertSQL()->SetText(
      "INSERT INTO \"Notes\"\r\n  (\"NoteId\", \"Order\", \"Select\", \"Note Text\", \"createdBy\")\r\nVALUES\r\n"
      "  (:\"NoteId\", :\"Order\", :\"Select\", :\"Note Text\", :\"createdBy\")");
  notes->DeleteSQL()->SetText("DELETE FROM \"Notes\"\r\nWHERE\r\n  \"NoteId\" = :\"OLD_NoteId\"");
  notes->RefreshSQL()->SetText("SELECT \"Note Text\"\r\nFROM \"Notes\"\r\nWHERE\r\n  \"NoteId\" = :\"OLD_NoteId\"");
  // Gives the raw bytes of the database file and not the rows of a table, so a change left behind
  // anywhere in the file shows up in the comparison.
  const auto rows = [&] {
    QByteArray all;
    QFile db(dir_.filePath("demo.db"));
    return db.open(QIODevice::ReadOnly) ? db.readAll() : all;
  };
  const QByteArray before = rows();

  window_->CheckComponent(notes, true);
  QTreeWidget* list = window_->Messages()->List();
  QStringList shown;
  for (int i = 0; i < list->topLevelItemCount(); ++i) shown << list->topLevelItem(i)->text(1) + " " + list->topLevelItem(i)->text(3);
  // Each of the four statements is reported with a count of 1, which shows that they really ran
  // against a row before the rollback.
  EXPECT_TRUE(shown.contains("note dry run (rolled back): insert 1, modify 1, delete 1, refresh 1 rows"))
      << shown.join('\n').toStdString();
  EXPECT_FALSE(shown.join('\n').contains("error")) << shown.join('\n').toStdString();
  EXPECT_EQ(rows(), before) << "the database file is byte for byte as it was";
}

// A row of the Messages panel leads to its statement: the editor opens on the SQL page with that
// statement chosen and the cursor at the row's line and column (a byte column of the text, a
// character column of the memo). A column the table lacks is listed once, though the engine
// refuses the statement for it too.
TEST_F(DesignerWindow, AMessageOpensTheEditorAtItsStatementAndLine) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  auto* customer = qobject_cast<TKVRUpdateSQL*>(Find("updCustomer"));
  ASSERT_TRUE(customer);
  customer->ModifySQL()->SetText("UPDATE CUSTOMER\r\nSET\r\n  NAME = :NAME,\r\n  CITTY = :CITY\r\nWHERE\r\n  ID = :OLD_ID");
  const std::string refresh = "SELECT NAME, 'Zürich' AS PLACE, CITTY\r\nFROM CUSTOMER\r\nWHERE\r\n  ID = :ID";
  customer->RefreshSQL()->SetText(refresh);
  window_->CheckComponent(customer, false);
  QTreeWidget* list = window_->Messages()->List();

  struct TCase {
    const char* Statement;
    int Type;
    QString Place;
    int Block, Column;
  };
  // The ü takes two bytes in UTF-8, so CITTY starts at byte 33 but at character 32. The panel
  // counts bytes from 1 and shows "refresh 1:34", while the memo counts characters from 0 and puts
  // the cursor at 32, which is refreshBytes - 1.
  const int refreshBytes = static_cast<int>(refresh.find("CITTY"));
  // The place counts lines and columns from 1, the memo from 0: "modify 4:3" is block 3, column 2,
  // the C of CITTY after two spaces. Type is the item index that the dialog's group of statement
  // types must have.
  const TCase cases[] = {{"modify", 1, "modify 4:3", 3, 2},
                         {"refresh", 3, "refresh 1:" + QString::number(refreshBytes + 1), 0, refreshBytes - 1}};
  for (const TCase& c : cases) {
    QList<QTreeWidgetItem*> rows;
    QStringList shown;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = list->topLevelItem(i);
      shown << row->text(2) + " " + row->text(3);
      if (row->text(2).startsWith(c.Statement) && row->text(3).contains("CITTY")) rows << row;
    }
    // Exactly one row for the column in each statement. If the engine's refusal were listed beside
    // the finding for the column, there would be two.
    ASSERT_EQ(rows.size(), 1) << c.Statement << ":\n" << shown.join('\n').toStdString();
    EXPECT_EQ(rows[0]->text(2), c.Place);

    const QString title = OpenedByDoubleClick(rows[0], [&](QDialog& dialog) {
      // The focus enters the SQL page once the dialog is active, which loads the memo again.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
      QApplication::processEvents();
      auto* pages = dialog.findChild<QTabWidget*>("PageControl");
      auto* memo = dialog.findChild<QPlainTextEdit*>("memSQL");
      QWidget* types = dialog.findChild<QWidget*>("rgbStatementType");
      ASSERT_TRUE(pages && memo && types) << "the dialog's controls";
      EXPECT_EQ(pages->currentWidget()->objectName(), "tshSQL");
      EXPECT_EQ(types->property("itemIndex").toInt(), c.Type);
      EXPECT_TRUE(memo->toPlainText().contains("CITTY"));
      EXPECT_EQ(QApplication::focusWidget(), memo);
      EXPECT_EQ(memo->textCursor().blockNumber(), c.Block) << c.Statement;
      EXPECT_EQ(memo->textCursor().positionInBlock(), c.Column) << c.Statement;
    });
    EXPECT_TRUE(title.contains("updCustomer")) << c.Statement;
  }
  // The verb still opens on the Options page.
  WithModalDialog([&] { window_->EditComponent(customer); },
                  [&](QDialog& dialog) {
                    auto* pages = dialog.findChild<QTabWidget*>("PageControl");
                    EXPECT_TRUE(pages && pages->currentWidget()->objectName() == "tshOptions");
                    dialog.reject();
                  });
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// The Messages panel opens small in the window it starts with, keeps the height the user drags it
// to while it comes and goes, and in the next session too.
TEST_F(DesignerWindow, MessagesPanelStartsSmallAndKeepsTheUsersHeight) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  window_->resize(900, 560);
  QCoreApplication::processEvents();
  TMessagesPanel* panel = window_->Messages();
  // Running the check is what brings the panel up, so this lambda both shows it and measures it
  // after the layout has settled. It is used again after the panel was closed and in the second
  // window.
  const auto check = [&] {
    window_->CheckComponent(Find("updNotes"), false);
    QCoreApplication::processEvents();
    return panel->height();
  };
  const int first = check();
  EXPECT_LE(first, window_->height() / 4) << "of " << window_->height();
  QTreeWidget* list = panel->List();
  ASSERT_GT(list->topLevelItemCount(), 0);
  EXPECT_GE(list->viewport()->height(), 3 * list->visualItemRect(list->topLevelItem(0)).height()) << "three rows at least";

  // The user drags the line above the panel up by 120 pixels.
  const QPoint top = panel->mapTo(window_.get(), QPoint(panel->width() / 2, 0));
  QPoint grip;
  // The separator is drawn by the main window itself and is no child widget, so childAt gives null
  // on it. The search goes up from the panel's edge, over at most 11 pixels, and takes the first
  // such point.
  for (int y = top.y() - 1; y > top.y() - 12 && grip.isNull(); --y) {
    if (window_->childAt(top.x(), y) == nullptr) grip = QPoint(top.x(), y);
  }
  ASSERT_FALSE(grip.isNull()) << "no separator above the panel";
  QWindow* handle = window_->windowHandle();
  // The events go to the native window, whose coordinates are those of childAt on the main window.
  // The drag is sent as a press, two moves of 60 pixels and a release, as a hand would make it.
  QTest::mouseMove(handle, grip);
  QTest::mousePress(handle, Qt::LeftButton, {}, grip);
  QTest::mouseMove(handle, grip - QPoint(0, 60));
  QTest::mouseMove(handle, grip - QPoint(0, 120));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 120));
  QCoreApplication::processEvents();
  const int dragged = panel->height();
  // The drag covers 120 pixels, and 20 of them are allowed to get lost, for instance to where the
  // separator was gripped.
  ASSERT_GE(dragged, first + 100) << "the drag did not resize the panel";

  panel->close();
  EXPECT_EQ(check(), dragged) << "shown again";
  window_.reset();
  window_ = MakeWindow();
  ASSERT_TRUE(window_->OpenModule(Demo()));
  // The second window gets the same size as the first, so that its layout has the same room for
  // the stored height.
  window_->resize(900, 560);
  QCoreApplication::processEvents();
  // The earlier pointer belonged to the destroyed window. The lambda captured the variable by
  // reference and so measures the new panel after this assignment.
  panel = window_->Messages();
  EXPECT_EQ(check(), dragged) << "in the next session";
}

// A row of the Messages panel names its component by the name it has now: after a rename, its
// undo and redo, and a double-click opens that component's editor.
TEST_F(DesignerWindow, MessagesFollowARenameOfTheirComponent) {
  ASSERT_TRUE(window_->OpenModule(Demo()));
  TComponent* notes = Find("updNotes");
  window_->CheckComponent(notes, false);
  QTreeWidget* list = window_->Messages()->List();
  ASSERT_GT(list->topLevelItemCount(), 0);
  // Pairs the name a row shows with the name the panel gives for its component, then drops
  // repeated pairs. A single entry therefore means that the rows agree with each other and that
  // both sources give the same name.
  const auto named = [&] {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = list->topLevelItem(i);
      names << row->text(0) + "/" + QString::fromStdString(window_->Messages()->ComponentOf(row));
    }
    names.removeDuplicates();
    return names;
  };
  EXPECT_EQ(named(), QStringList{"updNotes/updNotes"});
  window_->SelectComponent(notes);
  auto* name = qobject_cast<QLineEdit*>(window_->Inspector()->EditorOf("Name"));
  ASSERT_TRUE(name);
  name->setText("updRemarks");
  emit name->editingFinished();
  EXPECT_EQ(named(), QStringList{"updRemarks/updRemarks"});
  window_->UndoStack()->undo();
  EXPECT_EQ(named(), QStringList{"updNotes/updNotes"});
  window_->UndoStack()->redo();
  EXPECT_EQ(named(), QStringList{"updRemarks/updRemarks"});
  // A new component may take the old name: the rows stay with the renamed one.
  window_->AddComponent(&TKVRUpdateSQL::staticMetaObject)->SetName("updNotes");
  EXPECT_TRUE(OpenedByDoubleClick(list->topLevelItem(0)).contains("updRemarks"));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// Save As into another folder keeps every SQLite connection on the database it had: a relative
// file is taken from the new folder, inside it or not, and the copy opens the same database.
// Absolute files and server databases stay as they are.
TEST_F(DesignerWindow, SaveAsElsewhereKeepsTheConnectionsOnTheirDatabase) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QDir(dir_.path()).mkpath("sub"));
  const QString database = dir_.filePath("demo.db");
  const QString parent = QFileInfo(dir_.path()).dir().path();
  // The way from the parent folder down to the database: the name of the test's folder and then
  // the file. This is the relative form that a copy saved in the parent can use.
  const QString inParent = QFileInfo(dir_.path()).fileName() + "/demo.db";
  struct TCase {
    const char* Label;
    QString Target;
    QString Driver, Database;  // as the connection has them before the save
    QString Saved;             // Database as the copy holds it
  };
  // A database inside the target's folder, at any depth, is stored relative to it. One outside is
  // stored with its absolute path, also for "Below", where it lies just one folder up and no path
  // with ".." is used.
  const TCase cases[] = {
      {.Label = "Elsewhere", .Target = elsewhere.filePath("copy.kvm"), .Driver = "SQLite", .Database = "demo.db", .Saved = database},
      {.Label = "Below", .Target = dir_.filePath("sub/copy.kvm"), .Driver = "SQLite", .Database = "demo.db", .Saved = database},
      {.Label = "Above", .Target = parent + "/kovrel-copy-" + QString::number(QCoreApplication::applicationPid()) + ".kvm",
       .Driver = "SQLite", .Database = "demo.db", .Saved = inParent},
      {.Label = "SameFolder", .Target = dir_.filePath("copy.kvm"), .Driver = "SQLite", .Database = "demo.db", .Saved = "demo.db"},
      {.Label = "Absolute", .Target = elsewhere.filePath("abs.kvm"), .Driver = "SQLite", .Database = database, .Saved = database},
      {.Label = "Server", .Target = elsewhere.filePath("pg.kvm"), .Driver = "PostgreSQL", .Database = "shop", .Saved = "shop"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // The Save As of the case before moved the window to another file and may have changed the
    // connection, so each case starts from the demo module again.
    ASSERT_TRUE(window_->OpenModule(Demo()));
    auto* connection = qobject_cast<TSQLConnection*>(Find("Connection1"));
    connection->SetDriverName(c.Driver.toStdString());
    connection->SetDatabase(c.Database.toStdString());
    window_->UndoStack()->setClean();
    ASSERT_TRUE(window_->SaveAs(c.Target));
    EXPECT_FALSE(window_->IsModified());
    // The open module takes the new name too, not just the copy on disk, since the window goes on
    // working with the copy.
    EXPECT_EQ(QString::fromStdString(connection->Database()), c.Saved);
    auto copy = ReadModuleFile(c.Target.toStdString(), [](const std::string& n) { return TPaletteRegistry::Instance().FindClass(n); });
    auto* saved = qobject_cast<TSQLConnection*>(copy->FindComponent("Connection1"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(QString::fromStdString(saved->Database()), c.Saved);
    if (c.Driver == "SQLite") {
      // However the name is written, the path resolved from the module's folder must lead to the
      // database the connection had at first.
      EXPECT_EQ(saved->DatabaseFilePath(), database);
      EXPECT_EQ(connection->DatabaseFilePath(), database);
    }
    // This copy lies outside the temporary folders, which remove themselves, so it has to be
    // deleted by hand. The process number in its name keeps test runs at the same time apart.
    if (c.Label == std::string("Above")) QFile::remove(c.Target);
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();

  // The new name is a change of the module like any other: undone, the copy is unsaved.
  ASSERT_TRUE(window_->OpenModule(Demo()));
  auto* connection = qobject_cast<TSQLConnection*>(Find("Connection1"));
  ASSERT_TRUE(window_->SaveAs(elsewhere.filePath("undo.kvm")));
  // Save As put the change of the database name on the undo stack. Undoing it brings back
  // "demo.db" in memory while the copy on disk has the absolute path, hence the modified mark.
  window_->UndoStack()->undo();
  EXPECT_EQ(connection->Database(), "demo.db");
  EXPECT_TRUE(window_->IsModified());
  // A save that fails leaves the name as it was.
  ASSERT_TRUE(window_->OpenModule(Demo()));
  connection = qobject_cast<TSQLConnection*>(Find("Connection1"));
  EXPECT_FALSE(window_->SaveAs(elsewhere.filePath("no-such-folder/copy.kvm")));
  EXPECT_EQ(errors_.size(), 1);
  EXPECT_EQ(connection->Database(), "demo.db");
  // The stack is empty after the failed save, so no step for a changed database name is left that
  // the user could undo or redo.
  EXPECT_EQ(window_->UndoStack()->count(), 0);
}
