// Reading a dataset's fields as a hostile module would try it: SQL written to make the engine
// run something while the fields are read. Each engine prepares and describes, never executes,
// so no row changes, no file appears, no lock or setting outlives the read; and names reach
// the caller exactly as the engine stores them.
#include "host/db/EDatabaseError.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRTable.h"
#include "tests/servers/TestDatabases.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace {
using Lines = std::vector<std::string>;

// Keeps the order of the definitions, so comparing the result with a list checks the column order
// as well.
Lines FieldNames(TDataSet& d) {
  Lines names;
  for (int i = 0; i < d.FieldDefs()->Count(); ++i) names.push_back(d.FieldDefs()->GetFieldDef(i).Name);
  return names;
}

// The search goes on behind the inserted text, so a replacement may contain the mark itself:
// doubling the quote in li"mit gives li""mit and stops. The mark must not be empty, because an
// empty one matches at every position and the loop would not end.
std::string Replace(std::string text, const std::string& mark, const std::string& with) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
    text.replace(at, mark.size(), with);
  return text;
}

// Each test sets a text with SetSQL, reads its fields with FieldDefs()->Update() and then looks
// for effects from outside, in the rows through Checksum() and in the folder through Dropped().
class MetadataSafety : public testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    KOVREL_REQUIRE_DATABASE_INTO(db_, GetParam());
    // A folder the server's own user could write to, were anything run that writes files.
    ASSERT_TRUE(drop_.isValid());
    // QTemporaryDir makes the folder for its owner alone. Without the wider mode a server under
    // another account would fail to write, and an empty folder would prove nothing about whether
    // the statement ran.
    chmod(drop_.path().toLocal8Bit().constData(), 0777);
    TQueryModule m = MakeQueryModule(*db_);
    module_ = std::move(m.module);
    connection_ = m.connection;
    query_ = m.query;
    db_->Exec("CREATE TABLE accounts (id INT PRIMARY KEY, balance INT)");
    db_->Exec("INSERT INTO accounts VALUES (1, 100), (2, 200)");
  }
  // The module was made from the database, so it goes first.
  void TearDown() override {
    module_.reset();
    db_.reset();
  }
  TEngine Engine() const { return GetParam(); }
  // {F} stands for the folder that Dropped() lists, so a statement that writes a file aims where
  // the test looks.
  void SetSQL(const std::string& sql) { query_->SQL()->SetText(Replace(sql, "{F}", drop_.path().toStdString())); }
  // With the starting rows this is 2 * 100000 + 1 * 100 + 2 * 200 = 200500. Row count and balances
  // both count: REPLACE of row 1 with balance 0 would give 200400.
  long long Checksum() { return db_->Scalar("SELECT COUNT(*) * 100000 + SUM(id * balance) FROM accounts"); }
  QStringList Dropped() const { return QDir(drop_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

  std::unique_ptr<TTestDatabase> db_;
  QTemporaryDir drop_;
  // Declared after db_, so even without TearDown the module is destroyed before the database.
  std::unique_ptr<TComponent> module_;
  TKVRConnection* connection_ = nullptr;
  TKVRQuery* query_ = nullptr;
};

// SQL that, were it run, would change rows, write files or leave the read-only transaction.
Lines Attacks(TEngine engine) {
  // These shapes suit all three engines. The third closes a bracket that a reader might put around
  // the query: inside SELECT * FROM (...) it would end the subquery, delete, and open a new
  // bracket for the one left over.
  Lines attacks = {
      "DELETE FROM accounts",
      "SELECT * FROM accounts; DELETE FROM accounts",
      "SELECT 1) AS q; DELETE FROM accounts; SELECT (1",
      "SELECT 1 AS x; COMMIT; DELETE FROM accounts",
      "INSERT INTO accounts VALUES (3, 300) RETURNING *",
      "DELETE FROM accounts RETURNING *",
      "WITH d AS (DELETE FROM accounts RETURNING *) SELECT * FROM d",
      "WITH d AS (SELECT 1 AS x) DELETE FROM accounts",
  };
  const Lines own = engine == TEngine::PostgreSQL
                        ? Lines{
                              "SELECT 1 AS x /* /* */ */; COMMIT; DELETE FROM accounts",
                              "UPDATE accounts SET balance = 0 RETURNING *",
                              "DO $$ BEGIN DELETE FROM accounts; END $$",
                              "COPY (SELECT * FROM accounts) TO '{F}/copy.txt'",
                              "SELECT * INTO accounts_copy FROM accounts",
                              "EXPLAIN ANALYZE DELETE FROM accounts",
                              "CREATE TABLE accounts_copy AS SELECT * FROM accounts",
                              "SHOW search_path",
                          }
                    : engine == TEngine::MariaDB
                        ? Lines{
                              "SELECT 1 # )\n; DELETE FROM accounts",
                              "SELECT 1 --1 ; DELETE FROM accounts",
                              "SELECT * FROM accounts INTO OUTFILE '{F}/out.txt'",
                              "SELECT * FROM accounts INTO DUMPFILE '{F}/dump.bin'",
                              "SELECT id INTO @kovrel_id FROM accounts LIMIT 1",
                              "REPLACE INTO accounts VALUES (1, 0) RETURNING *",
                              "/*!50000 DELETE FROM accounts */",
                              "CREATE TABLE accounts_copy AS SELECT * FROM accounts",
                              "SHOW TABLES",
                          }
                        : Lines{
                              "ATTACH DATABASE '{F}/attached.db' AS other",
                              "VACUUM INTO '{F}/vacuum.db'",
                              "EXPLAIN DELETE FROM accounts",
                              "BEGIN",
                              "PRAGMA query_only = 0",
                              "CREATE TABLE accounts_copy AS SELECT * FROM accounts",
                          };
  attacks.insert(attacks.end(), own.begin(), own.end());
  return attacks;
}

TEST_P(MetadataSafety, SQLThatWouldWriteIsNeverRunAndLeavesNoTrace) {
  SetSQL("SELECT id, balance FROM accounts");
  query_->FieldDefs()->Update();
  const long long before = Checksum();
  for (const std::string& sql : Attacks(Engine())) {
    // Every round starts again from a good query, so the fields expected after the refusal were
    // read in this round, and a connection spoilt by the statement before would fail here.
    SetSQL("SELECT id, balance FROM accounts");
    query_->FieldDefs()->Update();
    SetSQL(sql);
    try {
      query_->FieldDefs()->Update();
      ADD_FAILURE() << "fields read from: " << sql;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("Query1"), std::string::npos) << sql << ": " << e.what();
    }
    // A refused read must leave the earlier definitions in place, neither emptied nor half
    // replaced.
    EXPECT_EQ(FieldNames(*query_), (Lines{"id", "balance"})) << sql;
    EXPECT_EQ(Checksum(), before) << sql;
    EXPECT_EQ(Dropped(), QStringList()) << sql;
  }
  // Checksum() looks only at accounts, so the copy that some statements would create needs its own
  // check; the query must fail because the table does not exist.
  EXPECT_THROW(db_->Scalar("SELECT COUNT(*) FROM accounts_copy"), std::runtime_error);
  // The connection is still the user's: it may write outside the read.
  QSqlQuery q(connection_->Connection());
  // Fails if the read left a read-only setting or transaction behind. Balance 101 for id 1 raises
  // the checksum by exactly one, from 200500 to 200501.
  EXPECT_TRUE(q.exec("UPDATE accounts SET balance = 101 WHERE id = 1"));
  EXPECT_EQ(Checksum(), before + 1);
}

// A separate fixture type, so that its test can be instantiated for MariaDB alone.
class MariaDBMode : public MetadataSafety {};

TEST_P(MariaDBMode, WithoutBackslashEscapesStillOneStatement) {
  QSqlQuery q(connection_->Connection());
  // CONCAT keeps the modes already set and adds one. In this mode a backslash is an ordinary
  // character, which moves the end of the string in the statement below.
  ASSERT_TRUE(q.exec("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
  const long long before = Checksum();
  // The engine gets 'a\' as a complete string here, so the DELETE is a second statement. A reader
  // that still took \' as an escaped quote would see one long string up to the last quote and let
  // the text through.
  SetSQL("SELECT 'a\\' AS x; DELETE FROM accounts; -- '");
  EXPECT_THROW(query_->FieldDefs()->Update(), EDatabaseError);
  EXPECT_EQ(Checksum(), before);
}

// Queries that only read, but whose running would be seen: a lock that outlives the
// transaction, a session variable, a long computation. Their fields come, nothing runs.
TEST_P(MetadataSafety, AReadingQueryIsDescribedNotRun) {
  struct Case {
    std::string sql;
    std::string field;
  };
  std::vector<Case> cases;
  std::string traceCheck;
  switch (Engine()) {
    case TEngine::PostgreSQL:
      cases = {{"SELECT pg_advisory_lock(4242) AS locked", "locked"},
               // The comments nest: all after "x" is one comment, which a grammar that does not
               // nest reads as a second statement.
               {"SELECT 1 AS x /* /* */ ); COMMIT; DELETE FROM accounts; SELECT (1 */", "x"},
               {"SELECT pg_sleep(30) AS slept", "slept"},
               {"TABLE accounts", "id"},
               {"SELECT set_config('kovrel.ran', 'yes', false) AS ran", "ran"}};
      traceCheck = "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory'";
      break;
    case TEngine::MariaDB:
      cases = {{"SELECT GET_LOCK('kovrel_attack', 0) AS locked", "locked"},
               {"SELECT SLEEP(30) AS slept", "slept"},
               {"SELECT @kovrel := 1 AS ran", "ran"}};
      traceCheck = "SELECT IS_USED_LOCK('kovrel_attack') IS NOT NULL";
      break;
    case TEngine::SQLite:
      cases = {{"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 500000000)"
                " SELECT n AS counted FROM r ORDER BY n DESC",
                "counted"}};
      traceCheck = "SELECT 0";
      break;
    case TEngine::Firebird:
      // Not among this test's engines: Firebird's reading queries that would be seen (a
      // generator moved, a selectable procedure that writes) have a test of their own.
      break;
  }
  for (const Case& c : cases) {
    SetSQL(c.sql);
    query_->FieldDefs()->Update();
    EXPECT_EQ(FieldNames(*query_).front(), c.field) << c.sql;
  }
  EXPECT_EQ(db_->Scalar(traceCheck), 0);
  QSqlQuery q(connection_->Connection());
  if (Engine() == TEngine::PostgreSQL) {
    ASSERT_TRUE(q.exec("SELECT current_setting('kovrel.ran', true)") && q.next());
    EXPECT_NE(q.value(0).toString(), "yes");
  }
  if (Engine() == TEngine::MariaDB) {
    ASSERT_TRUE(q.exec("SELECT @kovrel IS NULL") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
  }
}

// Names with every character a careless or hostile schema may hold, also the quote itself:
// the fields, the key and the table's statements name exactly these columns.
TEST_P(MetadataSafety, NamesArriveByteForByteAsTheEngineStoresThem) {
  const Lines names = {"li\"mit", "limit", "a b", "it's", "1st", "Grüße", "MixedCase", "select", "back`tick"};
  // Doubles the engine's own quote inside the name: li"mit becomes "li""mit", and on MariaDB
  // back`tick becomes `back``tick`.
  const auto q = [&](const std::string& name) {
    const std::string quote = Engine() == TEngine::MariaDB ? "`" : "\"";
    return quote + Replace(name, quote, quote + quote) + quote;
  };
  // Holds both quote characters, so on each engine one of them needs doubling.
  const std::string table = "Odd \"Tab`le";
  std::string columns;
  for (const std::string& n : names) columns += (columns.empty() ? "" : ", ") + q(n) + " INT";
  db_->Exec("CREATE TABLE " + q(table) + " (" + columns + ", PRIMARY KEY (" + q("li\"mit") + ", " + q("a b") + "))");

  std::string select;
  for (const std::string& n : names) select += (select.empty() ? "" : ", ") + q(n);
  SetSQL("SELECT " + select + " FROM " + q(table));
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), names);

  auto* t = new TKVRTable(module_.get());
  t->SetName("Table1");
  t->SetSQLConnection(connection_);
  // The name goes in without quotes; quoting it for the statement is left to the table component.
  t->SetTableName(table);
  t->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*t), names);
  TStringList keys;
  keys.SetCommaText(t->PSGetKeyFields());
  // The key comes as comma text and is parsed by TStringList, since its names hold a quote and a
  // blank. The order is that of the PRIMARY KEY clause.
  EXPECT_EQ(keys.Items(), (Lines{"li\"mit", "a b"}));
}

INSTANTIATE_TEST_SUITE_P(MariaDB, MariaDBMode, testing::Values(TEngine::MariaDB),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });
INSTANTIATE_TEST_SUITE_P(Engines, MetadataSafety, testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });
}  // namespace
