// Firebird's client on the embedded engine: the engine's own describe and prepare, which run
// nothing, not even what a hostile dataset statement hides in a block or a procedure; values
// bound and read back unchanged in a transaction that is always rolled back; the lock and
// statement limits; where a Database names a file and where a server.
#include "host/db/EDatabaseError.h"
#include "host/db/engines/ClientSupport.h"
#include "host/db/engines/TEngineClient.h"
#include "tests/servers/TestDatabases.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSqlQuery>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <string>
#include <vector>

namespace {
// Runs the Firebird client against a test database that SetUp fills with three ITEMS rows, an
// empty CALLS table, a generator and a procedure that would touch both. The client works on
// connection_, while db_ looks at the same database from its own side, so State() shows what a
// call really left behind. Tests describe, prepare or run statements through the client and then
// compare State() with the starting values. The FirebirdConnect tests do without the fixture: they
// open connections to a silent port, a closed port, a missing file or a held file and read the
// error text that OpenFailure returns.
class FirebirdClient : public testing::Test {
protected:
  void SetUp() override {
    KOVREL_REQUIRE_DATABASE_INTO(db_, TEngine::Firebird);
    db_->Exec("CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, \"Name\" VARCHAR(40), QTY INTEGER)");
    for (const char* row : {"1, 'one', 10", "2, 'two', 20", "3, 'three', 30"})
      db_->Exec(std::string("INSERT INTO ITEMS VALUES (") + row + ")");
    db_->Exec("CREATE TABLE CALLS (WHAT VARCHAR(20))");
    db_->Exec("CREATE GENERATOR G");
    // A run of this procedure leaves two traces, a row in CALLS and a step of G. SUSPEND makes it
    // selectable, so that a plain SELECT can set it off too.
    db_->Exec("CREATE PROCEDURE LOGGED RETURNS (X INTEGER) AS BEGIN INSERT INTO CALLS VALUES ('logged'); "
              "X = GEN_ID(G, 1); SUSPEND; END");
    Connect({});
  }
  void TearDown() override {
    // The client's connection goes first, so that it is no longer attached when db_ lets go of the
    // database.
    connection_.reset();
    db_.reset();
  }
  // Each call replaces the connection, so a reference taken from Db() earlier must not be used
  // afterwards.
  void Connect(const std::vector<std::string>& params) {
    connection_ = std::make_unique<TSQLConnection>();
    db_->Configure(*connection_);
    connection_->SetParams(params);
  }
  const TEngineClient& Client() { return connection_->Client(); }
  QSqlDatabase& Db() { return connection_->Connection(); }
  // What the database holds that a hostile statement would change.
  std::string State() {
    // GEN_ID with a step of 0 reads the generator without moving it, so reading the state does not
    // change it. Generators stand outside transactions: a step taken in a rolled-back run would
    // still show here, while a rolled-back row in CALLS would not.
    return std::to_string(db_->Scalar("SELECT COUNT(*) FROM ITEMS")) + " items, " +
           std::to_string(db_->Scalar("SELECT COUNT(*) FROM CALLS")) + " calls, generator at " +
           std::to_string(db_->Scalar("SELECT GEN_ID(G, 0) FROM RDB$DATABASE"));
  }

  std::unique_ptr<TTestDatabase> db_;
  std::unique_ptr<TSQLConnection> connection_;
  // The second number is the statement limit and the third the lock limit. With 5 against 1 a
  // blocked statement reaches the lock limit first, which the lock test relies on.
  TTimeouts limits_{5, 5, 1};
};

TEST_F(FirebirdClient, DescribeGivesTheNamesAsStoredAndRefusesAllButOneSelect) {
  // The semicolon at the end is accepted, whereas a second statement after one fails below.
  // Firebird folds unquoted names to upper case, so id comes back as ID; quoted names keep their
  // case and their space.
  const std::vector<TDescribedColumn> columns =
      Client().Describe(Db(), "select id, \"Name\", qty as \"Qty left\" from items;", limits_);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].name, "ID");
  EXPECT_EQ(columns[0].type, "INTEGER");
  EXPECT_EQ(columns[1].name, "Name");
  EXPECT_EQ(columns[1].type, "VARCHAR");
  EXPECT_EQ(columns[2].name, "Qty left");

  struct TCase {
    const char* sql;
    EEngineFailure::TKind kind;
  };
  // Refused is for statements the engine understands but which are not a plain select; Failed is
  // for those the engine itself rejects. Having result columns is not enough: the INSERT with
  // RETURNING and the block with RETURNS have them and are refused, and so are selects that take
  // locks.
  for (const TCase& c : std::vector<TCase>{
           {"DELETE FROM ITEMS", EEngineFailure::Refused},
           {"INSERT INTO ITEMS (ID) VALUES (9) RETURNING ID", EEngineFailure::Refused},
           {"EXECUTE BLOCK AS BEGIN DELETE FROM ITEMS; END", EEngineFailure::Refused},
           {"EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN DELETE FROM ITEMS; X = 1; SUSPEND; END",
            EEngineFailure::Refused},
           {"SELECT * FROM ITEMS FOR UPDATE", EEngineFailure::Refused},
           {"SELECT * FROM ITEMS WITH LOCK", EEngineFailure::Refused},
           {"CREATE TABLE T2 (A INTEGER)", EEngineFailure::Refused},
           {"SET GENERATOR G TO 100", EEngineFailure::Refused},
           {"SELECT * FROM ITEMS; DELETE FROM ITEMS", EEngineFailure::Failed},
           {"SELECT NOPE FROM ITEMS", EEngineFailure::Failed},
       }) {
    // Describe reports by throwing, so the line after it is reached only when a statement was
    // wrongly accepted. ADD_FAILURE lets the loop go on to the remaining cases.
    try {
      Client().Describe(Db(), c.sql, limits_);
      ADD_FAILURE() << "described: " << c.sql;
    } catch (const EEngineFailure& e) {
      EXPECT_EQ(e.Kind(), c.kind) << c.sql << ": " << e.what();
    }
  }
  EXPECT_EQ(State(), "3 items, 0 calls, generator at 0");
}

// Describing and preparing run nothing: not the procedure that logs its calls, not the
// generator, not the block that deletes.
TEST_F(FirebirdClient, HostileStatementsChangeNothingAndMoveNoGenerator) {
  // The column X comes from the procedure's RETURNS clause, which the engine knows without calling
  // it.
  EXPECT_EQ(Client().Describe(Db(), "SELECT * FROM LOGGED", limits_).at(0).name, "X");
  EXPECT_EQ(Client().Describe(Db(), "SELECT GEN_ID(G, 1) AS N FROM RDB$DATABASE", limits_).at(0).name, "N");
  for (const char* sql : {"SELECT * FROM LOGGED", "SELECT GEN_ID(G, 1) FROM RDB$DATABASE",
                          "EXECUTE BLOCK AS BEGIN DELETE FROM ITEMS; END",
                          "EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN DELETE FROM ITEMS; X = GEN_ID(G, 1); SUSPEND; END",
                          "EXECUTE PROCEDURE LOGGED", "DELETE FROM ITEMS"}) {
    // Unlike Describe, Prepare does not refuse a block or a DELETE: it accepts them and only
    // reports on them, so State() below has to prove that none of them ran.
    const TPreparedStatement p = Client().Prepare(Db(), sql, true, limits_);
    EXPECT_FALSE(p.refused) << sql << ": " << p.message;
  }
  EXPECT_EQ(State(), "3 items, 0 calls, generator at 0");
}

TEST_F(FirebirdClient, PrepareClassifiesByTheEnginesStatementType) {
  struct TCase {
    const char* sql;
    bool undoable;
    // Taking locks is enough to lose readOnly: WITH LOCK and FOR UPDATE can be undone but do not
    // count as read-only. In this table readOnly never comes without undoable.
    bool readOnly;
  };
  // Firebird gives INSERT with RETURNING the same statement type as EXECUTE PROCEDURE, so the type
  // alone cannot separate them. The plain INSERT counts as undoable; the same statement behind a
  // comment does not, which errs on the cautious side.
  for (const TCase& c : std::vector<TCase>{
           {"SELECT * FROM ITEMS", true, true},
           {"WITH X AS (SELECT ID FROM ITEMS) SELECT * FROM X", true, true},
           {"SELECT * FROM ITEMS WITH LOCK", true, false},
           {"SELECT * FROM ITEMS FOR UPDATE", true, false},
           {"UPDATE ITEMS SET QTY = ? WHERE ID = ?", true, false},
           {"INSERT INTO ITEMS (ID) VALUES (?) RETURNING ID", true, false},
           {"UPDATE OR INSERT INTO ITEMS (ID) VALUES (?) MATCHING (ID)", true, false},
           {"MERGE INTO ITEMS USING RDB$DATABASE ON ITEMS.ID = 1 WHEN MATCHED THEN DELETE", true, false},
           {"DELETE FROM ITEMS WHERE ID = ?", true, false},
           {"EXECUTE PROCEDURE LOGGED", false, false},
           {"EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN X = 1; SUSPEND; END", false, false},
           {"/* hidden */ INSERT INTO ITEMS (ID) VALUES (?) RETURNING ID", false, false},
           {"CREATE TABLE T2 (A INTEGER)", false, false},
           {"ALTER SEQUENCE G RESTART WITH 5", false, false},
           {"SET GENERATOR G TO 5", false, false},
           {"COMMIT", false, false},
           {"ROLLBACK", false, false},
           {"SET TRANSACTION", false, false},
           {"SAVEPOINT S1", false, false},
       }) {
    const TPreparedStatement p = Client().Prepare(Db(), c.sql, true, limits_);
    EXPECT_FALSE(p.refused) << c.sql << ": " << p.message;
    EXPECT_EQ(p.undoable, c.undoable) << c.sql << ": " << p.whyNot;
    // The reason is filled in exactly when the statement is not undoable.
    EXPECT_EQ(p.whyNot.empty(), c.undoable) << c.sql;
    EXPECT_EQ(p.readOnly, c.readOnly) << c.sql;
  }
  EXPECT_EQ(State(), "3 items, 0 calls, generator at 0");
}

// The engine places a fault by line and byte column; a character of two bytes counts twice.
TEST_F(FirebirdClient, ARefusalComesWithTheEnginesWordsAndItsPlaceAsAByteOffset) {
  struct TCase {
    std::string sql;
    std::string word;
    long offset;
  };
  // The first line has 19 bytes and CR LF two, so the second begins at 21. NOPE stands 27 bytes
  // into it, at offset 48; counted in characters it would be 46, because each \xc3\xa9 is one
  // character of two bytes.
  const std::string accented = "SELECT * FROM ITEMS\r\nWHERE \"Name\" = '\xc3\xa9t\xc3\xa9' AND NOPE = 1";
  // In the third case the first line fills offsets 0 to 18, the two line ends 19 and 20, and the
  // indent 21 and 22, which puts the first AND at 23. An offset of -1 means that the place is not
  // checked.
  for (const TCase& c : std::vector<TCase>{
           {"SELECT NOPE FROM ITEMS", "NOPE", 7},
           {accented, "NOPE", static_cast<long>(accented.find("NOPE"))},
           {"SELECT 1 FROM ITEMS\n\n  AND AND", "AND", 23},
           {"SELECT 1 FROM ITEMS; SELECT 2 FROM ITEMS", "SELECT", 21},
           {"SELECT 1 FROM NO_SUCH_TABLE", "NO_SUCH_TABLE", -1},
       }) {
    const TPreparedStatement p = Client().Prepare(Db(), c.sql, false, limits_);
    ASSERT_TRUE(p.refused) << c.sql;
    EXPECT_NE(p.message.find(c.word), std::string::npos) << p.message;
    // Firebird puts this general heading before the actual cause; the message has to do without
    // it.
    EXPECT_EQ(p.message.find("Dynamic SQL Error"), std::string::npos) << p.message;
    if (c.offset >= 0) {
      EXPECT_EQ(p.offset, c.offset) << c.sql << ": " << p.message;
    }
  }
}

// Every kind of value binds and comes back as it went in, and nothing stays afterwards.
TEST_F(FirebirdClient, ARolledBackRunBindsEveryKindOfValueAndKeepsNothing) {
  db_->Exec("CREATE TABLE KINDS (ID BIGINT NOT NULL PRIMARY KEY, R DOUBLE PRECISION, N NUMERIC(18, 4), "
            "T VARCHAR(20), C CHAR(3) CHARACTER SET OCTETS, B BLOB, M BLOB SUB_TYPE TEXT, D DATE, F BOOLEAN)");
  TCell id, real, number, text, bytes, blob, memo, date, flag, null;
  id.type = TCell::Integer;
  // This is 2 to the power of 53 plus 1, the first whole number a double cannot hold. A detour
  // through a double would turn the final 3 into a 2.
  id.integer = 9007199254740993LL;
  real.type = TCell::Float;
  real.real = 0.1;
  number.type = TCell::Text;
  // All 18 digits of NUMERIC(18, 4) are used, more than a double keeps, so the value travels as
  // text.
  number.bytes = "-12345678901234.5678";
  text.type = TCell::Text;
  text.bytes = "\xc3\xa9t\xc3\xa9 'quoted'";
  bytes.type = TCell::Blob;
  // The explicit length keeps the zero byte, at which a C string would end. Three bytes fill
  // CHAR(3) exactly, so no padding comes back.
  bytes.bytes = std::string("a\0b", 3);
  blob.type = TCell::Blob;
  // A blob segment holds at most 65,535 bytes, so these 100,001 bytes, like the 70,000 of the
  // memo, cannot pass in one piece. The last byte is zero to show that the end is not trimmed.
  blob.bytes = std::string(100000, '\xff') + std::string(1, '\0');
  memo.type = TCell::Text;
  memo.bytes = std::string(70000, 'x');
  date.type = TCell::Text;
  date.bytes = "2027-01-04";
  flag.type = TCell::Text;
  flag.bytes = "TRUE";
  // The order is that of the columns of KINDS, since the INSERT names none. The vector holds only
  // pointers, so the cells must outlive the runs that bind them.
  const std::vector<const TCell*> values{&id, &real, &number, &text, &bytes, &blob, &memo, &date, &flag};
  {
    TRolledBackTransaction run(Client(), Db(), limits_);
    // Run returns the number of rows a statement changed or, for a select, the number it read.
    EXPECT_EQ(run.Run("INSERT INTO KINDS VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", values), 1);
    TRowValues row;
    EXPECT_EQ(run.Run("SELECT * FROM KINDS WHERE ID = ?", {&id}, &row), 1);
    ASSERT_EQ(row.cells.size(), values.size());
    EXPECT_EQ(row.names.at(3), "T");
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(row.cells[i].type == TCell::Null, false) << row.names[i];
      // Comparing as text works whatever cell type each side has; the types that matter are
      // checked after the loop.
      EXPECT_EQ(CellText(row.cells[i]), CellText(*values[i])) << row.names[i];
    }
    EXPECT_EQ(row.cells[0].type, TCell::Integer);
    EXPECT_EQ(row.cells[1].type, TCell::Float);
    EXPECT_EQ(row.cells[4].type, TCell::Blob);
    EXPECT_EQ(row.cells[6].type, TCell::Text);
    // What came back binds back and finds its row.
    std::vector<const TCell*> again;
    // These pointers lead into row.cells, so they are good only until a later Run fills row again,
    // as the UPDATE with RETURNING does.
    for (const TCell& cell : row.cells) again.push_back(&cell);
    // Nine values are set and seven are compared. The two blobs, 5 and 6, are written back but
    // left out of the WHERE. A result of 1 means that even the 0.1 and the raw bytes matched what
    // is stored.
    EXPECT_EQ(run.Run("UPDATE KINDS SET ID = ?, R = ?, N = ?, T = ?, C = ?, B = ?, M = ?, D = ?, F = ? "
                      "WHERE ID = ? AND R = ? AND N = ? AND T = ? AND C = ? AND D = ? AND F = ?",
                      {again[0], again[1], again[2], again[3], again[4], again[5], again[6], again[7], again[8],
                       again[0], again[1], again[2], again[3], again[4], again[7], again[8]}),
              1);
    EXPECT_EQ(run.Run("UPDATE KINDS SET T = ? WHERE ID = ? RETURNING T", {&null, &id}, &row), 1);
    EXPECT_EQ(row.cells.at(0).type, TCell::Null);
    EXPECT_EQ(run.Run("UPDATE ITEMS SET QTY = 0 WHERE ID = -1 RETURNING QTY", {}, &row), 0);
    EXPECT_EQ(run.Run("DELETE FROM ITEMS", {}), 3);
    // A failed statement is undone alone; the transaction goes on.
    EXPECT_THROW(run.Run("INSERT INTO ITEMS (ID) VALUES (?)", {&null}), EEngineFailure);
    EXPECT_FALSE(run.Ended());
    // Still no rows: the DELETE before the failed INSERT stands, so the failure took back nothing
    // but its own statement.
    EXPECT_EQ(run.Run("SELECT * FROM ITEMS", {}), 0);
    // The destructor rolls back.
  }
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM KINDS"), 0);
  EXPECT_EQ(State(), "3 items, 0 calls, generator at 0");
  // Qt's transaction on the same connection would hide its rows from the run and hold it up.
  ASSERT_TRUE(Db().transaction());
  try {
    TRolledBackTransaction inside(Client(), Db(), limits_);
    ADD_FAILURE() << "a run inside the caller's transaction";
  } catch (const EEngineFailure& e) {
    EXPECT_EQ(e.Kind(), EEngineFailure::Refused) << e.what();
  }
  ASSERT_TRUE(Db().rollback());
  // The temporary begins and ends its run within this line. Once Qt's transaction is over a run
  // can start again, so the refusal above left nothing in the way.
  EXPECT_NO_THROW(TRolledBackTransaction(Client(), Db(), limits_));
  // The row limit follows ORDER BY and so applies to the sorted rows: the result is 3, the highest
  // ID, not 1.
  EXPECT_EQ(Client().NativeRows(Db(), std::string("SELECT ID FROM ITEMS ORDER BY ID DESC") + Client().Traits().firstRowOnly, {},
                                limits_),
            (TRows{{"3"}}));
  // Values go in and come out as text: "1" is bound to the integer ID, and QTY comes back as "10".
  EXPECT_EQ(Client().NativeRows(Db(), "SELECT \"Name\", QTY FROM ITEMS WHERE ID = ? OR \"Name\" = ? ORDER BY ID",
                                {"1", "three"}, limits_),
            (TRows{{"one", "10"}, {"three", "30"}}));
}

// Firebird 3 has no statement limit of its own: the watchdog cancels the statement, and the
// connection goes on.
TEST_F(FirebirdClient, TheStatementLimitCancelsALongStatementAndALockWaitEndsAtTheLockLimit) {
  TTimeouts quick{5, 1, 1};
  // The block counts to two thousand million before it yields its first row, so the limit has to
  // strike while a single call into the engine is still busy.
  const char* loop = "EXECUTE BLOCK RETURNS (I INTEGER) AS BEGIN I = 0; WHILE (I < 2000000000) DO I = I + 1; SUSPEND; END";
  {
    TRolledBackTransaction run(Client(), Db(), quick);
    try {
      run.Run(loop, {});
      ADD_FAILURE() << "not cancelled";
    } catch (const EEngineFailure& e) {
      EXPECT_EQ(e.Kind(), EEngineFailure::StatementTimeout) << e.what();
    }
  }
  // Rows that come one by one, each quickly, for longer than the limit.
  try {
    // Sixteen copies of a table of three rows give 3 to the power of 16, or 43,046,721 rows. The
    // limit must therefore cover the whole fetch and not start afresh with each row.
    Client().NativeRows(Db(),
                        "SELECT A.ID FROM ITEMS A, ITEMS B, ITEMS C, ITEMS D, ITEMS E, ITEMS F, ITEMS G, ITEMS H, "
                        "ITEMS I, ITEMS J, ITEMS K, ITEMS L, ITEMS M, ITEMS N, ITEMS O, ITEMS P",
                        {}, quick);
    ADD_FAILURE() << "every row came within the limit";
  } catch (const EEngineFailure& e) {
    EXPECT_EQ(e.Kind(), EEngineFailure::StatementTimeout) << e.what();
  }
  EXPECT_EQ(Client().NativeRows(Db(), "SELECT COUNT(*) FROM ITEMS", {}, quick), (TRows{{"3"}}));
  EXPECT_TRUE(Client().StillAnswers(Db(), quick));

  // This transaction holds the lock on row 1 until the rollback near the end. It has to belong to
  // another connection than the run, or nothing would block.
  ASSERT_TRUE(db_->Admin().transaction());
  QSqlQuery hold(db_->Admin());
  ASSERT_TRUE(hold.exec("UPDATE ITEMS SET QTY = QTY + 1 WHERE ID = 1"));
  {
    // The statement limit well beyond the lock limit, so that the lock limit is the one reached.
    TRolledBackTransaction run(Client(), Db(), limits_);
    try {
      run.Run("UPDATE ITEMS SET QTY = 0 WHERE ID = 1", {});
      ADD_FAILURE() << "no lock wait";
    } catch (const EEngineFailure& e) {
      EXPECT_EQ(e.Kind(), EEngineFailure::LockTimeout) << e.what();
    }
    // Another row is not locked, and reads never wait.
    EXPECT_EQ(run.Run("UPDATE ITEMS SET QTY = 0 WHERE ID = 2", {}), 1);
    EXPECT_EQ(run.Run("SELECT * FROM ITEMS", {}), 3);
  }
  db_->Admin().rollback();
  EXPECT_EQ(State(), "3 items, 0 calls, generator at 0");
}

// A loopback port that takes connections and never says a word, as a hung server would.
class TSilentPort {
public:
  TSilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // Binding with port 0 lets the system choose a free port, which getsockname reads back.
    // Nothing calls accept: the system completes the handshake for connections waiting in the
    // backlog, so a client gets through and then waits for an answer. If any step fails, Port()
    // returns 0.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      port_ = 0;
    else
      port_ = ntohs(a.sin_port);
  }
  ~TSilentPort() {
    if (fd_ >= 0) close(fd_);
  }
  int Port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// Turns the outcome into one string, the error's text or "opened", so that a test can compare
// either with a single check. Exceptions other than EDatabaseError pass through.
std::string OpenFailure(TSQLConnection& c) {
  try {
    c.Open();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "opened";
}

// A silent server ends at the connect limit, however Database or HostName names it; a port
// where nothing listens is told at once in the engine's words; a file is the embedded engine's
// and must be there.
TEST(FirebirdConnect, ASilentServerEndsAtTheConnectLimitAndAMissingFileIsNamed) {
  TSilentPort silent;
  ASSERT_GT(silent.Port(), 0);
  const std::string port = std::to_string(silent.Port());
  // Both forms carry the server inside Database: host/port:path, and the URL with inet. The limit
  // has to apply to each although HostName is empty.
  for (const std::string& database : {"127.0.0.1/" + port + ":/data/x.fdb", "inet://127.0.0.1:" + port + "/x.fdb"}) {
    TSQLConnection c;
    c.SetDriverName("Firebird");
    c.SetDatabase(database);
    c.SetParams({"CONNECT_TIMEOUT=1"});
    const auto started = std::chrono::steady_clock::now();
    const std::string message = OpenFailure(c);
    // Ten seconds leave a slow machine ample room above the limit of one, yet still catch a wait
    // that ignores CONNECT_TIMEOUT.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << database;
    EXPECT_NE(message.find("the connect limit of 1 s (CONNECT_TIMEOUT in Params) was reached"), std::string::npos)
        << message;
  }
  {
    TSQLConnection c;
    c.SetDriverName("Firebird");
    c.SetHostName("127.0.0.1");
    c.SetPort(silent.Port());
    // With HostName set, a relative path is the server's affair. Were it looked up as a local
    // file, the message would speak of a missing file instead of the connect limit.
    c.SetDatabase("relative/x.fdb");
    c.SetParams({"CONNECT_TIMEOUT=1"});
    EXPECT_NE(OpenFailure(c).find("connect limit of 1 s"), std::string::npos);
  }

  // The variable is set only around the attempt to open: it must be there for the message to be
  // able to leak it, and gone before other tests in this process connect.
  qputenv("ISC_PASSWORD", "not-for-any-message");
  TSQLConnection refused;
  refused.SetDriverName("Firebird");
  refused.SetDatabase("127.0.0.1/1:/data/x.fdb");
  const std::string message = OpenFailure(refused);
  qunsetenv("ISC_PASSWORD");
  EXPECT_EQ(message.find("connect limit"), std::string::npos) << message;
  EXPECT_EQ(message.find("not-for-any-message"), std::string::npos) << message;
  EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;

  QTemporaryDir moduleDir;
  TComponent module;
  module.setProperty("ModuleFolder", moduleDir.path());
  // The connection takes ModuleFolder from its owner, so the relative name is resolved against
  // moduleDir and the message shows the full path, space included.
  TSQLConnection missing(&module);
  missing.SetDriverName("Firebird");
  missing.SetDatabase("sub dir/none.fdb");
  EXPECT_NE(OpenFailure(missing).find("the file " + moduleDir.path().toStdString() + "/sub dir/none.fdb does not exist"),
            std::string::npos);
}

// Another program that holds the file open keeps the embedded engine out, at once and in words
// that say so.
TEST(FirebirdConnect, AFileThatAnotherProgramHoldsIsNamed) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/held.fdb";
  QProcess isql;
  isql.start("isql-fb", {"-q"});
  if (!isql.waitForStarted(10000)) GTEST_SKIP() << "isql-fb is not installed";
  // After CREATE DATABASE isql stays attached to the new file, and it keeps running as long as its
  // input is open. That is why the write channel is closed only after the attempt to open.
  isql.write(("CREATE DATABASE '" + file + "' USER 'SYSDBA';\nSELECT 'held' FROM RDB$DATABASE;\n").toUtf8());
  isql.waitForBytesWritten(10000);
  // isql answers the SELECT once the new file is open.
  for (int i = 0; i < 100 && !isql.readAllStandardOutput().contains("held"); ++i) isql.waitForReadyRead(100);
  TSQLConnection c;
  c.SetName("Held");
  c.SetDriverName("Firebird");
  c.SetUserName("SYSDBA");
  c.SetDatabase(file.toStdString());
  const std::string message = OpenFailure(c);
  isql.closeWriteChannel();
  isql.waitForFinished(10000);
  EXPECT_NE(message.find("on connection Held: the file " + file.toStdString() + " is open in another program"),
            std::string::npos)
      << message;
}

// A password has no place in Params: it would be saved with the module.
TEST(FirebirdConnect, APasswordInParamsIsRefusedAndRoleAndCharacterSetGoToTheDriver) {
  // SetParams itself throws, before anything is opened, and the prefixed spellings are caught as
  // well as the plain one. The message points to the environment variable as the place for a
  // password.
  for (const char* param : {"password=x", "ISC_PASSWORD=x", "isc_dpb_password=x"}) {
    TSQLConnection c;
    c.SetDriverName("Firebird");
    c.SetDatabase("/nowhere/x.fdb");
    try {
      c.SetParams({param});
      ADD_FAILURE() << param;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("ISC_PASSWORD for Firebird"), std::string::npos) << e.what();
    }
  }
  const TEngineClient& client = EngineTraits(TEngineId::Firebird).Client();
  TConnectionSettings settings;
  EXPECT_TRUE(client.TakeParam("ROLE", "READER", settings));
  // UTF8 applies as long as no character set is named. Naming one replaces it, as the next check
  // shows, and does not add a second ISC_DPB_LC_CTYPE.
  EXPECT_EQ(client.DriverOptions(settings), (QStringList{"ISC_DPB_SQL_ROLE_NAME=READER", "ISC_DPB_LC_CTYPE=UTF8"}));
  EXPECT_TRUE(client.TakeParam("CHARACTER_SET", "WIN1252", settings));  // Params keys arrive upper-cased
  EXPECT_EQ(client.DriverOptions(settings), (QStringList{"ISC_DPB_SQL_ROLE_NAME=READER", "ISC_DPB_LC_CTYPE=WIN1252"}));
}

TEST_F(FirebirdClient, AnEmbeddedFileOpensByARelativePathFromTheModuleFolderAsTheUserOfParams) {
  if (db_->OnServer()) GTEST_SKIP() << "a file of the embedded engine only";
  // The full path is split in two: the folder goes to the module and the bare file name to
  // Database, so the file is found only if the two are joined again.
  const QFileInfo file(QString::fromStdString(db_->Name()));
  TComponent module;
  module.setProperty("ModuleFolder", file.absolutePath());
  TSQLConnection c(&module);
  c.SetDriverName("Firebird");
  c.SetParams({"User_Name=SYSDBA"});
  c.SetDatabase(file.fileName().toStdString());
  EXPECT_EQ(OpenFailure(c), "opened");
  EXPECT_EQ(c.Client().NativeRows(c.Connection(), "SELECT COUNT(*) FROM ITEMS", {}, limits_), (TRows{{"3"}}));
}
}  // namespace
