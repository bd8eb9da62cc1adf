#include "host/db/EngineClient.h"

#include "host/db/SQLLexer.h"
#include "host/db/TextUtil.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <dlfcn.h>
#include <link.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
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
  const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
  if (!v.isValid() || (qstrcmp(v.typeName(), typeName) != 0 && qstrcmp(v.typeName(), structName) != 0))
    throw EEngineFailure(TKind::Failed, std::string("the Qt driver gives no ") + typeName + " handle");
  T handle = *static_cast<const T*>(v.constData());
  if (!handle) throw EEngineFailure(TKind::Lost, "the connection is not open");
  return handle;
}

// ---- PostgreSQL --------------------------------------------------------------------------

using TPgResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

EEngineFailure PgFailure(PGconn* c, const PGresult* r) {
  if (PQstatus(c) == CONNECTION_BAD) return EEngineFailure(TKind::Lost, Simplified(PQerrorMessage(c)));
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string text = Simplified(primary ? primary : r ? PQresultErrorMessage(r) : PQerrorMessage(c));
  if (state && std::strcmp(state, "57014") == 0) return EEngineFailure(TKind::StatementTimeout, text);
  if (state && std::strcmp(state, "55P03") == 0) return EEngineFailure(TKind::LockTimeout, text);
  return EEngineFailure(TKind::Failed, text);
}

// Collects every result of what was sent, never waiting past the deadline. The first error
// wins; otherwise the last result is returned.
TPgResult PgFinish(PGconn* c, Clock::time_point deadline) {
  TPgResult last(nullptr, PQclear), error(nullptr, PQclear);
  for (;;) {
    while (PQisBusy(c)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) throw EEngineFailure(TKind::NoAnswer, "the server gave no answer");
      pollfd p{PQsocket(c), POLLIN, 0};
      if (p.fd < 0) throw EEngineFailure(TKind::Lost, Simplified(PQerrorMessage(c)));
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) throw EEngineFailure(TKind::Lost, std::strerror(errno));
      if (ready > 0 && !PQconsumeInput(c)) throw EEngineFailure(TKind::Lost, Simplified(PQerrorMessage(c)));
    }
    PGresult* r = PQgetResult(c);
    if (!r) break;
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
      if (!error) error.reset(r);
      else PQclear(r);
    } else {
      last.reset(r);
    }
  }
  if (error) throw PgFailure(c, error.get());
  if (PQstatus(c) == CONNECTION_BAD) throw PgFailure(c, nullptr);
  return last;
}

Clock::time_point Deadline(const TTimeouts& t) {
  return Clock::now() + std::chrono::seconds(t.statement + kAnswerGraceSeconds);
}

void PgSent(PGconn* c, int sent) {
  if (!sent) throw PgFailure(c, nullptr);
}

void PgExec(PGconn* c, const char* sql, const TTimeouts& t) {
  const auto deadline = Deadline(t);
  PgSent(c, PQsendQuery(c, sql));
  PgFinish(c, deadline);
}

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

// The statement alone must prepare and describe rows; a cursor over it must prepare too, which
// the engine allows only for a plain SELECT, VALUES or TABLE without data-modifying WITH.
std::vector<TDescribedColumn> PgDescribe(PGconn* c, const std::string& sql, const TTimeouts& t) {
  PgExec(c, "BEGIN TRANSACTION READ ONLY", t);
  std::vector<TDescribedColumn> columns;
  try {
    auto deadline = Deadline(t);
    PgSent(c, PQsendPrepare(c, "", sql.c_str(), 0, nullptr));
    try {
      PgFinish(c, deadline);
    } catch (const EEngineFailure& e) {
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

    deadline = Deadline(t);
    const std::string probe = "DECLARE kovrel_describe NO SCROLL CURSOR FOR\n" + sql;
    PgSent(c, PQsendPrepare(c, "", probe.c_str(), 0, nullptr));
    try {
      PgFinish(c, deadline);
    } catch (const EEngineFailure& e) {
      if (e.Kind() != TKind::Failed) throw;
      throw EEngineFailure(TKind::Refused, std::string("it is not a query that only reads (") + e.what() + ")");
    }
  } catch (const EEngineFailure& e) {
    if (e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost) {
      try {
        PgExec(c, "ROLLBACK", t);
      } catch (const EEngineFailure&) {
        // The first failure is the one to report.
      }
    }
    throw;
  }
  PgExec(c, "ROLLBACK", t);
  return columns;
}

// ---- MariaDB ---------------------------------------------------------------------------------

EEngineFailure MyFailure(unsigned code, const char* message, Clock::time_point started, const TTimeouts& t) {
  std::string text = Simplified(message ? message : "");
  if (code == 1969) return EEngineFailure(TKind::StatementTimeout, text);  // max_statement_time
  if (code == 1205) return EEngineFailure(TKind::LockTimeout, text);       // lock_wait_timeout
  if (code == 1792) return EEngineFailure(TKind::Refused, "it writes to the database (" + text + ")");
  if (code == 2006 || code == 2013) {
    // The client's read limit turns a server that stopped answering into a lost connection;
    // the time it took tells the two apart.
    const bool waited = Clock::now() - started >= std::chrono::seconds(t.statement);
    return EEngineFailure(waited ? TKind::NoAnswer : TKind::Lost, text);
  }
  return EEngineFailure(TKind::Failed, text);
}

void MyExec(MYSQL* m, const std::string& sql, const TTimeouts& t) {
  const auto started = Clock::now();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw MyFailure(mysql_errno(m), mysql_error(m), started, t);
  if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
}

using TMyStatement = std::unique_ptr<MYSQL_STMT, my_bool (*)(MYSQL_STMT*)>;

TMyStatement MyPrepare(MYSQL* m, const std::string& sql, const TTimeouts& t) {
  TMyStatement stmt(mysql_stmt_init(m), mysql_stmt_close);
  if (!stmt) throw EEngineFailure(TKind::Failed, "out of memory");
  const auto started = Clock::now();
  if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0)
    throw MyFailure(mysql_stmt_errno(stmt.get()), mysql_stmt_error(stmt.get()), started, t);
  return stmt;
}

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
  const std::vector<TSQLToken> tokens = TokenizeSQL(sql, true);
  std::size_t last = tokens.size();
  while (last > 0 && tokens[last - 1].IsSymbol(';')) --last;
  return last == 0 ? std::string() : sql.substr(0, tokens[last - 1].end);
}

// A prepared statement that describes rows, and that the engine also takes as a subquery, which
// no INSERT, UPDATE, DELETE, REPLACE ... RETURNING, CALL, SHOW or SELECT ... INTO can be.
std::vector<TDescribedColumn> MyDescribe(MYSQL* m, const std::string& sql, const TTimeouts& t) {
  MyExec(m, "START TRANSACTION READ ONLY", t);
  std::vector<TDescribedColumn> columns;
  try {
    {
      TMyStatement stmt = MyPrepare(m, sql, t);
      std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> meta(mysql_stmt_result_metadata(stmt.get()), mysql_free_result);
      if (!meta) throw EEngineFailure(TKind::Refused, "it gives no rows");
      const unsigned count = mysql_num_fields(meta.get());
      const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
      columns.reserve(count);
      for (unsigned i = 0; i < count; ++i)
        columns.push_back({std::string(fields[i].name, fields[i].name_length), MyTypeName(fields[i].type)});
    }
    try {
      MyPrepare(m, "SELECT EXISTS (\n" + WithoutTrailingSemicolons(sql) + "\n)", t);
    } catch (const EEngineFailure& e) {
      if (e.Kind() != TKind::Failed) throw;
      throw EEngineFailure(TKind::Refused, std::string("it is not a query that only reads (") + e.what() + ")");
    }
  } catch (const EEngineFailure& e) {
    if (e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost) {
      try {
        MyExec(m, "ROLLBACK", t);
      } catch (const EEngineFailure&) {
        // The first failure is the one to report.
      }
    }
    throw;
  }
  MyExec(m, "ROLLBACK", t);
  return columns;
}

// ---- SQLite ----------------------------------------------------------------------------------

EEngineFailure LiteFailure(int rc, const std::string& text) {
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return EEngineFailure(TKind::LockTimeout, text);
  return EEngineFailure(TKind::Failed, text);
}

EEngineFailure LiteFailure(sqlite3* h, int rc) { return LiteFailure(rc, Simplified(sqlite3_errmsg(h))); }

using TLiteStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// Holds the connection query-only while it prepares, and gives the old mode back.
class TQueryOnly {
public:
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
  TQueryOnly(const TQueryOnly&) = delete;
  TQueryOnly& operator=(const TQueryOnly&) = delete;

private:
  sqlite3* h_;
  int old_ = 0;
};

std::vector<TDescribedColumn> LiteDescribe(sqlite3* h, const std::string& sql) {
  TQueryOnly queryOnly(h);
  const char* const end = sql.data() + sql.size();
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) throw LiteFailure(h, rc);
  if (!stmt) throw EEngineFailure(TKind::Refused, "it holds no statement");
  if (!sqlite3_stmt_readonly(stmt.get())) throw EEngineFailure(TKind::Refused, "it writes to the database");
  if (sqlite3_stmt_isexplain(stmt.get())) throw EEngineFailure(TKind::Refused, "it is an EXPLAIN");
  const int count = sqlite3_column_count(stmt.get());
  if (count == 0) throw EEngineFailure(TKind::Refused, "it gives no rows");

  // What follows the first statement may only be blanks and comments.
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    rc = sqlite3_prepare_v2(h, tail, static_cast<int>(end - tail), &next, &after);
    TLiteStatement nextStmt(next, sqlite3_finalize);
    if (rc != SQLITE_OK || nextStmt) throw EEngineFailure(TKind::Refused, "it holds more than one statement");
    if (after == tail) break;
    tail = after;
  }

  std::vector<TDescribedColumn> columns;
  columns.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt.get(), i);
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
  void* handle = dlopen(search.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return "the driver plugin " + search.path + " cannot be inspected";
  void* theirs = dlsym(handle, symbol);
  dlclose(handle);
  if (theirs != ours) {
    Dl_info a{}, b{};
    dladdr(ours, &a);
    dladdr(theirs, &b);
    return "the Qt driver uses " + std::string(b.dli_fname ? b.dli_fname : "another client library") +
           ", Kovrel " + (a.dli_fname ? a.dli_fname : "its own");
  }
  return {};
}
}  // namespace

void CheckClientLibrary(TEngine engine, QSqlDatabase&) {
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
      const std::string sql = "SET statement_timeout = " + std::to_string(t.statement * 1000) +
                              "; SET lock_timeout = " + std::to_string(t.lock * 1000);
      PgExec(Handle<PGconn*>(db, "PGconn*", "pg_conn*"), sql.c_str(), t);
      break;
    }
    case TEngine::MariaDB:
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
    case TEngine::SQLite: return LiteDescribe(Handle<sqlite3*>(db, "sqlite3*", "sqlite3*"), sql);
    case TEngine::PostgreSQL: return PgDescribe(Handle<PGconn*>(db, "PGconn*", "pg_conn*"), sql, t);
    case TEngine::MariaDB: return MyDescribe(Handle<MYSQL*>(db, "MYSQL*", "st_mysql*"), sql, t);
  }
  return {};
}

TRows PostgresRows(QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                   const TTimeouts& t) {
  PGconn* c = Handle<PGconn*>(db, "PGconn*", "pg_conn*");
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  const auto deadline = Deadline(t);
  PgSent(c, PQsendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0));
  TPgResult result = PgFinish(c, deadline);
  TRows rows;
  if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) return rows;
  const int count = PQntuples(result.get()), columns = PQnfields(result.get());
  rows.reserve(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) {
    std::vector<std::string> row;
    row.reserve(static_cast<std::size_t>(columns));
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
  const bool numbered = !nativeCode.empty() && end && *end == '\0';
  if (numbered && engine == TEngine::MariaDB) return MyFailure(static_cast<unsigned>(code), text.c_str(), started, t);
  if (numbered && engine == TEngine::SQLite) return LiteFailure(static_cast<int>(code), text);
  return EEngineFailure(TKind::Failed, text);
}

std::optional<EEngineFailure> CatalogWarning(TEngine engine, QSqlDatabase& db, const TTimeouts& t) {
  if (engine != TEngine::MariaDB) return std::nullopt;
  MYSQL* m = Handle<MYSQL*>(db, "MYSQL*", "st_mysql*");
  if (mysql_warning_count(m) == 0) return std::nullopt;
  const auto started = Clock::now();
  const std::string sql = "SHOW WARNINGS";
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return MyFailure(mysql_errno(m), mysql_error(m), started, t);
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(m), mysql_free_result);
  if (!result || mysql_num_fields(result.get()) < 3) return std::nullopt;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned code = row[1] ? static_cast<unsigned>(std::strtoul(row[1], nullptr, 10)) : 0;
    if (code == 1205 || code == 1969) return MyFailure(code, row[2], started, t);
  }
  return std::nullopt;
}

bool StillAnswers(TEngine engine, QSqlDatabase& db, const TTimeouts& t) {
  TTimeouts brief = t;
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
    return e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost;
  }
  return true;
}
