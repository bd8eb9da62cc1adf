#pragma once
// Unit KVRUpdateSQLForm: the update-SQL editor dialog and the component editor that opens it.
#include "host/classes/TStrings.h"
#include "host/controls/TComboBox.h"
#include "host/controls/TForm.h"
#include "host/controls/TGroupBox.h"
#include "host/controls/TListBox.h"
#include "host/controls/TMemo.h"
#include "host/controls/TRadioGroup.h"
#include "host/controls/TTabSheet.h"
#include "host/design/DesignIntf.h"
#include "host/design/TComponentEditor.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <string>
#include <vector>

class TDataSet;
class TKVRUpdateSQL;

// The class filter that every dialog hands to the designer: stands for TDataSet once the unit
// has been initialized.
extern TTypeInfo DataSetTypeInfo;

// Unit initialization and finalization, run by the package loader.
void KVRUpdateSQLForm_Initialize();
void KVRUpdateSQLForm_Finalize();

// The dialog in which the developer writes the four statements of one update-SQL component.
class TKVRUpdateSQLForm : public TForm {
  Q_OBJECT

public:
  // The controls of the form description.
  QTabWidget* PageControl = nullptr;
  TTabSheet* tshOptions = nullptr;
  TTabSheet* tshSQL = nullptr;
  TGroupBox* gbxSQLGeneration = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QLabel* lblTableName = nullptr;
  QLabel* lblDataSets = nullptr;
  TComboBox* cmbDataSets = nullptr;
  TListBox* lbxUpdateFields = nullptr;
  TListBox* lbxKeyFields = nullptr;
  QLabel* lblKeyFields = nullptr;
  QLabel* lblUpdateFields = nullptr;
  QPushButton* btnGenerateSQL = nullptr;
  QCheckBox* chkQuoteFieldNames = nullptr;
  TRadioGroup* rgbStatementType = nullptr;
  QLabel* lblSQLText = nullptr;
  TMemo* memSQL = nullptr;
  TComboBox* cmbTableName = nullptr;
  QPushButton* btnDataSetFields = nullptr;
  QCheckBox* chkQuoteTableName = nullptr;

  // Event handlers. None looks at its sender.
  void cmbDataSetsChange(TObject* Sender);
  void btnDataSetFieldsClick(TObject* Sender);
  void cmbTableNameChange(TObject* Sender);
  void btnGenerateSQLClick(TObject* Sender);
  void rgbStatementTypeClick(TObject* Sender);
  void memSQLChange(TObject* Sender);
  void cmbTableNameDropDown(TObject* Sender);

private:
  TKVRUpdateSQL* FUpdateSQL = nullptr;
  TDataSet* FDataSet = nullptr;
  std::string FQuoteString;
  std::unique_ptr<TStringList> FInsertSQL;
  std::unique_ptr<TStringList> FModifySQL;
  std::unique_ptr<TStringList> FDeleteSQL;
  std::unique_ptr<TStringList> FRefreshSQL;
  IDesignerRef FDesigner;
  // One entry a line of the field lists: whether the engine computes that field, so that the
  // statements never write it.
  std::vector<bool> FGeneratedFields;

  // Where the next Edit opens when a message led to a statement: its type index, and a 1-based
  // line and byte column of its text; no type for the Options page.
  struct TStatementPlace {
    int Type = -1;
    int Line = 1;
    int Column = 1;
    // Until the focus first enters the SQL page, which loads the memo again.
    bool Pending = false;
  } FOpenAt;

  // The statement buffer of a statement type index (0 Insert, 1 Modify, 2 Delete, 3 Refresh).
  TStringList& StatementBuffer(int typeIndex) const;
  void BindEvents();
  void ShowStatementPlace();
  void PlaceCursor();

public:
  // Builds the controls, lists the module's datasets through the designer and keeps one
  // counted reference to it for the dialog's life.
  explicit TKVRUpdateSQLForm(IDesignerRef ADesigner);
  ~TKVRUpdateSQLForm() override;

  // Makes the next Edit open on the SQL page, with the statement of that type index chosen and
  // the cursor in the SQL text at a 1-based line and byte column, rather than on the Options page.
  void OpenAt(int typeIndex, int line, int column);
  // The designer's callback for each dataset name of the module.
  void AddDataSetName(const std::string& S);
  // The editing run: loads the component's statements, shows the dialog modally and on OK
  // tells the designer and stores the statements back.
  void Edit(TKVRUpdateSQL* AUpdateSQL);

  // Read-only views of the dialog's state, for the host's inspection.
  TDataSet* DataSet() const { return FDataSet; }
  const std::string& QuoteString() const { return FQuoteString; }
  const TStrings& SQLBuffer(int typeIndex) const { return StatementBuffer(typeIndex); }
};

// The component editor of TKVRUpdateSQL: one command that opens the dialog on the component.
class TKVRUpdateSQLEditor : public TComponentEditor {
public:
  using TComponentEditor::TComponentEditor;

  void ExecuteVerb(int Index) override;
  std::string GetVerb(int Index) override;
  int GetVerbCount() override;
  // A place in "insert", "modify", "delete" or "refresh" opens the dialog at that statement's
  // line; any other place opens it as the verb does.
  void EditAt(const TDesignPlace& place) override;

private:
  void Run(int typeIndex, int line, int column);
};
