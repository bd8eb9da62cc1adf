#include "host/db/TDataSet.h"

#include "check/SQLLexer.h"
#include "host/db/EDatabaseError.h"
#include "host/db/StatementCheck.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {
// The text to prepare: parameters become NULL, since nothing is bound to them here. The rest
// goes to the engine as written; what it may do is the engine's judgement.
std::string TextToDescribe(const std::string& sql, bool backslashEscapes) {
  // Copies the text between parameters and puts NULL in place of each: "where ID = :ID" becomes
  // "where ID = NULL". Working from tokens leaves alone a colon that the tokenizer reads as part
  // of a string or comment.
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

// The dataset as a message names it: by its name in a module; a dataset of no module (the
// command line's) is known to the user only by the table it reads, never by a class of ours.
std::string DataSetWords(const TDataSet& d) {
  if (!d.Name().empty()) return "dataset " + d.Name();
  const std::string table = d.SourceTableName();
  return table.empty() ? std::string("the dataset") : "table " + table;
}

std::string Capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The described fields with what the table's columns of the same name are; with the whole table,
// the columns that SELECT * leaves out take their places among them, in the table's order.
std::vector<TFieldDef> WithColumnKinds(std::vector<TFieldDef> defs, const TTableFacts& facts, bool wholeTable) {
  std::unordered_map<std::string_view, const TColumnFacts*> columns;
  columns.reserve(facts.columns.size());
  for (const TColumnFacts& c : facts.columns) columns.emplace(c.name, &c);
  std::unordered_set<std::string_view> described;
  for (TFieldDef& def : defs) {
    described.insert(def.Name);
    const auto it = columns.find(def.Name);
    if (it == columns.end()) continue;
    def.Generated = it->second->generated;
    def.Assigned = it->second->assigned;
  }
  const bool hidden = std::any_of(facts.columns.begin(), facts.columns.end(), [&](const TColumnFacts& c) {
    return c.invisible && !described.count(c.name);
  });
  if (!wholeTable || !hidden) return defs;
  std::unordered_map<std::string_view, std::size_t> at;
  for (std::size_t i = 0; i < defs.size(); ++i) at.emplace(defs[i].Name, i);
  std::vector<TFieldDef> all;
  all.reserve(defs.size() + facts.columns.size());
  std::vector<bool> taken(defs.size(), false);
  for (const TColumnFacts& c : facts.columns) {
    const auto it = at.find(c.name);
    if (it != at.end()) {
      taken[it->second] = true;
      // A copy: the lookup holds views of these names.
      all.push_back(defs[it->second]);
    } else if (c.invisible) {
      all.push_back({c.name, {}, c.generated, c.assigned});
    }
  }
  // A described field the catalog did not list (a table changed in between) is kept all the same.
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (!taken[i]) all.push_back(defs[i]);
  return all;
}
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
  if (!connection_) throw EDatabaseError(Capitalized(DataSetWords(*this)) + " has no SQL connection");
  return *SQLConnection();
}

std::string TDataSet::PSGetTableName() { return SourceTableName(); }

// Without a connection there is no engine to ask; an empty quote string lets the editor go on.
std::string TDataSet::PSGetQuoteChar() { return connection_ ? SQLConnection()->QuoteString() : std::string(); }

std::string TDataSet::PSGetKeyFields() {
  const std::string table = PSGetTableName();
  if (table.empty()) return {};
  // The facts that the fields were just read with tell the key too, without a second read.
  const TTableFacts* facts = SourceTableFacts(table);
  TStringList keys(facts && facts->known ? ChooseKey(*facts).columns : RequireConnection().KeyFields(table));
  return keys.CommaText();
}

std::vector<TFieldDef> TDataSet::ReadFieldDefs() {
  const std::string sql = MetadataSQL();
  if (sql.empty()) throw EDatabaseError(Capitalized(DataSetWords(*this)) + " has no query to read its fields from");
  TSQLConnection& connection = RequireConnection();
  const std::string text = TextToDescribe(sql, connection.Traits().dialect.backslashEscapes);
  const std::string refused = "The SQL of " + DataSetWords(*this) + " is refused: ";
  const std::string onlyQuery = "; only a query that reads can give the fields";

  QSqlDatabase& db = connection.Connection();
  std::vector<TDescribedColumn> columns;
  try {
    columns = connection.Client().Describe(db, text, connection.Timeouts());
  } catch (const EEngineFailure& e) {
    if (e.Kind() == EEngineFailure::Refused) throw EDatabaseError(refused + e.what() + onlyQuery);
    connection.RaiseFailure("Reading the fields of " + DataSetWords(*this) + " failed", e);
  }
  std::vector<TFieldDef> defs;
  defs.reserve(columns.size());
  for (TDescribedColumn& c : columns) defs.push_back({std::move(c.name), std::move(c.type)});
  const std::string table = SourceTableName();
  if (table.empty()) return defs;
  // What the engine computes, assigns or hides is the catalog's to tell; a describe does not.
  TTableFacts facts = ReadTableFacts(connection, table);
  if (facts.known) defs = WithColumnKinds(std::move(defs), facts, ReadsWholeTable());
  sourceFacts_ = TReadFacts{table, &connection, connection.Session(), std::move(facts)};
  return defs;
}

const TTableFacts* TDataSet::SourceTableFacts(const std::string& table) const {
  if (!sourceFacts_ || sourceFacts_->table != table || sourceFacts_->connection != SQLConnection() ||
      sourceFacts_->session != sourceFacts_->connection->Session())
    return nullptr;
  return &sourceFacts_->facts;
}
