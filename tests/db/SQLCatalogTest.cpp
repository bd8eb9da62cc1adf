// The catalog of a whole database at once, on the three engines: which tables it lists, and for
// each the same columns and keys that the reads of one table give.
#include "host/db/SQLCatalog.h"

#include "host/db/engines/CatalogSupport.h"

#include "runtime/TKVRConnection.h"
#include "tests/servers/TestDatabases.h"
#include "text/TextUtil.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class SQLCatalog : public testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    KOVREL_REQUIRE_DATABASE_INTO(db_, GetParam());
    db_->Configure(connection_);
  }
  std::vector<std::string> Texts(const std::string& schema = {}) {
    std::vector<std::string> texts;
    for (const TCatalogTable& t : CatalogTables(connection_, connection_.Connection(), schema, "reading"))
      texts.push_back(t.text);
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  std::string Q(const std::string& name) const { return db_->Q(name); }
  // A name written without quotes, as the engine stores it.
  std::string N(const std::string& name) const { return EngineTraits(GetParam()).Fold(name); }
  std::vector<std::string> Ns(const std::vector<std::string>& names) const {
    std::vector<std::string> folded;
    for (const std::string& n : names) folded.push_back(N(n));
    return folded;
  }

  std::unique_ptr<TTestDatabase> db_;
  TKVRConnection connection_;
};

// Keys out of column order, a unique index, nullable and floating columns, a table without key,
// names with quotes and blanks: each table's facts as ReadTableFacts and KeyFields give
// them for that table alone. A view is no table to list.
TEST_P(SQLCatalog, EveryTableHasTheFactsThatItsOwnReadsGive) {
  const std::string floating =
      GetParam() == TEngine::PostgreSQL || GetParam() == TEngine::Firebird ? "DOUBLE PRECISION" : "DOUBLE";
  db_->Exec("CREATE TABLE orders (b INT NOT NULL, a INT NOT NULL, note VARCHAR(9), price " + floating +
            ", code INT, PRIMARY KEY (b, a))");
  db_->Exec("CREATE UNIQUE INDEX orders_code ON orders (code)");
  db_->Exec("CREATE TABLE " + Q("we\"ird `one") + " (" + Q("k\"ey") + " INT PRIMARY KEY, " + Q("v a") + " INT)");
  db_->Exec("CREATE TABLE loose (x INT, y INT)");
  db_->Exec("CREATE VIEW orders_view AS SELECT a, b FROM orders");

  const std::vector<TCatalogTableFacts> all = CatalogTableFacts(connection_, connection_.Connection(), {}, "reading");
  std::vector<std::string> texts;
  for (const TCatalogTableFacts& t : all) {
    texts.push_back(t.table.text);
    SCOPED_TRACE(t.table.text);
    const TTableFacts one = ReadTableFacts(connection_, QuoteIdentifier(t.table.text, connection_.QuoteString()));
    ASSERT_TRUE(one.known);
    EXPECT_EQ(t.facts.name, one.name);
    EXPECT_EQ(t.facts.schema, one.schema);
    ASSERT_EQ(t.facts.columns.size(), one.columns.size());
    for (std::size_t i = 0; i < one.columns.size(); ++i) {
      EXPECT_EQ(t.facts.columns[i].name, one.columns[i].name);
      EXPECT_EQ(t.facts.columns[i].nullable, one.columns[i].nullable) << one.columns[i].name;
      EXPECT_EQ(t.facts.columns[i].floating, one.columns[i].floating) << one.columns[i].name;
    }
    EXPECT_EQ(t.facts.uniqueKeys, one.uniqueKeys);
    EXPECT_EQ(t.key.columns, connection_.KeyFields(t.table.text));
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{N("loose"), N("orders"), "we\"ird `one"}));
  const auto orders = std::find_if(all.begin(), all.end(), [&](const auto& t) { return t.table.name == N("orders"); });
  ASSERT_NE(orders, all.end());
  EXPECT_EQ(orders->key.columns, Ns({"b", "a"}));
}

// Each view's key is its one base table's key as the view names the columns, or none where the
// view could show a base row twice or leaves a key column out; the view's key columns are NOT
// NULL as the base's are. The read of one view and the read of all agree, and a view that the
// engine changes through in no way says so.
TEST_P(SQLCatalog, AViewTakesTheKeyOfItsOneBaseTable) {
  const bool sqlite = GetParam() == TEngine::SQLite, pg = GetParam() == TEngine::PostgreSQL,
             firebird = GetParam() == TEngine::Firebird;
  db_->Exec("CREATE TABLE orders (b INT NOT NULL, a INT NOT NULL, note VARCHAR(9), PRIMARY KEY (b, a))");
  db_->Exec("CREATE TABLE other (id INT NOT NULL PRIMARY KEY, b INT)");
  const std::string hostile = "or.d\"er `v";
  const struct {
    std::string view, select;
    std::vector<std::string> key;
    bool refused = false;
  } cases[] = {
      {.view = hostile, .select = "SELECT note, b, a FROM orders", .key = Ns({"b", "a"})},
      // Followed through the alias by SQLite's column origins, MariaDB's key flags and Firebird's
      // base fields; PostgreSQL matches by name.
      {.view = "aliased", .select = "SELECT b AS bb, a AS aa, note FROM orders",
       .key = pg ? std::vector<std::string>{} : Ns({"bb", "aa"})},
      {.view = "partial", .select = "SELECT a, note FROM orders"},
      // PostgreSQL and Firebird change no join view themselves.
      {.view = "joined", .select = "SELECT o.b, o.a, o.note FROM orders o JOIN other x ON x.b = o.b",
       .refused = pg || firebird},
      {.view = "grouped", .select = "SELECT note, COUNT(*) AS n FROM orders GROUP BY note", .refused = true},
  };
  for (const auto& c : cases) {
    db_->Exec("CREATE VIEW " + Q(c.view) + " AS " + c.select);
    if (sqlite && c.view != "grouped")
      for (const char* change : {"INSERT", "UPDATE", "DELETE"})
        db_->Exec("CREATE TRIGGER " + Q(c.view + change) + " INSTEAD OF " + change + " ON " + Q(c.view) +
                  " BEGIN SELECT 1; END");
  }
  EXPECT_EQ(CatalogTableFacts(connection_, connection_.Connection(), {}, "reading").size(), 2u) << "views only when asked";
  const std::vector<TCatalogTableFacts> all =
      CatalogTableFacts(connection_, connection_.Connection(), {}, "reading", true);
  ASSERT_EQ(all.size(), 7u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    const auto listed = std::find_if(all.begin(), all.end(), [&](const auto& t) { return t.table.name == c.view; });
    ASSERT_NE(listed, all.end());
    const TTableFacts one = ReadTableFacts(connection_, Q(c.view));
    for (const TTableFacts* facts : {&listed->facts, &one}) {
      EXPECT_TRUE(facts->view);
      EXPECT_EQ(facts->viewRefusal.empty(), !c.refused) << facts->viewRefusal;
      EXPECT_EQ(ChooseKey(*facts).columns, c.key);
      for (const TColumnFacts& column : facts->columns)
        if (std::find(c.key.begin(), c.key.end(), column.name) != c.key.end()) {
          EXPECT_FALSE(column.nullable) << column.name;
        }
    }
    EXPECT_TRUE(listed->table.view);
    EXPECT_EQ(listed->key.columns, c.key);
    EXPECT_EQ(listed->facts.uniqueKeys, one.uniqueKeys);
    EXPECT_EQ(listed->facts.viewRefusal, one.viewRefusal);
    EXPECT_EQ(connection_.KeyFields(Q(c.view)), c.key);
  }
  const auto orders = std::find_if(all.begin(), all.end(), [&](const auto& t) { return t.table.name == N("orders"); });
  ASSERT_NE(orders, all.end());
  EXPECT_FALSE(orders->table.view);
  EXPECT_TRUE(orders->facts.viewRefusal.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, SQLCatalog,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

// SQLite's own tables (sqlite_sequence, sqlite_stat1) are not the user's.
TEST(SQLCatalogSQLite, LeavesOutTheEnginesOwnTables) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::SQLite);
  db->Exec("CREATE TABLE counted (id INTEGER PRIMARY KEY AUTOINCREMENT, v INT)");
  db->Exec("INSERT INTO counted (v) VALUES (1)");
  db->Exec("CREATE INDEX counted_v ON counted (v)");
  db->Exec("ANALYZE");
  TKVRConnection connection;
  db->Configure(connection);
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'sqlite%'"), 2);
  const std::vector<TCatalogTable> tables = CatalogTables(connection, connection.Connection(), {}, "reading");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].text, "counted");
}

// The search path's schemas, not the system ones nor those off the path; a table that an earlier
// schema hides is named with its schema. A schema given by name is read as stored, quotes and all.
TEST(SQLCatalogPostgreSQL, SchemasOfTheSearchPathOrTheOneGiven) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::PostgreSQL);
  db->Exec("CREATE SCHEMA second");
  db->Exec("CREATE SCHEMA \"Odd\"\"S.x\"");
  db->Exec("CREATE TABLE public.t (id INT PRIMARY KEY)");
  db->Exec("CREATE TABLE second.t (id INT PRIMARY KEY)");
  db->Exec("CREATE TABLE second.only_here (id INT PRIMARY KEY)");
  db->Exec("CREATE TABLE \"Odd\"\"S.x\".\"In\"\"side\" (id INT PRIMARY KEY, v INT)");
  db->Exec("ALTER DATABASE " + db->Q(db->Name()) + " SET search_path = public, second");
  TKVRConnection connection;
  db->Configure(connection);
  std::vector<std::string> texts;
  for (const TCatalogTable& t : CatalogTables(connection, connection.Connection(), {}, "reading")) texts.push_back(t.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"only_here", "second.t", "t"}));

  const std::vector<TCatalogTableFacts> odd =
      CatalogTableFacts(connection, connection.Connection(), "Odd\"S.x", "reading");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].table.schema, "Odd\"S.x");
  EXPECT_EQ(odd[0].table.name, "In\"side");
  EXPECT_EQ(odd[0].table.text, "Odd\"S.x.In\"side");
  EXPECT_EQ(odd[0].key.columns, (std::vector<std::string>{"id"}));
  ASSERT_EQ(odd[0].facts.columns.size(), 2u);
  EXPECT_TRUE(CatalogTables(connection, connection.Connection(), "odd\"s.x", "reading").empty());
}

// A primary key's INCLUDE columns ride along in its index but are no part of the key: a WHERE
// that compared them would miss a row whose included value changed.
TEST(SQLCatalogPostgreSQL, IncludedColumnsAreNoKey) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::PostgreSQL);
  db->Exec("CREATE TABLE covered (id INT, note VARCHAR(9), PRIMARY KEY (id) INCLUDE (note))");
  TKVRConnection connection;
  db->Configure(connection);
  EXPECT_EQ(connection.KeyFields("covered"), (std::vector<std::string>{"id"}));
  const std::vector<TCatalogTableFacts> all = CatalogTableFacts(connection, connection.Connection(), {}, "reading");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].key.columns, (std::vector<std::string>{"id"}));
}

// Firebird's own kinds: COMPUTED BY is computed and never written, an identity is given a value
// by the engine, a domain's NOT NULL holds for its column, FLOAT and DOUBLE PRECISION are
// floating. Its own tables are listed only when asked; a qualifier names no table, since
// Firebird 3 has no schemas; a name's trailing blanks are no part of it, as to the engine.
TEST(SQLCatalogFirebird, ColumnKindsSystemTablesAndNames) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::Firebird);
  db->Exec("CREATE DOMAIN required_int AS INTEGER NOT NULL");
  db->Exec("CREATE TABLE kinds (id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, d required_int,"
           " f FLOAT, dp DOUBLE PRECISION, n NUMERIC(9, 2), twice COMPUTED BY (d * 2), u INTEGER NOT NULL,"
           " v INTEGER NOT NULL, CONSTRAINT kinds_uv UNIQUE (v, u))");
  db->Exec("CREATE TABLE \"padded  \" (x INTEGER)");
  TKVRConnection connection;
  db->Configure(connection);
  const std::vector<TCatalogTableFacts> all = CatalogTableFacts(connection, connection.Connection(), {}, "reading");
  ASSERT_EQ(all.size(), 2u);
  const auto kinds = std::find_if(all.begin(), all.end(), [](const auto& t) { return t.table.name == "KINDS"; });
  ASSERT_NE(kinds, all.end());
  for (const TTableFacts& facts : {kinds->facts, ReadTableFacts(connection, "kinds")}) {
    ASSERT_EQ(facts.columns.size(), 8u);
    const struct {
      const char* name;
      bool nullable, floating, generated, assigned;
    } expected[] = {{"ID", false, false, false, true},  {"D", false, false, false, false},
                    {"F", true, true, false, false},    {"DP", true, true, false, false},
                    {"N", true, false, false, false},   {"TWICE", true, false, true, false},
                    {"U", false, false, false, false},  {"V", false, false, false, false}};
    for (std::size_t i = 0; i < 8; ++i) {
      const TColumnFacts& c = facts.columns[i];
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.name, expected[i].name);
      EXPECT_EQ(c.nullable, expected[i].nullable);
      EXPECT_EQ(c.floating, expected[i].floating);
      EXPECT_EQ(c.generated, expected[i].generated);
      EXPECT_EQ(c.assigned, expected[i].assigned);
    }
    EXPECT_EQ(facts.uniqueKeys, (std::vector<std::vector<std::string>>{{"ID"}, {"V", "U"}}));
    EXPECT_TRUE(facts.primaryKey);
  }
  EXPECT_EQ(ReadTableFacts(connection, "\"padded\"").name, "padded");
  EXPECT_EQ(ReadTableFacts(connection, "\"padded   \"").name, "padded");
  EXPECT_TRUE(ReadTableFacts(connection, std::string(40, 'X')).missing) << "longer than a name can be";
  std::string wide;
  for (int i = 0; i < 31; ++i) wide += "\xC3\x84";  // 31 characters of two bytes each
  EXPECT_TRUE(ReadTableFacts(connection, "\"" + wide + "\"").missing);
  std::string widest;
  for (int i = 0; i < 31; ++i) widest += "\xF0\x9F\x98\x80";  // four bytes each, past what UNICODE_FSS holds
  EXPECT_TRUE(ReadTableFacts(connection, "\"" + widest + "\"").missing);
  EXPECT_TRUE(ReadTableFacts(connection, "\"\xF0\x9F\x98\x80\"").missing);
  EXPECT_TRUE(CatalogTableFacts(connection, connection.Connection(), "PUBLIC", "reading").empty());
  EXPECT_FALSE(CatalogSchemaExists(connection, connection.Connection(), "PUBLIC", "reading"));
  const std::vector<std::string> user = CatalogTableNames(connection, connection.Connection(), false, "reading");
  const std::vector<std::string> every = CatalogTableNames(connection, connection.Connection(), true, "reading");
  EXPECT_EQ(user.size(), 2u);
  EXPECT_NE(std::find(every.begin(), every.end(), "RDB$RELATIONS"), every.end());
  EXPECT_NE(std::find(every.begin(), every.end(), "padded"), every.end());

  // The dry run's lookup, through a query of its own.
  const TRowsQuery rows = [&](const std::string& sql, const std::vector<std::string>& params) {
    QSqlQuery query(db->Admin());
    EXPECT_TRUE(query.prepare(QString::fromStdString(sql)));
    for (const std::string& p : params) query.addBindValue(QString::fromStdString(p));
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
    TRows found;
    while (query.next()) found.push_back({query.value(0).toString().toStdString()});
    return found;
  };
  const TEngineClient& client = EngineTraits(TEngineId::Firebird).Client();
  EXPECT_TRUE(client.HasTable(rows, {{}, "KINDS"}, "\"KINDS\""));
  EXPECT_TRUE(client.HasTable(rows, {{}, "padded "}, "\"padded \""));
  EXPECT_FALSE(client.HasTable(rows, {{}, "kinds"}, "\"kinds\""));
  EXPECT_FALSE(client.HasTable(rows, {"PUBLIC", "KINDS"}, "\"PUBLIC\".\"KINDS\""));
  EXPECT_FALSE(client.HasTable(rows, {{}, std::string(32, 'K')}, {}));
}

}  // namespace
