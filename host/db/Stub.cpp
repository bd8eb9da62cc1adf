// Placeholder bodies until the Qt SQL layer lands.
#include "host/db/EDatabaseError.h"
#include "host/db/TDataSet.h"

TSQLConnection::TSQLConnection(TComponent* owner) : TComponent(owner) {}
TSQLConnection::~TSQLConnection() = default;
// The setters only store the value; nothing is validated and no connection is opened or closed.
void TSQLConnection::SetDriverName(const std::string& v) { driverName_ = v; }
void TSQLConnection::SetDatabase(const std::string& v) { database_ = v; }
void TSQLConnection::SetHostName(const std::string& v) { hostName_ = v; }
void TSQLConnection::SetPort(int v) { port_ = v; }
void TSQLConnection::SetUserName(const std::string& v) { userName_ = v; }
void TSQLConnection::SetParams(const std::vector<std::string>& v) { params_ = v; }
QStringList TSQLConnection::QParams() const { return {}; }
void TSQLConnection::SetQParams(const QStringList&) {}
// Throws whatever the settings are, so code that needs a database handle stops here with an
// EDatabaseError.
QSqlDatabase& TSQLConnection::Connection() { throw EDatabaseError("not built yet"); }
void TSQLConnection::Open() { throw EDatabaseError("not built yet"); }
void TSQLConnection::Close() {}
bool TSQLConnection::Connected() const { return false; }
void TSQLConnection::GetTableNames(TStrings*, bool) { throw EDatabaseError("not built yet"); }
std::string TSQLConnection::QuoteString() { return "\""; }
// Returns an empty list instead of throwing, so a caller sees a table without a key, not a
// failure.
std::vector<std::string> TSQLConnection::PrimaryKeyFields(const std::string&) { return {}; }
std::string TSQLConnection::DisplayName() const { return Name(); }
TSQLConnection::TLoginPrompt TSQLConnection::SetLoginPrompt(TLoginPrompt) { return {}; }

// The assignment runs only after ReadFieldDefs returns, so when it throws the earlier definitions
// stay.
void TFieldDefs::Update() { defs_ = dataSet_->ReadFieldDefs(); }
std::vector<TFieldDef> TDataSet::ReadFieldDefs() { throw EDatabaseError("not built yet"); }
// at() throws std::out_of_range for a bad index; a negative one converts to a huge unsigned value
// and is caught the same way.
const TFieldDef& TFieldDefs::GetFieldDef(int index) const { return defs_.at(index); }
TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}
TDataSet::~TDataSet() = default;
// Throws even when a connection has been set.
TSQLConnection& TDataSet::RequireConnection() const { throw EDatabaseError("not built yet"); }
std::string TDataSet::PSGetTableName() { return SourceTableName(); }
std::string TDataSet::PSGetQuoteChar() { return "\""; }
// Empty comma text, which reads as no key fields.
std::string TDataSet::PSGetKeyFields() { return {}; }
