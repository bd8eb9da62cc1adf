#include "host/db/engines/CatalogSupport.h"
#include "host/db/engines/FirebirdClient.h"

namespace {
[[noreturn]] void NotYet(const char* what) {
  throw EEngineFailure(EEngineFailure::Refused, std::string("Firebird: ") + what + " is not available yet");
}
}  // namespace

std::vector<std::string> TFirebirdClient::TableNames(TCatalogSession&, bool) const { NotYet("the table list"); }

const char* TFirebirdClient::SchemaExistsSQL() const { return "SELECT 1 FROM RDB$DATABASE WHERE 1 = 0 AND ? = ''"; }

std::vector<std::string> TFirebirdClient::ReservedWords(TCatalogSession*) const { return {}; }

bool TFirebirdClient::OneTableFacts(TCatalogSession&, const TTableRef&, TTableFacts&) const {
  NotYet("a table's facts");
}

TTableFilter TFirebirdClient::TableFilter(const std::string&, bool) const { NotYet("a table listing"); }

std::vector<TListedTable> TFirebirdClient::ListTables(TCatalogSession&, const std::string&, const TTableFilter&,
                                                      bool) const {
  NotYet("a table listing");
}

void TFirebirdClient::ReadTableFacts(TCatalogSession&, const TTableFilter&, const std::vector<TListedTable>&,
                                     const std::unordered_map<std::string, std::size_t>&,
                                     std::vector<TCatalogTableFacts>&) const {
  NotYet("the tables' facts");
}

bool TFirebirdClient::HasTable(const TRowsQuery&, const TTableRef&, const std::string&) const {
  NotYet("a table lookup");
}
