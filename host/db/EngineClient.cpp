/*
 * Talks to PostgreSQL, MariaDB and SQLite through the native handles behind Qt's connections, to
 * describe queries, prepare and classify statements, and run them with typed values. The public
 * functions pick the engine and leave the work to its helpers, which report trouble as an
 * EEngineFailure; its kind tells a refusal, a limit reached, a silent server and a lost connection
 * apart, and the clean-up steps go by that kind. CheckClientLibrary guards what all of this rests
 * on: Qt's driver plugin and this code must use the same client library. TRolledBackTransaction
 * holds one transaction open over several Run calls and undoes it in Rollback or, at the latest,
 * in its destructor.
 */
#include "host/db/EngineClient.h"

#include "check/SQLLexer.h"
#include "text/TextUtil.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <dlfcn.h>
#include <link.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace {
using TEngine = TSQLConnection::TEngine;
using Clock = std::chrono::steady_clock;
using TKind = EEngineFailure::TKind;

// A server that cancels its own statement at the limit answers at once; this is what it gets
// on top before the client decides that it will not answer at all.
constexpr int kAnswerGraceSeconds = 2;

// Qt names the handle's type after the struct behind the library's typedef.
template <typename T>
T Handle(QSqlDatabase& db, const char* typeName, const char* structName) {
  // The type name is checked before the cast because constData() is untyped: a handle of another
  // type would be read as T without notice. A wrong type gives Failed, a null handle gives Lost.
  const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
  if (!v.isValid() || (qstrcmp(v.typeName(), typeName) != 0 && qstrcmp(v.typeName(), structName) != 0))
    throw EEngineFailure(TKind::Failed, std::string("the Qt driver gives no ") + typeName + " handle");
  T handle = *static_cast<const T*>(v.constData());
  if (!handle) throw EEngineFailure(TKind::Lost, "the connection is not open");
  return handle;
}

// ---- PostgreSQL --------------------------------------------------------------------------

using TPgResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// The state of the connection comes first, since on a broken one nothing more can be sent,
// whatever the result says. r may be null when sending failed; then the words are the
// connection's, there is no SQLSTATE, and the kind is Failed.
EEngineFailure PgFailure(PGconn* c, const PGresult* r) {
  if (PQstatus(c) == CONNECTION_BAD) return EEngineFailure(TKind::Lost, Simplified(PQerrorMessage(c)));
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string text = Simplified(primary ? primary : r ? PQresultErrorMessage(r) : PQerrorMessage(c));
  // 57014 is query_canceled, which statement_timeout raises, and 55P03 is lock_not_available,
  // which lock_timeout raises. A cancel request from elsewhere also arrives as 57014 and so reads
  // as a statement timeout.
  if (state && std::strcmp(state, "57014") == 0) return EEngineFailure(TKind::StatementTimeout, text);
  if (state && std::strcmp(state, "55P03") == 0) return EEngineFailure(TKind::LockTimeout, text);
  return EEngineFailure(TKind::Failed, text);
}

// Reads what the server sends until the next result is whole, never waiting past the deadline.
void PgAwaitResult(PGconn* c, Clock::time_point deadline) {
  // PQisBusy judges only what has been read already, so the loop waits for the socket and reads
  // until a whole result is in memory; after that PQgetResult returns without blocking. A poll
  // that was interrupted or ran out goes round again, and the time left is worked out anew.
  while (PQisBusy(c)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw EEngineFailure(TKind::NoAnswer, "the server gave no answer");
    pollfd p{PQsocket(c), POLLIN, 0};
    if (p.fd < 0) throw EEngineFailure(TKind::Lost, Simplified(PQerrorMessage(c)));
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) throw EEngineFailure(TKind::Lost, std::strerror(errno));
    if (ready > 0 && !PQconsumeInput(c)) throw EEngineFailure(TKind::Lost, Simplified(PQerrorMessage(c)));
  }
}

// Collects every result of what was sent, never waiting past the deadline. The first error
// wins; otherwise the last result is returned.
TPgResult PgFinish(PGconn* c, Clock::time_point deadline) {
  TPgResult last(nullptr, PQclear), error(nullptr, PQclear);
  // Reads on until PQgetResult gives null, even after an error: libpq takes no new command on the
  // connection before that.
  for (;;) {
    PgAwaitResult(c, deadline);
    PGresult* r = PQgetResult(c);
    if (!r) break;
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
      // Each result is owned by exactly one holder: the first error is kept, later ones are freed
      // at once, and a good result replaces the good one before it.
      if (!error) error.reset(r);
      else PQclear(r);
    } else {
      last.reset(r);
    }
  }
  if (error) throw PgFailure(c, error.get());
  // With no error result in hand, a connection that broke would otherwise pass for success.
  if (PQstatus(c) == CONNECTION_BAD) throw PgFailure(c, nullptr);
  return last;
}

// The client waits longer than the server's own limit: with a statement limit of 30 s it gives up
// after 32 s. A working server thus reports its timeout itself, and only a silent one ends as
// NoAnswer.
Clock::time_point Deadline(const TTimeouts& t) {
  return Clock::now() + std::chrono::seconds(t.statement + kAnswerGraceSeconds);
}

// libpq's send functions return 0 when the command could not be sent. No result exists then, so
// the message has to come from the connection.
void PgSent(PGconn* c, int sent) {
  if (!sent) throw PgFailure(c, nullptr);
}

// PQsendQuery takes several commands in one text, which ApplySessionLimits and the destructor of
// TPgScratch rely on. Rows that the commands return are dropped.
void PgExec(PGconn* c, const char* sql, const TTimeouts& t) {
  const auto deadline = Deadline(t);
  PgSent(c, PQsendQuery(c, sql));
  PgFinish(c, deadline);
}

// The built-in types have fixed OIDs, so no catalog query is needed. An OID that is not listed,
// such as that of a user's own type, gives an empty name.
std::string PgTypeName(Oid oid) {
  static const struct {
    Oid oid;
    const char* name;
  } names[] = {{16, "boolean"},  {17, "bytea"},   {20, "bigint"},       {21, "smallint"},  {23, "integer"},
               {25, "text"},     {114, "json"},   {700, "real"},        {701, "double precision"},
               {1042, "character"}, {1043, "character varying"}, {1082, "date"}, {1083, "time"},
               {1114, "timestamp"}, {1184, "timestamp with time zone"}, {1700, "numeric"},
               {2950, "uuid"},   {3802, "jsonb"}};
  for (const auto& n : names)
    if (n.oid == oid) return n.name;
  return {};
}

// A probe that the engine passes only for a plain query: its refusal means the statement is not
// one. Limits reached and lost connections stay what they are.
void RefuseUnlessProbePasses(const std::function<void()>& probe) {
  try {
    probe();
  } catch (const EEngineFailure& e) {
    if (e.Kind() != TKind::Failed) throw;
    throw EEngineFailure(TKind::Refused, std::string("it is not a query that only reads (") + e.what() + ")");
  }
}

// `describe` inside a read-only transaction that `run` begins and always rolls back; on a
// server that is gone there is nothing to roll back, and the first failure is the one reported.
std::vector<TDescribedColumn> InReadOnlyTransaction(const std::function<void(const char*)>& run, const char* begin,
                                                    const std::function<std::vector<TDescribedColumn>()>& describe) {
  // Stands outside the try block: when the transaction could not be begun, there is none to roll
  // back.
  run(begin);
  std::vector<TDescribedColumn> columns;
  try {
    columns = describe();
  } catch (const EEngineFailure& e) {
    if (e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost) {
      try {
        run("ROLLBACK");
      } catch (const EEngineFailure&) {
        // The first failure is the one to report.
      }
    }
    throw;
  }
  // No earlier failure could be hidden here, so a failure of this rollback does reach the caller.
  run("ROLLBACK");
  return columns;
}

// The statement alone must prepare and describe rows; a cursor over it must prepare too, which
// the engine allows only for a plain SELECT, VALUES or TABLE without data-modifying WITH.
std::vector<TDescribedColumn> PgDescribe(PGconn* c, const std::string& sql, const TTimeouts& t) {
  return InReadOnlyTransaction([&](const char* command) { PgExec(c, command, t); }, "BEGIN TRANSACTION READ ONLY", [&] {
    std::vector<TDescribedColumn> columns;
    // Each round trip gets a deadline of its own, so the call as a whole may last several times
    // the statement limit.
    auto deadline = Deadline(t);
    PgSent(c, PQsendPrepare(c, "", sql.c_str(), 0, nullptr));
    try {
      PgFinish(c, deadline);
    } catch (const EEngineFailure& e) {
      // The extended protocol takes a single statement, and only the server's wording tells this
      // error from others. A message that does not match stays Failed, with the server's own
      // words.
      if (e.Kind() == TKind::Failed && std::strstr(e.what(), "multiple commands"))
        throw EEngineFailure(TKind::Refused, "it holds more than one statement");
      throw;
    }
    deadline = Deadline(t);
    PgSent(c, PQsendDescribePrepared(c, ""));
    TPgResult described = PgFinish(c, deadline);
    const int count = described ? PQnfields(described.get()) : 0;
    if (count == 0) throw EEngineFailure(TKind::Refused, "it gives no rows");
    columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      columns.push_back({PQfname(described.get(), i), PgTypeName(PQftype(described.get(), i))});

    // The cursor is only prepared, never opened; parsing it is enough for the engine to turn down
    // what a cursor cannot hold. It replaces the unnamed statement prepared above, so the columns
    // have to be read before this.
    RefuseUnlessProbePasses([&] {
      const auto probeDeadline = Deadline(t);
      const std::string probe = "DECLARE kovrel_describe NO SCROLL CURSOR FOR\n" + sql;
      PgSent(c, PQsendPrepare(c, "", probe.c_str(), 0, nullptr));
      PgFinish(c, probeDeadline);
    });
    return columns;
  });
}

// ---- MariaDB ---------------------------------------------------------------------------------

EEngineFailure MyFailure(unsigned code, const char* message, Clock::time_point started, const TTimeouts& t) {
  std::string text = Simplified(message ? message : "");
  if (code == 1969) return EEngineFailure(TKind::StatementTimeout, text);  // max_statement_time
  if (code == 1205) return EEngineFailure(TKind::LockTimeout, text);       // lock_wait_timeout
  // 1792 is the server's error for a write inside a read-only transaction, which is what
  // MyDescribe runs its prepares in.
  if (code == 1792) return EEngineFailure(TKind::Refused, "it writes to the database (" + text + ")");
  if (code == 2006 || code == 2013) {
    // The client's read limit turns a server that stopped answering into a lost connection;
    // the time it took tells the two apart.
    const bool waited = Clock::now() - started >= std::chrono::seconds(t.statement);
    // With a statement limit of 30 s, a connection lost after 31 s counts as NoAnswer and one lost
    // after 2 s as Lost. Callers therefore have to take `started` right before the call that may
    // fail.
    return EEngineFailure(waited ? TKind::NoAnswer : TKind::Lost, text);
  }
  return EEngineFailure(TKind::Failed, text);
}

void MyExec(MYSQL* m, const std::string& sql, const TTimeouts& t) {
  const auto started = Clock::now();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw MyFailure(mysql_errno(m), mysql_error(m), started, t);
  // A result has to be fetched and freed even if nobody reads it: the connection takes no further
  // command while one is waiting.
  if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
}

using TMyStatement = std::unique_ptr<MYSQL_STMT, my_bool (*)(MYSQL_STMT*)>;

TMyStatement MyPrepare(MYSQL* m, const std::string& sql, const TTimeouts& t) {
  TMyStatement stmt(mysql_stmt_init(m), mysql_stmt_close);
  if (!stmt) throw EEngineFailure(TKind::Failed, "out of memory");
  const auto started = Clock::now();
  // The failure is built from the statement's own error code and text while the statement still
  // exists; the throw then closes it.
  if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0)
    throw MyFailure(mysql_stmt_errno(stmt.get()), mysql_stmt_error(stmt.get()), started, t);
  return stmt;
}

// The protocol gives TEXT columns the BLOB type code as well, so "blob" stands for both here. A
// type that is not listed gives an empty name.
std::string MyTypeName(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY: return "tinyint";
    case MYSQL_TYPE_SHORT: return "smallint";
    case MYSQL_TYPE_LONG: return "int";
    case MYSQL_TYPE_LONGLONG: return "bigint";
    case MYSQL_TYPE_FLOAT: return "float";
    case MYSQL_TYPE_DOUBLE: return "double";
    case MYSQL_TYPE_NEWDECIMAL: return "decimal";
    case MYSQL_TYPE_DATE: return "date";
    case MYSQL_TYPE_DATETIME: return "datetime";
    case MYSQL_TYPE_TIMESTAMP: return "timestamp";
    case MYSQL_TYPE_VAR_STRING: return "varchar";
    case MYSQL_TYPE_STRING: return "char";
    case MYSQL_TYPE_BLOB: return "blob";
    default: return {};
  }
}

// The statement as a subquery takes no semicolon after it. The statement itself was prepared
// whole, so a tail that this tokenizer misreads can only make the check refuse, never pass.
std::string WithoutTrailingSemicolons(const std::string& sql) {
  // SELECT 1; ; becomes SELECT 1: the loop steps back over both semicolons, and the cut falls at
  // the end of the last token before them. A text of semicolons alone becomes empty.
  const std::vector<TSQLToken> tokens = TokenizeSQL(sql, true);
  std::size_t last = tokens.size();
  while (last > 0 && tokens[last - 1].IsSymbol(';')) --last;
  return last == 0 ? std::string() : sql.substr(0, tokens[last - 1].end);
}

// A prepared statement that describes rows, and that the engine also takes as a subquery, which
// no INSERT, UPDATE, DELETE, REPLACE ... RETURNING, CALL, SHOW or SELECT ... INTO can be.
std::vector<TDescribedColumn> MyDescribe(MYSQL* m, const std::string& sql, const TTimeouts& t) {
  return InReadOnlyTransaction([&](const char* command) { MyExec(m, command, t); }, "START TRANSACTION READ ONLY", [&] {
    std::vector<TDescribedColumn> columns;
    {
      // The block closes the statement and frees its metadata before the probe is prepared. The
      // fields belong to meta, so their names are copied into columns first.
      TMyStatement stmt = MyPrepare(m, sql, t);
      std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> meta(mysql_stmt_result_metadata(stmt.get()), mysql_free_result);
      if (!meta) throw EEngineFailure(TKind::Refused, "it gives no rows");
      const unsigned count = mysql_num_fields(meta.get());
      const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
      columns.reserve(count);
      for (unsigned i = 0; i < count; ++i)
        columns.push_back({std::string(fields[i].name, fields[i].name_length), MyTypeName(fields[i].type)});
    }
    // The line break before the closing parenthesis keeps a line comment at the end of sql from
    // swallowing it. The probe is prepared and closed again without being run.
    RefuseUnlessProbePasses([&] { MyPrepare(m, "SELECT EXISTS (\n" + WithoutTrailingSemicolons(sql) + "\n)", t); });
    return columns;
  });
}

// ---- SQLite ----------------------------------------------------------------------------------

EEngineFailure LiteFailure(int rc, const std::string& text) {
  // An extended result code keeps its primary code in the low eight bits: SQLITE_BUSY_SNAPSHOT is
  // 517, and 517 & 0xff is 5, SQLITE_BUSY.
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return EEngineFailure(TKind::LockTimeout, text);
  return EEngineFailure(TKind::Failed, text);
}

// sqlite3_errmsg speaks of the latest call on the connection, so this has to be called before the
// connection is used for anything else.
EEngineFailure LiteFailure(sqlite3* h, int rc) { return LiteFailure(rc, Simplified(sqlite3_errmsg(h))); }

using TLiteStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// Holds the connection query-only while it prepares, and gives the old mode back.
class TQueryOnly {
public:
  // When the present mode cannot be read, old_ stays 0 and the destructor switches query-only off.
  explicit TQueryOnly(sqlite3* h) : h_(h) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(h_, "PRAGMA query_only", -1, &raw, nullptr) == SQLITE_OK && raw &&
        sqlite3_step(raw) == SQLITE_ROW)
      old_ = sqlite3_column_int(raw, 0);
    sqlite3_finalize(raw);
    const int rc = sqlite3_exec(h_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw LiteFailure(h_, rc);
  }
  ~TQueryOnly() { sqlite3_exec(h_, old_ ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0", nullptr, nullptr, nullptr); }
  // A copy would give the old mode back twice, the first time while the other object still relies
  // on query-only.
  TQueryOnly(const TQueryOnly&) = delete;
  TQueryOnly& operator=(const TQueryOnly&) = delete;

private:
  sqlite3* h_;
  int old_ = 0;
};

std::vector<TDescribedColumn> LiteDescribe(sqlite3* h, const std::string& sql) {
  // Declared before the statements, so that they are finalized first and the old mode comes back
  // last.
  TQueryOnly queryOnly(h);
  const char* const end = sql.data() + sql.size();
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  // Takes ownership before rc is looked at, so no way out of the function can leave the statement
  // behind. After a failed prepare the pointer is null.
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) throw LiteFailure(h, rc);
  // An empty text, or one that holds only comments, prepares with SQLITE_OK but yields no
  // statement.
  if (!stmt) throw EEngineFailure(TKind::Refused, "it holds no statement");
  if (!sqlite3_stmt_readonly(stmt.get())) throw EEngineFailure(TKind::Refused, "it writes to the database");
  // An EXPLAIN of a SELECT passes the read-only test and has columns, so it needs a test of its
  // own.
  if (sqlite3_stmt_isexplain(stmt.get())) throw EEngineFailure(TKind::Refused, "it is an EXPLAIN");
  const int count = sqlite3_column_count(stmt.get());
  if (count == 0) throw EEngineFailure(TKind::Refused, "it gives no rows");

  // What follows the first statement may only be blanks and comments.
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    rc = sqlite3_prepare_v2(h, tail, static_cast<int>(end - tail), &next, &after);
    TLiteStatement nextStmt(next, sqlite3_finalize);
    // In SELECT 1; -- done, the rest prepares with SQLITE_OK and no statement, and is accepted. A
    // rest that gives a statement, or that does not parse at all, counts as a second statement.
    if (rc != SQLITE_OK || nextStmt) throw EEngineFailure(TKind::Refused, "it holds more than one statement");
    // Without progress in the text the loop would never end.
    if (after == tail) break;
    tail = after;
  }

  std::vector<TDescribedColumn> columns;
  columns.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt.get(), i);
    // Only a result column that comes straight from a table column has a declared type. An
    // expression such as count(*) gives null here and so an empty type.
    const char* type = sqlite3_column_decltype(stmt.get(), i);
    columns.push_back({name ? name : "", type ? type : ""});
  }
  return columns;
}

// ---- the client libraries ------------------------------------------------------------------

struct TPluginSearch {
  const char* plugin;
  std::string path;
};

// dl_iterate_phdr calls this for one loaded object after another until it returns something other
// than 0. Objects without a name are skipped, and only the file name is compared, since the
// directory depends on the installation.
int FindPlugin(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<TPluginSearch*>(data);
  const char* name = info->dlpi_name;
  if (!name || !*name) return 0;
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  if (std::strcmp(base, search->plugin) == 0) {
    search->path = name;
    return 1;
  }
  return 0;
}

// The function that Qt's driver plugin would reach by the same name, against ours.
std::string CompareLibraries(const char* plugin, const char* symbol, void* ours) {
  TPluginSearch search{plugin, {}};
  dl_iterate_phdr(FindPlugin, &search);
  if (search.path.empty()) return std::string("the driver plugin ") + plugin + " is not loaded";
  // RTLD_NOLOAD gives a handle only if the plugin is loaded already, so looking never brings in a
  // second copy.
  void* handle = dlopen(search.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return "the driver plugin " + search.path + " cannot be inspected";
  // A lookup through this handle searches the plugin and the libraries it depends on, which is how
  // the plugin's own client library is found. The dlclose only drops the extra reference; Qt still
  // holds the plugin, so the address stays good for comparing.
  void* theirs = dlsym(handle, symbol);
  dlclose(handle);
  if (theirs != ours) {
    // Both structures start zeroed: for an address that dladdr cannot place, a null one included,
    // dli_fname stays null and the general words are used.
    Dl_info a{}, b{};
    dladdr(ours, &a);
    dladdr(theirs, &b);
    return "the Qt driver uses " + std::string(b.dli_fname ? b.dli_fname : "another client library") +
           ", Kovrel " + (a.dli_fname ? a.dli_fname : "its own");
  }
  return {};
}
}  // namespace

// The driver plugin has to be loaded before the first call, or the check fails. Only success is
// remembered, so a failed check runs and throws again at the next call. Two threads may both do
// the first check; each stores the same answer.
void CheckClientLibrary(TEngine engine, QSqlDatabase&) {
  // Indexed by the engine's enum value, so it needs an entry for each engine.
  static std::atomic<bool> checked[3];
  const int index = static_cast<int>(engine);
  if (checked[index]) return;
  std::string mismatch;
  switch (engine) {
    case TEngine::SQLite:
      mismatch = CompareLibraries("libqsqlite.so", "sqlite3_prepare_v2", reinterpret_cast<void*>(&sqlite3_prepare_v2));
      break;
    case TEngine::PostgreSQL:
      mismatch = CompareLibraries("libqsqlpsql.so", "PQprepare", reinterpret_cast<void*>(&PQprepare));
      break;
    case TEngine::MariaDB:
      mismatch = CompareLibraries("libqsqlmysql.so", "mysql_stmt_prepare", reinterpret_cast<void*>(&mysql_stmt_prepare));
      break;
  }
  if (!mismatch.empty()) throw EEngineFailure(TKind::Failed, "the engine's client library cannot be checked: " + mismatch);
  checked[index] = true;
}

void ApplySessionLimits(TEngine engine, QSqlDatabase& db, const TTimeouts& t) {
  switch (engine) {
    case TEngine::SQLite:
      break;  // the busy timeout goes to the driver as an option
    case TEngine::PostgreSQL: {
      // PostgreSQL reads a bare number for these settings as milliseconds: a statement limit of 30
      // s is sent as 30000.
      const std::string sql = "SET statement_timeout = " + std::to_string(t.statement * 1000) +
                              "; SET lock_timeout = " + std::to_string(t.lock * 1000);
      PgExec(Handle<PGconn*>(db, "PGconn*", "pg_conn*"), sql.c_str(), t);
      break;
    }
    case TEngine::MariaDB:
      // MariaDB takes these limits in seconds, so they go in as they are. lock_wait_timeout bounds
      // the wait for metadata locks and innodb_lock_wait_timeout the wait for row locks, so both
      // are set.
      MyExec(Handle<MYSQL*>(db, "MYSQL*", "st_mysql*"),
             "SET SESSION max_statement_time = " + std::to_string(t.statement) +
                 ", lock_wait_timeout = " + std::to_string(t.lock) +
                 ", innodb_lock_wait_timeout = " + std::to_string(t.lock),
             t);
      break;
  }
}

std::vector<TDescribedColumn> DescribeQuery(TEngine engine, QSqlDatabase& db, const std::string& sql,
                                            const TTimeouts& t) {
  switch (engine) {
    // SQLite gets no time limit here because LiteDescribe only prepares and never steps a
    // statement.
    case TEngine::SQLite: return LiteDescribe(Handle<sqlite3*>(db, "sqlite3*", "sqlite3*"), sql);
    case TEngine::PostgreSQL: return PgDescribe(Handle<PGconn*>(db, "PGconn*", "pg_conn*"), sql, t);
    case TEngine::MariaDB: return MyDescribe(Handle<MYSQL*>(db, "MYSQL*", "st_mysql*"), sql, t);
  }
  return {};
}

namespace {
// The tables a view reads, as SQLite's authorizer reports them while it prepares a SELECT of
// the view: reads made for the view name it as their cause; the SELECT's own read the view.
int LiteCollectReads(void* data, int action, const char* table, const char*, const char* database,
                     const char* cause) {
  if (action != SQLITE_READ || !table || !cause) return SQLITE_OK;
  auto* read = static_cast<std::vector<std::pair<std::string, std::string>>*>(data);
  std::pair<std::string, std::string> entry{database ? database : "", table};
  // The authorizer reports a table again for each column read from it, so a table is kept once, in
  // the order first met. The callback answers SQLITE_OK in every case: it watches and forbids
  // nothing.
  if (std::find(read->begin(), read->end(), entry) == read->end()) read->push_back(std::move(entry));
  return SQLITE_OK;
}

// The engine's words when it will not prepare `sql`; empty when it would.
std::string LiteRefusal(sqlite3* h, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc == SQLITE_OK) return {};
  const EEngineFailure e = LiteFailure(h, rc);
  // A busy or locked database says nothing about the statement, so it is thrown and not returned
  // as the engine's refusal.
  if (e.Kind() != TKind::Failed) throw e;
  return e.what();
}
}  // namespace

TSQLiteView DescribeSQLiteView(QSqlDatabase& db, const std::string& schema, const std::string& view) {
  sqlite3* h = Handle<sqlite3*>(db, "sqlite3*", "sqlite3*");
  std::string name = QuoteIdentifier(view, "\"");
  if (!schema.empty()) name = QuoteIdentifier(schema, "\"") + "." + name;
  TSQLiteView shape;
  const std::string select = "SELECT * FROM " + name;
  // The callback writes into shape, a local of this function, so it is registered for this one
  // prepare and taken off before anything can throw.
  sqlite3_set_authorizer(h, LiteCollectReads, &shape.tablesRead);
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(h, select.data(), static_cast<int>(select.size()), &raw, nullptr);
  sqlite3_set_authorizer(h, nullptr, nullptr);
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) throw LiteFailure(h, rc);
  if (!stmt) throw EEngineFailure(TKind::Failed, "the view gives no statement");
  const int count = sqlite3_column_count(stmt.get());
  for (int i = 0; i < count; ++i) {
    const auto text = [](const char* v) { return std::string(v ? v : ""); };
    // For an expression SQLite names no database, table or origin column; those fields stay empty
    // and only the result name is filled.
    shape.columns.push_back({text(sqlite3_column_name(stmt.get(), i)), text(sqlite3_column_database_name(stmt.get(), i)),
                             text(sqlite3_column_table_name(stmt.get(), i)),
                             text(sqlite3_column_origin_name(stmt.get(), i))});
  }
  stmt.reset();
  // The three probes are prepared and not run, so they change no row. Preparing is enough for the
  // answer: SQLite turns down a change to a view there when no INSTEAD OF trigger takes it.
  shape.insertRefusal = LiteRefusal(h, "INSERT INTO " + name + " DEFAULT VALUES");
  if (!shape.columns.empty()) {
    // An UPDATE has to name a column, so the first one is set to itself. A view without columns
    // skips the probe and leaves updateRefusal empty.
    const std::string column = QuoteIdentifier(shape.columns.front().name, "\"");
    shape.updateRefusal = LiteRefusal(h, "UPDATE " + name + " SET " + column + " = " + column);
  }
  shape.deleteRefusal = LiteRefusal(h, "DELETE FROM " + name);
  return shape;
}

std::vector<std::string> MariaDBViewKeyColumns(QSqlDatabase& db, const std::string& schema, const std::string& view,
                                               const TTimeouts& t) {
  MYSQL* m = Handle<MYSQL*>(db, "MYSQL*", "st_mysql*");
  std::string name = QuoteIdentifier(view, "`");
  if (!schema.empty()) name = QuoteIdentifier(schema, "`") + "." + name;
  // The SELECT is prepared only; its metadata already carries the flags of the columns underneath.
  TMyStatement stmt = MyPrepare(m, "SELECT * FROM " + name, t);
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> meta(mysql_stmt_result_metadata(stmt.get()), mysql_free_result);
  std::vector<std::string> key;
  if (!meta) return key;
  const unsigned count = mysql_num_fields(meta.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  // The flag says that a column is part of a primary key, not that the view shows the whole key.
  // An empty result means that no column had it.
  for (unsigned i = 0; i < count; ++i)
    if (fields[i].flags & PRI_KEY_FLAG) key.emplace_back(fields[i].name, fields[i].name_length);
  return key;
}

TRows PostgresRows(QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                   const TTimeouts& t) {
  PGconn* c = Handle<PGconn*>(db, "PGconn*", "pg_conn*");
  std::vector<const char*> values;
  values.reserve(params.size());
  // The pointers lead into params, which must not change until the query is sent. The values go as
  // zero-terminated text, so a value ends at its first zero byte.
  for (const std::string& p : params) values.push_back(p.c_str());
  const auto deadline = Deadline(t);
  // Without types the server works out each parameter's type from the query. Without lengths and
  // formats the values are text, and the final 0 asks for text results.
  PgSent(c, PQsendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0));
  TPgResult result = PgFinish(c, deadline);
  TRows rows;
  // A command that returns no rows gives an empty list, not an error.
  if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) return rows;
  const int count = PQntuples(result.get()), columns = PQnfields(result.get());
  rows.reserve(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) {
    std::vector<std::string> row;
    row.reserve(static_cast<std::size_t>(columns));
    // For NULL, PQgetvalue gives an empty string and PQgetlength gives 0, so NULL and an empty
    // text look the same in the rows.
    for (int col = 0; col < columns; ++col)
      row.emplace_back(PQgetvalue(result.get(), r, col), static_cast<std::size_t>(PQgetlength(result.get(), r, col)));
    rows.push_back(std::move(row));
  }
  return rows;
}

EEngineFailure DriverFailure(TEngine engine, const std::string& nativeCode, const std::string& text,
                             std::chrono::steady_clock::time_point started, const TTimeouts& t) {
  char* end = nullptr;
  const long code = std::strtol(nativeCode.c_str(), &end, 10);
  // The code counts as a number only if strtol used up all of it: 1205 does, while 55P03 stops at
  // the P. PostgreSQL codes are not looked at in any form, so its failures come back as Failed.
  const bool numbered = !nativeCode.empty() && end && *end == '\0';
  if (numbered && engine == TEngine::MariaDB) return MyFailure(static_cast<unsigned>(code), text.c_str(), started, t);
  if (numbered && engine == TEngine::SQLite) return LiteFailure(static_cast<int>(code), text);
  return EEngineFailure(TKind::Failed, text);
}

std::optional<EEngineFailure> CatalogWarning(TEngine engine, QSqlDatabase& db, const TTimeouts& t) {
  if (engine != TEngine::MariaDB) return std::nullopt;
  MYSQL* m = Handle<MYSQL*>(db, "MYSQL*", "st_mysql*");
  // The client library keeps the count from the last reply, so when there is no warning this costs
  // no round trip.
  if (mysql_warning_count(m) == 0) return std::nullopt;
  const auto started = Clock::now();
  const std::string sql = "SHOW WARNINGS";
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return MyFailure(mysql_errno(m), mysql_error(m), started, t);
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(m), mysql_free_result);
  // SHOW WARNINGS gives level, code and message: row[1] is the code and row[2] the text.
  if (!result || mysql_num_fields(result.get()) < 3) return std::nullopt;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned code = row[1] ? static_cast<unsigned>(std::strtoul(row[1], nullptr, 10)) : 0;
    // Only a lock or statement limit that was reached turns into a failure; any other warning is
    // passed over.
    if (code == 1205 || code == 1969) return MyFailure(code, row[2], started, t);
  }
  return std::nullopt;
}

namespace {
// KILL QUERY needs no privilege for a thread of the same user, so the connection's own login will
// do; the client keeps it in the handle for as long as the handle lives.
std::string MyKillQuery(MYSQL* m, const TTimeouts& t) {
  const unsigned long thread = mysql_thread_id(m);
  if (thread == 0) return "its statement could not be stopped on the server: the connection has no thread there";
  // The connection itself is taken up by the statement that should stop, so the KILL has to go
  // over a second one.
  std::unique_ptr<MYSQL, void (*)(MYSQL*)> killer(mysql_init(nullptr), mysql_close);
  if (!killer) return "its statement could not be stopped on the server: out of memory";
  const unsigned connect = static_cast<unsigned>(t.connect), io = static_cast<unsigned>(t.statement);
  // The second connection is limited at every step, or stopping a server that hangs could hang as
  // well.
  mysql_options(killer.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect);
  mysql_options(killer.get(), MYSQL_OPT_READ_TIMEOUT, &io);
  mysql_options(killer.get(), MYSQL_OPT_WRITE_TIMEOUT, &io);
  if (!mysql_real_connect(killer.get(), m->host, m->user, m->passwd, nullptr, m->port, m->unix_socket, 0))
    return "its statement could not be stopped on the server: " + Simplified(mysql_error(killer.get()));
  // KILL QUERY ends only the running statement; the connection it ran on stays open.
  const std::string kill = "KILL QUERY " + std::to_string(thread);
  if (mysql_real_query(killer.get(), kill.data(), kill.size()) != 0) {
    // The statement ended by itself meanwhile, and the thread with it.
    if (mysql_errno(killer.get()) == 1094) return "its statement had ended on the server";
    return "its statement could not be stopped on the server: " + Simplified(mysql_error(killer.get()));
  }
  return "its statement on the server was stopped";
}

// libpq's PQcancel waits for the server to hang up, without a limit: a server that stopped
// answering would keep it waiting for ever. It runs on a thread of its own, which owns what it
// uses, and is waited for only up to the connect limit.
std::string PgCancel(PGconn* c, const TTimeouts& t) {
  // PQgetCancel copies what a cancel request needs out of the connection, so the thread never
  // touches c.
  PGcancel* cancel = PQgetCancel(c);
  if (!cancel) return "no cancel request could be sent to the server";
  struct TOutcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool sent = false;
    char error[256] = {};
  };
  // Shared by both sides: if the wait below gives up, the thread can still write its outcome
  // later, and whoever lets go last frees it.
  auto outcome = std::make_shared<TOutcome>();
  try {
    std::thread([cancel, outcome] {
      // The slow call works on a buffer of its own and holds no lock, so the waiting side can
      // leave at its limit. The outcome is copied under the lock afterwards.
      char error[256] = {};
      const bool sent = PQcancel(cancel, error, sizeof error) == 1;
      PQfreeCancel(cancel);
      std::lock_guard<std::mutex> lock(outcome->mutex);
      outcome->sent = sent;
      std::memcpy(outcome->error, error, sizeof error);
      outcome->finished = true;
      outcome->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // The thread never started, so the cancel object is still ours to free.
    PQfreeCancel(cancel);
    return "no cancel request could be sent to the server: no thread could be started for it";
  }
  std::unique_lock<std::mutex> lock(outcome->mutex);
  // The predicate covers a thread that was done before the wait began, and wake-ups without a
  // cause.
  if (!outcome->done.wait_for(lock, std::chrono::seconds(t.connect), [&] { return outcome->finished; }))
    return "the server did not take a cancel request within the connect limit of " + std::to_string(t.connect) +
           " s (" + kConnectTimeoutKey + " in Params)";
  if (!outcome->sent) return "no cancel request could be sent to the server: " + Simplified(outcome->error);
  // The server has taken the request by now; that does not say that the statement has ended
  // already.
  return "a cancel request was sent to the server";
}
}  // namespace

// Returns words to add to a message and turns an EEngineFailure into words too, so a caller busy
// reporting one failure does not get a second one thrown at it. SQLite runs inside this process
// and has no server to stop, hence the empty text.
std::string StopServerWork(TEngine engine, QSqlDatabase& db, const TTimeouts& t) {
  try {
    switch (engine) {
      case TEngine::SQLite: return {};
      case TEngine::PostgreSQL: return PgCancel(Handle<PGconn*>(db, "PGconn*", "pg_conn*"), t);
      case TEngine::MariaDB: return MyKillQuery(Handle<MYSQL*>(db, "MYSQL*", "st_mysql*"), t);
    }
  } catch (const EEngineFailure& e) {
    return std::string("its statement could not be stopped on the server: ") + e.what();
  }
  return {};
}

bool StillAnswers(TEngine engine, QSqlDatabase& db, const TTimeouts& t) {
  TTimeouts brief = t;
  // With the grace period on top, the PostgreSQL probe waits at most 1 + 2 = 3 s.
  brief.statement = 1;
  try {
    switch (engine) {
      case TEngine::SQLite: return true;
      case TEngine::PostgreSQL: {
        PGconn* c = Handle<PGconn*>(db, "PGconn*", "pg_conn*");
        if (PQstatus(c) == CONNECTION_BAD) return false;
        PgExec(c, "SELECT 1", brief);
        return true;
      }
      case TEngine::MariaDB:
        MyExec(Handle<MYSQL*>(db, "MYSQL*", "st_mysql*"), "SELECT 1", t);
        return true;
    }
  } catch (const EEngineFailure& e) {
    // An error is an answer as well: in a failed PostgreSQL transaction even SELECT 1 is turned
    // down, which still shows that the server is there.
    return e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost;
  }
  return true;
}

// ---- a component's own statements, prepared or run once ---------------------------------------

namespace {
PGconn* PgHandle(QSqlDatabase& db) { return Handle<PGconn*>(db, "PGconn*", "pg_conn*"); }
MYSQL* MyHandle(QSqlDatabase& db) { return Handle<MYSQL*>(db, "MYSQL*", "st_mysql*"); }
sqlite3* LiteHandle(QSqlDatabase& db) { return Handle<sqlite3*>(db, "sqlite3*", "sqlite3*"); }

// The first word of the text, when nothing but blanks stands before it: a comment in front
// could hide code from our tokenizer (MariaDB runs /*! ... */), so then there is none.
std::string LeadingWord(const std::string& sql, bool backslashEscapes) {
  const std::vector<TSQLToken> tokens = TokenizeSQL(sql, backslashEscapes);
  if (tokens.empty() || tokens[0].kind != TSQLToken::Word) return {};
  for (std::size_t i = 0; i < tokens[0].begin; ++i)
    if (!std::isspace(static_cast<unsigned char>(sql[i]))) return {};
  return Upper(tokens[0].text);
}

// PostgreSQL counts the error position in characters of the query (UTF-8 on Qt's connections).
long PgByteOffset(const std::string& sql, const char* position) {
  // The position counts from 1, and bytes of the form 10xxxxxx continue a character. In é = x,
  // position 5 is the x: four characters are counted off, the second byte of é is skipped, and the
  // result is byte 5. Without a position the answer is -1; a position past the end gives the
  // length of the text.
  if (!position) return -1;
  long characters = std::atol(position) - 1;
  if (characters < 0) return -1;
  std::size_t i = 0;
  for (; i < sql.size(); ++i) {
    if ((static_cast<unsigned char>(sql[i]) & 0xC0) == 0x80) continue;
    if (characters-- == 0) return static_cast<long>(i);
  }
  return static_cast<long>(sql.size());
}

// Around prepare and describe: a read-only transaction of our own, or a savepoint inside the
// caller's, undone afterwards either way. Locks that the prepare took go with it.
class TPgScratch {
public:
  TPgScratch(PGconn* c, const TTimeouts& t) : c_(c), t_(t) {
    // libpq knows this state from the server's last reply, so asking sends nothing.
    const PGTransactionStatusType status = PQtransactionStatus(c_);
    if (status == PQTRANS_INERROR)
      throw EEngineFailure(TKind::Refused, "the connection's transaction has failed and waits for a rollback");
    if (status == PQTRANS_ACTIVE)
      throw EEngineFailure(TKind::Refused, "the connection is still running another statement");
    // Inside a caller's transaction a prepare that fails would fail all of it; the savepoint
    // confines the damage to this object.
    inner_ = status == PQTRANS_INTRANS;
    PgExec(c_, inner_ ? "SAVEPOINT kovrel_prepare" : "BEGIN TRANSACTION READ ONLY", t_);
  }
  ~TPgScratch() {
    // A connection whose answer was given up is still busy and takes no command, so the destructor
    // leaves it as it is instead of waiting again.
    if (PQstatus(c_) == CONNECTION_BAD || PQisBusy(c_)) return;
    try {
      // ROLLBACK TO keeps the savepoint itself, so it is released afterwards; otherwise each
      // prepare would leave one behind in the caller's transaction.
      PgExec(c_, inner_ ? "ROLLBACK TO SAVEPOINT kovrel_prepare; RELEASE SAVEPOINT kovrel_prepare" : "ROLLBACK", t_);
    } catch (const EEngineFailure&) {
      // A connection that cannot take the rollback has lost the transaction with it.
    }
  }
  TPgScratch(const TPgScratch&) = delete;
  TPgScratch& operator=(const TPgScratch&) = delete;

private:
  PGconn* c_;
  // Only a reference, so the limits have to outlive this object.
  const TTimeouts& t_;
  bool inner_ = false;
};

// Failed is the kind of an ordinary error from the engine; for a prepare it means that the engine
// turned the text down, not that a limit or the connection got in the way.
bool Refusal(const EEngineFailure& e) { return e.Kind() == TKind::Failed; }

// Sends a prepare and waits for its end; the engine's refusal comes back in `refusal` with its
// words and place, anything else (a limit, a lost connection) is thrown.
void PgPrepareNamed(PGconn* c, const std::string& sql, const TTimeouts& t, TPreparedStatement* refusal) {
  const auto deadline = Deadline(t);
  PgSent(c, PQsendPrepare(c, "", sql.c_str(), 0, nullptr));
  TPgResult error(nullptr, PQclear);
  // Reads like PgFinish but keeps the error result: the place of the error is a field of it, and a
  // thrown EEngineFailure would not carry that.
  for (;;) {
    PgAwaitResult(c, deadline);
    PGresult* r = PQgetResult(c);
    if (!r) break;
    const ExecStatusType status = PQresultStatus(r);
    if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && !error) error.reset(r);
    else PQclear(r);
  }
  if (PQstatus(c) == CONNECTION_BAD) throw PgFailure(c, nullptr);
  if (!error) return;
  const EEngineFailure failure = PgFailure(c, error.get());
  if (failure.Kind() != TKind::Failed) throw failure;
  refusal->refused = true;
  refusal->message = failure.what();
  refusal->offset = PgByteOffset(sql, PQresultErrorField(error.get(), PG_DIAG_STATEMENT_POSITION));
}

TPreparedStatement PgPrepare(PGconn* c, const std::string& sql, bool classify, const TTimeouts& t) {
  TPreparedStatement result;
  // Lives until the function returns, so the probes below run inside it and their effects go with
  // its rollback.
  TPgScratch scratch(c, t);
  PgPrepareNamed(c, sql, t, &result);
  if (result.refused) return result;
  auto deadline = Deadline(t);
  PgSent(c, PQsendDescribePrepared(c, ""));
  // The description has to be fetched now: the cursor probe further down prepares under the same
  // empty name and replaces this statement.
  TPgResult described = PgFinish(c, deadline);
  if (!classify) return result;

  // PREPARE in SQL takes only SELECT, INSERT, UPDATE, DELETE, MERGE and VALUES: the engine's
  // own list of statements that change nothing but rows, all undone by a rollback.
  const std::string probe = "PREPARE kovrel_dry_run_kind AS\n" + sql;
  try {
    PgExec(c, probe.c_str(), t);
    // Prepared statements outlive a rollback, so the name is given back here; otherwise the next
    // classification would find it taken.
    PgExec(c, "DEALLOCATE kovrel_dry_run_kind", t);
  } catch (const EEngineFailure& e) {
    if (!Refusal(e)) throw;
    // The refused probe has failed the transaction, so nothing more can be asked in it. The way
    // out is through the rollback of scratch.
    result.whyNot = "it is no SELECT, INSERT, UPDATE, DELETE or MERGE, so it may change the schema or end "
                    "the transaction, which a rollback cannot undo";
    return result;
  }
  // SELECT ... INTO creates a table; such a SELECT describes no columns.
  if (described && PQnfields(described.get()) == 0 && LeadingWord(sql, false) == "SELECT") {
    result.whyNot = "it is a SELECT that gives no rows (SELECT ... INTO creates a table)";
    return result;
  }
  result.undoable = true;
  // A cursor takes only a SELECT, VALUES or TABLE without data-modifying WITH.
  try {
    const std::string cursor = "DECLARE kovrel_dry_run_read NO SCROLL CURSOR FOR\n" + sql;
    const auto cursorDeadline = Deadline(t);
    PgSent(c, PQsendPrepare(c, "", cursor.c_str(), 0, nullptr));
    PgFinish(c, cursorDeadline);
    result.readOnly = true;
  } catch (const EEngineFailure& e) {
    // Leaves undoable true and readOnly false, as for an UPDATE or a SELECT whose WITH changes
    // data. The failed transaction does not matter any more, since scratch rolls back next.
    if (!Refusal(e)) throw;
  }
  return result;
}

// MariaDB names the place of a syntax error as the text from there on (cut at 80 characters)
// and the line it starts on.
long MyErrorOffset(unsigned code, const std::string& message, const std::string& sql) {
  if (code != 1064) return -1;
  const std::size_t near = message.find("near '");
  // Searched from the end, because the quoted SQL could hold the same words itself.
  const std::size_t atLine = message.rfind("' at line ");
  if (near == std::string::npos || atLine == std::string::npos || atLine < near + 6) return -1;
  std::string snippet = message.substr(near + 6, atLine - near - 6);
  const long line = std::atol(message.c_str() + atLine + 10);
  std::size_t lineStart = 0;
  for (long l = 1; l < line && lineStart != std::string::npos; ++l) {
    lineStart = sql.find('\n', lineStart);
    if (lineStart != std::string::npos) ++lineStart;
  }
  if (lineStart == std::string::npos) return -1;
  // An empty snippet means that the server reached the end of the text and still expected more.
  if (snippet.empty()) return static_cast<long>(sql.size());
  if (snippet.size() > 80 && snippet.compare(snippet.size() - 3, 3, "...") == 0) snippet.resize(snippet.size() - 3);
  const std::size_t at = sql.find(snippet, lineStart);
  // If the snippet cannot be found, the start of the named line is the best place known.
  return at == std::string::npos ? static_cast<long>(lineStart) : static_cast<long>(at);
}

TPreparedStatement MyPrepareOnly(MYSQL* m, const std::string& sql, bool classify, const TTimeouts& t) {
  TPreparedStatement result;
  TMyStatement stmt(mysql_stmt_init(m), mysql_stmt_close);
  if (!stmt) throw EEngineFailure(TKind::Failed, "out of memory");
  const auto started = Clock::now();
  if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0) {
    const unsigned code = mysql_stmt_errno(stmt.get());
    const EEngineFailure e = MyFailure(code, mysql_stmt_error(stmt.get()), started, t);
    // A write turned down inside a read-only transaction is the server's verdict on the statement
    // too, so it is returned like a syntax error and not thrown.
    if (!Refusal(e) && e.Kind() != TKind::Refused) throw e;
    result.refused = true;
    result.message = e.what();
    // Takes the server's raw message: e.what() has been through Simplified, and a snippet that
    // spans lines would no longer match the text of sql.
    result.offset = MyErrorOffset(code, mysql_stmt_error(stmt.get()), sql);
    return result;
  }
  if (!classify) return result;
  const unsigned fields = mysql_stmt_field_count(stmt.get());
  // The column count is saved, so the statement can be closed before the probes are prepared.
  stmt.reset();

  // Many statements that change the schema or commit prepare as well; EXPLAIN takes only
  // SELECT, INSERT, REPLACE, UPDATE and DELETE. A SELECT ... INTO (a file, a variable) prepares
  // there too but gives no columns, which only the statements that change rows may do.
  try {
    // The EXPLAIN is only prepared, so not even a plan is made. The prefix needs no line break, as
    // what follows it is the whole statement.
    MyPrepare(m, "EXPLAIN " + sql, t);
  } catch (const EEngineFailure& e) {
    if (!Refusal(e)) throw;
    result.whyNot = "it is no SELECT, INSERT, REPLACE, UPDATE or DELETE, so it may change the schema or "
                    "commit by itself, which a rollback cannot undo";
    return result;
  }
  const std::string word = LeadingWord(sql, true);
  const bool changesRows = word == "INSERT" || word == "REPLACE" || word == "UPDATE" || word == "DELETE";
  const bool query = word == "SELECT" || word == "WITH" || word == "VALUES";
  // Both tests have to agree with the EXPLAIN. SELECT 1 INTO @a begins with SELECT but has 0
  // columns and is turned down; a text that opens with a comment has no leading word and is turned
  // down as well.
  if (!(changesRows || (query && fields > 0))) {
    result.whyNot = query ? "it is a SELECT that gives no rows (SELECT ... INTO writes a file or a variable, which "
                            "a rollback cannot undo)"
                          : "it does not begin with SELECT, INSERT, REPLACE, UPDATE or DELETE";
    return result;
  }
  result.undoable = true;
  // As a subquery the engine takes no statement that changes rows.
  if (query) {
    try {
      MyPrepare(m, "SELECT EXISTS (\n" + WithoutTrailingSemicolons(sql) + "\n)", t);
      result.readOnly = true;
    } catch (const EEngineFailure& e) {
      // A query refused as a subquery stays undoable but is not marked readOnly. Limits and lost
      // connections are thrown, as they prove nothing about it.
      if (!Refusal(e) && e.Kind() != TKind::Refused) throw;
    }
  }
  return result;
}

// SQLite's authorizer sees, while it prepares, every action the statement would take.
struct TLiteActions {
  bool rows = false;       // reads or changes rows
  std::string other;       // the first action that a rollback does not undo, or that ends it
};

// Notes each action and allows it: a denial would make the prepare itself fail and put our answer
// in place of the engine's. The first reason found is the one kept.
int LiteAuthorize(void* data, int action, const char*, const char*, const char*, const char*) {
  auto* actions = static_cast<TLiteActions*>(data);
  switch (action) {
    case SQLITE_SELECT: case SQLITE_INSERT: case SQLITE_UPDATE: case SQLITE_DELETE:
      actions->rows = true;
      break;
    case SQLITE_READ: case SQLITE_FUNCTION: case SQLITE_RECURSIVE:
      break;
    case SQLITE_TRANSACTION: case SQLITE_SAVEPOINT:
      if (actions->other.empty()) actions->other = "it begins or ends a transaction";
      break;
    case SQLITE_PRAGMA:
      if (actions->other.empty()) actions->other = "it is a PRAGMA, whose settings a rollback does not undo";
      break;
    case SQLITE_ATTACH: case SQLITE_DETACH:
      if (actions->other.empty()) actions->other = "it attaches or detaches a database";
      break;
    // CREATE TABLE also reports an insert into SQLite's schema table, so `rows` alone would take
    // it for a change of rows; LitePrepare looks at `other` first. An action code not listed above
    // ends here too, on the refusing side.
    default:
      if (actions->other.empty()) actions->other = "it changes the schema";
      break;
  }
  return SQLITE_OK;
}

TPreparedStatement LitePrepare(sqlite3* h, const std::string& sql, bool classify) {
  TPreparedStatement result;
  TLiteActions actions;
  sqlite3_set_authorizer(h, LiteAuthorize, &actions);
  const char* const end = sql.data() + sql.size();
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  // Taken off before the rest of the text is prepared, so actions describes the first statement
  // only and the callback cannot outlive the local it writes to.
  sqlite3_set_authorizer(h, nullptr, nullptr);
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) {
    const EEngineFailure e = LiteFailure(h, rc);
    if (!Refusal(e)) throw e;
    result.refused = true;
    result.message = e.what();
    // SQLite gives a byte offset, or -1 when the error has no place in the text.
    result.offset = sqlite3_error_offset(h);
    return result;
  }
  if (!stmt) {
    result.refused = true;
    result.message = "it holds no statement";
    return result;
  }
  // Qt's driver runs the first statement of a text and drops the rest without a word.
  for (const char* at = tail; at && at < end;) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    const int nextRc = sqlite3_prepare_v2(h, at, static_cast<int>(end - at), &next, &after);
    TLiteStatement nextStmt(next, sqlite3_finalize);
    if (nextRc != SQLITE_OK || nextStmt) {
      result.refused = true;
      result.message = "it holds more than one statement; only the first would run";
      const char* start = at;
      while (start < end && std::isspace(static_cast<unsigned char>(*start))) ++start;
      // Points at the second statement and not at the blanks before it: in DELETE FROM t;  SELECT
      // 1 the tail begins at byte 14 and the offset is 16.
      result.offset = static_cast<long>(start - sql.data());
      return result;
    }
    if (!after || after == at) break;
    at = after;
  }
  if (!classify) return result;
  // The order matters: an EXPLAIN or a schema change can report row actions too, so `rows` is
  // asked only after the reasons against.
  if (sqlite3_stmt_isexplain(stmt.get())) result.whyNot = "it is an EXPLAIN";
  else if (!actions.other.empty()) result.whyNot = actions.other;
  else if (!actions.rows) result.whyNot = "it neither reads nor changes rows";
  else result.undoable = true;
  // SQLite calls BEGIN read-only as well, so readOnly without undoable does not mean that a
  // statement may run.
  result.readOnly = sqlite3_stmt_readonly(stmt.get()) != 0;
  return result;
}

// ---- running once ----

void LiteBind(sqlite3* h, sqlite3_stmt* s, int index, const TCell& v) {
  int rc = SQLITE_OK;
  switch (v.type) {
    case TCell::Null: rc = sqlite3_bind_null(s, index); break;
    case TCell::Integer: rc = sqlite3_bind_int64(s, index, v.integer); break;
    case TCell::Float: rc = sqlite3_bind_double(s, index, v.real); break;
    case TCell::Text:
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the cell need not outlive the call.
      rc = sqlite3_bind_text64(s, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    // data() of an empty string is not null, so an empty blob stays an empty blob; a null pointer
    // would bind NULL.
    case TCell::Blob: rc = sqlite3_bind_blob64(s, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT); break;
  }
  // SQLITE_RANGE means that the statement has no parameter with this number; the value is then
  // passed over.
  if (rc != SQLITE_OK && rc != SQLITE_RANGE) throw LiteFailure(h, rc);
}

TCell LiteCell(sqlite3_stmt* s, int column) {
  TCell cell;
  // Goes by the type of this very value, since one SQLite column can hold different types from row
  // to row.
  switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER: cell.type = TCell::Integer; cell.integer = sqlite3_column_int64(s, column); break;
    case SQLITE_FLOAT: cell.type = TCell::Float; cell.real = sqlite3_column_double(s, column); break;
    case SQLITE_TEXT: {
      cell.type = TCell::Text;
      // The text is asked for before its length: the call may convert the value, and the length
      // has to be that of the converted text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
      cell.bytes.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
      break;
    }
    case SQLITE_BLOB: {
      cell.type = TCell::Blob;
      // SQLite gives a null pointer for a blob of length zero; the cell is still a Blob, with no
      // bytes.
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(s, column));
      cell.bytes.assign(blob ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
      break;
    }
    default: break;
  }
  return cell;
}

// SQLite has no statement limit of its own: the progress handler ends a statement at it.
struct TLiteDeadline {
  explicit TLiteDeadline(sqlite3* h, const TTimeouts& t) : h_(h), until_(Clock::now() + std::chrono::seconds(t.statement)) {
    // SQLite calls Check after roughly every 1000 instructions of its virtual machine. A return
    // other than 0 makes sqlite3_step stop with SQLITE_INTERRUPT, which LiteRun turns into
    // StatementTimeout. SQLite keeps the pointer to this object, hence no copies, and the
    // destructor takes the handler off.
    sqlite3_progress_handler(h_, 1000, &TLiteDeadline::Check, this);
  }
  ~TLiteDeadline() { sqlite3_progress_handler(h_, 0, nullptr, nullptr); }
  static int Check(void* self) { return Clock::now() >= static_cast<TLiteDeadline*>(self)->until_ ? 1 : 0; }
  bool Passed() const { return Clock::now() >= until_; }
  TLiteDeadline(const TLiteDeadline&) = delete;
  TLiteDeadline& operator=(const TLiteDeadline&) = delete;

private:
  sqlite3* h_;
  Clock::time_point until_;
};

// Holds the connection's count_changes on while a statement of it lives, and gives the old
// setting back: sqlite3_changes() leaves out every row that a view's INSTEAD OF trigger takes,
// but the count that the pragma makes a statement return has them. SQLite codes the count when
// it prepares, and prepares again at a schema change, so the setting stays until finalize.
class TLiteCountChanges {
public:
  explicit TLiteCountChanges(sqlite3* h) : h_(h) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(h_, "PRAGMA count_changes", -1, &raw, nullptr) == SQLITE_OK && raw &&
        sqlite3_step(raw) == SQLITE_ROW) {
      old_ = sqlite3_column_int(raw, 0);
      known_ = true;
    }
    sqlite3_finalize(raw);
    // known_ ends up true only if the old setting was read and the new one was accepted; otherwise
    // On() is false and the destructor changes nothing.
    known_ = known_ && sqlite3_exec(h_, "PRAGMA count_changes = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~TLiteCountChanges() {
    if (known_) sqlite3_exec(h_, old_ ? "PRAGMA count_changes = 1" : "PRAGMA count_changes = 0", nullptr, nullptr, nullptr);
  }
  bool On() const { return known_; }
  TLiteCountChanges(const TLiteCountChanges&) = delete;
  TLiteCountChanges& operator=(const TLiteCountChanges&) = delete;

private:
  sqlite3* h_;
  int old_ = 0;
  bool known_ = false;
};

long long LiteRun(sqlite3* h, const std::string& sql, const std::vector<const TCell*>& values, const TTimeouts& t,
                  std::vector<TRowValues>* rows, std::size_t keepRows) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) throw LiteFailure(h, rc);
  if (!stmt) return 0;
  // A change that returns no rows of its own is prepared again to return its count instead;
  // one with RETURNING keeps its rows, and the pragma does not count it.
  std::optional<TLiteCountChanges> counting;
  bool counted = false;
  // Reached by INSERT, UPDATE and DELETE without RETURNING. Queries, and changes that return rows,
  // keep the statement prepared above.
  if (!sqlite3_stmt_readonly(stmt.get()) && sqlite3_column_count(stmt.get()) == 0) {
    counting.emplace(h);
    if (counting->On()) {
      raw = nullptr;
      rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
      if (rc != SQLITE_OK) throw LiteFailure(h, rc);
      // The reset finalizes the first statement, which was never stepped, so the change runs once.
      stmt.reset(raw);
      counted = sqlite3_column_count(stmt.get()) == 1;
    }
  }
  // SQLite numbers parameters from 1. A null pointer leaves its parameter unbound, which SQLite
  // treats as NULL.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i]) LiteBind(h, stmt.get(), static_cast<int>(i + 1), *values[i]);
  const bool reads = sqlite3_stmt_readonly(stmt.get());
  const int columns = sqlite3_column_count(stmt.get());
  long long returned = 0, changed = -1;
  TLiteDeadline deadline(h, t);
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (counted) {
      changed = sqlite3_column_int64(stmt.get(), 0);
      continue;
    }
    // Rows beyond keepRows are still stepped through and counted, since the statement has to run
    // to its end for its full effect.
    if (rows && rows->size() < keepRows) {
      TRowValues row;
      for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(stmt.get(), c);
        row.names.emplace_back(name ? name : "");
        row.cells.push_back(LiteCell(stmt.get(), c));
      }
      rows->push_back(std::move(row));
    }
    ++returned;
  }
  if (rc != SQLITE_DONE) {
    // sqlite3_interrupt gives the same code, so the clock has to confirm that it was the limit.
    if ((rc & 0xff) == SQLITE_INTERRUPT && deadline.Passed())
      throw EEngineFailure(TKind::StatementTimeout, Simplified(sqlite3_errmsg(h)));
    throw LiteFailure(h, rc);
  }
  if (changed >= 0) return changed;
  return reads ? returned : sqlite3_changes64(h);
}

// ---- MariaDB: prepared statements with typed values both ways ----

bool MyIntegerType(enum_field_types type) {
  // These types are all fetched as LONGLONG, which is wide enough for each of them.
  return type == MYSQL_TYPE_TINY || type == MYSQL_TYPE_SHORT || type == MYSQL_TYPE_INT24 ||
         type == MYSQL_TYPE_LONG || type == MYSQL_TYPE_LONGLONG || type == MYSQL_TYPE_YEAR;
}

bool MyBinary(const MYSQL_FIELD& f) {
  if (f.type == MYSQL_TYPE_BIT || f.type == MYSQL_TYPE_GEOMETRY) return true;
  const bool bytes = f.type == MYSQL_TYPE_BLOB || f.type == MYSQL_TYPE_TINY_BLOB || f.type == MYSQL_TYPE_MEDIUM_BLOB ||
                     f.type == MYSQL_TYPE_LONG_BLOB || f.type == MYSQL_TYPE_STRING || f.type == MYSQL_TYPE_VAR_STRING ||
                     f.type == MYSQL_TYPE_VARCHAR;
  // The protocol gives BLOB and TEXT, and BINARY and CHAR, the same type codes. Character set
  // number 63 is the binary one and tells them apart.
  return bytes && f.charsetnr == 63;
}

// The rows of a statement without parameters, as text, through the text protocol.
TRows MyTextRows(MYSQL* m, const std::string& sql, const TTimeouts& t) {
  const auto started = Clock::now();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw MyFailure(mysql_errno(m), mysql_error(m), started, t);
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(m), mysql_free_result);
  TRows rows;
  if (!result) return rows;
  const unsigned columns = mysql_num_fields(result.get());
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    // The lengths hold for the current row only, so they are asked for again each time. Values may
    // contain zero bytes, so their length cannot be found by searching for the end.
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    std::vector<std::string> line;
    for (unsigned i = 0; i < columns; ++i) line.emplace_back(row[i] ? row[i] : "", row[i] ? lengths[i] : 0);
    rows.push_back(std::move(line));
  }
  return rows;
}

// The flags come with each reply of the server and are kept by the client library, so this sends
// nothing.
unsigned MyServerStatus(MYSQL* m) {
  unsigned status = 0;
  mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_STATUS, &status);
  return status;
}

// The rows an UPDATE found, also those it left as they were: MariaDB counts only the changed
// ones as affected unless the connection asked otherwise, and its info line names both.
long long MyMatched(MYSQL* m, long long affected) {
  // Rows matched: 3  Changed: 1  Warnings: 0 gives 3, the first number in the line. A statement
  // without an info line keeps its affected count.
  const char* info = mysql_info(m);
  if (!info) return affected;
  const char* digit = info;
  while (*digit && !std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
  return *digit ? std::atoll(digit) : affected;
}

long long MyRun(MYSQL* m, const std::string& sql, const std::vector<const TCell*>& values, const TTimeouts& t,
                std::vector<TRowValues>* rows, std::size_t keepRows) {
  TMyStatement stmt = MyPrepare(m, sql, t);
  MYSQL_STMT* s = stmt.get();
  const auto started = Clock::now();
  const auto fail = [&]() { return MyFailure(mysql_stmt_errno(s), mysql_stmt_error(s), started, t); };

  // The binds point into these vectors and into the caller's cells, so the vectors are sized once,
  // and none of it may move before the statement has been executed.
  std::vector<MYSQL_BIND> params(values.size());
  std::vector<my_bool> paramNull(values.size(), 1);
  std::vector<unsigned long> paramLength(values.size(), 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    MYSQL_BIND& b = params[i];
    std::memset(&b, 0, sizeof b);
    const TCell* v = values[i];
    if (!v || v->type == TCell::Null) {
      b.buffer_type = MYSQL_TYPE_NULL;
      b.is_null = &paramNull[i];
      continue;
    }
    switch (v->type) {
      case TCell::Integer:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = const_cast<long long*>(&v->integer);
        // A large unsigned value lies in the signed field with the same bits; without this flag
        // the server would read 18446744073709551615 as -1.
        b.is_unsigned = v->isUnsigned;
        break;
      case TCell::Float:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = const_cast<double*>(&v->real);
        break;
      default:
        b.buffer_type = v->type == TCell::Blob ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        b.buffer = const_cast<char*>(v->bytes.data());
        b.buffer_length = v->bytes.size();
        paramLength[i] = v->bytes.size();
        b.length = &paramLength[i];
        break;
    }
  }
  // Has to come before the bind, which reads as many entries as the statement has parameters,
  // however many params holds.
  if (mysql_stmt_param_count(s) != values.size())
    throw EEngineFailure(TKind::Failed, "the statement takes " + std::to_string(mysql_stmt_param_count(s)) +
                                            " values, not " + std::to_string(values.size()));
  if (!params.empty() && mysql_stmt_bind_param(s, params.data())) throw fail();

  if (mysql_stmt_execute(s)) throw fail();
  // Asked after running: an INSERT ... RETURNING tells of its rows only then.
  const unsigned fields = mysql_stmt_field_count(s);
  // Without result columns the statement was a change, and its count comes from the server's
  // reply.
  if (fields == 0) return MyMatched(m, static_cast<long long>(mysql_stmt_affected_rows(s)));
  my_bool update = 1;
  // Makes mysql_stmt_store_result work out the longest value of each column, from which the text
  // buffers are sized below. It has no effect if set later.
  mysql_stmt_attr_set(s, STMT_ATTR_UPDATE_MAX_LENGTH, &update);

  // Brings the whole result to the client: only then is the number of rows known, and the
  // connection is free for the next command.
  if (mysql_stmt_store_result(s)) throw fail();
  const long long count = static_cast<long long>(mysql_stmt_num_rows(s));
  if (!rows || keepRows == 0) return count;
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> meta(mysql_stmt_result_metadata(s), mysql_free_result);
  if (!meta) return count;
  const MYSQL_FIELD* f = mysql_fetch_fields(meta.get());
  std::vector<MYSQL_BIND> out(fields);
  std::vector<std::string> text(fields);
  std::vector<long long> integers(fields);
  std::vector<double> reals(fields);
  std::vector<unsigned long> lengths(fields);
  std::vector<my_bool> nulls(fields), errors(fields);
  for (unsigned i = 0; i < fields; ++i) {
    MYSQL_BIND& b = out[i];
    std::memset(&b, 0, sizeof b);
    b.is_null = &nulls[i];
    b.length = &lengths[i];
    b.error = &errors[i];
    // Integers and floating-point numbers are fetched as such. Everything else comes as characters
    // or bytes, so a DECIMAL keeps all its digits.
    if (MyIntegerType(f[i].type)) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &integers[i];
      b.is_unsigned = (f[i].flags & UNSIGNED_FLAG) != 0;
    } else if (f[i].type == MYSQL_TYPE_FLOAT || f[i].type == MYSQL_TYPE_DOUBLE) {
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &reals[i];
    } else {
      // One byte more than the longest value: 10 bytes give a buffer of 11, and a column of empty
      // values still gets 2. Each string keeps this size, as out[i] points into it for every
      // fetch.
      text[i].resize(std::max<unsigned long>(f[i].max_length, 1) + 1);
      b.buffer_type = MyBinary(f[i]) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      b.buffer = text[i].data();
      b.buffer_length = text[i].size();
    }
  }
  if (mysql_stmt_bind_result(s, out.data())) throw fail();
  // The count is tested before the fetch, so no row is fetched that would not be kept.
  // MYSQL_DATA_TRUNCATED still delivers a row.
  for (int rc; rows->size() < keepRows && ((rc = mysql_stmt_fetch(s)) == 0 || rc == MYSQL_DATA_TRUNCATED);) {
    TRowValues row;
    for (unsigned i = 0; i < fields; ++i) {
      row.names.emplace_back(f[i].name, f[i].name_length);
      TCell cell;
      if (!nulls[i]) {
        if (out[i].buffer_type == MYSQL_TYPE_LONGLONG) {
          cell.type = TCell::Integer;
          cell.integer = integers[i];
          cell.isUnsigned = out[i].is_unsigned;
        } else if (out[i].buffer_type == MYSQL_TYPE_DOUBLE) {
          cell.type = TCell::Float;
          cell.real = reals[i];
        } else {
          cell.type = out[i].buffer_type == MYSQL_TYPE_BLOB ? TCell::Blob : TCell::Text;
          // lengths[i] is the full length of the value and may exceed the buffer; the smaller of
          // the two keeps the read inside it.
          cell.bytes.assign(text[i].data(), std::min<std::size_t>(lengths[i], text[i].size()));
        }
      }
      row.cells.push_back(std::move(cell));
    }
    rows->push_back(std::move(row));
  }
  // The number of all rows in the result, however few of them were kept.
  return count;
}

// ---- PostgreSQL: every value as text, typed by the server ----

long long PgRun(PGconn* c, const std::string& sql, const std::vector<const TCell*>& values, const TTimeouts& t,
                std::vector<TRowValues>* rows, std::size_t keepRows) {
  // Sized once, so the pointers taken into these strings stay good until the query is sent.
  std::vector<std::string> text(values.size());
  std::vector<const char*> pointers(values.size(), nullptr);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const TCell* v = values[i];
    // The pointer stays null, which is how libpq sends NULL; an empty text has a pointer to an
    // empty string instead.
    if (!v || v->type == TCell::Null) continue;
    switch (v->type) {
      case TCell::Integer: text[i] = v->isUnsigned ? std::to_string(static_cast<unsigned long long>(v->integer))
                                                   : std::to_string(v->integer); break;
      case TCell::Float: {
        char buffer[40];
        // 17 significant digits are enough to bring a double back to exactly the same value.
        std::snprintf(buffer, sizeof buffer, "%.17g", v->real);
        text[i] = buffer;
        break;
      }
      default: text[i] = v->bytes; break;
    }
    pointers[i] = text[i].c_str();
  }
  const auto deadline = Deadline(t);
  PgSent(c, PQsendQueryParams(c, sql.c_str(), static_cast<int>(pointers.size()), nullptr, pointers.data(), nullptr,
                              nullptr, 0));
  TPgResult result = PgFinish(c, deadline);
  if (!result) return 0;
  // PQcmdTuples gives the count as text, and an empty text for a command that has none, which
  // atoll reads as 0.
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return std::atoll(PQcmdTuples(result.get()));
  const int count = PQntuples(result.get()), columns = PQnfields(result.get());
  // Without rows to fill, the loop is skipped and only the count is returned; the count covers all
  // rows in either case.
  for (int r = 0; rows && r < count && rows->size() < keepRows; ++r) {
    TRowValues row;
    for (int col = 0; col < columns; ++col) {
      row.names.emplace_back(PQfname(result.get(), col));
      TCell cell;
      if (!PQgetisnull(result.get(), r, col)) {
        cell.type = TCell::Text;
        cell.bytes.assign(PQgetvalue(result.get(), r, col), static_cast<std::size_t>(PQgetlength(result.get(), r, col)));
      }
      row.cells.push_back(std::move(cell));
    }
    rows->push_back(std::move(row));
  }
  return count;
}

// NULL becomes an empty string, as in PostgresRows, so TRows does not depend on the engine in this
// respect.
std::string CellText(const TCell& cell) {
  switch (cell.type) {
    case TCell::Null: return {};
    case TCell::Integer:
      return cell.isUnsigned ? std::to_string(static_cast<unsigned long long>(cell.integer)) : std::to_string(cell.integer);
    case TCell::Float: {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.17g", cell.real);
      return buffer;
    }
    default: return cell.bytes;
  }
}
}  // namespace

TPreparedStatement PrepareStatement(TEngine engine, QSqlDatabase& db, const std::string& sql, bool classify,
                                    const TTimeouts& t) {
  switch (engine) {
    case TEngine::SQLite: return LitePrepare(LiteHandle(db), sql, classify);
    case TEngine::PostgreSQL: return PgPrepare(PgHandle(db), sql, classify, t);
    case TEngine::MariaDB: return MyPrepareOnly(MyHandle(db), sql, classify, t);
  }
  return {};
}

TRows NativeRows(TEngine engine, QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                 const TTimeouts& t) {
  if (engine == TEngine::PostgreSQL) return PostgresRows(db, sql, params, t);
  // Sized before any address is taken: a cells vector that grew would move its elements and leave
  // dangling pointers in values.
  std::vector<TCell> cells(params.size());
  std::vector<const TCell*> values;
  for (std::size_t i = 0; i < params.size(); ++i) {
    cells[i].type = TCell::Text;
    cells[i].bytes = params[i];
    values.push_back(&cells[i]);
  }
  std::vector<TRowValues> rows;
  // The largest size there is, so every row is kept.
  constexpr std::size_t kAll = static_cast<std::size_t>(-1);
  if (engine == TEngine::SQLite) LiteRun(LiteHandle(db), sql, values, t, &rows, kAll);
  else MyRun(MyHandle(db), sql, values, t, &rows, kAll);
  TRows result;
  result.reserve(rows.size());
  for (const TRowValues& row : rows) {
    std::vector<std::string> line;
    for (const TCell& cell : row.cells) line.push_back(CellText(cell));
    result.push_back(std::move(line));
  }
  return result;
}

struct TRolledBackTransaction::TState {
  TEngine engine;
  TTimeouts timeouts;
  PGconn* pg = nullptr;
  MYSQL* my = nullptr;
  sqlite3* lite = nullptr;
  // open means that a rollback is still owed; ended means that the engine has closed the
  // transaction by itself. After the latter Run refuses, but Rollback still does its work, which
  // on MariaDB includes giving autocommit back.
  bool open = false;
  bool ended = false;
  bool autocommitWas = true;  // MariaDB
};

TRolledBackTransaction::TRolledBackTransaction(TEngine engine, QSqlDatabase& db, const TTimeouts& t)
    : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.engine = engine;
  s.timeouts = t;
  switch (engine) {
    case TEngine::PostgreSQL:
      s.pg = PgHandle(db);
      // A BEGIN inside a transaction only warns in PostgreSQL, and the later ROLLBACK would then
      // undo the caller's work as well.
      if (PQtransactionStatus(s.pg) != PQTRANS_IDLE)
        throw EEngineFailure(TKind::Refused, "the connection is inside a transaction already");
      PgExec(s.pg, "BEGIN", t);
      break;
    case TEngine::MariaDB: {
      s.my = MyHandle(db);
      const unsigned status = MyServerStatus(s.my);
      if (status & SERVER_STATUS_IN_TRANS)
        throw EEngineFailure(TKind::Refused, "the connection is inside a transaction already");
      s.autocommitWas = (status & SERVER_STATUS_AUTOCOMMIT) != 0;
      // Without autocommit, even a transaction that the server ends by itself (a deadlock)
      // is followed by another one that is never committed.
      MyExec(s.my, "SET SESSION autocommit = 0", t);
      try {
        MyExec(s.my, "START TRANSACTION", t);
      } catch (...) {
        // The destructor does not run for an object whose constructor throws, so autocommit has to
        // be put back here. The result is not looked at, as the first failure is the one passed
        // on.
        if (s.autocommitWas) mysql_real_query(s.my, "SET SESSION autocommit = 1", 26);
        throw;
      }
      break;
    }
    case TEngine::SQLite: {
      s.lite = LiteHandle(db);
      if (!sqlite3_get_autocommit(s.lite))
        throw EEngineFailure(TKind::Refused, "the connection is inside a transaction already");
      // Walks all prepared statements of the connection, Qt's own included; busy means stepped but
      // neither run to its end nor reset.
      for (sqlite3_stmt* p = sqlite3_next_stmt(s.lite, nullptr); p; p = sqlite3_next_stmt(s.lite, p))
        if (sqlite3_stmt_busy(p)) throw EEngineFailure(TKind::Refused, "the connection is still running another statement");
      // IMMEDIATE takes the write lock now and waits for it up to the busy limit; a deferred
      // transaction that reads first could not wait for it later.
      const int rc = sqlite3_exec(s.lite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) throw LiteFailure(s.lite, rc);
      break;
    }
  }
  s.open = true;
}

TRolledBackTransaction::~TRolledBackTransaction() {
  if (!state_->open) return;
  try {
    // A failure is swallowed here, so a caller who must know whether everything was undone has to
    // call Rollback itself.
    Rollback();
  } catch (const EEngineFailure&) {
    // What the rollback could not reach dies with the connection or its journal.
  }
}

long long TRolledBackTransaction::Run(const std::string& sql, const std::vector<const TCell*>& values,
                                      TRowValues* firstRow) {
  TState& s = *state_;
  if (!s.open || s.ended) throw EEngineFailure(TKind::Refused, "the transaction has ended");
  std::vector<TRowValues> rows;
  // Without firstRow no row is copied; the count is the same either way.
  const std::size_t keep = firstRow ? 1 : 0;
  long long count = 0;
  try {
    switch (s.engine) {
      case TEngine::PostgreSQL:
        // A failed statement fails the whole transaction unless a savepoint takes it back.
        PgExec(s.pg, "SAVEPOINT kovrel_step", s.timeouts);
        // After a success the savepoint stays. The next step may set one of the same name, a
        // rollback to that name then goes to the newest, and the final ROLLBACK ends them all.
        try {
          count = PgRun(s.pg, sql, values, s.timeouts, &rows, keep);
        } catch (const EEngineFailure& e) {
          if (e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost)
            PgExec(s.pg, "ROLLBACK TO SAVEPOINT kovrel_step", s.timeouts);
          throw;
        }
        break;
      case TEngine::MariaDB:
        try {
          count = MyRun(s.my, sql, values, s.timeouts, &rows, keep);
        } catch (const EEngineFailure& e) {
          // A deadlock, for one, rolls the whole transaction back; what ran is undone, but
          // nothing more may run.
          if (e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost && !(MyServerStatus(s.my) & SERVER_STATUS_IN_TRANS)) {
            s.ended = true;
            throw EEngineFailure(e.Kind(), std::string(e.what()) + " (the server rolled the transaction back)");
          }
          throw;
        }
        break;
      case TEngine::SQLite:
        try {
          count = LiteRun(s.lite, sql, values, s.timeouts, &rows, keep);
        } catch (const EEngineFailure& e) {
          // A value other than 0 means that no transaction is open any more: SQLite can roll all
          // of it back by itself, for example when a write is interrupted at its time limit.
          if (sqlite3_get_autocommit(s.lite)) {
            s.ended = true;
            throw EEngineFailure(e.Kind(), std::string(e.what()) + " (SQLite rolled the transaction back)");
          }
          throw;
        }
        break;
    }
  } catch (const EEngineFailure& e) {
    // Without an answer the connection is gone, and the transaction with it.
    if (e.Kind() == TKind::NoAnswer) s.open = false;
    // With open cleared, neither Rollback nor the destructor sends anything more on this
    // connection, so no second wait follows the first.
    if (s.engine == TEngine::PostgreSQL && PQstatus(s.pg) == CONNECTION_BAD) s.open = false;
    throw;
  }
  // When the statement returned no row, *firstRow is left as it was.
  if (firstRow && !rows.empty()) *firstRow = std::move(rows.front());
  return count;
}

bool TRolledBackTransaction::Ended() const { return state_->ended; }

void TRolledBackTransaction::Rollback() {
  TState& s = *state_;
  if (!s.open) return;
  // Cleared before anything is sent: a second call does nothing, and the destructor does not
  // repeat a rollback that failed.
  s.open = false;
  switch (s.engine) {
    case TEngine::PostgreSQL:
      // Busy is the state left by an answer that was given up; libpq would take no command then.
      if (PQstatus(s.pg) == CONNECTION_BAD || PQisBusy(s.pg)) return;
      PgExec(s.pg, "ROLLBACK", s.timeouts);
      break;
    case TEngine::MariaDB: {
      const auto started = Clock::now();
      if (mysql_real_query(s.my, "ROLLBACK", 8) != 0)
        throw MyFailure(mysql_errno(s.my), mysql_error(s.my), started, s.timeouts);
      // The count and the warnings have to be read before the SET below, which is a statement of
      // its own and replaces them.
      const bool warned = mysql_warning_count(s.my) > 0;
      std::string notUndone;
      if (warned) {
        // 1196 is the server's warning that changes to a non-transactional table could not be
        // rolled back. If there are several, the last one's words are kept.
        for (const auto& row : MyTextRows(s.my, "SHOW WARNINGS", s.timeouts))
          if (row.size() >= 3 && row[1] == "1196") notUndone = row[2];
      }
      // Comes before the throw, so the connection gets its old mode back even when the rollback
      // was incomplete.
      if (s.autocommitWas) MyExec(s.my, "SET SESSION autocommit = 1", s.timeouts);
      if (!notUndone.empty())
        throw EEngineFailure(TKind::Failed, "the rollback could not undo every change: " + Simplified(notUndone));
      break;
    }
    case TEngine::SQLite: {
      // SQLite has ended the transaction already, and a ROLLBACK now would only fail.
      if (sqlite3_get_autocommit(s.lite)) return;
      const int rc = sqlite3_exec(s.lite, "ROLLBACK", nullptr, nullptr, nullptr);
      // An error counts only while the transaction is still open; if it is closed, the rollback
      // has done its work.
      if (rc != SQLITE_OK && !sqlite3_get_autocommit(s.lite)) throw LiteFailure(s.lite, rc);
      break;
    }
  }
}

// The driver's own words, on one line.
std::string DriverText(const QSqlError& error) {
  // The first text that is not empty wins, from the database's own words to Qt's combined ones. A
  // line break after a word becomes a full stop, so refused, a break and Is it running? read as
  // refused. Is it running?; after a colon or other closing mark no second mark is added.
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.driverText().trimmed();
  if (text.isEmpty()) text = error.text().trimmed();
  // A hint on a line of its own (libpq's "Is the server running ...?") is a sentence of its own.
  return Simplified(text.replace(QRegularExpression("(?<![.?!:;])[ \\t]*\\r?\\n"), ". ").toStdString());
}
