// The check with the rules and reserved words that the host gives for each engine, without a
// connection: the generator's honest statements pass clean on every engine, the names that need
// quotes are found where they stand, and the dialect each engine is checked by is the one the
// check's own tests assume.
#include "host/db/StatementCheck.h"

#include "sqlgen/SQLGenerator.h"
#include "tests/check/CheckTestSupport.h"
#include "tests/check/TestDialects.h"
#include "text/TextUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {
using TKind = TStatementKind;
using TEngine = TSQLConnection::TEngine;

// Returned as std::string because gtest's name generator, set where the suite is instantiated,
// asks for that type; SCOPED_TRACE uses it too.
std::string EngineName(TEngine engine) { return EngineTitle(engine); }

// Both rule sets come from the host, with null for the second argument of ReservedWords. A caller
// that gives only fields gets ID as the key, as the SQLite keyword test does; its field list must
// then hold ID.
TCheckRequest Request(TEngine engine, std::vector<std::string> fields = {"ID", "NAME", "CITY"},
                      std::vector<std::string> keys = {"ID"}) {
  return MakeRequest(EngineDialect(engine), ReservedWords(engine, nullptr), std::move(fields), std::move(keys));
}

// Tests replace statements or add table facts in request before the check, which is given request
// alone.
struct TGenerated {
  TCheckRequest request;
  TGenStatements sql;
};

// Runs the generator and fills a check request from the same field list, so that both agree on
// names and keys. The WHERE mode, NULL-safety and engine of the generator stay at their defaults,
// and no table facts are set here; tests that need these add them afterwards.
TGenerated Generate(TEngine engine, const std::string& table, const std::vector<TGenField>& fields, bool quote) {
  TGenRequest g;
  g.TableText = table;
  // The quote string is set even when quote is false, since the two flags on the next line decide
  // whether it is used.
  g.QuoteString = engine == TEngine::MariaDB ? "`" : "\"";
  g.QuoteTable = g.QuoteFields = quote;
  g.Fields = fields;
  TGenerated out;
  out.sql = GenerateSQL(g);
  // A key field goes into both lists: ID as key with NAME gives names {ID, NAME} and keys {ID}.
  // Without a key field, keys stays empty, which the test of the empty WHERE relies on.
  std::vector<std::string> names, keys;
  for (const TGenField& f : fields) {
    names.push_back(f.Name);
    if (f.Key) keys.push_back(f.Name);
  }
  out.request = Request(engine, names, keys);
  out.request.insertSQL = out.sql.Insert;
  out.request.modifySQL = out.sql.Modify;
  out.request.deleteSQL = out.sql.Delete;
  out.request.refreshSQL = out.sql.Refresh;
  return out;
}

// Builds by hand the description of a table that matches the generated statements, so a finding
// comes from how a name is written and not from a column the table lacks.
TTableFacts FactsOf(const std::string& table, const std::vector<TGenField>& fields) {
  TTableFacts f;
  f.known = true;
  f.name = table;
  std::vector<std::string> key;
  for (const TGenField& field : fields) {
    // The second value is true for every field outside the key and marks the column as nullable;
    // the warnings about NOTE in a WHERE depend on it.
    f.columns.push_back({field.Name, !field.Key, false});
    if (field.Key) key.push_back(field.Name);
  }
  // All key fields form one unique key together: Id and Mixed Case give a single key of two
  // columns, not two keys of one.
  f.uniqueKeys = {key};
  f.primaryKey = true;
  return f;
}

// Carries no state of its own; the parameter is the engine, and each TEST_P below runs once for
// every engine listed at the instantiation.
class GeneratedStatements : public testing::TestWithParam<TEngine> {};

// The names as the engine describes a table made without quotes: PostgreSQL folded them.
std::string Described(TEngine engine, const std::string& name) {
  // ORDER_NO becomes order_no on PostgreSQL. The other engines keep the spelling, which for
  // Firebird suits its folding to upper case, as the names passed in are already in capitals.
  return engine == TEngine::PostgreSQL ? Lower(name) : name;
}

TEST_P(GeneratedStatements, PlainNamesPassUnquotedAndQuoted) {
  const TEngine engine = GetParam();
  const std::vector<TGenField> fields = {{.Name = Described(engine, "ID"), .Key = true},
                                         {.Name = Described(engine, "NAME"), .Update = true},
                                         {.Name = Described(engine, "CITY"), .Update = true},
                                         {.Name = Described(engine, "NOTE")}};
  // A key of two columns, so the WHERE has to compare both ORDER_NO and LINE_NO.
  const std::vector<TGenField> lines = {{.Name = Described(engine, "ORDER_NO"), .Key = true},
                                        {.Name = Described(engine, "LINE_NO"), .Key = true},
                                        {.Name = Described(engine, "QTY"), .Update = true}};
  for (bool quote : {false, true}) {
    SCOPED_TRACE(quote ? "quoted" : "unquoted");
    const std::string table = Described(engine, "CUSTOMER");
    TGenerated g = Generate(engine, table, fields, quote);
    g.request.table = FactsOf(table, fields);
    EXPECT_TRUE(CheckStatements(g.request).empty()) << Describe(CheckStatements(g.request));
    // A table name with a schema before the dot. On MariaDB it is generated unquoted in both
    // passes, and no table facts are added to this request on any engine.
    TGenerated two = Generate(engine, "sales.ORDER_LINES", lines, quote && engine != TEngine::MariaDB);
    EXPECT_TRUE(CheckStatements(two.request).empty()) << Describe(CheckStatements(two.request));
  }
}

TEST_P(GeneratedStatements, NamesThatNeedQuotesPassQuotedAndAreFoundUnquoted) {
  const TEngine engine = GetParam();
  // Each name needs quotes for its own reason: a blank, a reserved word, a hyphen, a quote
  // character inside, a leading digit. The one in x"y is also the character that encloses names on
  // every engine here but MariaDB, which uses the backtick.
  const std::vector<TGenField> fields = {{.Name = "Id", .Key = true},       {.Name = "first name", .Update = true},
                                         {.Name = "Order", .Update = true},    {.Name = "a-b", .Update = true},
                                         {.Name = "x\"y", .Update = true},     {.Name = "1st", .Update = true},
                                         {.Name = "Mixed Case", .Key = true}};
  TGenerated quoted = Generate(engine, "Order Lines", fields, true);
  quoted.request.table = FactsOf("Order Lines", fields);
  EXPECT_TRUE(CheckStatements(quoted.request).empty()) << Describe(CheckStatements(quoted.request));

  // Only the quote flag differs from the run above, so the findings below are due to the missing
  // quotes.
  TGenerated bare = Generate(engine, "Order Lines", fields, false);
  bare.request.table = FactsOf("Order Lines", fields);
  const std::vector<TFinding> found = CheckStatements(bare.request);
  const std::string all = Describe(found);
  for (const char* words : {"The table name Order Lines is not quoted", "The field name first name is not quoted",
                            "Order is a reserved word", "The field name a-b is not quoted",
                            "The parameter :first is read only up to the blank",
                            "does not name the field Mixed Case"})
    EXPECT_NE(all.find(words), std::string::npos) << words << "\n" << all;
  // Each name is found where it stands in every statement that holds it.
  const bool folds = EngineDialect(engine).unquotedFold != TNameFold::None;
  // Comparing the search result with folds tests both directions: the message must appear on an
  // engine that folds unquoted names and must be absent on one that does not.
  EXPECT_EQ(all.find(std::string(EngineTitle(engine)) + " folds the unquoted name Id") != std::string::npos, folds)
      << all;
  // MariaDB accepts an unquoted name that begins with a digit, so there the message must be
  // missing.
  EXPECT_EQ(all.find("The name 1st starts with a digit") != std::string::npos, engine != TEngine::MariaDB) << all;
  EXPECT_TRUE(std::all_of(found.begin(), found.end(), [](const TFinding& f) { return f.severity == TSeverity::Error; }))
      << all;
}

// Each engine's NULL-safe equality compares the key as = does, and matches a NULL, so the WHEREs of
// --null-safe statements draw no warning; with = the nullable columns of --where all do.
TEST_P(GeneratedStatements, NullSafeAndOptimisticWheresCompareTheirColumns) {
  const TEngine engine = GetParam();
  const std::vector<TGenField> fields = {{.Name = Described(engine, "ID"), .Key = true},
                                         {.Name = Described(engine, "NOTE"), .Update = true}};
  const std::string table = Described(engine, "CUSTOMER");
  const struct {
    const char* what;
    TGenWhere where;
    bool nullSafe;
    std::size_t warnings;  // nullable NOTE in the WHERE of UPDATE and DELETE
  } cases[] = {
      {.what = "keys, null-safe", .where = TGenWhere::Key, .nullSafe = true, .warnings = 0},
      {.what = "all, null-safe", .where = TGenWhere::All, .nullSafe = true, .warnings = 0},
      {.what = "all, =", .where = TGenWhere::All, .nullSafe = false, .warnings = 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Supplies the field lists and the INSERT, which has no WHERE; the other three statements are
    // replaced below by ones generated with the options of the case.
    TGenerated g = Generate(engine, table, fields, true);
    TGenRequest options;
    options.TableText = table;
    options.QuoteString = engine == TEngine::MariaDB ? "`" : "\"";
    options.QuoteTable = options.QuoteFields = true;
    options.Where = c.where;
    options.NullSafe = c.nullSafe;
    // NULL-safe equality is spelled differently per engine, for example <=> on MariaDB and IS NOT
    // DISTINCT FROM on PostgreSQL, so the generator must be told which one it writes for.
    options.Engine = EngineTraits(engine).genEngine;
    options.Fields = fields;
    const TGenStatements sql = GenerateSQL(options);
    g.request.modifySQL = sql.Modify;
    g.request.deleteSQL = sql.Delete;
    g.request.refreshSQL = sql.Refresh;
    g.request.table = FactsOf(table, fields);
    const std::vector<TFinding> found = CheckStatements(g.request);
    EXPECT_EQ(found.size(), c.warnings) << Describe(found);
    // Checking the text of each finding keeps some other warning from making up the expected
    // count.
    for (const TFinding& f : found) EXPECT_NE(f.message.find("The column " + fields[1].Name + " in WHERE may be NULL"), std::string::npos);
  }
  // IS NULL and IS NOT compare with no value: the key is not compared.
  TGenerated g = Generate(engine, table, fields, false);
  g.request.table = FactsOf(table, fields);
  g.request.insertSQL = g.request.modifySQL = g.request.deleteSQL = "";
  const std::string id = fields[0].Name;
  // With ID as key these read ID IS NULL and ID IS NOT :ID. The text is only checked and never
  // run, so it need not be valid SQL on every engine.
  for (const std::string& where : {id + " IS NULL", id + " IS NOT :" + id}) {
    SCOPED_TRACE(where);
    g.request.refreshSQL = "SELECT " + fields[1].Name + " FROM " + table + " WHERE " + where;
    const std::vector<TFinding> found = CheckStatements(g.request);
    ASSERT_EQ(found.size(), 1u) << Describe(found);
    EXPECT_NE(found[0].message.find("compares no column"), std::string::npos) << Describe(found);
  }
}

// Neither field is marked as key, so the generator has nothing to put after WHERE.
TEST_P(GeneratedStatements, NoKeyFieldGivesAnEmptyWhereInThreeStatements) {
  TGenerated g = Generate(GetParam(), "CUSTOMER",
                          {{.Name = Described(GetParam(), "ID"), .Update = true},
                           {.Name = Described(GetParam(), "NAME"), .Update = true}},
                          false);
  const std::vector<TFinding> found = CheckStatements(g.request);
  // ASSERT rather than EXPECT, because the loop below indexes found up to 2.
  ASSERT_EQ(found.size(), 3u) << Describe(found);
  const TKind kinds[] = {TKind::Modify, TKind::Delete, TKind::Refresh};
  const int lines[] = {5, 2, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(found[i].statement, kinds[i]);
    EXPECT_EQ(found[i].line, lines[i]);
    EXPECT_EQ(found[i].column, 1);
    EXPECT_NE(found[i].message.find("WHERE is followed by no condition"), std::string::npos);
  }
}

// The engine's title becomes the suffix of the test name, so it must be unique and hold only
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Engines, GeneratedStatements,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const auto& info) { return EngineName(info.param); });

// The check's own tests read SQL by these rules; the host must give the same.
TEST(EngineRules, TheDialectOfEachEngineIsTheOneTheChecksTestsAssume) {
  // Compares by content instead of by pointer, and keeps a null from reaching string_view, where
  // it would be undefined behaviour. Null matches null but differs from an empty string.
  const auto text = [](const char* s) { return s ? std::string_view(s) : std::string_view("(none)"); };
  // An engine that is not paired here is not compared, so a new one needs an entry in this list as
  // well as in the suite above.
  const std::pair<TEngine, TTestEngine> engines[] = {{TEngine::SQLite, TTestEngine::SQLite},
                                                     {TEngine::PostgreSQL, TTestEngine::PostgreSQL},
                                                     {TEngine::MariaDB, TTestEngine::MariaDB},
                                                     {TEngine::Firebird, TTestEngine::Firebird}};
  for (const auto& [engine, test] : engines) {
    SCOPED_TRACE(EngineName(engine));
    // The members are compared one by one, so a rule added to TSQLDialect goes untested until it
    // gets its own line below.
    const TSQLDialect host = EngineDialect(engine), assumed = TestDialect(test);
    EXPECT_EQ(text(host.title), text(assumed.title));
    EXPECT_EQ(text(host.quote), text(assumed.quote));
    EXPECT_EQ(text(host.nameQuotes), text(assumed.nameQuotes));
    EXPECT_EQ(host.backslashEscapes, assumed.backslashEscapes);
    EXPECT_EQ(text(host.doubleQuotedNameWhen), text(assumed.doubleQuotedNameWhen));
    EXPECT_EQ(host.unquotedFold, assumed.unquotedFold);
    EXPECT_EQ(host.columnNamesIgnoreCase, assumed.columnNamesIgnoreCase);
    EXPECT_EQ(host.tableNamesIgnoreCase, assumed.tableNamesIgnoreCase);
    EXPECT_EQ(text(host.tableCaseIgnoredWhen), text(assumed.tableCaseIgnoredWhen));
    EXPECT_EQ(host.digitName, assumed.digitName);
    EXPECT_EQ(host.placeholders, assumed.placeholders);
  }
}

// SQLite's parser takes most of its keywords as names; the words it is asked for say which.
TEST(EngineRules, SQLiteReservesOnlyTheKeywordsItsParserRefusesAsNames) {
  TCheckRequest r = Request(TEngine::SQLite, {"ID", "KEY", "ACTION", "WHERE"});
  // KEY and ACTION are SQLite keywords that its parser still takes as names, so they must pass
  // without quotes.
  r.modifySQL = "UPDATE T SET KEY = :KEY, ACTION = :ACTION WHERE ID = :OLD_ID";
  EXPECT_TRUE(CheckStatements(r).empty()) << Describe(CheckStatements(r));
  // The first WHERE stands as a column name and the last opens the condition. Exactly one finding
  // is expected, so neither the parameter :WHERE nor the real clause may be reported.
  r.modifySQL = "UPDATE T SET WHERE = :WHERE WHERE ID = :OLD_ID";
  const std::vector<TFinding> found = CheckStatements(r);
  ASSERT_EQ(found.size(), 1u) << Describe(found);
  EXPECT_NE(found[0].message.find("WHERE is a reserved word of SQLite"), std::string::npos) << Describe(found);
}
}  // namespace
