#include "host/db/engines/FirebirdClient.h"

#include "host/db/engines/CatalogSupport.h"
#include "host/db/engines/FirebirdNative.h"
#include "text/TextUtil.h"


#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace {

// RDB$ names are CHAR(31): the engine pads them with blanks and compares them blank-padded, so
// "A  " and "A" are one name to it. Trailing blanks are cut from every cell, as from a name;
// leading ones stay, since they tell names apart.
std::string CutBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TCatalogRows FirebirdRows(TCatalogSession& session, const QString& sql, const QVariantList& values) {
  TCatalogRows rows = session.Rows(sql, values);
  for (auto& row : rows)
    for (std::string& cell : row) cell = CutBlanks(std::move(cell));
  return rows;
}

// A name the catalog could hold: Firebird 3 refuses one longer than 31 bytes, blanks at its end
// not counted. A longer value bound against a CHAR(31) column would fail the query rather than
// find nothing.
constexpr std::size_t kLongestName = 31;
bool FitsCatalog(const std::string& name) {
  const std::string cut = CutBlanks(name);
  return !cut.empty() && cut.size() <= kLongestName;
}

// FLOAT, D_FLOAT and DOUBLE PRECISION by their RDB$FIELD_TYPE codes, also under a domain, whose
// NOT NULL holds for the column too. RDB$IDENTITY_TYPE: 0 GENERATED ALWAYS, 1 BY DEFAULT.
const char kColumnFields[] =
    "RF.RDB$FIELD_NAME, IIF(COALESCE(RF.RDB$NULL_FLAG, 0) = 1 OR COALESCE(F.RDB$NULL_FLAG, 0) = 1, 1, 0),"
    " IIF(F.RDB$FIELD_TYPE IN (10, 11, 27), 1, 0), IIF(F.RDB$COMPUTED_BLR IS NULL, 0, 1),"
    " COALESCE(RF.RDB$IDENTITY_TYPE, -1)";
const char kColumnsFrom[] =
    " FROM RDB$RELATION_FIELDS RF JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME"
    " JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE ";

TColumnFacts ColumnFacts(const std::vector<std::string>& row) {
  TColumnFacts column{row[0], row[1] != "1", row[2] == "1"};
  column.generated = row[3] == "1" || row[4] == "0";
  column.assigned = row[4] == "0" || row[4] == "1";
  return column;
}

// Active unique indexes over columns (no expression index), the primary key's first, each in key
// order.
const char kKeyFields[] =
    "I.RDB$INDEX_NAME, S.RDB$FIELD_NAME, IIF(C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY', 1, 0)";
const char kKeysFrom[] =
    " FROM RDB$INDICES I JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = I.RDB$RELATION_NAME"
    " JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME"
    " LEFT JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$INDEX_NAME = I.RDB$INDEX_NAME"
    " WHERE I.RDB$UNIQUE_FLAG = 1 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 AND I.RDB$EXPRESSION_BLR IS NULL AND ";
const char kKeysOrder[] = " ORDER BY 3 DESC, I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION";

// Each view column that shows a column of the view's one base table: (view column, base
// column), with the base's name. A view of more contexts (a join, a subquery, a union) gets none.
const char kViewColumnsSQL[] =
    "SELECT VR.RDB$VIEW_NAME, VR.RDB$RELATION_NAME, VF.RDB$FIELD_NAME, VF.RDB$BASE_FIELD"
    " FROM RDB$VIEW_RELATIONS VR JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = VR.RDB$VIEW_NAME"
    " JOIN RDB$RELATIONS B ON B.RDB$RELATION_NAME = VR.RDB$RELATION_NAME AND B.RDB$VIEW_BLR IS NULL"
    " JOIN RDB$RELATION_FIELDS VF ON VF.RDB$RELATION_NAME = VR.RDB$VIEW_NAME"
    " AND VF.RDB$VIEW_CONTEXT = VR.RDB$VIEW_CONTEXT AND VF.RDB$BASE_FIELD IS NOT NULL"
    " WHERE (SELECT COUNT(*) FROM RDB$VIEW_RELATIONS X WHERE X.RDB$VIEW_NAME = VR.RDB$VIEW_NAME) = 1 AND ";

// SQLCODE of isc_read_only_view, which the engine gives when it compiles a change through a view
// that neither takes it itself nor has a trigger for it.
const long kReadOnlyView = -150;

// The base's chosen key as the view names its columns; rows are (base, view column, base column).
void AddViewKey(const TCatalogRows& rows, const TTableFacts& base, TTableFacts& view) {
  const TChosenKey chosen = ChooseKey(base);
  if (chosen.columns.empty()) return;
  std::vector<std::string> key;
  std::unordered_set<std::string> notNull;
  for (const std::string& k : chosen.columns) {
    const auto shown = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row[2] == k; });
    if (shown == rows.end()) return;
    key.push_back((*shown)[1]);
    for (const TColumnFacts& column : base.columns)
      if (column.name == k && !column.nullable) notNull.insert((*shown)[1]);
  }
  SetViewKey(view, std::move(key), chosen, notNull);
}

}  // namespace

// The engine refuses a change through a view when it compiles the statement: each kind is
// prepared, never run, and the engine's refusal is the view's.
std::string TFirebirdClient::ViewRefusal(TCatalogSession& session, const TTableFacts& view) const {
  const std::string name = Traits().Quote(view.name);
  const std::string column = view.columns.empty() ? std::string() : Traits().Quote(view.columns.front().name);
  const std::pair<const char*, std::string> probes[] = {
      {"insert", "INSERT INTO " + name + " DEFAULT VALUES"},
      {"update", "UPDATE " + name + " SET " + column + " = " + column + " WHERE 1 = 0"},
      {"delete", "DELETE FROM " + name + " WHERE 1 = 0"},
  };
  std::vector<const char*> kinds;
  std::vector<std::string> texts;
  for (const auto& [kind, sql] : probes) {
    if (column.empty() && std::string(kind) == "update") continue;
    kinds.push_back(kind);
    texts.push_back(sql);
  }
  std::vector<TFbProbe> answers;
  try {
    answers = FbProbe(FbHandle(session.Database()), texts, session.Timeouts());
  } catch (const EEngineFailure& e) {
    session.Raise(e);
  }
  std::vector<TRefused> refused;
  for (std::size_t i = 0; i < answers.size(); ++i)
    if (answers[i].sqlCode == kReadOnlyView) refused.push_back({kinds[i], Simplified(answers[i].words)});
  return RefusalText(Traits(), view.name, refused);
}

std::vector<std::string> TFirebirdClient::TableNames(TCatalogSession& session, bool systemTables) const {
  std::vector<std::string> names;
  for (auto& row : FirebirdRows(session, "SELECT RDB$RELATION_NAME, COALESCE(RDB$SYSTEM_FLAG, 0) FROM RDB$RELATIONS",
                                {}))
    if (systemTables || row[1] == "0") names.push_back(std::move(row[0]));
  return names;
}

// Firebird 3 has no schemas: no name finds one, and a listing for one lists nothing. The value
// is bound as the widest VARCHAR of bytes and compared to nothing: a placeholder typed by the
// engine from a literal would refuse any name longer than the literal.
const char* TFirebirdClient::SchemaExistsSQL() const {
  return "SELECT 1 FROM RDB$DATABASE WHERE 1 = 0 AND CAST(? AS VARCHAR(32765) CHARACTER SET OCTETS) IS NULL";
}

TTableFilter TFirebirdClient::TableFilter(const std::string& schema, bool views) const {
  if (!schema.empty()) return {"1 = 0", {}};
  return {views ? "COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0" : "COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL",
          {}};
}

std::vector<TListedTable> TFirebirdClient::ListTables(TCatalogSession& session, const std::string&,
                                                      const TTableFilter& filter, bool) const {
  std::vector<TListedTable> tables;
  for (auto& row : FirebirdRows(
           session, "SELECT R.RDB$RELATION_NAME, IIF(R.RDB$VIEW_BLR IS NULL, 0, 1) FROM RDB$RELATIONS R WHERE " + filter.sql,
           filter.values)) {
    TListedTable t;
    t.table = {{}, row[0], row[0], row[1] == "1"};
    t.key = std::move(row[0]);
    tables.push_back(std::move(t));
  }
  return tables;
}

void TFirebirdClient::ReadTableFacts(TCatalogSession& session, const TTableFilter& filter,
                                     const std::vector<TListedTable>& listed,
                                     const std::unordered_map<std::string, std::size_t>& index,
                                     std::vector<TCatalogTableFacts>& tables) const {
  const bool anyView = std::any_of(listed.begin(), listed.end(), [](const TListedTable& t) { return t.table.view; });
  const std::vector<TCatalogRows> columns =
      GroupByTable(FirebirdRows(session,
                                QString("SELECT RF.RDB$RELATION_NAME, ") + kColumnFields + kColumnsFrom + filter.sql +
                                    " ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION",
                                filter.values),
                   index, listed.size());
  const std::vector<TCatalogRows> keys =
      GroupByTable(FirebirdRows(session,
                                QString("SELECT I.RDB$RELATION_NAME, ") + kKeyFields + kKeysFrom + filter.sql +
                                    " ORDER BY I.RDB$RELATION_NAME, 4 DESC, I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION",
                                filter.values),
                   index, listed.size());
  std::vector<TCatalogRows> viewColumns;
  if (anyView)
    viewColumns = GroupByTable(FirebirdRows(session, kViewColumnsSQL + filter.sql, filter.values), index, listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    TTableFacts& facts = tables[i].facts;
    for (const auto& row : columns[i]) facts.columns.push_back(ColumnFacts(row));
    AppendUniqueKeys(keys[i], facts);
  }
  for (std::size_t i = 0; anyView && i < listed.size(); ++i) {
    TTableFacts& facts = tables[i].facts;
    if (!facts.view) continue;
    facts.viewRefusal = ViewRefusal(session, facts);
    if (!facts.viewRefusal.empty() || viewColumns[i].empty()) continue;
    const auto base = index.find(viewColumns[i].front()[0]);
    if (base != index.end()) AddViewKey(viewColumns[i], tables[base->second].facts, facts);
  }
}

bool TFirebirdClient::OneTableFacts(TCatalogSession& session, const TTableRef& ref, TTableFacts& facts) const {
  if (!ref.schema.empty() || !FitsCatalog(ref.table)) return false;
  const QVariantList name{QString::fromStdString(ref.table)};
  const TCatalogRows table = FirebirdRows(
      session,
      "SELECT R.RDB$RELATION_NAME, IIF(R.RDB$VIEW_BLR IS NULL, 0, 1) FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = ?",
      name);
  if (table.empty()) return false;
  facts.name = table[0][0];
  facts.view = table[0][1] == "1";
  for (const auto& row : FirebirdRows(session,
                                      QString("SELECT ") + kColumnFields + kColumnsFrom +
                                          "R.RDB$RELATION_NAME = ? ORDER BY RF.RDB$FIELD_POSITION",
                                      name))
    facts.columns.push_back(ColumnFacts(row));
  AppendUniqueKeys(
      FirebirdRows(session, QString("SELECT ") + kKeyFields + kKeysFrom + "I.RDB$RELATION_NAME = ?" + kKeysOrder, name),
      facts);
  if (facts.view) {
    facts.viewRefusal = ViewRefusal(session, facts);
    TCatalogRows shown = FirebirdRows(session, QString(kViewColumnsSQL) + "VR.RDB$VIEW_NAME = ?", name);
    for (auto& row : shown) row.erase(row.begin());
    if (facts.viewRefusal.empty() && !shown.empty())
      AddViewKey(shown, session.TableFacts(Traits().Quote(shown.front()[0])), facts);
  }
  return true;
}

bool TFirebirdClient::HasTable(const TRowsQuery& rows, const TTableRef& ref, const std::string&) const {
  if (!ref.schema.empty() || !FitsCatalog(ref.table)) return false;
  const TRows found = rows("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?", {ref.table});
  return !found.empty() && found[0][0] != "0";
}
