// Nothing waits for ever when the database layer reads metadata: a table or a catalog locked by
// another session, a server that stopped answering, a connect that gets no answer. Each read
// comes back with an error that names the limit it reached and the connection. A read that
// hangs fails the test by the TIMEOUT that ctest gives this program; nothing here is timed.
#include "host/classes/TStrings.h"
#include "host/db/DryRun.h"
#include "host/db/EDatabaseError.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "tests/servers/TestDatabases.h"
#include "tests/servers/PrivateFirebird.h"
#include "tests/servers/PrivateMariaDB.h"
#include "tests/servers/PrivatePostgres.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Lines = std::vector<std::string>;

// The shortest limits, so that every wait below ends within seconds.
const Lines kLimits = {"CONNECT_TIMEOUT=1", "STATEMENT_TIMEOUT=1", "LOCK_TIMEOUT=1"};
// A statement that waits for a lock reaches whichever limit is shorter; as with the defaults,
// the lock limit here is.
const Lines kLockLimits = {"CONNECT_TIMEOUT=1", "STATEMENT_TIMEOUT=5", "LOCK_TIMEOUT=1"};
const std::string kLockLimit = "the lock limit of 1 s (LOCK_TIMEOUT in Params) was reached";
const std::string kNoAnswer =
    "the server gave no answer within the statement limit of 1 s (STATEMENT_TIMEOUT in Params); "
    "the connection was closed";
const std::string kConnectLimit = "the connect limit of 1 s (CONNECT_TIMEOUT in Params) was reached";

void AddParams(TSQLConnection& c, const Lines& more) {
  Lines params = c.Params();
  params.insert(params.end(), more.begin(), more.end());
  c.SetParams(params);
}

// The message of the EDatabaseError that `read` throws; nothing when it returns normally.
std::optional<std::string> FailureOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const EDatabaseError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// The read must fail, and its message must name the limit and the connection.
void ExpectLimit(const std::function<void()>& read, const std::string& limit, const std::string& connection,
                 const char* what) {
  SCOPED_TRACE(what);
  const std::optional<std::string> message = FailureOf(read);
  ASSERT_TRUE(message) << "no error";
  EXPECT_NE(message->find(limit), std::string::npos) << *message;
  EXPECT_NE(message->find("on connection " + connection + ":"), std::string::npos) << *message;
}

Lines FieldNames(TDataSet& d) {
  Lines names;
  for (int i = 0; i < d.FieldDefs()->Count(); ++i) names.push_back(d.FieldDefs()->GetFieldDef(i).Name);
  return names;
}

Lines TableNames(TSQLConnection& c) {
  TStringList list;
  c.GetTableNames(&list, false);
  return list.Items();
}

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Polls until `done` holds, for at most 30 s: a server that never gets there fails the test
// instead of hanging it.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    QThread::msleep(20);
  }
  return false;
}

// Statements on a MariaDB session of its own, run on a thread of its own because they are
// meant to wait: a DDL behind a metadata lock, or one that holds a lock while it runs. The one
// that still runs when the test ends is killed.
class TBackgroundStatement {
public:
  TBackgroundStatement(TTestDatabase& db, const Lines& statements) : db_(db) {
    static std::atomic<int> counter{0};
    const QString name = QString("background-%1").arg(++counter);
    const std::string socket = db.SocketFolder(), user = ServerSetting("KOVREL_MY_USER"), database = db.Name();
    thread_ = std::thread([this, name, socket, user, database, statements] {
      {
        QSqlDatabase session = QSqlDatabase::addDatabase("QMARIADB", name);
        session.setDatabaseName(QString::fromStdString(database));
        session.setUserName(QString::fromStdString(user));
        session.setConnectOptions("UNIX_SOCKET=" + QString::fromStdString(socket));
        if (session.open()) {
          QSqlQuery query(session);
          if (query.exec("SELECT CONNECTION_ID()") && query.next()) id_ = query.value(0).toLongLong();
          for (const std::string& sql : statements)
            if (!query.exec(QString::fromStdString(sql))) break;
        }
        session.close();
      }
      QSqlDatabase::removeDatabase(name);
      finished_ = true;
    });
  }
  ~TBackgroundStatement() {
    if (!finished_ && id_ > 0) {
      try {
        db_.Exec("KILL QUERY " + std::to_string(id_));
      } catch (const std::exception&) {
        // It ended meanwhile.
      }
    }
    Join();
  }
  TBackgroundStatement(const TBackgroundStatement&) = delete;
  TBackgroundStatement& operator=(const TBackgroundStatement&) = delete;

  // Waits until the server shows the statement in `state` (as PROCESSLIST words it).
  bool WaitForState(const std::string& state) {
    return WaitUntil([&] {
      return id_ > 0 && db_.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                   std::to_string(id_) + " AND STATE = '" + state + "'") > 0;
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

private:
  TTestDatabase& db_;
  std::atomic<long long> id_{0};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// A unix socket that takes connections into its backlog and never accepts or answers one: to a
// client it looks like a server that hangs before it greets.
class TSilentSocket {
public:
  explicit TSilentSocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    listening_ = fd_ >= 0 && path.size() < sizeof(address.sun_path) &&
                 bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && listen(fd_, 16) == 0;
  }
  // The same on a free TCP port of 127.0.0.1, for a server that has no unix socket (Firebird).
  TSilentSocket() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                 listen(fd_, 16) == 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
  }
  ~TSilentSocket() {
    if (fd_ >= 0) close(fd_);
  }
  int Port() const { return port_; }
  TSilentSocket(const TSilentSocket&) = delete;
  TSilentSocket& operator=(const TSilentSocket&) = delete;
  bool Listening() const { return listening_; }

private:
  int fd_ = -1;
  int port_ = 0;
  bool listening_ = false;
};

// A module with one connection "Conn1" and one query "Query1" on it, with the short limits.
class TimeLimits : public testing::Test {
protected:
  void SetUp() override {
    module_ = std::make_unique<TComponent>();
    module_->SetName("Module1");
    connection_ = NewConnection("Conn1");
    query_ = NewQuery("Query1", connection_, "SELECT * FROM t");
  }
  void TearDown() override { module_.reset(); }

  TKVRConnection* NewConnection(const std::string& name) {
    auto* c = new TKVRConnection(module_.get());
    c->SetName(name);
    return c;
  }
  TKVRQuery* NewQuery(const std::string& name, TSQLConnection* c, const std::string& sql) {
    auto* q = new TKVRQuery(module_.get());
    q->SetName(name);
    q->SetSQLConnection(c);
    q->SQL()->SetText(sql);
    return q;
  }
  std::function<void()> Fields(TKVRQuery* q) {
    return [q] { q->FieldDefs()->Update(); };
  }
  std::function<void()> Tables(TSQLConnection* c) {
    return [c] { TableNames(*c); };
  }
  std::function<void()> Keys(TSQLConnection* c, const std::string& table) {
    return [c, table] { c->KeyFields(table); };
  }

  std::unique_ptr<TComponent> module_;
  TKVRConnection* connection_ = nullptr;
  TKVRQuery* query_ = nullptr;
};

class LockedByAnotherSession : public TimeLimits {};

TEST_F(LockedByAnotherSession, PostgreSQLTableLockStopsTheFieldsAndACatalogLockEveryRead) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::PostgreSQL);
  db->Exec("CREATE TABLE t (id INT PRIMARY KEY, v INT)");
  db->Configure(*connection_);
  AddParams(*connection_, kLockLimits);
  query_->FieldDefs()->Update();
  ASSERT_EQ(FieldNames(*query_), (Lines{"id", "v"}));

  db->Exec("BEGIN");
  db->Exec("LOCK TABLE t IN ACCESS EXCLUSIVE MODE");
  ExpectLimit(Fields(query_), kLockLimit, "Conn1", "fields of a locked table");
  EXPECT_EQ(FieldNames(*query_), (Lines{"id", "v"})) << "the old fields stay";
  // The catalog itself is not locked: the names and the key are still there.
  EXPECT_TRUE(Contains(TableNames(*connection_), "t"));
  EXPECT_EQ(connection_->KeyFields("t"), (Lines{"id"}));
  db->Exec("ROLLBACK");

  // Catalog locks hold up only the sessions in this test's own database.
  db->Exec("BEGIN");
  db->Exec("LOCK TABLE pg_catalog.pg_class, pg_catalog.pg_index IN ACCESS EXCLUSIVE MODE");
  ExpectLimit(Tables(connection_), kLockLimit, "Conn1", "table names under a catalog lock");
  ExpectLimit(Keys(connection_, "t"), kLockLimit, "Conn1", "key fields under a catalog lock");
  db->Exec("ROLLBACK");

  EXPECT_TRUE(connection_->Connected()) << "a lock limit leaves the connection usable";
  EXPECT_TRUE(Contains(TableNames(*connection_), "t"));
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), (Lines{"id", "v"}));
}

// On MariaDB a describe waits for the table's metadata lock whenever a DDL queues for it behind
// an open transaction (LOCK TABLES ... WRITE holds up no describe); information_schema takes
// its locks ahead of such a queue, and waits only for a lock that is held exclusively, as a
// CREATE TABLE ... SELECT holds it while it runs.
TEST_F(LockedByAnotherSession, MariaDBQueuedAlterStopsTheFieldsAndAnExclusiveLockTheCatalog) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::MariaDB);
  db->Exec("CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
  db->Configure(*connection_);
  AddParams(*connection_, kLockLimits);
  query_->FieldDefs()->Update();
  ASSERT_EQ(FieldNames(*query_), (Lines{"id", "v"}));

  db->Exec("START TRANSACTION");
  db->Exec("SELECT * FROM t");
  {
    TBackgroundStatement alter(*db, {"SET SESSION lock_wait_timeout = 60", "ALTER TABLE t ADD COLUMN w INT"});
    ASSERT_TRUE(alter.WaitForState("Waiting for table metadata lock"));
    ExpectLimit(Fields(query_), kLockLimit, "Conn1", "fields behind a queued ALTER");
    EXPECT_EQ(FieldNames(*query_), (Lines{"id", "v"})) << "the old fields stay";
    EXPECT_TRUE(Contains(TableNames(*connection_), "t"));
    EXPECT_EQ(connection_->KeyFields("t"), (Lines{"id"}));
    db->Exec("COMMIT");
    alter.Join();
  }
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), (Lines{"id", "v", "w"}));

  {
    TBackgroundStatement create(*db, {"CREATE TABLE t2 (id INT PRIMARY KEY) ENGINE=InnoDB AS SELECT 1 AS id, SLEEP(60) AS x"});
    ASSERT_TRUE(create.WaitForState("User sleep"));
    // information_schema gives up on such a table with only a warning and leaves it out of
    // its rows; that is a lock that was not got, not a table without a key.
    ExpectLimit(Keys(connection_, "t2"), kLockLimit, "Conn1", "key fields of a table being created");
    ExpectLimit(Tables(connection_), kLockLimit, "Conn1", "table names while one is being created");
    ExpectLimit(Fields(NewQuery("Query2", connection_, "SELECT * FROM t2")), kLockLimit, "Conn1",
                "fields of a table being created");
  }
  EXPECT_TRUE(connection_->Connected()) << "a lock limit leaves the connection usable";
  EXPECT_TRUE(Contains(TableNames(*connection_), "t"));
}

// SQLite's busy timeout is the lock limit: a file that another connection holds exclusively
// gives either the fields (when nothing had to be read from the file) or the lock error.
TEST_F(LockedByAnotherSession, SQLiteFileHeldExclusivelyByAnotherConnection) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::SQLite);
  db->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v INT)");
  db->Configure(*connection_);
  AddParams(*connection_, {"LOCK_TIMEOUT=1"});
  db->Exec("BEGIN EXCLUSIVE");
  for (const auto& [what, read] : {std::pair{"fields", Fields(query_)}, std::pair{"table names", Tables(connection_)},
                                   std::pair{"key fields", Keys(connection_, "t")}}) {
    SCOPED_TRACE(what);
    const std::optional<std::string> message = FailureOf(read);
    if (!message) continue;
    EXPECT_NE(message->find(kLockLimit), std::string::npos) << *message;
    EXPECT_NE(message->find("on connection Conn1:"), std::string::npos) << *message;
  }
  db->Exec("ROLLBACK");
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), (Lines{"id", "v"}));
  EXPECT_EQ(TableNames(*connection_), (Lines{"t"}));
}

// A server that a test suspends (SIGSTOP) keeps its socket open and answers nothing, as a hung
// or swapped-out server does. It is a private one: the shared servers must keep answering.
class StoppedServer : public TimeLimits, public testing::WithParamInterface<TEngine> {
protected:
  void SetUp() override {
    TimeLimits::SetUp();
    std::string why;
    bool created = false;
    if (GetParam() == TEngine::PostgreSQL) {
      pg_ = std::make_unique<TPrivatePostgres>();
      why = pg_->WhyNot();
      created = pg_->Running() && pg_->Exec("postgres", "CREATE DATABASE shop", &why) &&
                pg_->Exec("shop", "CREATE TABLE t (id INT PRIMARY KEY, v INT)", &why);
    } else if (GetParam() == TEngine::Firebird) {
      fb_ = std::make_unique<TPrivateFirebird>();
      why = fb_->WhyNot();
      created = fb_->Running() && fb_->CreateDatabase("shop.fdb", &why) &&
                fb_->Exec("shop.fdb", "CREATE TABLE \"t\" (\"id\" INT NOT NULL PRIMARY KEY, \"v\" INT)", &why);
      // The connections read the server's password where a user's session has it; unquoted, the
      // query's t would be T.
      qputenv("ISC_PASSWORD", QByteArray::fromStdString(fb_->Secret()));
      query_->SQL()->SetText("SELECT * FROM \"t\"");
    } else {
      my_ = std::make_unique<TPrivateMariaDB>();
      why = my_->WhyNot();
      created = my_->Running() && my_->Exec("CREATE DATABASE shop", &why) &&
                my_->Exec("CREATE TABLE shop.t (id INT PRIMARY KEY, v INT)", &why);
    }
    if (!created) {
      if (qEnvironmentVariableIsSet("CI")) FAIL() << why;
      GTEST_SKIP() << why;
    }
  }
  void TearDown() override {
    Resume();
    TimeLimits::TearDown();
    pg_.reset();
    my_.reset();
    fb_.reset();
  }
  void Configure(TSQLConnection& c, const Lines& params) {
    c.SetDriverName(EngineName(GetParam()));
    c.SetDatabase("shop");
    if (pg_) {
      c.SetHostName(pg_->SocketFolder());
      c.SetUserName("postgres");
      c.SetParams(params);
    } else if (fb_) {
      c.SetDatabase(fb_->Target("shop.fdb"));
      c.SetUserName("SYSDBA");
      c.SetParams(params);
    } else {
      c.SetUserName(my_->User());
      c.SetParams({"UNIX_SOCKET=" + my_->Socket()});
      AddParams(c, params);
    }
  }
  // A read that would wait for ever gets its answer once the watchdog lets the server run
  // again, and then fails its assertion instead of leaving a stopped server behind.
  void Suspend() {
    if (pg_) pg_->Suspend();
    if (my_) my_->Suspend();
    if (fb_) fb_->Suspend();
    StopWatchdog();
    watchdog_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!resumed_.wait_for(lock, std::chrono::seconds(45), [this] { return cancelled_; })) Continue();
    });
  }
  void Resume() {
    StopWatchdog();
    Continue();
  }

private:
  void Continue() {
    if (pg_) pg_->Resume();
    if (my_) my_->Resume();
    if (fb_) fb_->Resume();
  }
  void StopWatchdog() {
    if (!watchdog_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    resumed_.notify_all();
    watchdog_.join();
    cancelled_ = false;
  }

  std::unique_ptr<TPrivatePostgres> pg_;
  std::unique_ptr<TPrivateMariaDB> my_;
  std::unique_ptr<TPrivateFirebird> fb_;
  std::thread watchdog_;
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool cancelled_ = false;
};

TEST_P(StoppedServer, ReadsGiveUpAtTheStatementLimitAndReconnectingAtTheConnectLimit) {
  Configure(*connection_, kLimits);
  auto* lister = NewConnection("Conn2");
  Configure(*lister, kLimits);
  query_->FieldDefs()->Update();
  ASSERT_EQ(FieldNames(*query_), (Lines{"id", "v"}));
  ASSERT_EQ(TableNames(*lister), (Lines{"t"}));

  Suspend();
  ExpectLimit(Fields(query_), kNoAnswer, "Conn1", "fields");
  EXPECT_FALSE(connection_->Connected());
  ExpectLimit(Tables(lister), kNoAnswer, "Conn2", "table names");
  EXPECT_FALSE(lister->Connected());
  // Opening again meets the same silence, now at the connect limit.
  ExpectLimit(Tables(connection_), kConnectLimit, "Conn1", "table names on a new connection");
  EXPECT_FALSE(connection_->Connected());

  Resume();
  EXPECT_EQ(TableNames(*connection_), (Lines{"t"}));
  EXPECT_EQ(TableNames(*lister), (Lines{"t"}));
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), (Lines{"id", "v"}));
}

// The engine's own connect option in Params takes the place of ours; reads stay bounded.
TEST_P(StoppedServer, TheEnginesOwnConnectOptionLeavesTheReadsBounded) {
  if (GetParam() == TEngine::Firebird) GTEST_SKIP() << "Firebird's Params take no connect option of the engine's own";
  Configure(*connection_, {GetParam() == TEngine::PostgreSQL ? "connect_timeout=10" : "MYSQL_OPT_CONNECT_TIMEOUT=10",
                           "STATEMENT_TIMEOUT=1"});
  auto* lister = NewConnection("Conn2");
  Configure(*lister, {GetParam() == TEngine::PostgreSQL ? "connect_timeout=10" : "MYSQL_OPT_CONNECT_TIMEOUT=10",
                      "STATEMENT_TIMEOUT=1"});
  query_->FieldDefs()->Update();
  ASSERT_EQ(TableNames(*lister), (Lines{"t"}));

  Suspend();
  ExpectLimit(Fields(query_), kNoAnswer, "Conn1", "fields");
  ExpectLimit(Tables(lister), kNoAnswer, "Conn2", "table names");
  Resume();
  EXPECT_EQ(TableNames(*connection_), (Lines{"t"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, StoppedServer, testing::Values(TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const auto& info) { return EngineName(info.param); });

// A socket that never answers stands for a server that hangs before its greeting.
class SilentServer : public TimeLimits, public testing::WithParamInterface<TEngine> {};

TEST_P(SilentServer, ConnectingGivesUpAtTheConnectLimit) {
  QTemporaryDir folder("/tmp/kt-XXXXXX");
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.path().toStdString() + (GetParam() == TEngine::PostgreSQL ? "/.s.PGSQL.5432" : "/sock");
  std::optional<TSilentSocket> silent;
  if (GetParam() == TEngine::Firebird)
    silent.emplace();
  else
    silent.emplace(path);
  ASSERT_TRUE(silent->Listening()) << std::strerror(errno);
  connection_->SetDriverName(EngineName(GetParam()));
  connection_->SetDatabase("shop");
  connection_->SetUserName("nobody");
  if (GetParam() == TEngine::PostgreSQL) {
    connection_->SetHostName(folder.path().toStdString());
    connection_->SetParams(kLimits);
  } else if (GetParam() == TEngine::Firebird) {
    connection_->SetDatabase("127.0.0.1/" + std::to_string(silent->Port()) + ":/shop.fdb");
    connection_->SetParams(kLimits);
  } else {
    connection_->SetParams({"UNIX_SOCKET=" + path});
    AddParams(*connection_, kLimits);
  }
  ExpectLimit(Tables(connection_), kConnectLimit, "Conn1", "table names");
  ExpectLimit(Fields(query_), kConnectLimit, "Conn1", "fields");
  EXPECT_FALSE(connection_->Connected());
}

INSTANTIATE_TEST_SUITE_P(Servers, SilentServer, testing::Values(TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const auto& info) { return EngineName(info.param); });

// When a limit of ours fires where the server's own did not, the work that the statement still
// does on the server is stopped too: closing the connection would leave it running. Each case
// is work that would run for minutes; it must be gone from the server's list of sessions soon
// after the read gave up (at once in practice; the bound is a safety net for a loaded machine).
class ServerWorkAfterALimit : public TimeLimits {
protected:
  static bool GoneSoon(const std::function<bool()>& stillThere) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stillThere()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      QThread::msleep(50);
    }
    return true;
  }
};

// MariaDB evaluates the constant part of the WHERE while it prepares the statement, where
// max_statement_time does not reach: only the client's read limit ends the wait.
TEST_F(ServerWorkAfterALimit, MariaDBWorkInThePrepareIsKilled) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::MariaDB);
  db->Exec("CREATE TABLE t (id INT PRIMARY KEY, v INT)");
  db->Configure(*connection_);
  AddParams(*connection_, kLimits);
  query_->SQL()->SetText("SELECT * FROM t WHERE id > 0 AND BENCHMARK(1e11, MD5('w')) = 0");
  const std::optional<std::string> message = FailureOf(Fields(query_));
  ASSERT_TRUE(message) << "no error";
  EXPECT_NE(message->find(kNoAnswer + ", and its statement on the server was stopped"), std::string::npos) << *message;
  const std::string working = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db->Name() +
                              "' AND ID <> CONNECTION_ID() AND INFO LIKE '%BENCHMARK(1e11%'";
  EXPECT_TRUE(GoneSoon([&] { return db->Scalar(working) > 0; })) << "the server still prepares the statement";
}

// A function that the planner folds while it binds the statement turns the session's
// statement_timeout off before the statement runs: the server's own limit never fires there.
TEST_F(ServerWorkAfterALimit, PostgreSQLWorkBeyondTheServersLimitIsCancelled) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::PostgreSQL);
  db->Exec("CREATE TABLE t (id INT PRIMARY KEY, v INT)");
  db->Exec("INSERT INTO t VALUES (1, 10)");
  db->Exec("CREATE FUNCTION no_limit() RETURNS int LANGUAGE plpgsql IMMUTABLE AS "
           "$$ BEGIN PERFORM set_config('statement_timeout', '0', true); RETURN 0; END $$");
  db->Configure(*connection_);
  AddParams(*connection_, kLimits);
  TCheckRequest request;
  request.dialect = EngineDialect(TEngine::PostgreSQL);
  request.quoteString = "\"";
  request.fields = {"id", "v"};
  request.keys = {"id"};
  request.modifySQL = "UPDATE t SET v = :v WHERE id = :OLD_id";
  request.insertSQL = "INSERT INTO t (id, v) VALUES (:id, :v)";
  request.deleteSQL = "DELETE FROM t WHERE id = :OLD_id";
  // Hours of work in a trillion rows of small sets, held in no more memory than one of them;
  // nothing in it is volatile, so the dry run takes it.
  request.refreshSQL = "SELECT id, v FROM t WHERE id = :id AND no_limit() = 0 AND (SELECT count(*) FROM "
                       "generate_series(1, 1000) a, generate_series(1, 1000) b, generate_series(1, 1000) c, "
                       "generate_series(1, 1000) d) > 0";
  const std::optional<std::string> message = FailureOf([&] { DryRun(*connection_, request, "t", {}); });
  ASSERT_TRUE(message) << "no error";
  EXPECT_NE(message->find(kNoAnswer + ", and a cancel request was sent to the server"), std::string::npos) << *message;
  const std::string working = "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = '" + db->Name() +
                              "' AND pid <> pg_backend_pid() AND state = 'active' AND query LIKE '%generate_series(1, 1000) d%'";
  EXPECT_TRUE(GoneSoon([&] { return db->Scalar(working) > 0; })) << "the server still runs the statement";
  EXPECT_EQ(db->Scalar("SELECT v FROM t WHERE id = 1"), 10);
}

// A limit that is not a whole number of seconds from 1 to 3600 stops the connection from
// opening, with one message that names the key and the connection.
TEST_F(TimeLimits, LimitsOutOfRangeOrNotNumbersAreRefusedWhenTheConnectionOpens) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  {
    QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", "limits-file");
    file.setDatabaseName(folder.filePath("limits.sqlite"));
    ASSERT_TRUE(file.open());
    QSqlQuery(file).exec("CREATE TABLE t (id INTEGER PRIMARY KEY)");
    file.close();
  }
  QSqlDatabase::removeDatabase("limits-file");
  connection_->SetDatabase(folder.filePath("limits.sqlite").toStdString());
  for (const char* key : {"CONNECT_TIMEOUT", "STATEMENT_TIMEOUT", "lock_timeout"}) {
    for (const char* value : {"0", "3601", "five", "1.5", "", "-3", "1e3"}) {
      SCOPED_TRACE(std::string(key) + "=" + value);
      connection_->SetParams({std::string(key) + "=" + value});
      const std::optional<std::string> message = FailureOf(Tables(connection_));
      ASSERT_TRUE(message);
      EXPECT_NE(message->find("The Params of connection Conn1 are refused: "), std::string::npos) << *message;
      EXPECT_NE(message->find("takes a whole number of seconds from 1 to 3600, not \"" + std::string(value) + "\""),
                std::string::npos)
          << *message;
      EXPECT_NE(message->find(key == std::string("lock_timeout") ? "LOCK_TIMEOUT" : key), std::string::npos)
          << *message;
      EXPECT_FALSE(connection_->Connected());
    }
  }
  connection_->SetParams({"CONNECT_TIMEOUT=3600", "STATEMENT_TIMEOUT=1", "LOCK_TIMEOUT=30"});
  EXPECT_EQ(TableNames(*connection_), (Lines{"t"}));
}
}  // namespace
