/*
 * Supplies the fakes and drivers on which the editor's tests run. TTestModule builds a module with
 * two fake datasets and an update-SQL component, and its recording designer answers lookups from
 * that module unless a test overrides them. Designer and datasets share one scheme: a test sets
 * FailOn to the name of an operation, and that operation then throws. Reported errors travel
 * through a reporter without captures to the collector registered last. The other helpers write a
 * SQLite file, activate a window and search rendered group boxes for controls that touch a frame.
 */
#include "tests/editor/EditorTestSupport.h"

#include "host/classes/EventDispatch.h"
#include "host/classes/Exception.h"
#include "runtime/TKVRUpdateSQL.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

// Records before it fails, so a failed call is in Calls too. FailOn is compared with the kind
// alone: "GetComponent" also fails the call logged as "GetComponent:Orders".
void TRecordingDesigner::Record(const std::string& kind, const std::string& call) {
  Calls.push_back(call);
  if (FailOn == kind) throw Exception("Designer failed in " + kind);
}

// A null typeData offers no names. ReportAs changes only the name that is offered; GetComponent
// does not translate it back.
void TRecordingDesigner::GetComponentNames(const TTypeInfo* typeData, const TGetStrProc& proc) {
  Record("GetComponentNames", "GetComponentNames");
  for (TComponent* component : module_->ComponentList()) {
    if (typeData && component->InheritsFrom(typeData->ClassType)) proc(ReportAs ? ReportAs(component->Name()) : component->Name());
  }
}

TComponent* TRecordingDesigner::GetComponent(const std::string& name) {
  Record("GetComponent", "GetComponent:" + name);
  auto it = LookupOverride.find(name);
  // An override may hold a null pointer, which makes a name that the module knows come back as not
  // found.
  if (it != LookupOverride.end()) return it->second;
  return module_->FindComponent(name);
}

// Does not go through Record because OnModified has to run between the recording and the failure.
void TRecordingDesigner::Modified() {
  Calls.push_back("Modified");
  if (OnModified) OnModified();
  if (FailOn == "Modified") throw Exception("Designer failed in Modified");
}

TFakeDataSet::TFakeDataSet(TComponent* owner, const std::string& name, std::vector<std::string> fields,
                           std::string table, std::string keys, std::string quote)
    : TDataSet(owner), Fields(std::move(fields)), Table(std::move(table)), Keys(std::move(keys)),
      Quote(std::move(quote)) {
  SetName(name);
}

void TFakeDataSet::MaybeFail(const std::string& what) {
  if (FailOn == what) throw Exception("Dataset " + Name() + " failed: " + what);
}

std::string TFakeDataSet::PSGetTableName() {
  MaybeFail("table");
  return Table;
}

std::string TFakeDataSet::PSGetQuoteChar() {
  MaybeFail("quote");
  return Quote;
}

std::string TFakeDataSet::PSGetKeyFields() {
  MaybeFail("keys");
  return Keys;
}

std::vector<TFieldDef> TFakeDataSet::ReadFieldDefs() {
  // Counted before the possible failure, so failed reads are included.
  ++FieldReads;
  MaybeFail("fields");
  std::vector<TFieldDef> defs;
  defs.reserve(Fields.size());
  for (const auto& name : Fields) defs.push_back({name, "QString"});
  return defs;
}

TSQLiteFile::TSQLiteFile(const std::vector<std::string>& statements) {
  if (!folder_.isValid()) throw std::runtime_error("no temporary folder");
  path_ = folder_.filePath("module.db").toStdString();
  // Qt keeps connections in one list for the process, by name, and a second one of the same name
  // replaces the first. The object's address keeps the names of living objects apart.
  const QString name = QString("kovrel-editor-test-%1").arg(reinterpret_cast<quintptr>(this));
  {
    // The inner block destroys this handle and the queries before removeDatabase, which warns
    // about a connection still in use otherwise.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(QString::fromStdString(path_));
    if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
    for (const auto& sql : statements) {
      QSqlQuery query(db);
      if (!query.exec(QString::fromStdString(sql)))
        throw std::runtime_error(sql + ": " + query.lastError().text().toStdString());
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

void Activate(QWidget& window) {
  window.activateWindow();
  // ADD_FAILURE marks the test as failed but lets it go on.
  if (!QTest::qWaitForWindowActive(&window)) ADD_FAILURE() << "the window did not become active";
}

std::vector<std::string> ControlsOnGroupBoxFrames(QWidget& window) {
  std::vector<std::string> found;
  for (QGroupBox* box : window.findChildren<QGroupBox*>()) {
    // No background and no children: what has colour is the box's own frame and caption, and
    // the ground inside the frame that some styles tint, which the centre shows.
    QImage painted(box->size(), QImage::Format_ARGB32);
    painted.fill(Qt::transparent);
    box->render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRgb ground = painted.pixel(painted.rect().center());
    for (QWidget* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // isHidden is true only for a control hidden itself, so controls in a window not shown yet,
      // or on a tab page behind another, are still checked.
      if (control->isHidden()) continue;
      // Both rectangles are in the box's coordinates. The intersection keeps pixel() inside the
      // image, and an empty one makes the loops run zero times.
      const QRect r = control->geometry() & painted.rect();
      bool on = false;
      for (int y = r.top(); y <= r.bottom() && !on; ++y) {
        for (int x = r.left(); x <= r.right() && !on; ++x) {
          const QRgb pixel = painted.pixel(x, y);
          if (qAlpha(pixel) == 0 || pixel == ground) continue;
          // Ends both loops, so a control is listed once, with its topmost shared pixel.
          on = true;
          const QString name = control->objectName().isEmpty() ? control->metaObject()->className() : control->objectName();
          found.push_back(QStringLiteral("%1 (%2) at %3,%4 on the frame of %5")
                              .arg(name, control->property("text").toString())
                              .arg(x)
                              .arg(y)
                              .arg(box->objectName())
                              .toStdString());
        }
      }
    }
  }
  return found;
}

namespace {
// Returns a reference to the pointer, so that callers can set it as well as read it.
TReportedErrors*& CurrentCollector() {
  static TReportedErrors* collector = nullptr;
  return collector;
}
}  // namespace

// Keep one collector alive at a time: a second takes over the messages, and its destructor leaves
// the first without a reporter.
TReportedErrors::TReportedErrors() {
  CurrentCollector() = this;
  SetErrorReporter([](const std::string& message) {
    if (CurrentCollector()) CurrentCollector()->Messages.push_back(message);
  });
}

TReportedErrors::~TReportedErrors() {
  // Without this reset, errors raised later would still go to this test's reporter.
  SetErrorReporter({});
  CurrentCollector() = nullptr;
}

// The baseline that StatementsUnchanged compares with; the insert statement has two lines, so its
// line breaks are covered too.
const std::vector<std::string> TTestModule::kModify{"UPDATE OLD_MODIFY"};
const std::vector<std::string> TTestModule::kInsert{"INSERT OLD_INSERT", "  (A)"};
const std::vector<std::string> TTestModule::kDelete{"DELETE OLD_DELETE"};
const std::vector<std::string> TTestModule::kRefresh{"SELECT OLD_REFRESH"};

TTestModule::TTestModule() : Module(std::make_unique<TComponent>()) {
  Module->SetName("DataModule1");
  // Created with the module as owner, which deletes them; the struct's raw pointers are valid only
  // as long as Module.
  Customers = new TFakeDataSet(Module.get(), "Customers", {"ID", "NAME", "CITY", "NOTE"}, "CUSTOMER", "ID", "\"");
  // Differs from Customers in having two key fields, separated by a comma, and another quote
  // character.
  Orders = new TFakeDataSet(Module.get(), "Orders", {"ORDER_NO", "LINE_NO", "QTY"}, "ORDERS", "ORDER_NO,LINE_NO", "`");
  UpdateSQL = new TKVRUpdateSQL(Module.get());
  UpdateSQL->SetName("UpdateSQL1");
  UpdateSQL->SetDataSet(Customers);
  UpdateSQL->GetSQLIndex(ukModify)->SetLines(kModify);
  UpdateSQL->GetSQLIndex(ukInsert)->SetLines(kInsert);
  UpdateSQL->GetSQLIndex(ukDelete)->SetLines(kDelete);
  UpdateSQL->GetSQLIndex(ukRefresh)->SetLines(kRefresh);
  // The designer keeps a plain pointer to the module, so a copy of this shared_ptr must not be
  // used once the module is gone.
  Designer = std::make_shared<TRecordingDesigner>(Module.get());
}

TTestModule::~TTestModule() = default;

std::vector<std::string> TTestModule::Statement(TUpdateKind kind) const { return UpdateSQL->GetSQLIndex(kind)->Lines(); }

// Compares line by line, so the same text split differently counts as changed.
bool TTestModule::StatementsUnchanged() const {
  return Statement(ukModify) == kModify && Statement(ukInsert) == kInsert && Statement(ukDelete) == kDelete && Statement(ukRefresh) == kRefresh;
}
