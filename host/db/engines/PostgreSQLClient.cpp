#include "host/db/engines/PostgreSQLClient.h"

#include "host/db/engines/ClientSupport.h"
#include "text/TextUtil.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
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

// Reads what the server sends until the next result is whole, never waiting past the deadline.
void PgAwaitResult(PGconn* c, Clock::time_point deadline) {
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
  for (;;) {
    PgAwaitResult(c, deadline);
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

// A probe that the engine passes only for a plain query: its refusal means the statement is not

// The statement alone must prepare and describe rows; a cursor over it must prepare too, which
// the engine allows only for a plain SELECT, VALUES or TABLE without data-modifying WITH.
std::vector<TDescribedColumn> PgDescribe(PGconn* c, const std::string& sql, const TTimeouts& t) {
  return InReadOnlyTransaction([&](const char* command) { PgExec(c, command, t); }, "BEGIN TRANSACTION READ ONLY", [&] {
    std::vector<TDescribedColumn> columns;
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

    RefuseUnlessProbePasses([&] {
      const auto probeDeadline = Deadline(t);
      const std::string probe = "DECLARE kovrel_describe NO SCROLL CURSOR FOR\n" + sql;
      PgSent(c, PQsendPrepare(c, "", probe.c_str(), 0, nullptr));
      PgFinish(c, probeDeadline);
    });
    return columns;
  });
}

// PostgreSQL counts the error position in characters of the query (UTF-8 on Qt's connections).
long PgByteOffset(const std::string& sql, const char* position) {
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
    const PGTransactionStatusType status = PQtransactionStatus(c_);
    if (status == PQTRANS_INERROR)
      throw EEngineFailure(TKind::Refused, "the connection's transaction has failed and waits for a rollback");
    if (status == PQTRANS_ACTIVE)
      throw EEngineFailure(TKind::Refused, "the connection is still running another statement");
    inner_ = status == PQTRANS_INTRANS;
    PgExec(c_, inner_ ? "SAVEPOINT kovrel_prepare" : "BEGIN TRANSACTION READ ONLY", t_);
  }
  ~TPgScratch() {
    if (PQstatus(c_) == CONNECTION_BAD || PQisBusy(c_)) return;
    try {
      PgExec(c_, inner_ ? "ROLLBACK TO SAVEPOINT kovrel_prepare; RELEASE SAVEPOINT kovrel_prepare" : "ROLLBACK", t_);
    } catch (const EEngineFailure&) {
      // A connection that cannot take the rollback has lost the transaction with it.
    }
  }
  TPgScratch(const TPgScratch&) = delete;
  TPgScratch& operator=(const TPgScratch&) = delete;

private:
  PGconn* c_;
  const TTimeouts& t_;
  bool inner_ = false;
};

// Sends a prepare and waits for its end; the engine's refusal comes back in `refusal` with its
// words and place, anything else (a limit, a lost connection) is thrown.
void PgPrepareNamed(PGconn* c, const std::string& sql, const TTimeouts& t, TPreparedStatement* refusal) {
  const auto deadline = Deadline(t);
  PgSent(c, PQsendPrepare(c, "", sql.c_str(), 0, nullptr));
  TPgResult error(nullptr, PQclear);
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
  TPgScratch scratch(c, t);
  PgPrepareNamed(c, sql, t, &result);
  if (result.refused) return result;
  auto deadline = Deadline(t);
  PgSent(c, PQsendDescribePrepared(c, ""));
  TPgResult described = PgFinish(c, deadline);
  if (!classify) return result;

  // PREPARE in SQL takes only SELECT, INSERT, UPDATE, DELETE, MERGE and VALUES: the engine's
  // own list of statements that change nothing but rows, all undone by a rollback.
  const std::string probe = "PREPARE kovrel_dry_run_kind AS\n" + sql;
  try {
    PgExec(c, probe.c_str(), t);
    PgExec(c, "DEALLOCATE kovrel_dry_run_kind", t);
  } catch (const EEngineFailure& e) {
    if (!Refusal(e)) throw;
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
    if (!Refusal(e)) throw;
  }
  return result;
}


long long PgRun(PGconn* c, const std::string& sql, const std::vector<const TCell*>& values, const TTimeouts& t,
                std::vector<TRowValues>* rows, std::size_t keepRows) {
  std::vector<std::string> text(values.size());
  std::vector<const char*> pointers(values.size(), nullptr);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const TCell* v = values[i];
    if (!v || v->type == TCell::Null) continue;
    text[i] = CellText(*v);
    pointers[i] = text[i].c_str();
  }
  const auto deadline = Deadline(t);
  PgSent(c, PQsendQueryParams(c, sql.c_str(), static_cast<int>(pointers.size()), nullptr, pointers.data(), nullptr,
                              nullptr, 0));
  TPgResult result = PgFinish(c, deadline);
  if (!result) return 0;
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return std::atoll(PQcmdTuples(result.get()));
  const int count = PQntuples(result.get()), columns = PQnfields(result.get());
  for (int r = 0; rows && r < count && rows->size() < keepRows; ++r) {
    TRowValues row;
    for (int col = 0; col < columns; ++col) {
      row.names.emplace_back(PQfname(result.get(), col));
      TCell cell;
      if (!PQgetisnull(result.get(), r, col)) {
        cell.type = TCell::Text;
        cell.bytes.assign(PQgetvalue(result.get(), r, col),
                          static_cast<std::size_t>(PQgetlength(result.get(), r, col)));
      }
      row.cells.push_back(std::move(cell));
    }
    rows->push_back(std::move(row));
  }
  return count;
}

// answering would keep it waiting for ever. It runs on a thread of its own, which owns what it
// uses, and is waited for only up to the connect limit.
std::string PgCancel(PGconn* c, const TTimeouts& t) {
  PGcancel* cancel = PQgetCancel(c);
  if (!cancel) return "no cancel request could be sent to the server";
  struct TOutcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool sent = false;
    char error[256] = {};
  };
  auto outcome = std::make_shared<TOutcome>();
  try {
    std::thread([cancel, outcome] {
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
    PQfreeCancel(cancel);
    return "no cancel request could be sent to the server: no thread could be started for it";
  }
  std::unique_lock<std::mutex> lock(outcome->mutex);
  if (!outcome->done.wait_for(lock, std::chrono::seconds(t.connect), [&] { return outcome->finished; }))
    return "the server did not take a cancel request within the connect limit of " + std::to_string(t.connect) +
           " s (" + kConnectTimeoutKey + " in Params)";
  if (!outcome->sent) return "no cancel request could be sent to the server: " + Simplified(outcome->error);
  return "a cancel request was sent to the server";
}

// A failed statement fails the whole transaction unless a savepoint takes it back.
class TPostgreSQLRun : public TRolledBackRun {
public:
  TPostgreSQLRun(PGconn* c, const TTimeouts& t) : c_(c), t_(t) {
    if (PQtransactionStatus(c_) != PQTRANS_IDLE)
      throw EEngineFailure(TKind::Refused, "the connection is inside a transaction already");
    PgExec(c_, "BEGIN", t_);
  }

  long long Run(const std::string& sql, const std::vector<const TCell*>& values, std::vector<TRowValues>* rows,
                std::size_t keepRows) override {
    try {
      PgExec(c_, "SAVEPOINT kovrel_step", t_);
      try {
        return PgRun(c_, sql, values, t_, rows, keepRows);
      } catch (const EEngineFailure& e) {
        if (e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost) PgExec(c_, "ROLLBACK TO SAVEPOINT kovrel_step", t_);
        throw;
      }
    } catch (const EEngineFailure&) {
      if (PQstatus(c_) == CONNECTION_BAD) open = false;
      throw;
    }
  }

  void Rollback() override {
    if (PQstatus(c_) == CONNECTION_BAD || PQisBusy(c_)) return;
    PgExec(c_, "ROLLBACK", t_);
  }

private:
  PGconn* c_;
  TTimeouts t_;
};

// The options libpq itself shows as secrets (dispchar "*"), upper-cased; asked once.
const std::vector<std::string>& LibpqSecretKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> found;
    // PQconndefaults gives nothing when a service file that the environment names is broken;
    // libpq's reading of an empty string lists the same options without looking for defaults.
    PQconninfoOption* options = PQconndefaults();
    if (!options) options = PQconninfoParse("", nullptr);
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
      if (o->dispchar && std::strchr(o->dispchar, '*')) found.push_back(Upper(o->keyword));
    PQconninfoFree(options);
    // Only out of memory gives no list; the password is a secret to every libpq.
    if (found.empty()) found.push_back("PASSWORD");
    return found;
  }();
  return keys;
}

PGconn* PgHandle(QSqlDatabase& db) { return Handle<PGconn*>(db, "PGconn*", "pg_conn*"); }
}  // namespace

std::unique_ptr<TEngineClient> MakePostgreSQLClient(const TEngineTraits& traits) {
  return std::make_unique<TPostgreSQLClient>(traits);
}

bool TPostgreSQLClient::IsSecretOption(const std::string& key) const {
  const auto& secrets = LibpqSecretKeys();
  return std::find(secrets.begin(), secrets.end(), key) != secrets.end();
}

// libpq's keywords, as it lists them itself; Qt's driver hands every option to it.
std::vector<std::string> TPostgreSQLClient::ParamKeys() const {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> found;
    PQconninfoOption* options = PQconninfoParse("", nullptr);
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) found.emplace_back(o->keyword);
    PQconninfoFree(options);
    return found;
  }();
  return keys;
}

std::string TPostgreSQLClient::PasswordSources(TWording wording) const {
  return "PGPASSWORD, the password file (~/.pgpass, or the file PGPASSFILE names), or " +
         TEngineClient::PasswordSources(wording);
}

QStringList TPostgreSQLClient::DriverOptions(const TConnectionSettings& settings) const {
  QStringList options = settings.driverOptions;
  if (!settings.connectTimeoutGiven) options << QString("connect_timeout=%1").arg(settings.timeouts.connect);
  return options;
}

// libpq tells a refused login in words only.
bool TPostgreSQLClient::IsAuthenticationFailure(const QSqlError& error) const {
  const QString text = error.databaseText() + error.driverText();
  return text.contains("password authentication failed") || text.contains("no password supplied") ||
         text.contains("authentication failed");
}

void TPostgreSQLClient::CheckClientLibrary(QSqlDatabase&) const {
  CheckLibraryOnce(libraryChecked_, "libqsqlpsql.so", "PQprepare", reinterpret_cast<void*>(&PQprepare));
}

void TPostgreSQLClient::ApplySessionLimits(QSqlDatabase& db, const TTimeouts& t) const {
  const std::string sql = "SET statement_timeout = " + std::to_string(t.statement * 1000) +
                          "; SET lock_timeout = " + std::to_string(t.lock * 1000);
  PgExec(PgHandle(db), sql.c_str(), t);
}

std::vector<TDescribedColumn> TPostgreSQLClient::Describe(QSqlDatabase& db, const std::string& sql,
                                                          const TTimeouts& t) const {
  return PgDescribe(PgHandle(db), sql, t);
}

TPreparedStatement TPostgreSQLClient::Prepare(QSqlDatabase& db, const std::string& sql, bool classify,
                                              const TTimeouts& t) const {
  return PgPrepare(PgHandle(db), sql, classify, t);
}

std::unique_ptr<TRolledBackRun> TPostgreSQLClient::BeginRolledBack(QSqlDatabase& db, const TTimeouts& t) const {
  return std::make_unique<TPostgreSQLRun>(PgHandle(db), t);
}

TRows TPostgreSQLClient::NativeRows(QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                                    const TTimeouts& t) const {
  PGconn* c = PgHandle(db);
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

TRows TPostgreSQLClient::CatalogQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values,
                                      const TTimeouts& t) const {
  // Our own catalog SQL: its only question marks are the placeholders, numbered as the engine
  // numbers them.
  std::string numbered;
  int n = 0;
  for (const char c : sql.toStdString()) {
    if (c == '?') numbered += "$" + std::to_string(++n);
    else numbered += c;
  }
  std::vector<std::string> params;
  for (const QVariant& v : values) params.push_back(v.toString().toStdString());
  return NativeRows(db, numbered, params, t);
}

std::string TPostgreSQLClient::StopServerWork(QSqlDatabase& db, const TTimeouts& t) const {
  return StopRequest([&] { return PgCancel(PgHandle(db), t); });
}

bool TPostgreSQLClient::StillAnswers(QSqlDatabase& db, const TTimeouts& t) const {
  TTimeouts brief = t;
  brief.statement = 1;
  bool bad = false;
  const bool answered = Answered([&] {
    PGconn* c = PgHandle(db);
    bad = PQstatus(c) == CONNECTION_BAD;
    if (!bad) PgExec(c, "SELECT 1", brief);
  });
  return answered && !bad;
}
