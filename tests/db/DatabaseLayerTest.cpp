// The database layer on all three engines: table names, quote string, fields and keys, the
// refusal of non-query SQL, failures, logins.
#include "host/db/EDatabaseError.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "runtime/TKVRStoredProc.h"
#include "runtime/TKVRTable.h"
#include "tests/servers/TestDatabases.h"
#include "text/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
using Lines = std::vector<std::string>;

// Lists the names the dataset holds at this moment, in definition order. It does not read the
// database, so a test calls FieldDefs()->Update() first; after a failed Update it shows whatever
// definitions were left.
std::vector<std::string> FieldNames(TDataSet& d) {
  std::vector<std::string> names;
  for (int i = 0; i < d.FieldDefs()->Count(); ++i) names.push_back(d.FieldDefs()->GetFieldDef(i).Name);
  return names;
}

// Every readable property of an object as text, to prove a secret went into none of them.
std::string AllProperties(const QObject& o) {
  std::string all;
  const QMetaObject* m = o.metaObject();
  for (int i = 0; i < m->propertyCount(); ++i) {
    const QVariant v = m->property(i).read(&o);
    // Both conversions are added because a list of several strings has no plain string form. A
    // value that converts to neither adds just blank lines.
    all += v.toString().toStdString() + "\n" + v.toStringList().join("\n").toStdString() + "\n";
  }
  // Properties set at run time under undeclared names are not in the meta-object's count, so they
  // need a loop of their own.
  for (const QByteArray& name : o.dynamicPropertyNames()) all += o.property(name).toString().toStdString() + "\n";
  return all;
}

// Fixture that runs its tests once per engine. SetUp takes a test database and builds a module
// with one connection and one query on it. Tests change the database through db_ and then check
// what the components report.
class DatabaseLayer : public testing::TestWithParam<TEngine> {
protected:
  void SetUp() override {
    // This has to come first: the module below is configured from *db_.
    KOVREL_REQUIRE_DATABASE_INTO(db_, GetParam());
    TQueryModule m = MakeQueryModule(*db_);
    // The module owns the connection and the query, so the two raw pointers taken next are valid
    // just as long as module_ lives.
    module_ = std::move(m.module);
    connection_ = m.connection;
    query_ = m.query;
  }
  void TearDown() override {
    module_.reset();  // closes the connection before the database goes
    db_.reset();
  }

  TEngine Engine() const { return GetParam(); }
  std::string Q(const std::string& n) const { return db_->Q(n); }
  // Replaces the text only. The field definitions stay those of the previous statement until the
  // next Update.
  void SetSQL(const std::string& sql) { query_->SQL()->SetText(sql); }
  // PostgreSQL stores unquoted names in lower case; the others keep them as written.
  std::string Unquoted(const std::string& name) const {
    // For example CUST_ID is expected as cust_id on PostgreSQL and as CUST_ID on SQLite and
    // MariaDB.
    return Engine() == TEngine::PostgreSQL ? Lower(name) : name;
  }
  // The composite-key table: key ("Order", line_no) in that order, a reserved word and mixed case.
  void CreateLines() {
    // line_no is the first column but the second part of the key, so a key read in column order
    // would come out as "line_no,Order" and be noticed.
    db_->Exec("CREATE TABLE order_lines (line_no INT NOT NULL, " + Q("Order") + " INT NOT NULL, " + Q("MixedCase") +
              " VARCHAR(20), note VARCHAR(40), PRIMARY KEY (" + Q("Order") + ", line_no))");
    // Both rows share Order 10 and differ in line_no. The notes 'x' and 'y' let a later count tell
    // whether these very rows survived untouched.
    db_->Exec("INSERT INTO order_lines VALUES (1, 10, 'a', 'x'), (2, 10, 'b', 'y')");
  }

  std::unique_ptr<TTestDatabase> db_;
  // Declared after db_, so that plain member destruction, which runs in reverse order, also ends
  // the module before its database.
  std::unique_ptr<TComponent> module_;
  TKVRConnection* connection_ = nullptr;
  TKVRQuery* query_ = nullptr;
};

TEST_P(DatabaseLayer, TableNamesAreUserTablesAndViewsInNameOrderAndReplaceTheList) {
  // The tables are made out of name order and in mixed case. Sorted by character code, "Beta" and
  // "Inventory" would stand before "alpha"; the expected list ignores case.
  db_->Exec("CREATE TABLE zeta (id INT)");
  db_->Exec("CREATE TABLE " + Q("Beta") + " (id INT)");
  db_->Exec("CREATE TABLE alpha (id INT)");
  db_->Exec("CREATE VIEW gamma_view AS SELECT id FROM alpha");
  // Qt's own PostgreSQL table list leaves out user tables whose names begin with "Inv".
  db_->Exec("CREATE TABLE " + Q("Inventory") + " (id INT)");

  // The old line must be gone after the first call, which shows that the list is replaced and not
  // added to.
  TStringList list({"old line"});
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  connection_->GetTableNames(&list, false);
  EXPECT_EQ(list.Items(), (Lines{"alpha", "Beta", "gamma_view", "Inventory", "zeta"}));
  EXPECT_EQ(changes, 1) << "the list is filled inside one update bracket";

  connection_->GetTableNames(&list, true);
  // One well-known system table per engine. MariaDB's carries its database name, because it lies
  // outside the database the connection is on.
  const std::string system = Engine() == TEngine::SQLite       ? "sqlite_master"
                             : Engine() == TEngine::PostgreSQL ? "pg_class"
                                                               : "mysql.user";
  EXPECT_NE(list.IndexOf(system), -1) << system;
  EXPECT_NE(list.IndexOf("alpha"), -1);
  EXPECT_NE(list.IndexOf("gamma_view"), -1);
  EXPECT_EQ(list.IndexOf("old line"), -1);
  // With system tables the full list depends on the server, so the expected order is made by
  // sorting a copy. The sort is stable: names that differ only in case keep the order they came
  // in, and that order is not judged.
  Lines sorted = list.Items();
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  });
  EXPECT_EQ(list.Items(), sorted);
}

TEST_P(DatabaseLayer, QuoteStringIsTheEnginesIdentifierQuote) {
  EXPECT_EQ(connection_->QuoteString(), Engine() == TEngine::MariaDB ? "`" : "\"");
  // The query has no quote of its own to offer; it must give the same one as its connection.
  EXPECT_EQ(query_->PSGetQuoteChar(), connection_->QuoteString());
}

TEST_P(DatabaseLayer, FieldsAndCompositeKeyInKeyOrder) {
  CreateLines();
  SetSQL("SELECT * FROM order_lines");
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), (Lines{"line_no", "Order", "MixedCase", "note"}));
  EXPECT_EQ(query_->PSGetTableName(), "order_lines");
  // The key names come without quotes, joined by a bare comma, in the order of the PRIMARY KEY
  // clause and not of the columns.
  EXPECT_EQ(query_->PSGetKeyFields(), "Order,line_no");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM order_lines"), 2);

  // A table component names its table and reads the same.
  auto* table = new TKVRTable(module_.get());
  table->SetSQLConnection(connection_);
  table->SetTableName("order_lines");
  table->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*table), FieldNames(*query_));
  EXPECT_EQ(table->PSGetKeyFields(), "Order,line_no");
}

// A view that the engine changes through is keyed by its base table's key (MariaDB's describe
// gives it in view column order); SQLite changes this one in no way, as it has no INSTEAD OF
// triggers, so it gives none.
TEST_P(DatabaseLayer, NoPrimaryKeyGivesNoKeyFieldsAndAViewItsBaseTablesKey) {
  CreateLines();
  db_->Exec("CREATE TABLE notes (id INT, body VARCHAR(10))");
  db_->Exec("CREATE VIEW lines_view AS SELECT * FROM order_lines");
  const std::string baseKey = GetParam() == TEngine::SQLite       ? ""
                              : GetParam() == TEngine::PostgreSQL ? "Order,line_no"
                                                                  : "line_no,Order";
  for (const auto& [table, key] : {std::pair{std::string("notes"), std::string()}, std::pair{std::string("lines_view"), baseKey}}) {
    SetSQL("SELECT * FROM " + table);
    query_->FieldDefs()->Update();
    // Fields must have been found, so that an empty key means "no key" and not a reading that
    // failed quietly.
    EXPECT_GT(query_->FieldDefs()->Count(), 1) << table;
    EXPECT_EQ(query_->PSGetKeyFields(), key) << table;
  }
}

TEST_P(DatabaseLayer, UpperCaseUnquotedQueryFindsFieldsAndKey) {
  db_->Exec("CREATE TABLE CUSTOMER (CUST_ID INT PRIMARY KEY, NAME VARCHAR(30))");
  SetSQL("SELECT * FROM CUSTOMER");
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), (Lines{Unquoted("CUST_ID"), Unquoted("NAME")}));
  // The table name is given as the SQL writes it, while fields and key come as the engine stores
  // them. On PostgreSQL that is "CUSTOMER" beside "cust_id", so the key must be found although the
  // stored table name is in lower case.
  EXPECT_EQ(query_->PSGetTableName(), "CUSTOMER");
  EXPECT_EQ(query_->PSGetKeyFields(), Unquoted("CUST_ID"));
}

TEST_P(DatabaseLayer, QuotedMixedCaseTableNameWithABlank) {
  db_->Exec("CREATE TABLE " + Q("Mixed Table") + " (" + Q("Key") + " INT PRIMARY KEY, val INT)");
  // The name has to be read up to its closing quote: stopping at the blank would give "Mixed". The
  // table has no rows, so the fields must come from the statement's description alone.
  SetSQL("SELECT * FROM " + Q("Mixed Table") + " WHERE val > 0");
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), (Lines{"Key", "val"}));
  EXPECT_EQ(query_->PSGetTableName(), "Mixed Table");
  EXPECT_EQ(query_->PSGetKeyFields(), "Key");
}

TEST_P(DatabaseLayer, SchemaQualifiedTable) {
  // "main" is SQLite's name for the database file itself. MariaDB's schema is the database, so its
  // name is used; PostgreSQL gets a new schema outside its default search path.
  std::string schema = "main";
  if (Engine() == TEngine::PostgreSQL) {
    schema = "sales";
    db_->Exec("CREATE SCHEMA sales");
  } else if (Engine() == TEngine::MariaDB) {
    schema = db_->Name();
  }
  // The key is declared as (region, id), against the column order, to catch a lookup that falls
  // back on column order when a schema is given.
  db_->Exec("CREATE TABLE " + schema + ".orders (id INT, region INT, PRIMARY KEY (region, id))");
  SetSQL("SELECT * FROM " + schema + ".orders");
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), (Lines{"id", "region"}));
  EXPECT_EQ(query_->PSGetKeyFields(), "region,id");

  if (Engine() == TEngine::PostgreSQL) {
    TStringList list;
    connection_->GetTableNames(&list, false);
    // A table outside the default schema is listed with its schema, and that listed name must work
    // unchanged as a table component's name below.
    EXPECT_EQ(list.Items(), (Lines{"sales.orders"}));
    auto* table = new TKVRTable(module_.get());
    table->SetSQLConnection(connection_);
    table->SetTableName("sales.orders");
    table->FieldDefs()->Update();
    EXPECT_EQ(FieldNames(*table), (Lines{"id", "region"}));
  }
}

TEST_P(DatabaseLayer, QueryTextWithParametersCommentsAndSemicolonGivesItsFields) {
  CreateLines();
  // The parameter is given no value. Reading fields must cope with that, with a comment that ends
  // at a line break inside the text, and with a comment after the closing semicolon.
  SetSQL("SELECT line_no, note -- the note\nFROM order_lines /* all */ WHERE line_no = :LINE_NO;  -- done");
  query_->FieldDefs()->Update();
  EXPECT_EQ(FieldNames(*query_), (Lines{"line_no", "note"}));
}

// Whether the engine refuses such SQL when it prepares it or cannot even parse it, it is never
// run: the fields stay, the rows stay, and the message names the dataset.
TEST_P(DatabaseLayer, NonQuerySQLGivesNoFieldsAndChangesNothing) {
  CreateLines();
  // Besides plain writes, the list has writes behind a comment, behind a first harmless statement
  // and inside or after a WITH. DELETE ... RETURNING yields result columns like a query, so having
  // columns is not enough to be accepted.
  std::vector<std::string> refused = {
      "DELETE FROM order_lines",
      "update order_lines SET note = 'gone'",
      "DROP TABLE order_lines",
      "INSERT INTO order_lines VALUES (3, 10, 'c', 'z')",
      "TRUNCATE TABLE order_lines",
      "CREATE TABLE other (a INT)",
      "-- a comment first\n  DELETE FROM order_lines;",
      "SELECT * FROM order_lines; DELETE FROM order_lines",
      "WITH d AS (DELETE FROM order_lines RETURNING *) SELECT * FROM d",
      "WITH d AS (SELECT 1 AS x) DELETE FROM order_lines",
      "DELETE FROM order_lines RETURNING *",
      ";",
  };
  // MariaDB takes \' as a quote inside the string, so the string ends before the first semicolon
  // and the DELETE is a statement. Read by the standard rule, '' is the escaped quote and the
  // string runs to the last quote, which hides the DELETE.
  if (Engine() == TEngine::MariaDB) refused.push_back("SELECT '\\'' ; DELETE FROM order_lines; -- '");
  for (const std::string& sql : refused) {
    SetSQL(sql);
    try {
      query_->FieldDefs()->Update();
      ADD_FAILURE() << "not refused: " << sql;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("Query1"), std::string::npos) << e.what();
    }
  }
  // This count shows that the two original rows still have their notes; the next one shows that no
  // row was added.
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM order_lines WHERE note IN ('x', 'y')"), 2);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM order_lines"), 2);
  // The table of the refused CREATE must not exist, so counting its rows has to fail.
  EXPECT_THROW(db_->Scalar("SELECT COUNT(*) FROM other"), std::runtime_error);
}

TEST_P(DatabaseLayer, ReadOnlyGuardIsLiftedAfterwards) {
  CreateLines();
  SetSQL("SELECT * FROM order_lines");
  // One reading that succeeds and then one that fails: the connection must be writable again after
  // both ways out.
  query_->FieldDefs()->Update();
  SetSQL("SELECT * FROM no_such_table");
  EXPECT_THROW(query_->FieldDefs()->Update(), EDatabaseError);
  // The component's own connection can write again, outside any transaction.
  QSqlQuery q(connection_->Connection());
  ASSERT_TRUE(q.exec("DELETE FROM order_lines WHERE line_no = 1")) << q.lastError().text().toStdString();
  // db_ counts through its own session, so it sees one row only if the delete above was committed
  // and not left in an open transaction.
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM order_lines"), 1);
}

TEST_P(DatabaseLayer, DuplicateColumnNames) {
  CreateLines();
  SetSQL("SELECT a.note, b.note FROM order_lines a JOIN order_lines b ON a.line_no = b.line_no");
  query_->FieldDefs()->Update();
  // Both columns keep their name; the second is neither renamed nor dropped.
  EXPECT_EQ(FieldNames(*query_), (Lines{"note", "note"}));
}

TEST_P(DatabaseLayer, FailuresAreDatabaseErrorsThatNameTheConnectionAndKeepOldFields) {
  CreateLines();
  SetSQL("SELECT * FROM order_lines");
  query_->FieldDefs()->Update();
  const struct {
    const char* what;
    std::string sql;
  } cases[] = {
      {"unknown table", "SELECT * FROM no_such_table"},
      {"bad SQL", "SELECT FROM WHERE"},
      {"unknown column", "SELECT nothing_here FROM order_lines"},
  };
  for (const auto& c : cases) {
    SetSQL(c.sql);
    try {
      query_->FieldDefs()->Update();
      ADD_FAILURE() << c.what;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("Conn1"), std::string::npos) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("Query1"), std::string::npos) << c.what << ": " << e.what();
    }
    // The four fields come from the successful Update before the loop. Neither setting new text
    // nor a failed Update may clear them.
    EXPECT_EQ(query_->FieldDefs()->Count(), 4) << c.what << ": the old definitions stay";
  }
  SetSQL("SELECT * FROM order_lines");
  // Here the connection is asked directly, without a dataset, and must report the failure with the
  // same exception type.
  EXPECT_THROW(connection_->KeyFields("no_such_table"), EDatabaseError);
}

TEST_P(DatabaseLayer, ServerDownIsADatabaseErrorAndLeavesNoConnection) {
  // Qt keeps connection names in one list for the whole process, so comparing it before and after
  // shows whether the failed opening left an entry behind.
  const QStringList before = QSqlDatabase::connectionNames();
  QTemporaryDir empty;
  auto* down = new TKVRConnection(module_.get());
  down->SetName("DownConn");
  db_->Configure(*down);
  // Configure has set a working login; these lines change just the place, to something absent from
  // an empty folder: a file, a socket folder or a socket.
  if (Engine() == TEngine::SQLite) down->SetDatabase((empty.path() + "/missing.sqlite").toStdString());
  if (Engine() == TEngine::PostgreSQL) down->SetHostName(empty.path().toStdString());
  if (Engine() == TEngine::MariaDB) down->SetParams({"UNIX_SOCKET=" + empty.path().toStdString() + "/sock"});
  TStringList list({"kept"});
  try {
    down->GetTableNames(&list, false);
    FAIL() << "no server";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("DownConn"), std::string::npos) << e.what();
    // The client's hint on a line of its own reads as a sentence of its own.
    if (Engine() == TEngine::PostgreSQL) {
      // The client library puts this hint on a new line. The message must join the two parts with
      // a full stop and a blank.
      EXPECT_NE(std::string(e.what()).find("No such file or directory. Is the server running"), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(down->Connected());
  // A failed call leaves the caller's list as it was, although a successful one replaces it.
  EXPECT_EQ(list.Items(), (Lines{"kept"}));
  EXPECT_EQ(QSqlDatabase::connectionNames(), before);
  if (Engine() == TEngine::SQLite) {
    // SQLite normally creates a missing file when it opens it, so the absence of the file shows
    // that the connection prevented this.
    EXPECT_FALSE(QFile::exists(empty.path() + "/missing.sqlite"));
  }
}

// What only a server connection can do: hang up.
class ServerConnection : public DatabaseLayer {};

TEST_P(ServerConnection, ALostConnectionIsAnErrorOnceAndReopensOnTheNextUse) {
  CreateLines();
  SetSQL("SELECT * FROM order_lines");
  const bool pg = Engine() == TEngine::PostgreSQL;
  // Two rounds, because the loss can be met by two paths: the table list in the first, a dataset's
  // field reading in the second.
  for (int round = 0; round < 2; ++round) {
    long long id = 0;
    {
      // The query lives in its own block, so that it is gone before its connection is cut.
      QSqlQuery q(connection_->Connection());
      ASSERT_TRUE(q.exec(pg ? "SELECT pg_backend_pid()" : "SELECT CONNECTION_ID()") && q.next());
      id = q.value(0).toLongLong();
    }
    // The session is ended from db_'s own session; the component hears nothing of it until its
    // next use.
    db_->Exec((pg ? "SELECT pg_terminate_backend(" : "KILL CONNECTION ") + std::to_string(id) + (pg ? ")" : ""));
    TStringList list;
    if (round == 0) {
      EXPECT_THROW(connection_->GetTableNames(&list, false), EDatabaseError);
    } else {
      EXPECT_THROW(query_->FieldDefs()->Update(), EDatabaseError);
    }
    // The failed call must also close the component. The calls that follow rely on this to open a
    // new session without an explicit Open.
    EXPECT_FALSE(connection_->Connected());
    connection_->GetTableNames(&list, false);
    EXPECT_EQ(list.Items(), (Lines{"order_lines"}));
    query_->FieldDefs()->Update();
    EXPECT_EQ(query_->FieldDefs()->Count(), 4);
  }
}

TEST_P(DatabaseLayer, NoConnectionUnknownDriverAndPasswordInParamsAreRefused) {
  auto* orphan = new TKVRQuery(module_.get());
  orphan->SetName("Orphan");
  orphan->SQL()->SetText("SELECT 1 AS x");
  try {
    orphan->FieldDefs()->Update();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Orphan"), std::string::npos) << e.what();
  }
  // Without a connection the quote is simply empty, whereas a connection with an unknown driver
  // throws when asked for it, as checked further down.
  EXPECT_EQ(orphan->PSGetQuoteChar(), "");

  auto* odd = new TKVRConnection(module_.get());
  odd->SetName("OddConn");
  // Setting an unknown driver name is accepted; the refusal comes when the connection is opened.
  odd->SetDriverName("Oracle");
  try {
    odd->Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("OddConn"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Oracle"), std::string::npos) << e.what();
  }
  EXPECT_THROW(odd->QuoteString(), EDatabaseError);

  db_->Configure(*odd);
  std::vector<std::string> params = odd->Params();
  const std::vector<std::string> before = params;
  // The second entry hides the password behind a tab inside another option's value, so checking
  // only how an entry begins would miss it.
  for (const char* hidden : {"password=hunter2-secret", "sslmode=disable\tpassword=hunter2-secret"}) {
    params.push_back(hidden);
    try {
      odd->SetParams(params);
      FAIL() << hidden;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()).find("hunter2-secret"), std::string::npos) << e.what();
    }
    // Drops the refused entry again, so that the next round tests its own entry alone.
    params.pop_back();
    EXPECT_EQ(odd->Params(), before) << "a password is never kept, so never saved";
  }
  EXPECT_FALSE(odd->Connected());
}

TEST_P(DatabaseLayer, DestroyingTheComponentRemovesItsConnection) {
  const QStringList before = QSqlDatabase::connectionNames();
  connection_->Open();
  EXPECT_TRUE(connection_->Connected());
  // The list taken before already holds the connections opened by the fixture, so exactly one more
  // may appear, and it must go with the component.
  EXPECT_EQ(QSqlDatabase::connectionNames().size(), before.size() + 1);
  delete connection_;
  connection_ = nullptr;
  EXPECT_EQ(QSqlDatabase::connectionNames(), before);
  // The query outlives its connection and must have been told, or it would keep a dangling
  // pointer.
  EXPECT_EQ(query_->SQLConnection(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseLayer,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

// SQLite is left out, having no server that could hang up. GoogleTest runs just the tests written
// for ServerConnection here, not those of the base fixture again.
INSTANTIATE_TEST_SUITE_P(Servers, ServerConnection, testing::Values(TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

// Logins on the two servers: a role that needs a password, which comes from the driver's own
// sources or from the login prompt, and never shows anywhere.
class ServerLogin : public DatabaseLayer {
protected:
  void SetUp() override {
    DatabaseLayer::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it must be
    // checked before the members it should have filled are used.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string prefix = Engine() == TEngine::PostgreSQL ? "KOVREL_PG_" : "KOVREL_MY_";
    user_ = ServerSetting(prefix + "PW_USER");
    secret_ = ServerSetting(prefix + "PW_SECRET");
    ASSERT_FALSE(secret_.empty());
    // Only the component logs in as the role with a password; db_ keeps its own login and can
    // still prepare and inspect the database.
    connection_->SetUserName(user_);
    // On MariaDB the role has no rights in the test's database until this grant. The account is
    // written out here, so the configured user has to be this one.
    if (Engine() == TEngine::MariaDB) db_->Exec("GRANT ALL ON " + db_->Name() + ".* TO 'kovrel_pw'@'localhost'");
  }
  void TearDown() override {
    // The prompt is shared by the whole process and its function refers to the test's variables,
    // so it is cleared before another test can call it.
    TSQLConnection::SetLoginPrompt({});
    DatabaseLayer::TearDown();
  }
  // A login prompt that gives the right password and counts how often it is asked.
  void AnswerWithTheSecret(int& asked) {
    TSQLConnection::SetLoginPrompt([&asked, this](const TSQLConnection&, std::string& password) {
      ++asked;
      password = secret_;
      // True means "try this password"; false, as other prompts here return, cancels the login.
      return true;
    });
  }
  std::string user_, secret_;
};

TEST_P(ServerLogin, BadCredentialsAreADatabaseErrorWithoutTheSecret) {
  int asked = 0;
  TSQLConnection::SetLoginPrompt([&](const TSQLConnection& c, std::string& password) {
    EXPECT_EQ(&c, connection_);
    password = secret_ + "-wrong";
    // The first call returns true and lets the wrong password be tried; the second returns false
    // and cancels. That is why asked ends at 2.
    return ++asked < 2;
  });
  TStringList list;
  try {
    connection_->GetTableNames(&list, false);
    FAIL() << "a wrong password logged in";
  } catch (const EDatabaseError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("Conn1"), std::string::npos) << m;
    // The wrong password begins with the right one, so this single search finds either of them in
    // the message.
    EXPECT_EQ(m.find(secret_), std::string::npos) << m;
  }
  EXPECT_EQ(asked, 2) << "asked again after the wrong password, until cancelled";
  EXPECT_FALSE(connection_->Connected());
}

TEST_P(ServerLogin, LoginPromptIsAskedAfterAnAuthenticationFailureOnlyAndRememberedForTheSession) {
  int asked = 0;
  AnswerWithTheSecret(asked);
  TStringList list;
  connection_->GetTableNames(&list, false);
  EXPECT_EQ(asked, 1);
  connection_->Close();
  connection_->GetTableNames(&list, false);
  // Close and reopen needed a second login, yet the count is still 1.
  EXPECT_EQ(asked, 1) << "the session keeps the password";
  EXPECT_EQ(AllProperties(*connection_).find(secret_), std::string::npos);

  // A login that needs no password never asks.
  auto* trusted = new TKVRConnection(module_.get());
  // This connection keeps the database's ordinary login. The answering prompt is still set, so a
  // needless question would raise the count to 2.
  db_->Configure(*trusted);
  trusted->GetTableNames(&list, false);
  EXPECT_EQ(asked, 1);
}

// The command line's connections: the prompt's password serves one opening and is gone once the
// connection closes, so that the next opening asks again.
TEST_P(ServerLogin, AConnectionThatKeepsNoPasswordAsksAgainAfterClosing) {
  connection_->SetKeepPasswordAfterClose(false);
  int asked = 0;
  AnswerWithTheSecret(asked);
  TStringList list;
  connection_->GetTableNames(&list, false);
  EXPECT_EQ(asked, 1);
  connection_->GetTableNames(&list, false);
  EXPECT_EQ(asked, 1) << "the open connection needs no second login";
  connection_->Close();
  connection_->GetTableNames(&list, false);
  EXPECT_EQ(asked, 2) << "no password outlives the connection";
}

TEST_P(ServerLogin, PasswordComesFromTheDriversOwnFile) {
  QTemporaryDir dir;
  const QString file = dir.path() + (Engine() == TEngine::PostgreSQL ? "/pgpass" : "/my.cnf");
  {
    // The block closes the file, so that its content is on disk before the driver reads it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A pgpass line is host, port, database, user and password; the first three are wildcards
    // here, so the line fits wherever the test database runs.
    const std::string body = Engine() == TEngine::PostgreSQL ? "*:*:*:" + user_ + ":" + secret_ + "\n"
                                                             : "[client]\npassword=" + secret_ + "\n";
    f.write(body.c_str());
    // libpq ignores a password file that group or others can access, so the rights are narrowed to
    // the owner.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  std::vector<std::string> params = connection_->Params();
  // Added to the existing parameters, which may hold what is needed to reach the server.
  params.push_back((Engine() == TEngine::PostgreSQL ? "passfile=" : "MYSQL_READ_DEFAULT_FILE=") + file.toStdString());
  connection_->SetParams(params);
  int asked = 0;
  // Counts the question and cancels. Were the file not used, the login would fail at once instead
  // of asking again.
  TSQLConnection::SetLoginPrompt([&](const TSQLConnection&, std::string&) { return ++asked, false; });
  TStringList list;
  connection_->GetTableNames(&list, false);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(connection_->Connected());
}

// libpq reads ~/.pgpass itself; the MariaDB option file is read here.
class MariaDBOptionFile : public ServerLogin {};

TEST_P(MariaDBOptionFile, UsersOptionFileIsReadByDefaultButNotAWorldWritableOne) {
  QTemporaryDir home;
  {
    QFile f(home.path() + "/.my.cnf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The wrong password in the [mysql] section stands first, so taking the first password found
    // would fail. The right one is in quotes, which must be stripped.
    f.write(("[mysql]\npassword=not-this-one\n[client]\npassword=\"" + secret_ + "\"\n").c_str());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  const QByteArray oldHome = qgetenv("HOME");
  // HOME belongs to the whole process, so the old value is saved above and put back at the end.
  qputenv("HOME", home.path().toUtf8());
  int asked = 0;
  TSQLConnection::SetLoginPrompt([&](const TSQLConnection&, std::string&) { return ++asked, false; });
  TStringList list;
  EXPECT_NO_THROW(connection_->GetTableNames(&list, false));
  EXPECT_EQ(asked, 0);

  connection_->Close();
  connection_->SetUserName("root");  // a new login forgets the session's password
  connection_->SetUserName(user_);
  QFile(home.path() + "/.my.cnf").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadOther | QFileDevice::WriteOther);
  EXPECT_THROW(connection_->GetTableNames(&list, false), EDatabaseError);
  // With the file ignored there is no password left, so the prompt is asked once, cancels, and the
  // call throws.
  EXPECT_EQ(asked, 1);
  qputenv("HOME", oldHome);
}

INSTANTIATE_TEST_SUITE_P(Servers, MariaDBOptionFile, testing::Values(TEngine::MariaDB),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });
INSTANTIATE_TEST_SUITE_P(Servers, ServerLogin, testing::Values(TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

// Where a relative SQLite file is looked for, and that a missing one is never made.
TEST(SQLiteFile, RelativePathIsTakenFromTheModuleFolderOrTheCurrentDirectory) {
  QTemporaryDir moduleDir, workDir;
  // Both folders get a file of the same name but with a differently named table, so the table list
  // tells which of the two was opened.
  for (const QString& d : {moduleDir.path(), workDir.path()}) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make");
    db.setDatabaseName(d + "/data.sqlite");
    ASSERT_TRUE(db.open());
    QSqlQuery(db).exec(d == moduleDir.path() ? "CREATE TABLE in_module (a INT)" : "CREATE TABLE in_workdir (a INT)");
    db.close();
    // The handle is emptied first, because Qt warns when a connection is removed while a handle
    // still refers to it.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("make");
  }
  const QString oldDir = QDir::currentPath();
  QDir::setCurrent(workDir.path());

  TComponent module;
  module.setProperty("ModuleFolder", moduleDir.path());
  // The connection sits one level below the component that carries ModuleFolder, so the folder
  // must be looked for up the chain of owners.
  TComponent frame(&module);
  TKVRConnection inModule(&frame);
  inModule.SetDatabase("data.sqlite");
  TStringList list;
  inModule.GetTableNames(&list, false);
  EXPECT_EQ(list.Items(), (Lines{"in_module"}));

  // With no owner there is no module folder, and the path is taken from the current directory.
  TKVRConnection loose;
  loose.SetDatabase("data.sqlite");
  loose.GetTableNames(&list, false);
  EXPECT_EQ(list.Items(), (Lines{"in_workdir"}));

  TKVRConnection missing(&module);
  missing.SetName("Missing");
  missing.SetDatabase("sub dir/none?.sqlite");
  EXPECT_THROW(missing.GetTableNames(&list, false), EDatabaseError);
  EXPECT_FALSE(QFile::exists(moduleDir.path() + "/sub dir/none?.sqlite"));
  QDir::setCurrent(oldDir);
}

// A file that SQLite cannot read as a database is named in the message, whichever reading finds it.
TEST(SQLiteFile, AFileThatIsNoDatabaseIsNamed) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/notes.db";
  {
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // 36 characters repeated 40 times make 1440 bytes, well beyond SQLite's 100-byte file header,
    // so the file is judged by its content and not by being too short.
    text.write(QByteArray("These are my notes, not a database. ").repeated(40));
  }
  TComponent module;
  auto* connection = new TKVRConnection(&module);
  connection->SetName("Notes");
  connection->SetDatabase(path.toStdString());
  auto* query = new TKVRQuery(&module);
  query->SetName("qryNotes");
  query->SetSQLConnection(connection);
  query->SQL()->SetText("SELECT * FROM notes");
  const struct {
    const char* what;
    std::function<void()> read;
  } cases[] = {
      {"table names", [&] { TStringList list; connection->GetTableNames(&list, false); }},
      {"key fields", [&] { connection->KeyFields("notes"); }},
      {"dataset fields", [&] { query->FieldDefs()->Update(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // SQLite does not examine a file's content when it opens it, so the error appears at the
      // first reading, and each of these routes has to turn it into the same message.
      c.read();
      ADD_FAILURE() << "read a text file as a database";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("the file " + path.toStdString() + " is not a database"), std::string::npos)
          << e.what();
    }
  }
}

TEST(SQLiteFile, ChangingASettingReconnectsWithTheNewOne) {
  QTemporaryDir dir;
  for (const char* name : {"one", "two"}) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make3");
    db.setDatabaseName(dir.path() + "/" + name + ".sqlite");
    ASSERT_TRUE(db.open());
    QSqlQuery(db).exec(QString("CREATE TABLE table_%1 (a INT)").arg(name));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("make3");
  }
  TKVRConnection c;
  c.SetDatabase((dir.path() + "/one.sqlite").toStdString());
  TStringList list;
  c.GetTableNames(&list, false);
  EXPECT_TRUE(c.Connected());
  c.SetDatabase((dir.path() + "/two.sqlite").toStdString());
  // A changed setting closes the open connection at once; the new file is opened at the next use.
  EXPECT_FALSE(c.Connected());
  c.GetTableNames(&list, false);
  EXPECT_EQ(list.Items(), (Lines{"table_two"}));
}

TEST(SQLiteFile, ObscureFileNamesOpen) {
  QTemporaryDir dir;
  // In a file URI, ? and # would cut the name short and %20 would become a blank. The name must be
  // taken literally, as Qt takes it when it makes the file here.
  const QString path = dir.path() + "/we?ird #name%20.sqlite";
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make2");
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery(db).exec("CREATE TABLE t (a INT)");
    db.close();
  }
  // Stands after the block, so that the handle is already gone when the connection is removed.
  QSqlDatabase::removeDatabase("make2");
  TKVRConnection c;
  c.SetDatabase(path.toStdString());
  TStringList list;
  c.GetTableNames(&list, false);
  EXPECT_EQ(list.Items(), (Lines{"t"}));
}

TEST(StoredProc, HasNoTableNameAndNoKeyFields) {
  TKVRStoredProc proc;
  proc.SetStoredProcName("do_things");
  // The component has no connection at all; both questions must be answered with an empty string
  // and not with an exception.
  EXPECT_EQ(proc.PSGetTableName(), "");
  EXPECT_EQ(proc.PSGetKeyFields(), "");
}
}  // namespace

// The embedded engine: a database is a file, and no server runs.
TEST(FirebirdFile, AConnectionOpensTheFileWithNoServer) {
  KOVREL_REQUIRE_DATABASE(db, TEngine::Firebird);
  // Firebird folds unquoted names to capitals, so T and ID are written as they are stored, while
  // the quoted "Name" keeps its case.
  db->Exec("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, \"Name\" VARCHAR(20))");
  db->Exec("INSERT INTO T VALUES (1, 'a')");
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM T"), 1);
  TSQLConnection connection;
  db->Configure(connection);
  connection.Open();
  EXPECT_TRUE(connection.Connected());
}
