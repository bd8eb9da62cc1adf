// The statement check on the three engines: the reserved words and the table's columns and keys
// that the check reads, and the check of statements against a live table.
#include "host/db/StatementCheck.h"

#include "check/StatementParams.h"
#include "runtime/TKVRConnection.h"
#include "sqlgen/SQLGenerator.h"
#include "tests/check/CheckTestSupport.h"
#include "tests/servers/TestDatabases.h"
#include "text/TextUtil.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
using TKind = TStatementKind;

// Each TEST_P below runs once per engine in the instantiation at the end. Tables are made through
// db_, while the check reads them through connection_, a session of its own configured for the
// same database, so what is compared is what the product's connection sees.
class LiveCheck : public testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    KOVREL_REQUIRE_DATABASE_INTO(db_, GetParam());
    connection_ = std::make_unique<TKVRConnection>();
    connection_->SetName("Conn1");
    db_->Configure(*connection_);
  }
  void TearDown() override {
    // The connection goes before the database it was configured for. Both resets do nothing on an
    // empty pointer, so this also works when SetUp stopped before filling them.
    connection_.reset();
    db_.reset();
  }
  TEngine Engine() const { return GetParam(); }
  std::string Q(const std::string& n) const { return db_->Q(n); }
  // A name written without quotes, as the engine stores it.
  std::string N(const std::string& n) const { return EngineTraits(Engine()).Fold(n); }

  // Whether the engine prepares the statement, its parameters as the binder passes them.
  bool Prepares(const std::string& sql, std::string& why) {
    // The statement is only prepared and never executed, so a probe leaves the rows as they were.
    // The text is first rewritten from named parameters to the engine's own placeholders, since
    // otherwise a refusal could come from the parameter syntax rather than from the names under
    // test. `why` is overwritten by each call and so belongs to the last one.
    QSqlQuery query(db_->Admin());
    const bool ok = query.prepare(QString::fromStdString(ToNativePlaceholders(sql, EngineDialect(Engine())).sql));
    why = query.lastError().text().toStdString();
    return ok;
  }

  // Builds the check's input by generating the four statements from `fields` and adding what the
  // live connection reports about reserved words and the table. The table may be missing:
  // ReadTableFacts then says so, and the request is still complete. `quote` switches the quoting
  // of table and column names together.
  TCheckRequest LiveRequest(const std::string& table, const std::vector<TGenField>& fields, bool quote) {
    TGenRequest g;
    g.TableText = table;
    g.QuoteString = connection_->QuoteString();
    g.QuoteTable = g.QuoteFields = quote;
    g.Fields = fields;
    const TGenStatements sql = GenerateSQL(g);
    TCheckRequest r;
    r.dialect = EngineDialect(Engine());
    // Every field goes into r.fields in the given order, and the key fields go into r.keys as
    // well; a key is not taken out of the field list.
    for (const TGenField& f : fields) {
      r.fields.push_back(f.Name);
      if (f.Key) r.keys.push_back(f.Name);
    }
    // The check must get the same quote string that the generator used, or it could not recognise
    // the quoted names in the generated text.
    r.quoteString = g.QuoteString;
    r.reservedWords = ReservedWords(Engine(), connection_.get());
    r.table = ReadTableFacts(*connection_, table);
    r.insertSQL = sql.Insert;
    r.modifySQL = sql.Modify;
    r.deleteSQL = sql.Delete;
    r.refreshSQL = sql.Refresh;
    return r;
  }

  // The declared type for a column that must be reported as floating. SQLite takes either
  // spelling: DOUB in the type text gives REAL affinity, and no INT in it overrides that.
  std::string Double() const { return Engine() == TEngine::MariaDB ? "DOUBLE" : "DOUBLE PRECISION"; }

  // Declared before connection_, so that plain destruction, which runs in reverse order, also
  // drops the connection first.
  std::unique_ptr<TTestDatabase> db_;
  std::unique_ptr<TKVRConnection> connection_;
};

// Every word the check calls reserved breaks an unquoted column name on the engine, and a
// keyword it leaves out does not.
TEST_P(LiveCheck, ReservedWordsAreTheWordsTheParserRefusesAsColumnNames) {
  const std::vector<std::string> reserved = ReservedWords(Engine(), connection_.get());
  // An empty list would let the loops below pass without testing a word.
  ASSERT_FALSE(reserved.empty());
  if (Engine() != TEngine::SQLite) {
    // Without a server to ask, the list of the versions these tests run on.
    EXPECT_EQ(reserved, ReservedWords(Engine(), nullptr));
  }
  std::vector<std::string> others;  // keywords the engine takes as names
  if (Engine() == TEngine::PostgreSQL) {
    QSqlQuery q(db_->Admin());
    // Category U is unreserved and C is a word that cannot name a function or type but can name a
    // column. The other two categories, R and T, are refused as column names and so stay out.
    ASSERT_TRUE(q.exec("SELECT upper(word) FROM pg_get_keywords() WHERE catcode IN ('U', 'C') ORDER BY word"));
    while (q.next()) others.push_back(q.value(0).toString().toStdString());
  } else if (Engine() == TEngine::MariaDB) {
    QSqlQuery q(db_->Admin());
    // The pattern keeps entries shaped like an identifier; an operator sign in the list could not
    // be an unquoted column name. The view does not tell reserved words from others, so the
    // removal below has to separate them.
    ASSERT_TRUE(q.exec("SELECT upper(WORD) FROM information_schema.KEYWORDS WHERE WORD REGEXP '^[A-Za-z_][A-Za-z0-9_]*$'"));
    while (q.next()) others.push_back(q.value(0).toString().toStdString());
  } else if (Engine() == TEngine::Firebird) {
    // For Firebird and SQLite a fixed sample stands in for a query, so the second loop covers just
    // these words there.
    others = {"ACTION", "KEY", "DATABASE", "NAME", "TYPE", "PASSWORD", "SEQUENCE", "COMPUTED", "IDENTITY"};
  } else {
    others = {"ABORT", "ACTION", "KEY", "DATABASE", "TEMP", "VIEW", "ROW", "NO", "REPLACE"};
  }
  std::set<std::string> listed(reserved.begin(), reserved.end());
  // Drops the words that the check lists as reserved, because those are expected to fail. A word
  // wrongly listed is not lost by this: the first loop then finds that the engine takes it.
  others.erase(std::remove_if(others.begin(), others.end(), [&](const std::string& w) { return listed.count(w) > 0; }),
               others.end());
  ASSERT_FALSE(others.empty());

  // One table gets a column for every word, quoted so that it can be created at all. With the
  // column present, a failed prepare points to the parser and not to an unknown name. PostgreSQL
  // needs the quoted name in lower case, because an unquoted SELECTED would be looked up as
  // selected.
  std::string create = "CREATE TABLE probe (a INT";
  for (const auto& list : {reserved, others})
    for (const std::string& w : list) create += ", " + Q(Engine() == TEngine::PostgreSQL ? Lower(w) : w) + " INT";
  db_->Exec(create + ")");
  std::string why;
  // A word counts as reserved when at least one of the three statements is refused, since an
  // engine may take it after SET but not in a select list. The && stops at the first refusal, and
  // only a word that passes all three fails the test.
  for (const std::string& w : reserved)
    EXPECT_FALSE(Prepares("UPDATE probe SET " + w + " = 1, a = 2 WHERE " + w + " = 1", why) &&
                 Prepares("SELECT " + w + ", a FROM probe WHERE a = 1", why) &&
                 Prepares("INSERT INTO probe (a, " + w + ") VALUES (1, 2)", why))
        << w << " is listed but the engine takes it";
  // Here both statements must pass, so a word is free only if it works in SET, in WHERE and in the
  // select list.
  for (const std::string& w : others) {
    EXPECT_TRUE(Prepares("UPDATE probe SET " + w + " = 1, a = 2 WHERE " + w + " = 1", why)) << w << ": " << why;
    EXPECT_TRUE(Prepares("SELECT " + w + ", a FROM probe WHERE " + w + " = 1", why)) << w << ": " << why;
  }
}

// Seven columns with known answers: id, name and code are NOT NULL, price is the one floating
// column, and the unique key (b, a) reverses the table's column order to show that key order is
// kept.
TEST_P(LiveCheck, TableFactsColumnsNullsFloatsAndKeys) {
  db_->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL, city VARCHAR(40), "
            "price " + Double() + ", code VARCHAR(10) NOT NULL UNIQUE, a INT, b INT, UNIQUE (b, a))");
  const TTableFacts f = ReadTableFacts(*connection_, "customer");
  // Stops here if the table was not read, since the lines below index into its columns and keys.
  ASSERT_TRUE(f.known);
  EXPECT_FALSE(f.missing);
  EXPECT_EQ(f.name, N("customer"));
  ASSERT_EQ(f.columns.size(), 7u);
  const bool nullable[] = {false, false, true, true, false, true, true};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(f.columns[i].nullable, nullable[i]) << f.columns[i].name;
    EXPECT_EQ(f.columns[i].floating, f.columns[i].name == N("price")) << f.columns[i].name;
  }
  // The primary key must come first, while the order of the other keys is left open, hence the
  // set. The set also absorbs a key reported twice, but a different extra key would fail the
  // comparison.
  ASSERT_GE(f.uniqueKeys.size(), 3u);
  EXPECT_EQ(f.uniqueKeys[0], std::vector<std::string>{N("id")});
  const std::set<std::vector<std::string>> unique(f.uniqueKeys.begin() + 1, f.uniqueKeys.end());
  EXPECT_EQ(unique, (std::set<std::vector<std::string>>{{N("code")}, {N("b"), N("a")}}));

  // A table that is not there is reported as missing, not merely as unknown.
  const TTableFacts gone = ReadTableFacts(*connection_, "no_such_table");
  EXPECT_FALSE(gone.known);
  EXPECT_TRUE(gone.missing);
}

// SQLite's own rules: the rowid that an INTEGER PRIMARY KEY names and the key of a table
// without rowid hold no NULL, any other key of a rowid table may; the affinity of the
// declared type tells a floating-point column.
TEST(LiveCheckSQLite, IntegerKeyAndTablesWithoutRowidHoldNoNullAndTypeAffinity) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::SQLite);
  TKVRConnection connection;
  db->Configure(connection);
  // No column in these three tables says NOT NULL, so whatever is reported as not nullable comes
  // from the key rules alone.
  db->Exec("CREATE TABLE a (id INTEGER PRIMARY KEY, x TEXT)");
  db->Exec("CREATE TABLE b (id TEXT PRIMARY KEY, y REAL) WITHOUT ROWID");
  db->Exec("CREATE TABLE c (id TEXT PRIMARY KEY, z FLOAT, n INT8, p FLOATING POINT)");
  const TTableFacts a = ReadTableFacts(connection, "a"), b = ReadTableFacts(connection, "b"),
                    c = ReadTableFacts(connection, "c");
  EXPECT_FALSE(a.columns[0].nullable);
  EXPECT_FALSE(b.columns[0].nullable);
  EXPECT_TRUE(b.columns[1].floating);
  EXPECT_TRUE(c.columns[0].nullable);
  EXPECT_TRUE(c.columns[1].floating);
  EXPECT_FALSE(c.columns[2].floating);
  EXPECT_FALSE(c.columns[3].floating) << "the INT in POINT gives integer affinity";
  connection.Close();
}

// A table text may be quoted, bare with a space in it, or qualified by a schema, and each form
// must lead to the stored name.
TEST_P(LiveCheck, QuotedAndSchemaQualifiedTableTexts) {
  db_->Exec("CREATE TABLE " + Q("Mixed Lines") + " (" + Q("Id") + " INT NOT NULL PRIMARY KEY)");
  const TTableFacts quoted = ReadTableFacts(*connection_, Q("Mixed Lines"));
  ASSERT_TRUE(quoted.known);
  EXPECT_EQ(quoted.name, "Mixed Lines");
  EXPECT_EQ(quoted.uniqueKeys, (std::vector<std::vector<std::string>>{{"Id"}}));
  EXPECT_TRUE(ReadTableFacts(*connection_, "Mixed Lines").known);  // as the dataset names it

  db_->Exec("CREATE TABLE plain (id INT NOT NULL PRIMARY KEY)");
  // A table PLAIN exists at this point, so the missing result shows that the qualifier is not
  // silently dropped. Once a table really named X.plain is made, the same text finds it.
  if (Engine() == TEngine::Firebird) {
    // Firebird 3 has no schemas: a qualifier names no table, and a dot is part of a quoted name.
    EXPECT_TRUE(ReadTableFacts(*connection_, "X.plain").missing);
    db_->Exec("CREATE TABLE " + Q("X.plain") + " (id INT)");
    EXPECT_EQ(ReadTableFacts(*connection_, "X.plain").name, "X.plain");
    return;
  }
  // The qualifier differs by engine: SQLite's main database, PostgreSQL's default schema, and on
  // MariaDB the database itself.
  const std::string schema = Engine() == TEngine::SQLite ? "main" : Engine() == TEngine::PostgreSQL ? "public" : db_->Name();
  const TTableFacts qualified = ReadTableFacts(*connection_, schema + ".plain");
  ASSERT_TRUE(qualified.known);
  EXPECT_EQ(qualified.schema, schema);
  EXPECT_EQ(qualified.name, "plain");
  EXPECT_TRUE(ReadTableFacts(*connection_, Q(schema) + "." + Q("plain")).known);
  // Quoted and unquoted parts may be mixed, and a schema that exists does not hide that the table
  // in it does not.
  EXPECT_TRUE(ReadTableFacts(*connection_, Q(schema) + ".nothing").missing);
}

// Guards against false alarms: the check finds nothing, and the engine confirms it by preparing
// all four statements. The names pass through N, so that the quoted round also matches what the
// engine stored, such as ID on Firebird.
TEST_P(LiveCheck, HonestStatementsPassAndPrepare) {
  db_->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(40), city VARCHAR(40))");
  const std::vector<TGenField> fields = {{.Name = N("id"), .Key = true}, {.Name = N("name"), .Update = true},
                                         {.Name = N("city"), .Update = true}};
  for (bool quote : {false, true}) {
    const TCheckRequest r = LiveRequest(N("customer"), fields, quote);
    EXPECT_TRUE(CheckStatements(r).empty()) << Describe(CheckStatements(r));
    std::string why;
    for (const std::string* sql : {&r.insertSQL, &r.modifySQL, &r.deleteSQL, &r.refreshSQL})
      EXPECT_TRUE(Prepares(*sql, why)) << *sql << ": " << why;
  }
}

// A column the table lacks is reported once in each statement that names it, and the message gives
// the table as stored, CUSTOMER on Firebird, although the request said customer.
TEST_P(LiveCheck, MissingColumnAndMissingTable) {
  db_->Exec("CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(40))");
  const std::vector<TGenField> fields = {{.Name = N("id"), .Key = true}, {.Name = N("name"), .Update = true},
                                         {.Name = N("ghost"), .Update = true}};
  const std::vector<TFinding> found = CheckStatements(LiveRequest("customer", fields, false));
  // INSERT, UPDATE and the refresh SELECT name the column; the DELETE does not.
  ASSERT_EQ(found.size(), 3u) << Describe(found);
  for (const TFinding& f : found) {
    EXPECT_EQ(f.severity, TSeverity::Error);
    EXPECT_EQ(f.message, "The table " + N("customer") + " has no column " + N("ghost") + ".");
  }
  // Positions count from 1. In a second line that reads "  (id, name, ghost)", the two spaces and
  // the bracket take 3 places, "id, " goes to 7 and "name, " to 13, so ghost starts at 14.
  EXPECT_EQ(found[0].statement, TKind::Insert);
  EXPECT_EQ(found[0].line, 2);
  EXPECT_EQ(found[0].column, 14);

  const std::vector<TFinding> noTable =
      CheckStatements(LiveRequest("customers", {{.Name = N("id"), .Key = true}, {.Name = N("name"), .Update = true}}, false));
  // One finding per statement and no more: when the table is missing, its columns are not reported
  // on top. The name appears as the request wrote it, because there is no stored name to show.
  ASSERT_EQ(noTable.size(), 4u) << Describe(noTable);
  for (const TFinding& f : noTable) EXPECT_EQ(f.message, "The database has no table customers.");
  // The last finding is in the refresh SELECT, whose second line starts with FROM and a space, 5
  // characters, which puts the table name at 6.
  EXPECT_EQ(noTable[3].line, 2);
  EXPECT_EQ(noTable[3].column, 6);
}

TEST_P(LiveCheck, KeysThatMayMatchSeveralRowsOrMissTheRow) {
  db_->Exec("CREATE TABLE loose (code VARCHAR(10) NOT NULL, note VARCHAR(10))");
  db_->Exec("CREATE TABLE priced (id INT NOT NULL PRIMARY KEY, city VARCHAR(10), price " + Double() + ")");
  const std::vector<TFinding> loose =
      CheckStatements(LiveRequest("loose", {{.Name = N("code"), .Key = true}, {.Name = N("note"), .Update = true}}, false));
  // Three findings for four statements, as the INSERT has no WHERE that could match several rows.
  // The code column is NOT NULL, so no warning about NULL is added.
  ASSERT_EQ(loose.size(), 3u) << Describe(loose);
  for (const TFinding& f : loose) {
    EXPECT_EQ(f.severity, TSeverity::Warning);
    EXPECT_NE(f.message.find("The table " + N("loose") + " has no primary key or unique index"), std::string::npos);
  }

  // The real key, id, is deliberately passed as an ordinary field, while a nullable column and a
  // nullable floating one serve as keys.
  const std::vector<TFinding> priced = CheckStatements(
      LiveRequest("priced", {{.Name = N("id"), .Update = true}, {.Name = N("city"), .Key = true},
                             {.Name = N("price"), .Key = true}}, false));
  // Keeps the UPDATE's findings as "line:column" and the first 32 characters of the message. That
  // length cuts "The WHERE compares only city, price" after "pr", which explains the odd expected
  // texts; a change in the wording moves the cut. The price column earns two warnings at the same
  // place, one for NULL and one for floating point.
  std::vector<std::string> modify;
  for (const TFinding& f : priced) {
    EXPECT_EQ(f.severity, TSeverity::Warning) << f.message;
    if (f.statement == TKind::Modify)
      modify.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.message.substr(0, 32));
  }
  EXPECT_EQ(modify, (std::vector<std::string>{"4:1 The WHERE compares only " + N("city, pr"),
                                              "5:3 The column " + N("city") + " in WHERE may be ",
                                              "6:7 The column " + N("price") + " in WHERE may be",
                                              "6:7 The column " + N("price") + " in WHERE is flo"}))
      << Describe(priced);
}

// PostgreSQL folds unquoted names to lower case, Firebird to upper case: a table made with quoted
// mixed case needs quotes in every statement there, which the other engines do not.
TEST_P(LiveCheck, UnquotedMixedCaseWhereNamesFold) {
  db_->Exec("CREATE TABLE " + Q("Mixed") + " (" + Q("Id") + " INT NOT NULL PRIMARY KEY, " + Q("Name") +
            " VARCHAR(10))");
  // The names are given exactly as stored and do not pass through N, so the generated statements
  // differ from the table only by the missing quotes.
  const std::vector<TGenField> fields = {{.Name = "Id", .Key = true}, {.Name = "Name", .Update = true}};
  const TCheckRequest bare = LiveRequest("Mixed", fields, false);
  const std::vector<TFinding> found = CheckStatements(bare);
  std::string why;
  // Goes by the dialect's folding rule and not by a list of engines, so a further engine in the
  // instantiation takes the branch that fits it.
  if (EngineDialect(Engine()).unquotedFold != TNameFold::None) {
    // Each statement: the table, and every unquoted Id and Name.
    const std::string title = EngineTitle(Engine());
    std::size_t folds = 0;
    for (const TFinding& f : found) {
      EXPECT_EQ(f.severity, TSeverity::Error) << f.message;
      if (f.message.find(title + " folds the unquoted name") != std::string::npos) ++folds;
    }
    // Every finding must be about folding; a name that folds must not be reported a second time as
    // a missing column or table.
    EXPECT_EQ(folds, found.size()) << Describe(found);
    // That makes 11: the table once in each of the four statements, then the column names in
    // INSERT, UPDATE, DELETE and SELECT. The DELETE has just the Id in its WHERE.
    EXPECT_EQ(found.size(), 4u + 2u + 2u + 1u + 2u) << Describe(found);
    EXPECT_EQ(found[0].message, title + " folds the unquoted name Mixed to " + N("Mixed") +
                                    ", but the table is Mixed; tick \"Quote Table Name\".");
    // The engine itself refuses the statement, which confirms that the reported errors are real.
    EXPECT_FALSE(Prepares(bare.modifySQL, why));
  } else {
    EXPECT_TRUE(found.empty()) << Describe(found);
    EXPECT_TRUE(Prepares(bare.modifySQL, why)) << why;
  }
  // With quotes, the same fields must pass on every engine, whether it folds names or not.
  const TCheckRequest quoted = LiveRequest("Mixed", fields, true);
  EXPECT_TRUE(CheckStatements(quoted).empty()) << Describe(CheckStatements(quoted));
  EXPECT_TRUE(Prepares(quoted.modifySQL, why)) << why;
}

// The last argument names each instance after its engine; without it the test names would carry
// only an index.
INSTANTIATE_TEST_SUITE_P(Engines, LiveCheck,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const auto& info) { return EngineName(info.param); });
}  // namespace

