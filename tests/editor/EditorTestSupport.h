#pragma once
// What the editor's tests share: a designer that records its calls, datasets that can be told
// to fail, SQLite files, and a driver for dialogs that run modally.
#include "host/classes/TComponent.h"
#include "host/db/TDataSet.h"
#include "host/design/DesignIntf.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/support/ModalDialog.h"

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// The designer of one module (a plain component that owns the module's components). It
// records every call in order and fails the call named in FailOn.
class TRecordingDesigner : public IDesigner {
public:
  explicit TRecordingDesigner(TComponent* module) : module_(module) {}

  void GetComponentNames(const TTypeInfo* typeData, const TGetStrProc& proc) override;
  TComponent* GetComponent(const std::string& name) override;
  void Modified() override;

  // "GetComponentNames", "GetComponent:<name>" or "Modified".
  std::vector<std::string> Calls;
  // A call of that kind ("GetComponentNames", "GetComponent", "Modified") raises an error.
  std::string FailOn;
  // The lookup gives these components for these names instead of the module's.
  std::map<std::string, TComponent*> LookupOverride;
  // The designer offers each name as this gives it (unchanged when none).
  std::function<std::string(const std::string&)> ReportAs;
  // Runs inside Modified, before it returns (or fails).
  std::function<void()> OnModified;

private:
  void Record(const std::string& kind, const std::string& call);
  TComponent* module_;
};

// A dataset that knows its fields and provider answers without a database, and fails the one
// operation named in FailOn: "table", "quote", "keys" or "fields".
class TFakeDataSet : public TDataSet {
public:
  explicit TFakeDataSet(TComponent* owner, const std::string& name, std::vector<std::string> fields,
                        std::string table = "CUSTOMER", std::string keys = "ID", std::string quote = "\"");

  std::string PSGetTableName() override;
  std::string PSGetQuoteChar() override;
  std::string PSGetKeyFields() override;

  std::vector<std::string> Fields;
  std::string Table, Keys, Quote;
  std::string FailOn;
  int FieldReads = 0;

protected:
  std::vector<TFieldDef> ReadFieldDefs() override;

private:
  void MaybeFail(const std::string& what);
};

// A SQLite file in a folder of its own, filled with the given statements.
class TSQLiteFile {
public:
  explicit TSQLiteFile(const std::vector<std::string>& statements);
  std::string Path() const { return path_; }

private:
  QTemporaryDir folder_;
  std::string path_;
};


// Makes the window active, so that focus changes happen as they do for a user.
void Activate(QWidget& window);

// Every control of the window that stands on what one of its group boxes paints itself, its
// frame or its caption, as found in the group box rendered without its children (the ground
// inside the frame does not count): one line per such control, naming it and the first pixel
// it shares with the frame. Empty when none does.
std::vector<std::string> ControlsOnGroupBoxFrames(QWidget& window);

// A designed module: two fake datasets, an update-SQL component on the first one with four
// statements of its own, and the module's designer.
class TKVRUpdateSQL;
struct TTestModule {
  TTestModule();
  ~TTestModule();

  std::unique_ptr<TComponent> Module;
  TFakeDataSet* Customers;  // CUSTOMER: ID, NAME, CITY, NOTE; key ID; quote "
  TFakeDataSet* Orders;     // ORDERS: ORDER_NO, LINE_NO, QTY; keys ORDER_NO, LINE_NO; quote `
  TKVRUpdateSQL* UpdateSQL;
  std::shared_ptr<TRecordingDesigner> Designer;

  // The component's statements as they were before the test did anything.
  static const std::vector<std::string> kModify, kInsert, kDelete, kRefresh;
  std::vector<std::string> Statement(TUpdateKind kind) const;
  bool StatementsUnchanged() const;
};

// Error messages that the host's event dispatch reported while the object lives.
class TReportedErrors {
public:
  TReportedErrors();
  ~TReportedErrors();
  std::vector<std::string> Messages;
};
