// The dry run on real databases: the statements run once on one row inside a transaction that is
// always rolled back, so every table's rows are the same afterwards, whatever happened on the
// way (a failing statement, a lock held elsewhere, the process killed). And what the engine
// refuses when it prepares a statement, with its place in the user's text.
#include "host/db/DryRun.h"
#include "host/db/EDatabaseError.h"
#include "text/TextUtil.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRTable.h"
#include "sqlgen/SQLGenerator.h"
#include "tests/servers/TestDatabases.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
// Every row in key order, hashed: equal before and after means the database kept nothing.
std::string Checksum(TTestDatabase& db, const std::string& table) {
  // Reads through the test database's own Admin() handle and not through the TKVRConnection under
  // test, so the comparison does not depend on the state a dry run leaves that connection in.
  QSqlQuery q(db.Admin());
  // Without an order the engine may return the same rows in another sequence and the hash would
  // differ. Sorting by positions 1 and 2 means a table needs at least two columns. The name goes
  // into the SQL as it stands, so one with a space has to arrive quoted already, as db->Q("Order
  // Items") does.
  if (!q.exec(QString::fromStdString("SELECT * FROM " + table + " ORDER BY 1, 2")))
    throw std::runtime_error(q.lastError().text().toStdString());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  int rows = 0;
  while (q.next()) {
    ++rows;
    for (int i = 0; i < q.record().count(); ++i) {
      const QVariant v = q.value(i);
      // A marker stands in for NULL, because its toByteArray() would be empty and look the same as
      // an empty string.
      hash.addData(v.isNull() ? QByteArray("<null>") : v.toByteArray());
      // The separator after each value keeps neighbours apart: 'ab', 'c' and 'a', 'bc' would
      // otherwise feed the same bytes to the hash. The other separator below does the same for
      // rows.
      hash.addData(QByteArray(1, '\x1f'));
    }
    hash.addData(QByteArray(1, '\x1e'));
  }
  // The column count comes from the query's record and not from a row, so it is known for an empty
  // table too, which then gives "0 rows, 2 columns, " and the hash of no data.
  return std::to_string(rows) + " rows, " + std::to_string(q.record().count()) + " columns, " +
         hash.result().toHex().toStdString();
}

// The rights of an application's login: the rows of the database's tables and its functions, no
// superuser and no file rights; on MariaDB also TRIGGER, without which it could not tell what the
// triggers it fires would do.
std::string ApplicationLogin(TTestDatabase& db) {
  if (db.Engine() == TEngine::PostgreSQL)
    return db.CreateLogin({"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %U",
                           "GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %U",
                           "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO %U",
                           "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT USAGE, SELECT, UPDATE ON SEQUENCES TO %U"});
  return db.CreateLogin({"GRANT SELECT, INSERT, UPDATE, DELETE, TRIGGER, EXECUTE ON " + db.Name() + ".* TO %U"});
}

struct TDryRunFixture {
  std::unique_ptr<TTestDatabase> db;
  TComponent module;
  TKVRConnection* connection = nullptr;

  // As the application's login unless `user` names another; the server's own login has every
  // right, and the dry run warns of that.
  void Connect(const std::vector<std::string>& params = {}, const std::string& user = {}) {
    connection = new TKVRConnection(&module);
    db->Configure(*connection);
    // The embedded Firebird engine takes the database owner's name and checks no password.
    if (db->Engine() != TEngine::SQLite && db->Engine() != TEngine::Firebird)
      connection->SetUserName(user.empty() ? ApplicationLogin(*db) : user);
    else if (!user.empty())
      connection->SetUserName(user);
    std::vector<std::string> all = connection->Params();
    all.insert(all.end(), params.begin(), params.end());
    connection->SetParams(all);
  }

  // What the editor reads for the table and what the generator makes of it, key fields
  // marked as keys and every other field for update.
  TCheckRequest Request(const std::string& table, bool quoteAll = false) {
    TKVRTable dataSet(&module);
    dataSet.SetSQLConnection(connection);
    // The table list gives a name as the engine stores it: a plain one made unquoted is folded
    // (Firebird: to capitals).
    const bool plain = !table.empty() && std::all_of(table.begin(), table.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    dataSet.SetTableName(plain ? EngineTraits(db->Engine()).Fold(table) : table);
    dataSet.FieldDefs()->Update();
    TCheckRequest request;
    TStringList keys;
    keys.SetCommaText(dataSet.PSGetKeyFields());
    request.keys = keys.Items();
    request.quoteString = dataSet.PSGetQuoteChar();
    request.dialect = EngineDialect(connection->Engine());
    TGenRequest gen;
    gen.TableText = table;
    gen.QuoteString = request.quoteString;
    gen.QuoteTable = quoteAll;
    gen.QuoteFields = quoteAll;
    for (int i = 0; i < dataSet.FieldDefs()->Count(); ++i) {
      const std::string name = dataSet.FieldDefs()->GetFieldDef(i).Name;
      request.fields.push_back(name);
      const bool key = keys.IndexOf(name) >= 0;
      gen.Fields.push_back({name, key, !key});
    }
    const TGenStatements sql = GenerateSQL(gen);
    request.insertSQL = sql.Insert;
    request.modifySQL = sql.Modify;
    request.deleteSQL = sql.Delete;
    request.refreshSQL = sql.Refresh;
    return request;
  }
};

std::string Describe(const std::vector<TFinding>& findings) {
  std::string out;
  for (const TFinding& f : findings)
    out += std::to_string(static_cast<int>(f.statement)) + ":" + std::to_string(f.line) + ":" +
           std::to_string(f.column) + " " + SeverityName(f.severity) + " " + f.message + "\n";
  return out;
}

// Returns the first finding for that statement, or null if it has none, so callers assert on the
// pointer or on the number of findings before they use it. The pointer goes into the caller's
// vector and is valid only while that vector lives unchanged.
const TFinding* FindingOf(const std::vector<TFinding>& findings, TStatementKind kind) {
  for (const TFinding& f : findings)
    if (f.statement == kind) return &f;
  return nullptr;
}

// Another session of this database whose statement has run long enough on a three-row table to
// be waiting for a lock. Not information_schema.INNODB_TRX: the server refreshes that table only
// after 100 ms without any reader, so two tests polling it at once can keep it stale for good.
std::string MariaDBWaitingSession(const std::string& what) {
  return "SELECT " + what + " FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND ID <> CONNECTION_ID()"
         " AND COMMAND <> 'Sleep' AND TIME_MS > 300";
}

// items(id, name, qty) with three rows, and item_lines that refer to item 3.
void CreateItems(TTestDatabase& db) {
  const std::string engineClause = db.Engine() == TEngine::MariaDB ? " ENGINE=InnoDB" : "";
  db.Exec("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40), qty INT)" + engineClause);
  // One row a statement: Firebird takes no list of rows after VALUES.
  for (const char* row : {"1, 'one', 10", "2, 'two', 20", "3, 'three', 30"})
    db.Exec(std::string("INSERT INTO items VALUES (") + row + ")");
  db.Exec("CREATE TABLE item_lines (id INT PRIMARY KEY, item_id INT NOT NULL REFERENCES items (id))" + engineClause);
  db.Exec("INSERT INTO item_lines VALUES (1, 3)");
}

// The class has the same name as the function it tests, and inside a test body the plain name
// means the class, hence ::DryRun in the calls. Every test here gets fresh tables from SetUp() and
// is checked again in TearDown(), so a test need not compare items or item_lines itself, but it
// must undo its own changes to them.
class DryRun : public testing::TestWithParam<TEngine>, protected TDryRunFixture {
protected:
  void SetUp() override {
    KOVREL_REQUIRE_DATABASE_INTO(db, GetParam());
    CreateItems(*db);
    // Taken after the tables are filled and before any test body runs. Tables that a test creates
    // later are not covered and need their own comparison.
    before_ = Checksum(*db, "items");
    linesBefore_ = Checksum(*db, "item_lines");
  }
  void TearDown() override {
    // db is still null if SetUp() did not get a database, and the checksums below would
    // dereference it. After a fatal failure the test stopped halfway, perhaps with its own
    // transaction open, so a comparison would say nothing about the dry run.
    if (!db || HasFatalFailure()) return;
    EXPECT_EQ(Checksum(*db, "items"), before_);
    EXPECT_EQ(Checksum(*db, "item_lines"), linesBefore_);
  }
  std::string before_, linesBefore_;
};

TEST_P(DryRun, GeneratedStatementsTouchTheirOneRowEachAndLeaveNothing) {
  Connect();
  // The empty last argument names no row, so the dry run picks one itself. The statements run as
  // modify, refresh, delete, insert: the insert can only succeed because the delete has just
  // removed the row with the same primary key.
  const TDryRunResult r = ::DryRun(*connection, Request("items"), "items", {});
  EXPECT_TRUE(r.rowsTouched);
  EXPECT_EQ(r.counts.modify, 1);
  EXPECT_EQ(r.counts.refresh, 1);
  EXPECT_EQ(r.counts.deleteRows, 1);
  EXPECT_EQ(r.counts.insert, 1);
  EXPECT_TRUE(r.findings.empty()) << Describe(r.findings);
}

// Names that need quoting everywhere, a reserved word, a composite key out of column order, a
// NULL and a binary value: what is read is bound back unchanged, so every WHERE finds its row.
TEST_P(DryRun, QuotedNamesCompositeKeyNullsAndBytesBindBackUnchanged) {
  const TEngine engine = GetParam();
  const std::string blob = engine == TEngine::PostgreSQL ? "BYTEA" : engine == TEngine::MariaDB ? "VARBINARY(16)" : "BLOB";
  const std::string table = db->Q("Order Items");
  db->Exec("CREATE TABLE " + table + " (" + db->Q("Item No") + " INT NOT NULL, " + db->Q("Order") + " INT, " +
           db->Q("Region") + " VARCHAR(10) NOT NULL, " + db->Q("Data") + " " + blob + ", " + db->Q("Price") +
           " DOUBLE PRECISION, PRIMARY KEY (" + db->Q("Region") + ", " + db->Q("Item No") + "))");
  const std::string bytes = engine == TEngine::PostgreSQL ? "'\\x00ff27'" : "X'00FF27'";
  db->Exec("INSERT INTO " + table + " VALUES (7, NULL, 'north', " + bytes + ", 0.1)");
  db->Exec("INSERT INTO " + table + " VALUES (3, 2, 'south', NULL, 1e-300)");
  const std::string before = Checksum(*db, table);
  Connect();
  const TDryRunResult r = ::DryRun(*connection, Request("Order Items", true), "Order Items", {});
  EXPECT_TRUE(r.rowsTouched);
  EXPECT_EQ(r.counts.modify, 1);
  EXPECT_EQ(r.counts.refresh, 1);
  EXPECT_EQ(r.counts.deleteRows, 1);
  EXPECT_EQ(r.counts.insert, 1);
  EXPECT_TRUE(r.findings.empty()) << Describe(r.findings);
  EXPECT_EQ(Checksum(*db, table), before);
}

// The modify changes row 3 for real; the delete then hits the foreign key of item_lines (SQLite's
// connection does not enforce foreign keys, so a trigger refuses there). The failure is the
// delete's finding, the insert is not run, and the modify's change is rolled back too.
TEST_P(DryRun, AStatementFailingHalfwayIsAFindingAndEverythingIsRolledBack) {
  if (GetParam() == TEngine::SQLite)
    db->Exec("CREATE TRIGGER keep_items BEFORE DELETE ON items BEGIN SELECT RAISE(ABORT, 'items are kept'); END");
  Connect();
  TCheckRequest request = Request("items");
  // Replaces the generated modify with one that really changes the row, to name 'changed' and qty
  // 31. The generated one writes back the values it read, so a missing rollback would not show.
  request.modifySQL = "UPDATE items SET name = 'changed', qty = qty + 1 WHERE id = :OLD_id";
  // Row 3 is named because item_lines refers to it; the delete of another row would succeed.
  const TDryRunResult r = ::DryRun(*connection, request, "items", {{"id", "3"}});
  EXPECT_EQ(r.counts.modify, 1);
  EXPECT_EQ(r.counts.refresh, 1);
  // A count of -1 stands for a statement that did not run to its end, whether it failed or was
  // never started. A statement that ran and hit nothing counts 0.
  EXPECT_EQ(r.counts.deleteRows, -1);
  EXPECT_EQ(r.counts.insert, -1);
  const TFinding* del = FindingOf(r.findings, TStatementKind::Delete);
  ASSERT_NE(del, nullptr) << Describe(r.findings);
  EXPECT_EQ(del->severity, TSeverity::Error);
  EXPECT_NE(del->message.find("failed"), std::string::npos) << del->message;
  const TFinding* insert = FindingOf(r.findings, TStatementKind::Insert);
  ASSERT_NE(insert, nullptr) << Describe(r.findings);
  // The delete carries the error; the insert that could not be tried because of it gets only a
  // warning, so the cause and its consequence can be told apart.
  EXPECT_EQ(insert->severity, TSeverity::Warning);
}

TEST_P(DryRun, AStatementTheEnginePreparesNotIsNotRunAndTheOthersAre) {
  Connect();
  TCheckRequest request = Request("items");
  request.refreshSQL = "SELECT name, nope\r\nFROM items\r\nWHERE id = :id";
  const TDryRunResult r = ::DryRun(*connection, request, "items", {});
  EXPECT_EQ(r.counts.refresh, -1);
  EXPECT_EQ(r.counts.modify, 1);
  EXPECT_EQ(r.counts.deleteRows, 1);
  EXPECT_EQ(r.counts.insert, 1);
  ASSERT_EQ(r.findings.size(), 1u) << Describe(r.findings);
  EXPECT_EQ(r.findings[0].statement, TStatementKind::Refresh);
  // Firebird names the column as it folds it.
  EXPECT_NE(Lower(r.findings[0].message).find("nope"), std::string::npos) << r.findings[0].message;
}

// Each count that is not one is an error saying how many; the insert still puts one row back.
TEST_P(DryRun, AWhereThatHitsMoreRowsIsReportedWithItsCount) {
  Connect();
  TCheckRequest request = Request("items");
  // The numbers hold for row 1, with id 1 and qty 10, which the dry run takes when none is named.
  // The modify hits ids 1 and 2, the refresh returns ids 2 and 3, and the delete takes qty <= 20,
  // again ids 1 and 2. Row 3 has to stay out of the delete, because item_lines refers to it.
  request.modifySQL = "UPDATE items SET qty = qty WHERE id = :OLD_id OR id = 2";
  request.refreshSQL = "SELECT name FROM items WHERE id <> :id";
  request.deleteSQL = "DELETE FROM items WHERE qty <= :OLD_qty + 10";
  const TDryRunResult r = ::DryRun(*connection, request, "items", {});
  EXPECT_EQ(r.counts.modify, 2);
  EXPECT_EQ(r.counts.refresh, 2);
  EXPECT_EQ(r.counts.deleteRows, 2);
  // Two rows were deleted but the insert binds the values of the chosen row alone, so it adds one.
  // Row 2 comes back only with the rollback.
  EXPECT_EQ(r.counts.insert, 1);
  ASSERT_EQ(r.findings.size(), 3u) << Describe(r.findings);
  EXPECT_NE(FindingOf(r.findings, TStatementKind::Modify)->message.find("touched 2 rows"), std::string::npos);
  EXPECT_NE(FindingOf(r.findings, TStatementKind::Refresh)->message.find("returned 2 rows"), std::string::npos);
  EXPECT_NE(FindingOf(r.findings, TStatementKind::Delete)->message.find("touched 2 rows"), std::string::npos);
}

TEST_P(DryRun, AWhereThatMissesTheRowIsReportedAndTheInsertIsNotDoubled) {
  Connect();
  TCheckRequest request = Request("items");
  // The chosen row has the name 'one', so the added condition makes the delete miss it. The row is
  // then still there, and an insert with the same id would break the primary key, so the dry run
  // skips it with a warning instead of reporting a misleading error.
  request.deleteSQL = "DELETE FROM items WHERE id = :OLD_id AND name IS NULL";
  const TDryRunResult r = ::DryRun(*connection, request, "items", {});
  EXPECT_EQ(r.counts.deleteRows, 0);
  EXPECT_EQ(r.counts.insert, -1);
  ASSERT_NE(FindingOf(r.findings, TStatementKind::Delete), nullptr) << Describe(r.findings);
  EXPECT_NE(FindingOf(r.findings, TStatementKind::Delete)->message.find("touched no row"), std::string::npos);
  ASSERT_NE(FindingOf(r.findings, TStatementKind::Insert), nullptr) << Describe(r.findings);
  EXPECT_EQ(FindingOf(r.findings, TStatementKind::Insert)->severity, TSeverity::Warning);
}

// SQLite's OR ROLLBACK ends the whole transaction: what ran is undone and nothing more runs.
TEST_P(DryRun, AStatementThatMakesTheEngineEndTheTransactionStopsTheRun) {
  if (GetParam() != TEngine::SQLite) GTEST_SKIP() << "OR ROLLBACK is SQLite's";
  Connect();
  TCheckRequest request = Request("items");
  // Row 1 is to get id 2, which row 2 already has. The clash makes SQLite end the transaction, and
  // a delete or insert run after that would be committed on its own, outside any transaction.
  request.refreshSQL = "UPDATE OR ROLLBACK items SET id = 2 WHERE id = :id";
  request.modifySQL = "UPDATE items SET name = 'changed' WHERE id = :OLD_id";
  const TDryRunResult r = ::DryRun(*connection, request, "items", {});
  // The count tells that the modify ran, not that its change lasted: by now SQLite has undone it.
  // TearDown() confirms that name is not 'changed'.
  EXPECT_EQ(r.counts.modify, 1);
  EXPECT_EQ(r.counts.refresh, -1);
  EXPECT_EQ(r.counts.deleteRows, -1);
  EXPECT_EQ(r.counts.insert, -1);
  const TFinding* f = FindingOf(r.findings, TStatementKind::Refresh);
  ASSERT_NE(f, nullptr) << Describe(r.findings);
  EXPECT_NE(f->message.find("rolled the transaction back"), std::string::npos) << f->message;
}

TEST_P(DryRun, AParameterThatNamesNoColumnIsBoundAsNullWithAWarning) {
  Connect();
  TCheckRequest request = Request("items");
  request.modifySQL = "UPDATE items\r\nSET name = :nam\r\nWHERE id = :OLD_id";
  const TDryRunResult r = ::DryRun(*connection, request, "items", {});
  EXPECT_EQ(r.counts.modify, 1);
  ASSERT_EQ(r.findings.size(), 1u) << Describe(r.findings);
  EXPECT_EQ(r.findings[0].severity, TSeverity::Warning);
  EXPECT_EQ(r.findings[0].line, 2);
  EXPECT_EQ(r.findings[0].column, 12);
  EXPECT_NE(r.findings[0].message.find(":nam"), std::string::npos) << r.findings[0].message;
}

TEST_P(DryRun, AnEmptyTableIsPreparedOnly) {
  db->Exec("CREATE TABLE empty_items (id INT PRIMARY KEY, name VARCHAR(40))");
  Connect();
  TDryRunResult r = ::DryRun(*connection, Request("empty_items"), "empty_items", {});
  EXPECT_FALSE(r.rowFound);
  EXPECT_FALSE(r.rowsTouched);
  EXPECT_EQ(r.counts.modify, -1);
  EXPECT_EQ(r.counts.insert, -1);
  // Nothing ran, which is no pass.
  ASSERT_EQ(r.findings.size(), 1u) << Describe(r.findings);
  EXPECT_EQ(r.findings[0].severity, TSeverity::Error);
  EXPECT_NE(r.findings[0].message.find("no row in the table"), std::string::npos) << r.findings[0].message;

  // The engine still checks every statement.
  TCheckRequest request = Request("empty_items");
  request.modifySQL = "UPDATE empty_items SET nme = :name WHERE id = :OLD_id";
  r = ::DryRun(*connection, request, "empty_items", {});
  EXPECT_FALSE(r.rowsTouched);
  ASSERT_EQ(r.findings.size(), 2u) << Describe(r.findings);
  EXPECT_EQ(r.findings[0].statement, TStatementKind::Modify);
  EXPECT_NE(r.findings[1].message.find("no row in the table"), std::string::npos) << r.findings[1].message;
  EXPECT_EQ(Checksum(*db, "empty_items"), "0 rows, 2 columns, " +
                                              QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex().toStdString());
}

TEST_P(DryRun, TheRowCanBeChosenByItsKey) {
  Connect();
  TCheckRequest request = Request("items");
  // Only row 2 satisfies these.
  request.modifySQL = "UPDATE items SET qty = :qty WHERE id = :OLD_id AND name = 'two'";
  // Row 2 has qty 20, and the modify before writes back the same qty that was read, so the
  // condition still holds when the refresh runs. Had the dry run taken row 1, both statements
  // would have hit nothing.
  request.refreshSQL = "SELECT name FROM items WHERE id = :id AND qty = 20";
  TDryRunResult r = ::DryRun(*connection, request, "items", {{"id", "2"}});
  EXPECT_TRUE(r.rowsTouched);
  EXPECT_EQ(r.counts.modify, 1);
  EXPECT_EQ(r.counts.refresh, 1);
  EXPECT_TRUE(r.findings.empty()) << Describe(r.findings);

  // The key column's case need not match; a key that matches no row touches nothing.
  r = ::DryRun(*connection, request, "items", {{"ID", "99"}});
  // A key without a row is a result and not an exception, the same result an empty table gives.
  EXPECT_FALSE(r.rowsTouched);
  EXPECT_EQ(r.counts.modify, -1);

  // A value is bound, never pasted into the SQL.
  try {
    // The engines differ in what they make of text that is no number when compared with an INT
    // column, so both a result and an exception are accepted here.
    r = ::DryRun(*connection, request, "items", {{"id", "2' OR '1'='1"}});
    EXPECT_NE(r.counts.modify, 3);
  } catch (const EDatabaseError&) {
    // PostgreSQL refuses the text as an integer.
  }
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM items"), 3);
}

TEST_P(DryRun, ARowThatDoesNotNameTheKeyIsRefused) {
  db->Exec("CREATE TABLE pairs (a INT NOT NULL, b INT NOT NULL, v INT, PRIMARY KEY (a, b))");
  db->Exec("INSERT INTO pairs VALUES (1, 1, 5)");
  Connect();
  const TCheckRequest request = Request("pairs");
  const struct {
    std::vector<std::pair<std::string, std::string>> row;
    const char* expected;
  } cases[] = {{{{"a", "1"}}, "no value is given for key column b"},
               {{{"a", "1"}, {"b", "1"}, {"v", "5"}}, "v is not a key column"},
               {{{"a", "1"}, {"A", "1"}}, "given twice"}};
  for (const auto& c : cases) {
    try {
      ::DryRun(*connection, request, "pairs", c.row);
      ADD_FAILURE() << c.expected;
    } catch (const EDatabaseError& e) {
      // Firebird names the key columns as it stores them, in capitals.
      EXPECT_NE(Lower(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

// What a rollback cannot undo is refused before anything runs.
TEST_P(DryRun, StatementsThatChangeTheSchemaOrEndTheTransactionAreRefused) {
  const TEngine engine = GetParam();
  // The process id keeps test runs apart, so a file left by another run does not count as written
  // by this one.
  const std::string outfile = QDir::tempPath().toStdString() + "/kovrel-dry-run-" + std::to_string(getpid());
  std::vector<std::string> statements = {"ALTER TABLE items ADD COLUMN extra INT", "DROP TABLE item_lines",
                                         "CREATE TABLE other (a INT)", "COMMIT"};
  if (engine == TEngine::SQLite) {
    statements.push_back("PRAGMA foreign_keys = ON");
    statements.push_back("SAVEPOINT s");
  }
  if (engine == TEngine::PostgreSQL) {
    statements.push_back("SET search_path = nowhere");
    // This begins like a plain read but creates a table.
    statements.push_back("SELECT * INTO copy_of_items FROM items");
  }
  if (engine == TEngine::MariaDB) {
    statements.push_back("SET autocommit = 1");
    // A user variable belongs to the session and keeps its value after a rollback.
    statements.push_back("SELECT name FROM items INTO @kept");
    // The server writes this file outside the transaction, so rolling back would not remove it.
    statements.push_back("SELECT name FROM items INTO OUTFILE '" + outfile + "'");
    statements.push_back("/*!SELECT name FROM items LIMIT 1 INTO @kept FOR*/ UPDATE");
  }
  Connect();
  for (const std::string& sql : statements) {
    // Only the modify is replaced and the other three stay as generated, so a refusal has to name
    // the modify.
    TCheckRequest request = Request("items");
    request.modifySQL = sql;
    try {
      const TDryRunResult r = ::DryRun(*connection, request, "items", {});
      // A statement the engine will not even prepare never runs either.
      const TFinding* f = FindingOf(r.findings, TStatementKind::Modify);
      // Two outcomes are right: the dry run throws its refusal, or the engine itself does not
      // prepare the statement and that becomes an error finding. In both the statement must not
      // have run.
      EXPECT_TRUE(f && f->severity == TSeverity::Error) << sql << "\n" << Describe(r.findings);
      EXPECT_EQ(r.counts.modify, -1) << sql;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("refuses the modify statement"), std::string::npos) << sql << ": " << e.what();
    }
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(outfile)));
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM item_lines"), 1);
}

TEST_P(DryRun, ALockHeldElsewhereEndsAtTheLockLimitAsAFinding) {
  Connect({"LOCK_TIMEOUT=1"});
  const TCheckRequest request = Request("items");
  // Firebird has no BEGIN: Qt's transaction holds the lock there.
  const bool firebird = GetParam() == TEngine::Firebird;
  if (firebird) ASSERT_TRUE(db->Admin().transaction());
  else db->Exec(GetParam() == TEngine::SQLite ? "BEGIN IMMEDIATE" : "BEGIN");
  db->Exec("UPDATE items SET qty = qty WHERE id = 1");
  const auto rollback = [&] { firebird ? void(db->Admin().rollback()) : db->Exec("ROLLBACK"); };
  TDryRunResult r;
  try {
    r = ::DryRun(*connection, request, "items", {});
  } catch (...) {
    rollback();
    throw;
  }
  rollback();
  ASSERT_FALSE(r.findings.empty());
  const TFinding& f = r.findings.back();
  EXPECT_EQ(f.statement, TStatementKind::Modify);
  EXPECT_EQ(f.severity, TSeverity::Error);
  EXPECT_NE(f.message.find("lock limit of 1 s"), std::string::npos) << f.message;
  EXPECT_EQ(r.counts.insert, -1);
  EXPECT_EQ(r.counts.deleteRows, -1);

  // The connection is fine afterwards.
  r = ::DryRun(*connection, request, "items", {});
  EXPECT_TRUE(r.findings.empty()) << Describe(r.findings);
  EXPECT_EQ(r.counts.insert, 1);
}

TEST_P(DryRun, AStatementLongerThanTheLimitIsCancelledAsAFinding) {
  const TEngine engine = GetParam();
  Connect({"STATEMENT_TIMEOUT=1"});
  TCheckRequest request = Request("items");
  request.refreshSQL =
      engine == TEngine::SQLite ? "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)\n"
                                  "SELECT name FROM items WHERE id = :id AND (SELECT max(x) FROM c) > 0"
      : engine == TEngine::PostgreSQL ? "SELECT name FROM items WHERE id = :id AND pg_sleep(30) IS NOT NULL"
      : engine == TEngine::MariaDB    ? "SELECT name FROM items WHERE id = :id AND SLEEP(30) = 0"
                                      // Firebird has no sleep: a count of billions of rows takes as long.
                                      : "SELECT name FROM items WHERE id = :id AND (SELECT COUNT(*) FROM RDB$FIELDS a, "
                                        "RDB$FIELDS b, RDB$FIELDS c, RDB$FIELDS d) > 0";
  // Sleeping is volatile: allowed here, so that the limit can end it.
  TDryRunOptions allowSleeping;
  allowSleeping.allowVolatile = true;
  const TDryRunResult r = ::DryRun(*connection, request, "items", {}, allowSleeping);
  EXPECT_EQ(r.counts.modify, 1);
  EXPECT_EQ(r.counts.refresh, -1);
  EXPECT_EQ(r.counts.deleteRows, -1);
  const TFinding* f = FindingOf(r.findings, TStatementKind::Refresh);
  ASSERT_NE(f, nullptr) << Describe(r.findings);
  EXPECT_NE(f->message.find("statement limit of 1 s"), std::string::npos) << f->message;
}

// The check prepares inside the caller's transaction without ending it or losing its work.
TEST_P(DryRun, PreparingInsideTheCallersTransactionLeavesItAsItWas) {
  Connect();
  QSqlDatabase& live = connection->Connection();
  ASSERT_TRUE(live.transaction());
  {
    // The inner block ends this query before the check starts, so that no statement of the test's
    // own is still active on the shared connection.
    QSqlQuery q(live);
    ASSERT_TRUE(q.exec("INSERT INTO items VALUES (4, 'four', 40)")) << q.lastError().text().toStdString();
  }
  TCheckRequest request;
  // The missing column nme is the hard case: in PostgreSQL an error inside a transaction blocks
  // everything after it until a rollback. The refresh after it must still prepare, and row 4 must
  // still be readable below.
  request.modifySQL = "UPDATE items SET nme = :name WHERE id = :OLD_id";
  request.refreshSQL = "SELECT name FROM items WHERE id = :id";
  const std::vector<TFinding> findings = PrepareStatements(*connection, request);
  EXPECT_EQ(findings.size(), 1u) << Describe(findings);
  {
    QSqlQuery q(live);
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM items WHERE id = 4") && q.next()) << q.lastError().text().toStdString();
    // Row 4 exists only in the open transaction, so finding it shows that the transaction was
    // neither committed nor rolled back and restarted; the rollback afterwards then has to remove
    // it for TearDown().
    EXPECT_EQ(q.value(0).toInt(), 1);
  }
  ASSERT_TRUE(live.rollback());
}

TEST_P(DryRun, AConnectionInsideATransactionIsRefused) {
  Connect();
  const TCheckRequest request = Request("items");
  ASSERT_TRUE(connection->Connection().transaction());
  try {
    ::DryRun(*connection, request, "items", {});
    ADD_FAILURE() << "the dry run would have rolled back the caller's transaction";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("inside a transaction"), std::string::npos) << e.what();
  }
  // The dry run refuses before it touches the caller's transaction, so it is still open and the
  // test has to end it.
  connection->Connection().rollback();
}

// The server ends the dry run's session while its modify waits for a lock: the run fails with
// the broken connection, the server has rolled back, and the next run opens the connection again.
TEST_P(DryRun, AConnectionThatDropsMidwayLeavesNothing) {
  const TEngine engine = GetParam();
  if (engine == TEngine::SQLite || engine == TEngine::Firebird)
    GTEST_SKIP() << "a SQLite or embedded Firebird connection has no server to drop it";
  Connect({"LOCK_TIMEOUT=60", "STATEMENT_TIMEOUT=60"});
  const TCheckRequest request = Request("items");
  db->Exec("BEGIN");
  db->Exec("UPDATE items SET qty = qty WHERE id = 1");
  const std::string name = db->Name(), socket = db->SocketFolder();
  // Whether the session was ended, and else the last reason why not: a killer that could not do
  // its part must say so rather than leave the run to its statement limit.
  bool killed = false;
  std::string whyNot = "no waiting session was seen";
  std::thread killer([engine, name, socket, &killed, &whyNot] {
    // Qt's connections belong to the thread that made them.
    {
      QSqlDatabase own = QSqlDatabase::addDatabase(engine == TEngine::PostgreSQL ? "QPSQL" : "QMARIADB", "dry-run-killer");
      own.setDatabaseName(QString::fromStdString(name));
      if (engine == TEngine::PostgreSQL) {
        own.setHostName(QString::fromStdString(socket));
        own.setUserName(QString::fromStdString(ServerSetting("KOVREL_PG_USER")));
      } else {
        own.setConnectOptions(QString::fromStdString("UNIX_SOCKET=" + socket));
        own.setUserName(QString::fromStdString(ServerSetting("KOVREL_MY_USER")));
      }
      const QString waiting =
          engine == TEngine::PostgreSQL
              ? "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'"
                " LIMIT 1"
              : QString::fromStdString(MariaDBWaitingSession("ID") + " LIMIT 1");
      // Well inside the run's lock limit of 60 s, also on a loaded machine: a failed open or
      // query is tried again.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
      while (!killed && std::chrono::steady_clock::now() < deadline) {
        if (!own.isOpen() && !own.open()) {
          whyNot = "cannot connect: " + own.lastError().text().toStdString();
        } else {
          QSqlQuery q(own);
          if (q.exec(waiting) && q.next()) {
            const QString id = q.value(0).toString();
            killed = q.exec(engine == TEngine::PostgreSQL ? "SELECT pg_terminate_backend(" + id + ")" : "KILL " + id);
            if (!killed) whyNot = "cannot end the session: " + q.lastError().text().toStdString();
            continue;
          }
          if (q.lastError().isValid()) whyNot = "cannot look for it: " + q.lastError().text().toStdString();
        }
        QThread::msleep(100);
      }
    }
    QSqlDatabase::removeDatabase("dry-run-killer");
  });
  std::string failure;
  try {
    const TDryRunResult r = ::DryRun(*connection, request, "items", {});
    failure = Describe(r.findings);
  } catch (const EDatabaseError& e) {
    failure = e.what();
  }
  killer.join();
  db->Exec("ROLLBACK");
  ASSERT_TRUE(killed) << whyNot;
  EXPECT_NE(failure.find("the connection to the server broke"), std::string::npos) << failure;
  const TDryRunResult again = ::DryRun(*connection, request, "items", {});
  EXPECT_TRUE(again.findings.empty()) << Describe(again.findings);
  EXPECT_EQ(again.counts.insert, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, DryRun, testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const auto& info) { return EngineName(info.param); });

// ---- MariaDB tables without transactions ----

class DryRunMariaDB : public testing::Test, protected TDryRunFixture {};

TEST_F(DryRunMariaDB, TablesWithoutTransactionsAreRefused) {
  KOVREL_REQUIRE_DATABASE(mariadb, TEngine::MariaDB);
  // The macro declares a local variable, and the fixture's Connect() works on db, so the database
  // is moved there first.
  db = std::move(mariadb);
  // MyISAM writes a change at once and for good; a rollback does not take it back.
  db->Exec("CREATE TABLE plain (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=MyISAM");
  db->Exec("INSERT INTO plain VALUES (1, 'one')");
  // A transactional table whose trigger writes to one that is not.
  db->Exec("CREATE TABLE audited (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
  db->Exec("INSERT INTO audited VALUES (1, 'one')");
  db->Exec("CREATE TABLE audit_log (what VARCHAR(20)) ENGINE=Aria TRANSACTIONAL=0");
  // The log is written only when a row is deleted, and no statement of the request mentions it.
  // Looking at the engine of audited alone would therefore miss it.
  db->Exec("CREATE TRIGGER audited_delete AFTER DELETE ON audited FOR EACH ROW INSERT INTO audit_log VALUES ('gone')");
  const std::string plain = Checksum(*db, "plain"), audited = Checksum(*db, "audited");
  Connect();
  const struct {
    const char* table;
    // The message has to name the table that cannot be rolled back: for audited that is audit_log,
    // not the table the user asked for.
    const char* named;
  } cases[] = {{"plain", "plain (MyISAM)"}, {"audited", "audit_log (Aria)"}};
  for (const auto& c : cases) {
    try {
      ::DryRun(*connection, Request(c.table), c.table, {});
      ADD_FAILURE() << c.table;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Checksum(*db, "plain"), plain);
  EXPECT_EQ(Checksum(*db, "audited"), audited);
  // Still empty, so the refusal came before the delete could fire the trigger.
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM audit_log"), 0);
}

// Another database's table of the same name, held exclusively by a running CREATE ... SELECT:
// the look for tables without transactions stays in the schemas the statements can mean, so
// the dry run neither waits for that lock nor fails at the statement limit.
TEST_F(DryRunMariaDB, ALockInAnotherDatabaseDoesNotHoldTheRunUp) {
  KOVREL_REQUIRE_DATABASE(mariadb, TEngine::MariaDB);
  KOVREL_REQUIRE_DATABASE(other, TEngine::MariaDB);
  db = std::move(mariadb);
  CreateItems(*db);
  const std::string before = Checksum(*db, "items");
  // A client process of its own holds the lock, because the statement blocks whoever sends it and
  // this thread has to go on with the dry run.
  QProcess holder;
  holder.start("mariadb", {"--no-defaults", "--socket=" + QString::fromStdString(other->SocketFolder()), "-u",
                           QString::fromStdString(ServerSetting("KOVREL_MY_USER")), QString::fromStdString(other->Name()),
                           "-e", "CREATE TABLE items SELECT SLEEP(30) AS x"});
  ASSERT_TRUE(holder.waitForStarted(10000));
  // Until the server runs the statement, the lock is not held.
  long long id = 0;
  // Looks up to 400 times, 25 ms apart, which is about 10 seconds.
  for (int tries = 0; tries < 400 && id == 0; ++tries) {
    // COALESCE turns "no such statement" into 0, which keeps the loop going. The search does not
    // find itself, because its own text begins with SELECT and the pattern is anchored at CREATE
    // TABLE.
    id = db->Scalar("SELECT COALESCE(MAX(ID), 0) FROM information_schema.PROCESSLIST"
                    " WHERE INFO LIKE 'CREATE TABLE items SELECT%'");
    if (id == 0) QThread::msleep(25);
  }
  ASSERT_GT(id, 0) << "the statement that holds the lock never ran";
  // Ended whatever happens, or dropping the other database would wait for it.
  const std::unique_ptr<void, std::function<void(void*)>> release(&holder, [&](void*) {
    db->Exec("KILL " + std::to_string(id));
    holder.waitForFinished(10000);
  });
  // Both limits are far below the 30 seconds the lock is held, so a dry run that waited for it
  // would end with a finding.
  Connect({"STATEMENT_TIMEOUT=2", "LOCK_TIMEOUT=1"});
  const TDryRunResult r = ::DryRun(*connection, Request("items"), "items", {});
  EXPECT_TRUE(r.rowsTouched);
  EXPECT_TRUE(r.findings.empty()) << Describe(r.findings);
  EXPECT_EQ(Checksum(*db, "items"), before);
}

// ---- a dry run whose process is killed while its transaction holds a change ----

// Run as a child of DryRunKilled: points a connection at the parent's database and starts a dry
// run that changes rows and then waits (a lock the parent holds, or SQLite's endless query)
// until it is killed.
TEST(DryRunChild, RunsUntilKilled) {
  const QByteArray engineName = qgetenv("KOVREL_DRY_RUN_CHILD");
  if (engineName.isEmpty()) GTEST_SKIP() << "run by DryRunKilled";
  const TEngine engine = engineName == "SQLite" ? TEngine::SQLite
                         : engineName == "PostgreSQL" ? TEngine::PostgreSQL
                                                      : TEngine::MariaDB;
  TKVRConnection connection;
  connection.SetDriverName(engineName.toStdString());
  connection.SetDatabase(qgetenv("KOVREL_DRY_RUN_DATABASE").toStdString());
  std::vector<std::string> params = {"LOCK_TIMEOUT=120", "STATEMENT_TIMEOUT=120"};
  if (engine == TEngine::PostgreSQL) {
    connection.SetHostName(ServerSetting("KOVREL_PG_SOCKET"));
    connection.SetUserName(ServerSetting("KOVREL_PG_USER"));
  } else if (engine == TEngine::MariaDB) {
    connection.SetUserName(ServerSetting("KOVREL_MY_USER"));
    params.push_back("UNIX_SOCKET=" + ServerSetting("KOVREL_MY_SOCKET"));
  }
  connection.SetParams(params);
  TCheckRequest request;
  request.dialect = EngineDialect(engine);
  if (engine == TEngine::SQLite) {
    request.modifySQL = "UPDATE bulk SET payload = randomblob(3000) WHERE id <> :OLD_id OR id = :OLD_id";
    request.refreshSQL = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)\n"
                         "SELECT payload FROM bulk WHERE id = :id AND (SELECT max(x) FROM c) > 0";
    ::DryRun(connection, request, "bulk", {});
  } else {
    request.modifySQL = "UPDATE items SET name = 'changed', qty = 0 WHERE id = :OLD_id";
    request.refreshSQL = "SELECT name FROM items WHERE id = :id";
    request.deleteSQL = "DELETE FROM items WHERE id = :OLD_id OR id = 2";
    ::DryRun(connection, request, "items", {});
  }
}

// Reads the file itself and not through SQLite, so pages written by an uncommitted transaction
// show up, which no query from another connection would reveal.
QByteArray FileBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Checks first and sleeps afterwards, so a condition that already holds costs no time. It gives up
// after 600 tries 100 ms apart, a minute plus the time the checks take.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 600; ++i) {
    if (condition()) return true;
    QThread::msleep(100);
  }
  return false;
}

class DryRunKilled : public testing::TestWithParam<TEngine> {};

TEST_P(DryRunKilled, LeavesTheDatabaseAsItWas) {
  const TEngine engine = GetParam();
  KOVREL_REQUIRE_DATABASE(db, engine);
  std::string table = "items", before;
  QByteArray fileBefore;
  if (engine == TEngine::SQLite) {
    // More changed pages than SQLite's cache holds, so that they reach the file itself and
    // only the journal can put it right.
    db->Exec("CREATE TABLE bulk (id INTEGER PRIMARY KEY, payload BLOB)");
    db->Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
             " INSERT INTO bulk SELECT i, zeroblob(3000) FROM n");
    table = "bulk";
    fileBefore = FileBytes(db->Name());
  } else {
    CreateItems(*db);
    db->Exec("BEGIN");
    db->Exec("UPDATE items SET qty = qty WHERE id = 2");
  }
  before = Checksum(*db, table);

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KOVREL_DRY_RUN_CHILD", QString::fromStdString(EngineName(engine)));
  env.insert("KOVREL_DRY_RUN_DATABASE", QString::fromStdString(db->Name()));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DryRunChild.RunsUntilKilled"});
  ASSERT_TRUE(child.waitForStarted(10000));

  bool holding = false;
  switch (engine) {
    case TEngine::SQLite:
      holding = WaitFor([&] { return FileBytes(db->Name()) != fileBefore; });
      break;
    case TEngine::PostgreSQL:
      holding = WaitFor([&] {
        // pg_locks is read live, also inside a transaction; the waiter holds locks in this database.
        return db->Scalar("SELECT COUNT(*) FROM pg_locks w WHERE NOT w.granted AND EXISTS (SELECT 1 FROM pg_locks h"
                          " JOIN pg_database d ON d.oid = h.database"
                          " WHERE h.pid = w.pid AND d.datname = current_database())") > 0;
      });
      break;
    case TEngine::MariaDB:
      holding = WaitFor([&] {
        return db->Scalar(MariaDBWaitingSession("COUNT(*)")) > 0;
      });
      break;
    case TEngine::Firebird:
      // Not among this test's engines: the embedded engine lets one process at a time open a
      // database file, so the child cannot open the one this process holds.
      break;
  }
  child.kill();
  child.waitForFinished(10000);
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  EXPECT_TRUE(holding) << "the child never reached the point where its transaction holds a change";

  if (engine != TEngine::SQLite) {
    db->Exec("ROLLBACK");
    // The server ends the killed client's session once its statement comes back.
    const std::string others = engine == TEngine::PostgreSQL
                                   ? "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                                     " AND pid <> pg_backend_pid()"
                                   : "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE()"
                                     " AND ID <> CONNECTION_ID()";
    EXPECT_TRUE(WaitFor([&] { return db->Scalar(others) == 0; }));
  } else {
    EXPECT_NE(FileBytes(db->Name()), fileBefore) << "the changes never reached the file";
  }
  EXPECT_EQ(Checksum(*db, table), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, DryRunKilled, testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const auto& info) { return EngineName(info.param); });

// ---- what the engine refuses when it prepares ----

class PrepareStatementsTest : public testing::TestWithParam<TEngine>, protected TDryRunFixture {};

TEST_P(PrepareStatementsTest, RefusalsComeWithTheEnginesWordsAndPlace) {
  const TEngine engine = GetParam();
  KOVREL_REQUIRE_DATABASE(database, engine);
  db = std::move(database);
  CreateItems(*db);
  Connect();
  TCheckRequest request;
  request.dialect = EngineDialect(engine);
  // Both on line 3, column 7: a missing column in the modify, a syntax error in the refresh,
  // both behind parameters whose native placeholders have other lengths than :"NAME".
  request.modifySQL = "UPDATE items\r\nSET name = :\"name\", qty = :qty\r\nWHERE nme = :OLD_id";
  request.refreshSQL = "SELECT name\r\nFROM items WHERE id = :\"id\"\r\n  AND AND qty = :qty";
  request.insertSQL = "  \r\n-- nothing to run\r\n";
  request.deleteSQL = "DELETE FROM items WHERE id = :OLD_id";
  std::vector<TFinding> findings = PrepareStatements(*connection, request);
  ASSERT_EQ(findings.size(), 2u) << Describe(findings);
  const TFinding& missing = findings[0];
  EXPECT_EQ(missing.statement, TStatementKind::Modify);
  EXPECT_EQ(missing.severity, TSeverity::Error);
  // Firebird names the column as it folds it, and calls a syntax error an unknown token.
  EXPECT_NE(Lower(missing.message).find("nme"), std::string::npos) << missing.message;
  const TFinding& syntax = findings[1];
  EXPECT_EQ(syntax.statement, TStatementKind::Refresh);
  EXPECT_NE(Lower(syntax.message).find(engine == TEngine::Firebird ? "token unknown" : "syntax"), std::string::npos)
      << syntax.message;
  // MariaDB names no place for an unknown column.
  if (engine == TEngine::MariaDB) {
    EXPECT_EQ(missing.line, 1);
    EXPECT_EQ(missing.column, 1);
  } else {
    EXPECT_EQ(missing.line, 3);
    EXPECT_EQ(missing.column, 7);
  }
  EXPECT_EQ(syntax.line, 3);
  EXPECT_EQ(syntax.column, 7) << syntax.message;

  // Only one statement runs where the component runs one.
  request = TCheckRequest();
  request.deleteSQL = "DELETE FROM items WHERE id = :OLD_id; DELETE FROM item_lines";
  findings = PrepareStatements(*connection, request);
  ASSERT_EQ(findings.size(), 1u) << Describe(findings);
  EXPECT_EQ(findings[0].statement, TStatementKind::Delete);
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM item_lines"), 1);

  // Nothing is run: a statement that would change data only prepares, with no finding.
  request = TCheckRequest();
  request.deleteSQL = "DELETE FROM item_lines";
  request.insertSQL = "INSERT INTO item_lines VALUES (:id, :item_id)";
  findings = PrepareStatements(*connection, request);
  EXPECT_TRUE(findings.empty()) << Describe(findings);
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM item_lines"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, PrepareStatementsTest,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const auto& info) { return EngineName(info.param); });
// ---- what acts outside the transaction ----

// A folder that the server's own user may write into, as an attacker's file would land.
struct TServerFolder {
  QTemporaryDir dir;
  TServerFolder() {
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
  }
  std::string File(const char* name) const { return dir.filePath(name).toStdString(); }
  bool Empty() const { return QDir(dir.path()).entryList(QDir::Files).isEmpty(); }
};

// One case of a statement or a trigger that acts outside the transaction: what the dry run must
// refuse before it runs anything, and the option that lets it run.
struct TOutsideCase {
  const char* what;
  const char* table;
  TStatementKind kind;
  std::string sql;  // replaces the generated statement of `kind`; empty keeps them all
  const char* named;
  const char* flag;
};

class DryRunOutside : public testing::TestWithParam<TEngine>, protected TDryRunFixture {
protected:
  // What the attacks would leave where a rollback does not reach: files, a sequence's value,
  // an auto-increment counter, a named lock.
  std::string Traces() {
    if (GetParam() == TEngine::PostgreSQL)
      return std::to_string(db->Scalar("SELECT last_value + CASE WHEN is_called THEN 1 ELSE 0 END FROM tally")) +
             (folder_.Empty() ? "" : " and a file");
    return std::to_string(db->Scalar("SELECT next_not_cached_value FROM tally")) + " " +
           std::to_string(db->Scalar("SELECT AUTO_INCREMENT FROM information_schema.TABLES"
                                     " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'counted'")) +
           " " + std::to_string(db->Scalar("SELECT IS_FREE_LOCK('kovrel_dry_run')")) +
           (folder_.Empty() ? "" : " and a file");
  }
  TServerFolder folder_;
};

TEST_P(DryRunOutside, WhatTheCatalogShowsActingOutsideTheTransactionIsRefusedBeforeAnythingRuns) {
  const TEngine engine = GetParam();
  KOVREL_REQUIRE_DATABASE_INTO(db, engine);
  CreateItems(*db);
  const std::string file = folder_.File("written");
  std::vector<TOutsideCase> cases;
  std::string login;
  if (engine == TEngine::PostgreSQL) {
    db->Exec("CREATE SEQUENCE tally");
    db->Exec("CREATE FUNCTION bump() RETURNS bigint LANGUAGE sql AS 'SELECT nextval(''tally'')'");
    // Its owner's rights, as a trigger an administrator wrote: the application's role may not
    // write files itself.
    db->Exec("CREATE FUNCTION note_change() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN"
             " PERFORM nextval('tally'); EXECUTE format('COPY (SELECT 1) TO %L', '" + file + "'); RETURN NEW; END $$");
    db->Exec("CREATE TABLE watched (id int PRIMARY KEY, name text)");
    db->Exec("INSERT INTO watched VALUES (1, 'one')");
    db->Exec("CREATE TRIGGER watched_change AFTER UPDATE ON watched FOR EACH ROW EXECUTE FUNCTION note_change()");
    db->Exec("CREATE FUNCTION bump_eq(int, int) RETURNS boolean LANGUAGE sql AS 'SELECT nextval(''tally'') > 0'");
    db->Exec("CREATE OPERATOR === (LEFTARG = int, RIGHTARG = int, FUNCTION = bump_eq)");
    db->Exec("CREATE VIEW busy AS SELECT id, name, bump() AS n FROM items");
    db->Exec("CREATE TABLE stamped (id int PRIMARY KEY, name text, tag bigint DEFAULT bump())");
    db->Exec("INSERT INTO stamped (id, name, tag) VALUES (1, 'one', 0)");
    db->Exec("SELECT lo_create(424242)");
    login = ApplicationLogin(*db);
    db->Exec("GRANT EXECUTE ON FUNCTION lo_export(oid, text) TO " + db->Q(login));
    db->Exec("GRANT SELECT ON LARGE OBJECT 424242 TO " + db->Q(login));
    db->Exec("GRANT pg_signal_backend TO " + db->Q(login));
    cases = {
        {"a trigger that takes a number and writes a server file", "watched", TStatementKind::Modify, "",
         "trigger watched_change on watched", "--allow-triggers"},
        {"lo_export in the refresh", "items", TStatementKind::Refresh,
         "SELECT name, lo_export(424242, '" + file + "') FROM items WHERE id = :id", "lo_export(oid,text)",
         "--allow-volatile"},
        {"setval in a WHERE", "items", TStatementKind::Modify,
         "UPDATE items SET name = :name WHERE id = :OLD_id AND setval('tally', 100) > 0", "setval(regclass,bigint)",
         "--allow-volatile"},
        {"pg_cancel_backend", "items", TStatementKind::Delete,
         "DELETE FROM items WHERE id = :OLD_id AND pg_cancel_backend(0) IS NOT NULL", "pg_cancel_backend(integer)",
         "--allow-volatile"},
        {"a function by its quoted, qualified name", "items", TStatementKind::Modify,
         "UPDATE items SET qty = \"public\".\"bump\"() WHERE id = :OLD_id", "bump()", "--allow-volatile"},
        {"an operator whose function is volatile", "items", TStatementKind::Refresh,
         "SELECT name FROM items WHERE id = :id AND qty===qty", "operator ===(integer,integer)", "--allow-volatile"},
        {"a view that calls a volatile function", "items", TStatementKind::Refresh,
         "SELECT name FROM busy WHERE id = :id", "bump()", "--allow-volatile"},
        {"a column default of the written table", "stamped", TStatementKind::Insert, "",
         "bump() (in a default or check of stamped)", "--allow-volatile"},
    };
  } else {
    db->Exec("CREATE SEQUENCE tally");
    db->Exec("CREATE TABLE counted (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(20)) ENGINE=InnoDB");
    for (const char* t : {"watched", "numbered", "sequenced"}) {
      db->Exec(std::string("CREATE TABLE ") + t + " (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
      db->Exec(std::string("INSERT INTO ") + t + " VALUES (1, 'one')");
    }
    db->Exec("CREATE TRIGGER watched_file AFTER UPDATE ON watched FOR EACH ROW SELECT 1 INTO OUTFILE '" + file + "'");
    db->Exec("CREATE TRIGGER numbered_log AFTER UPDATE ON numbered FOR EACH ROW INSERT INTO counted (what) VALUES ('x')");
    db->Exec("CREATE TRIGGER sequenced_take AFTER UPDATE ON sequenced FOR EACH ROW SET @taken = NEXTVAL(tally)");
    db->Exec("CREATE FUNCTION take() RETURNS INT NOT DETERMINISTIC RETURN NEXTVAL(tally)");
    db->Exec("CREATE FUNCTION logged() RETURNS INT DETERMINISTIC MODIFIES SQL DATA BEGIN"
             " INSERT INTO counted (what) VALUES ('f'); RETURN 1; END");
    cases = {
        {"a trigger that writes a server file", "watched", TStatementKind::Modify, "", "watched_file on watched",
         "--allow-triggers"},
        {"a trigger that takes an auto-increment number", "numbered", TStatementKind::Modify, "",
         "numbered_log on numbered", "--allow-triggers"},
        {"a trigger that takes a sequence's number", "sequenced", TStatementKind::Modify, "",
         "sequenced_take on sequenced", "--allow-triggers"},
        {"NEXTVAL", "items", TStatementKind::Modify, "UPDATE items SET qty = NEXTVAL(tally) WHERE id = :OLD_id",
         "NEXTVAL", "--allow-volatile"},
        {"NEXT VALUE FOR", "items", TStatementKind::Refresh,
         "SELECT name, NEXT VALUE FOR tally FROM items WHERE id = :id", "NEXTVAL", "--allow-volatile"},
        {"GET_LOCK", "items", TStatementKind::Refresh,
         "SELECT name FROM items WHERE id = :id AND GET_LOCK('kovrel_dry_run', 0) = 1", "GET_LOCK",
         "--allow-volatile"},
        {"a stored function that is not DETERMINISTIC", "items", TStatementKind::Modify,
         "UPDATE items SET qty = take() WHERE id = :OLD_id", ".take", "--allow-volatile"},
        {"a DETERMINISTIC stored function that MODIFIES SQL DATA", "items", TStatementKind::Modify,
         "UPDATE items SET qty = logged() WHERE id = :OLD_id", ".logged", "--allow-volatile"},
    };
  }
  const std::string traces = Traces();
  Connect({}, login);
  for (const TOutsideCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Checksum(*db, c.table);
    TCheckRequest request = Request(c.table);
    if (!c.sql.empty()) {
      std::string* target = c.kind == TStatementKind::Modify   ? &request.modifySQL
                            : c.kind == TStatementKind::Delete ? &request.deleteSQL
                            : c.kind == TStatementKind::Insert ? &request.insertSQL
                                                               : &request.refreshSQL;
      *target = c.sql;
    }
    try {
      const TDryRunResult r = ::DryRun(*connection, request, c.table, {});
      ADD_FAILURE() << "ran: " << Describe(r.findings);
    } catch (const EDryRunRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::string(c.flag) + " runs it anyway"), std::string::npos) << e.what();
      ASSERT_EQ(e.Reasons().size(), 1u) << e.what();
      EXPECT_EQ(e.Reasons()[0].flag, c.flag);
    }
    EXPECT_EQ(Checksum(*db, c.table), before);
    EXPECT_EQ(Traces(), traces);
  }
}

// A user with the rights of the table alone may not see what its triggers do; here one that its
// definer wrote fills a table without transactions.
TEST_P(DryRunOutside, TriggersTheUserMayNotSeeAreRefused) {
  if (GetParam() != TEngine::MariaDB) GTEST_SKIP() << "PostgreSQL shows every trigger to every role";
  KOVREL_REQUIRE_DATABASE_INTO(db, GetParam());
  db->Exec("CREATE TABLE guarded (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
  db->Exec("INSERT INTO guarded VALUES (1, 'one')");
  db->Exec("CREATE TABLE kept (what VARCHAR(20)) ENGINE=MyISAM");
  db->Exec("CREATE TRIGGER guarded_keep AFTER UPDATE ON guarded FOR EACH ROW INSERT INTO kept VALUES ('kept')");
  // Without triggers too: the user cannot tell that there are none.
  db->Exec("CREATE TABLE ordinary (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
  db->Exec("INSERT INTO ordinary VALUES (1, 'one')");
  const std::string login =
      db->CreateLogin({"GRANT SELECT, INSERT, UPDATE, DELETE ON " + db->Name() + ".guarded TO %U",
                       "GRANT SELECT, INSERT, UPDATE, DELETE ON " + db->Name() + ".ordinary TO %U"});
  Connect({}, login);
  for (const char* table : {"guarded", "ordinary"}) {
    SCOPED_TRACE(table);
    try {
      ::DryRun(*connection, Request(table), table, {});
      ADD_FAILURE() << "ran";
    } catch (const EDryRunRefused& e) {
      EXPECT_NE(std::string(e.what()).find("no TRIGGER privilege"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::string(".") + table), std::string::npos) << e.what();
      EXPECT_EQ(e.Reasons().back().flag, "--allow-triggers");
    }
  }
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM kept"), 0);
}

// What is allowed runs, and what the rollback left is compared: a number that a column default
// of the written table took is a note (a gap), any other an error.
TEST_P(DryRunOutside, WhatMovedOutsideTheTransactionIsListedAfterTheRun) {
  const TEngine engine = GetParam();
  KOVREL_REQUIRE_DATABASE_INTO(db, engine);
  struct TCase {
    const char* what;
    const char* table;
    std::string insert;
    TDryRunOptions options;
    const char* moved;  // the name of what moved
    bool columnDefault;
  };
  std::vector<TCase> cases;
  if (engine == TEngine::PostgreSQL) {
    db->Exec("CREATE SEQUENCE tally");
    db->Exec("CREATE FUNCTION take() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM nextval('tally'); RETURN NEW;"
             " END $$");
    db->Exec("CREATE TABLE watched (id int PRIMARY KEY, name text)");
    db->Exec("INSERT INTO watched VALUES (1, 'one')");
    db->Exec("CREATE TRIGGER watched_take AFTER UPDATE ON watched FOR EACH ROW EXECUTE FUNCTION take()");
    db->Exec("CREATE TABLE numbered (id serial PRIMARY KEY, name text)");
    db->Exec("CREATE TABLE identified (id int GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name text)");
    for (const char* t : {"numbered", "identified"}) db->Exec(std::string("INSERT INTO ") + t + " (name) VALUES ('one')");
    cases = {{"a trigger's nextval", "watched", "", {true, false}, "public.tally", false},
             {"a serial column left out of the insert", "numbered", "INSERT INTO numbered (name) VALUES (:name)", {},
              "public.numbered_id_seq", true},
             {"an identity column left out of the insert", "identified",
              "INSERT INTO identified (name) VALUES (:name)", {}, "public.identified_id_seq", true}};
  } else {
    db->Exec("CREATE SEQUENCE tally");
    db->Exec("CREATE TABLE numbered (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
    db->Exec("INSERT INTO numbered (name) VALUES ('one')");
    db->Exec("CREATE TABLE tallied (id INT PRIMARY KEY, name VARCHAR(20), n BIGINT DEFAULT NEXTVAL(tally)) ENGINE=InnoDB");
    db->Exec("INSERT INTO tallied (id, name, n) VALUES (1, 'one', 0)");
    CreateItems(*db);
    cases = {{"NEXTVAL allowed", "items", "", {false, true}, ".tally", false},
             {"an AUTO_INCREMENT column left out of the insert", "numbered",
              "INSERT INTO numbered (name) VALUES (:name)", {}, ".numbered", true},
             {"a sequence default left out of the insert", "tallied", "INSERT INTO tallied (id, name) VALUES (:id, :name)",
              {}, ".tally", true}};
  }
  Connect();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Checksum(*db, c.table);
    TCheckRequest request = Request(c.table);
    if (!c.insert.empty()) request.insertSQL = c.insert;
    if (std::string(c.what) == "NEXTVAL allowed")
      request.modifySQL = "UPDATE items SET qty = :qty WHERE id = :OLD_id AND NEXTVAL(tally) > 0";
    const TDryRunResult r = ::DryRun(*connection, request, c.table, {}, c.options);
    EXPECT_EQ(r.counts.insert, 1) << Describe(r.findings);
    ASSERT_EQ(r.notUndone.size(), 1u) << Describe(r.findings);
    const TUndoneChange& u = r.notUndone[0];
    EXPECT_NE(u.name.find(c.moved), std::string::npos) << u.name;
    EXPECT_EQ(u.columnDefault, c.columnDefault);
    EXPECT_NE(u.before, u.after);
    ASSERT_EQ(r.findings.size(), 1u) << Describe(r.findings);
    EXPECT_EQ(r.findings[0].severity, c.columnDefault ? TSeverity::Note : TSeverity::Error) << Describe(r.findings);
    EXPECT_NE(r.findings[0].message.find(u.name), std::string::npos) << r.findings[0].message;
    EXPECT_EQ(Checksum(*db, c.table), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DryRunOutside, testing::Values(TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const auto& info) { return EngineName(info.param); });

// SQLite's triggers and its sqlite_sequence live inside its transaction: they need no option
// and the rollback undoes them.
TEST(DryRunSQLite, TriggersAndAutoincrementAreUndoneByTheRollback) {
  TDryRunFixture f;
  KOVREL_REQUIRE_DATABASE_INTO(f.db, TEngine::SQLite);
  f.db->Exec("CREATE TABLE numbered (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)");
  f.db->Exec("INSERT INTO numbered (name) VALUES ('one')");
  f.db->Exec("CREATE TABLE changes (what TEXT)");
  f.db->Exec("CREATE TRIGGER numbered_change AFTER UPDATE ON numbered BEGIN INSERT INTO changes VALUES ('x'); END");
  const std::string before = Checksum(*f.db, "numbered"), sequence = Checksum(*f.db, "sqlite_sequence");
  f.Connect();
  TCheckRequest request = f.Request("numbered");
  request.insertSQL = "INSERT INTO numbered (name) VALUES (:name)";
  const TDryRunResult r = ::DryRun(*f.connection, request, "numbered", {});
  EXPECT_EQ(r.counts.insert, 1);
  EXPECT_EQ(r.counts.modify, 1);
  EXPECT_TRUE(r.findings.empty()) << Describe(r.findings);
  EXPECT_TRUE(r.notUndone.empty());
  EXPECT_EQ(Checksum(*f.db, "numbered"), before);
  EXPECT_EQ(Checksum(*f.db, "sqlite_sequence"), sequence);
  EXPECT_EQ(f.db->Scalar("SELECT COUNT(*) FROM changes"), 0);
}

// A login that may write server files or run programs is warned of; the run goes on.
TEST_P(DryRunOutside, ALoginThatMayWriteServerFilesIsAWarning) {
  const TEngine engine = GetParam();
  KOVREL_REQUIRE_DATABASE_INTO(db, engine);
  CreateItems(*db);
  std::vector<std::pair<std::string, const char*>> logins = {
      {ServerSetting(engine == TEngine::PostgreSQL ? "KOVREL_PG_USER" : "KOVREL_MY_USER"),
       engine == TEngine::PostgreSQL ? "is a superuser" : "FILE and SUPER privileges"}};
  if (engine == TEngine::PostgreSQL) {
    const std::string login = ApplicationLogin(*db);
    db->Exec("GRANT pg_write_server_files TO " + db->Q(login));
    logins.emplace_back(login, "is a member of pg_write_server_files");
  } else {
    const std::string login = ApplicationLogin(*db);
    db->Exec("GRANT FILE ON *.* TO '" + login + "'@'localhost'");
    logins.emplace_back(login, "has the FILE privilege");
  }
  for (const auto& [login, said] : logins) {
    SCOPED_TRACE(login);
    Connect({}, login);
    const TDryRunResult r = ::DryRun(*connection, Request("items"), "items", {});
    EXPECT_EQ(r.counts.insert, 1);
    ASSERT_EQ(r.findings.size(), 1u) << Describe(r.findings);
    EXPECT_EQ(r.findings[0].severity, TSeverity::Warning);
    EXPECT_NE(r.findings[0].message.find(said), std::string::npos) << r.findings[0].message;
  }
}
}  // namespace
