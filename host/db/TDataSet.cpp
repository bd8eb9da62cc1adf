#include "host/db/TDataSet.h"

#include "host/db/EDatabaseError.h"
#include "host/db/EngineClient.h"
#include "host/db/SQLLexer.h"

namespace {
// The text to prepare: parameters become NULL, since nothing is bound to them here. The rest
// goes to the engine as written; what it may do is the engine's judgement.
std::string TextToDescribe(const std::string& sql, bool backslashEscapes) {
  std::string text;
  std::size_t at = 0;
  for (const TSQLToken& t : TokenizeSQL(sql, backslashEscapes)) {
    if (t.kind != TSQLToken::Parameter) continue;
    text.append(sql, at, t.begin - at);
    text += "NULL";
    at = t.end;
  }
  text.append(sql, at, std::string::npos);
  return text;
}

std::string DisplayName(const TDataSet& d) { return d.Name().empty() ? d.ClassName() : d.Name(); }
}  // namespace

void TFieldDefs::Update() { defs_ = dataSet_->ReadFieldDefs(); }

const TFieldDef& TFieldDefs::GetFieldDef(int index) const {
  if (index < 0 || index >= Count())
    throw EDatabaseError("Field definition index out of bounds (" + std::to_string(index) + ")");
  return defs_[static_cast<std::size_t>(index)];
}

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}
TDataSet::~TDataSet() = default;

TSQLConnection& TDataSet::RequireConnection() const {
  if (!connection_) throw EDatabaseError("Dataset " + DisplayName(*this) + " has no SQL connection");
  return *SQLConnection();
}

std::string TDataSet::PSGetTableName() { return SourceTableName(); }

// Without a connection there is no engine to ask; an empty quote string lets the editor go on.
std::string TDataSet::PSGetQuoteChar() { return connection_ ? SQLConnection()->QuoteString() : std::string(); }

std::string TDataSet::PSGetKeyFields() {
  const std::string table = PSGetTableName();
  if (table.empty()) return {};
  TStringList keys(RequireConnection().KeyFields(table));
  return keys.CommaText();
}

std::vector<TFieldDef> TDataSet::ReadFieldDefs() {
  const std::string sql = MetadataSQL();
  if (sql.empty()) throw EDatabaseError("Dataset " + DisplayName(*this) + " has no query to read its fields from");
  TSQLConnection& connection = RequireConnection();
  const std::string text = TextToDescribe(sql, connection.Engine() == TSQLConnection::TEngine::MariaDB);
  const std::string refused = "The SQL of dataset " + DisplayName(*this) + " is refused: ";
  const std::string onlyQuery = "; only a query that reads can give the fields";

  QSqlDatabase& db = connection.Connection();
  std::vector<TDescribedColumn> columns;
  try {
    columns = DescribeQuery(connection.Engine(), db, text, connection.Timeouts());
  } catch (const EEngineFailure& e) {
    if (e.Kind() == EEngineFailure::Refused) throw EDatabaseError(refused + e.what() + onlyQuery);
    connection.RaiseFailure("Reading the fields of dataset " + DisplayName(*this) + " failed", e);
  }
  std::vector<TFieldDef> defs;
  defs.reserve(columns.size());
  for (TDescribedColumn& c : columns) defs.push_back({std::move(c.name), std::move(c.type)});
  return defs;
}
