#include "editor/KVRUpdateSQLForm.h"

#include "ui_KVRUpdateSQLForm.h"

#include "host/classes/ClassCast.h"
#include "host/classes/Exception.h"
#include "host/controls/TComboBox.h"
#include "host/controls/TListBox.h"
#include "host/controls/TMemo.h"
#include "host/controls/TRadioGroup.h"
#include "host/controls/TTabSheet.h"
#include "host/db/TDataSet.h"
#include "runtime/TKVRUpdateSQL.h"
#include "sqlgen/SQLGenerator.h"
#include "text/TextUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

TTypeInfo DataSetTypeInfo;

void KVRUpdateSQLForm_Initialize() {
  if (!DataSetTypeInfo.ClassType) DataSetTypeInfo.ClassType = &TDataSet::staticMetaObject;
}

void KVRUpdateSQLForm_Finalize() {}

namespace {
// The statement type index counts the kinds as the statement check does.
TUpdateKind KindOfType(int typeIndex) { return UpdateKindOf(static_cast<TStatementKind>(typeIndex)); }


}  // namespace

TKVRUpdateSQLForm::TKVRUpdateSQLForm(IDesignerRef ADesigner) : TForm(nullptr) {
  Ui::KVRUpdateSQLForm form;
  form.setupUi(this);
  PageControl = form.PageControl;
  tshOptions = form.tshOptions;
  tshSQL = form.tshSQL;
  gbxSQLGeneration = form.gbxSQLGeneration;
  btnOK = form.btnOK;
  btnCancel = form.btnCancel;
  lblTableName = form.lblTableName;
  lblDataSets = form.lblDataSets;
  cmbDataSets = form.cmbDataSets;
  lbxUpdateFields = form.lbxUpdateFields;
  lbxKeyFields = form.lbxKeyFields;
  lblKeyFields = form.lblKeyFields;
  lblUpdateFields = form.lblUpdateFields;
  btnGenerateSQL = form.btnGenerateSQL;
  chkQuoteFieldNames = form.chkQuoteFieldNames;
  rgbStatementType = form.rgbStatementType;
  lblSQLText = form.lblSQLText;
  memSQL = form.memSQL;
  cmbTableName = form.cmbTableName;
  btnDataSetFields = form.btnDataSetFields;
  chkQuoteTableName = form.chkQuoteTableName;
  // Sizeable, with a close box and a maximize box; no minimize box and no help button.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMaximizeButtonHint);
  BindEvents();

  FInsertSQL = std::make_unique<TStringList>();
  FModifySQL = std::make_unique<TStringList>();
  FDeleteSQL = std::make_unique<TStringList>();
  FRefreshSQL = std::make_unique<TStringList>();
  FDesigner = std::move(ADesigner);
  // Without a designer there are no datasets to offer; say so rather than crash.
  if (!FDesigner) throw Exception("The update-SQL editor needs the designer of the module");
  FDesigner->GetComponentNames(&DataSetTypeInfo, [this](const std::string& S) { AddDataSetName(S); });
}

TKVRUpdateSQLForm::~TKVRUpdateSQLForm() {
  // The memo's handler writes into the buffers, which go first.
  memSQL->OnChange = nullptr;
  FInsertSQL.reset();
  FModifySQL.reset();
  FDeleteSQL.reset();
  FRefreshSQL.reset();
}

void TKVRUpdateSQLForm::BindEvents() {
  Bind(cmbDataSets, &TComboBox::Change, [this] { cmbDataSetsChange(cmbDataSets); });
  // Every change of the text, also one made by code, so the generate button never disagrees
  // with the text it would use.
  Bind(cmbTableName, &QComboBox::editTextChanged, [this] { cmbTableNameChange(cmbTableName); });
  Bind(cmbTableName, &TComboBox::DropDown, [this] { cmbTableNameDropDown(cmbTableName); });
  Bind(btnDataSetFields, &QPushButton::clicked, [this] { btnDataSetFieldsClick(btnDataSetFields); });
  Bind(btnGenerateSQL, &QPushButton::clicked, [this] { btnGenerateSQLClick(btnGenerateSQL); });
  Bind(rgbStatementType, &TRadioGroup::Click, [this] { rgbStatementTypeClick(rgbStatementType); });
  Bind(tshSQL, &TTabSheet::Enter, [this] {
    rgbStatementTypeClick(tshSQL);
    if (FOpenAt.Pending && rgbStatementType->ItemIndex() == FOpenAt.Type) PlaceCursor();
    FOpenAt.Pending = false;
  });
  // The SQL page can come to the front without the focus entering it (its tab clicked while
  // the focus is on OK, or the window not active); the memo must show the statement then too.
  Bind(PageControl, &QTabWidget::currentChanged, [this] {
    if (PageControl->currentWidget() == tshSQL && !tshSQL->Contains(QApplication::focusWidget()))
      rgbStatementTypeClick(tshSQL);
  });
}

TStringList& TKVRUpdateSQLForm::StatementBuffer(int typeIndex) const {
  switch (typeIndex) {
    case 0: return *FInsertSQL;
    case 1: return *FModifySQL;
    case 2: return *FDeleteSQL;
    case 3: return *FRefreshSQL;
  }
  throw EStringListError("Statement type " + std::to_string(typeIndex) + " is not 0 to 3");
}

void TKVRUpdateSQLForm::AddDataSetName(const std::string& S) { cmbDataSets->Items()->Add(S); }

void TKVRUpdateSQLForm::Edit(TKVRUpdateSQL* AUpdateSQL) {
  if (!AUpdateSQL) throw Exception("No update-SQL component to edit");
  FUpdateSQL = AUpdateSQL;
  if (TComponent* owner = FUpdateSQL->Owner()) {
    setWindowTitle(QString::fromStdString(owner->Name() + "." + FUpdateSQL->Name()));
  } else {
    setWindowTitle(QString::fromStdString(FUpdateSQL->Name()));
  }
  if (TDataSet* dataSet = FUpdateSQL->DataSet()) {
    cmbDataSets->SetItemIndex(cmbDataSets->Items()->IndexOf(dataSet->Name()));
    cmbDataSetsChange(cmbDataSets);
  }
  for (int type = 0; type < 4; ++type) StatementBuffer(type).Assign(*FUpdateSQL->GetSQLIndex(KindOfType(type)));
  if (FOpenAt.Type >= 0) ShowStatementPlace();

  if (ShowModal() == mrOK) {
    FDesigner->Modified();
    for (int type = 0; type < 4; ++type) FUpdateSQL->GetSQLIndex(KindOfType(type))->Assign(StatementBuffer(type));
  }
}

void TKVRUpdateSQLForm::OpenAt(int typeIndex, int line, int column) {
  StatementBuffer(typeIndex);  // refuses a type that is none
  FOpenAt = {typeIndex, line, column, true};
}

void TKVRUpdateSQLForm::ShowStatementPlace() {
  rgbStatementType->setItemIndex(FOpenAt.Type);
  PageControl->setCurrentWidget(tshSQL);
  rgbStatementTypeClick(rgbStatementType);
  PlaceCursor();
  SetActiveControl(memSQL);
}

void TKVRUpdateSQLForm::PlaceCursor() {
  const TStringList& buffer = StatementBuffer(FOpenAt.Type);
  QTextDocument* document = memSQL->document();
  const int line = std::clamp(FOpenAt.Line - 1, 0, document->blockCount() - 1);
  const QTextBlock block = document->findBlockByNumber(line);
  // The place counts bytes of the statement's text; the memo counts characters.
  const std::string text = line < buffer.Count() ? buffer.Get(line) : std::string();
  const int bytes = std::clamp(FOpenAt.Column - 1, 0, static_cast<int>(text.size()));
  const int column = std::min(static_cast<int>(QString::fromUtf8(text.data(), bytes).size()), block.length() - 1);
  QTextCursor cursor(block);
  cursor.setPosition(block.position() + column);
  memSQL->setTextCursor(cursor);
  // The memo knows its size only once the dialog is shown.
  QMetaObject::invokeMethod(memSQL, [this] { memSQL->ensureCursorVisible(); }, Qt::QueuedConnection);
}

void TKVRUpdateSQLForm::cmbDataSetsChange(TObject* /*Sender*/) {
  if (cmbDataSets->ItemIndex() < 0) {
    FDataSet = nullptr;
  } else {
    FDataSet = As<TDataSet>(FDesigner->GetComponent(cmbDataSets->Text()));
  }
  btnDataSetFields->setEnabled(FDataSet != nullptr);
  if (FDataSet) {
    const std::string tableName = FDataSet->PSGetTableName();
    cmbTableName->SetText(tableName);
    FQuoteString = FDataSet->PSGetQuoteChar();
  } else {
    cmbTableName->SetText("");
  }
  cmbTableNameChange(cmbTableName);
}

void TKVRUpdateSQLForm::cmbTableNameChange(TObject* /*Sender*/) {
  btnGenerateSQL->setEnabled(!cmbTableName->Text().empty());
}

void TKVRUpdateSQLForm::btnDataSetFieldsClick(TObject* /*Sender*/) {
  TFieldDefs* fieldDefs = FDataSet->FieldDefs();
  fieldDefs->Update();
  TStrings& keyItems = *lbxKeyFields->Items();
  TStrings& updateItems = *lbxUpdateFields->Items();
  const TUpdateBracket brackets(keyItems, updateItems);
  keyItems.Clear();
  updateItems.Clear();
  FGeneratedFields.clear();
  auto keyFields = std::make_unique<TStringList>();
  keyFields->SetCommaText(FDataSet->PSGetKeyFields());
  // The list's own search ignores case but goes line by line; wide keys need a set.
  const TNameSet keys(keyFields->Items());
  const int count = fieldDefs->Count();
  for (int i = 0; i < count; ++i) {
    const TFieldDef& def = fieldDefs->GetFieldDef(i);
    const bool isKey = keys.Contains(def.Name);
    FGeneratedFields.push_back(def.Generated);
    lbxKeyFields->SetSelected(keyItems.Add(def.Name), isKey);
    // What the engine computes cannot be updated.
    lbxUpdateFields->SetSelected(updateItems.Add(def.Name), !isKey && !def.Generated);
  }
}

void TKVRUpdateSQLForm::cmbTableNameDropDown(TObject* /*Sender*/) {
  TDataSet* dataSet = FUpdateSQL ? FUpdateSQL->DataSet() : nullptr;
  if (dataSet && dataSet->SQLConnection()) dataSet->SQLConnection()->GetTableNames(cmbTableName->Items(), false);
}

void TKVRUpdateSQLForm::btnGenerateSQLClick(TObject* /*Sender*/) {
  TGenOptions options;
  options.TableText = cmbTableName->Text();
  options.QuoteString = FQuoteString;
  options.QuoteTable = chkQuoteTableName->isChecked();
  options.QuoteFields = chkQuoteFieldNames->isChecked();
  // Each name is read out of the list box once and handed over in place, with the marks beside it.
  const TStrings& items = *lbxKeyFields->Items();
  const int count = items.Count();
  std::vector<std::string> names;
  std::vector<bool> keys(static_cast<size_t>(count));
  std::vector<bool> updates(static_cast<size_t>(count));
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    names.push_back(items.Get(i));
    keys[i] = lbxKeyFields->Selected(i);
    updates[i] = lbxUpdateFields->Selected(i);
  }
  // The lists were filled with the field kinds beside them; lines from elsewhere have none.
  std::vector<bool> generated = FGeneratedFields;
  generated.resize(static_cast<size_t>(count), false);
  const bool computed = std::find(generated.begin(), generated.end(), true) != generated.end();
  const TGenStatements statements =
      computed ? GenerateSQL(options, names, keys, updates, generated, std::vector<bool>(generated.size(), false))
               : GenerateSQL(options, names, keys, updates);
  FInsertSQL->SetText(statements.Insert);
  FModifySQL->SetText(statements.Modify);
  FDeleteSQL->SetText(statements.Delete);
  FRefreshSQL->SetText(statements.Refresh);
  PageControl->setCurrentWidget(tshSQL);
}

void TKVRUpdateSQLForm::rgbStatementTypeClick(TObject* /*Sender*/) {
  memSQL->OnChange = nullptr;
  memSQL->SetLines(StatementBuffer(rgbStatementType->ItemIndex()).Items());
  memSQL->OnChange = [this] { memSQLChange(memSQL); };
}

void TKVRUpdateSQLForm::memSQLChange(TObject* /*Sender*/) {
  StatementBuffer(rgbStatementType->ItemIndex()).SetLines(memSQL->Lines());
}

int TKVRUpdateSQLEditor::GetVerbCount() { return 1; }

std::string TKVRUpdateSQLEditor::GetVerb(int /*Index*/) { return "&KVRUpdateSQL Editor..."; }

void TKVRUpdateSQLEditor::ExecuteVerb(int Index) {
  if (Index == 0) Run(-1, 1, 1);
}

void TKVRUpdateSQLEditor::EditAt(const TDesignPlace& place) {
  int type = -1;
  for (int i = 0; i < 4; ++i)
    if (place.Text == StatementKindName(static_cast<TStatementKind>(i))) type = i;
  Run(type, place.Line, place.Column);
}

void TKVRUpdateSQLEditor::Run(int typeIndex, int line, int column) {
  // Declared in this order, the dialog goes before the designer reference, on every path.
  IDesignerRef designer = GetDesigner();
  auto dialog = std::make_unique<TKVRUpdateSQLForm>(designer);
  if (typeIndex >= 0) dialog->OpenAt(typeIndex, line, column);
  dialog->Edit(As<TKVRUpdateSQL>(Component()));
}
