/*
 * Talks to SQLite through its C interface on the handle that Qt's driver opened: it describes and
 * classifies statements without running them, runs them under a time limit, and wraps them in a
 * transaction meant to be rolled back. The free Lite functions do the work, and the TSQLiteClient
 * methods fetch the handle and pass it on. Several steps change connection-wide state (the
 * authorizer, the progress handler, query_only, count_changes), and each puts it back before it
 * ends, so two of them must not overlap on one connection. Errors leave as EEngineFailure, with a
 * lock conflict told apart from other failures.
 */
#include "host/db/engines/SQLiteClient.h"

#include "host/db/engines/ClientSupport.h"
#include "text/TextUtil.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <optional>

namespace {
EEngineFailure LiteFailure(int rc, const std::string& text) {
  // An extended result code carries the primary code in its low byte: 517 & 0xff is 5,
  // SQLITE_BUSY, so every variety of busy or locked counts as a lock timeout.
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return EEngineFailure(TKind::LockTimeout, text);
  return EEngineFailure(TKind::Failed, text);
}

// The message belongs to the latest call on the handle, so build the failure before calling SQLite
// on it again.
EEngineFailure LiteFailure(sqlite3* h, int rc) { return LiteFailure(rc, Simplified(sqlite3_errmsg(h))); }

using TLiteStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// Holds the connection query-only while it prepares, and gives the old mode back.
class TQueryOnly {
public:
  explicit TQueryOnly(sqlite3* h) : h_(h) {
    sqlite3_stmt* raw = nullptr;
    // Reads the present mode first; if that fails, old_ stays 0 and the destructor switches
    // query-only off.
    if (sqlite3_prepare_v2(h_, "PRAGMA query_only", -1, &raw, nullptr) == SQLITE_OK && raw &&
        sqlite3_step(raw) == SQLITE_ROW)
      old_ = sqlite3_column_int(raw, 0);
    sqlite3_finalize(raw);
    const int rc = sqlite3_exec(h_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    // A constructor that throws gets no destructor call, so nothing is restored after a switch
    // that did not happen.
    if (rc != SQLITE_OK) throw LiteFailure(h_, rc);
  }
  ~TQueryOnly() {
    sqlite3_exec(h_, old_ ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
  }
  TQueryOnly(const TQueryOnly&) = delete;
  TQueryOnly& operator=(const TQueryOnly&) = delete;

private:
  sqlite3* h_;
  int old_ = 0;
};

std::vector<TDescribedColumn> LiteDescribe(sqlite3* h, const std::string& sql) {
  // Declared before the statements, so it is destroyed after them and the old mode comes back once
  // they are finalized, on a throw as well.
  TQueryOnly queryOnly(h);
  const char* const end = sql.data() + sql.size();
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) throw LiteFailure(h, rc);
  // Empty text, or text of blanks and comments only, prepares without an error but gives a null
  // statement.
  if (!stmt) throw EEngineFailure(TKind::Refused, "it holds no statement");
  if (!sqlite3_stmt_readonly(stmt.get())) throw EEngineFailure(TKind::Refused, "it writes to the database");
  // Needs a test of its own: EXPLAIN SELECT is read-only and has columns, so the other tests would
  // let it through, with the columns of the plan.
  if (sqlite3_stmt_isexplain(stmt.get())) throw EEngineFailure(TKind::Refused, "it is an EXPLAIN");
  const int count = sqlite3_column_count(stmt.get());
  // Also catches statements such as BEGIN, which SQLite reports as read-only although they are no
  // query.
  if (count == 0) throw EEngineFailure(TKind::Refused, "it gives no rows");

  // What follows the first statement may only be blanks and comments.
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    rc = sqlite3_prepare_v2(h, tail, static_cast<int>(end - tail), &next, &after);
    TLiteStatement nextStmt(next, sqlite3_finalize);
    // An error here counts as a second statement as well: something other than blanks and comments
    // must stand there for the parser to object to.
    if (rc != SQLITE_OK || nextStmt) throw EEngineFailure(TKind::Refused, "it holds more than one statement");
    // Without progress the loop would not end.
    if (after == tail) break;
    tail = after;
  }

  std::vector<TDescribedColumn> columns;
  columns.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt.get(), i);
    // SQLite gives a declared type only for a result column that comes straight from a table
    // column; an expression such as a + 1 has none and gets an empty type.
    const char* type = sqlite3_column_decltype(stmt.get(), i);
    columns.push_back({name ? name : "", type ? type : ""});
  }
  return columns;
}
// The tables a view reads, as SQLite's authorizer reports them while it prepares a SELECT of
// the view: reads made for the view name it as their cause; the SELECT's own read the view.
int LiteCollectReads(void* data, int action, const char* table, const char*, const char* database,
                     const char* cause) {
  if (action != SQLITE_READ || !table || !cause) return SQLITE_OK;
  auto* read = static_cast<std::vector<std::pair<std::string, std::string>>*>(data);
  std::pair<std::string, std::string> entry{database ? database : "", table};
  // The authorizer is called for each column read, so a table comes up many times but is entered
  // once, in the order of first sight.
  if (std::find(read->begin(), read->end(), entry) == read->end()) read->push_back(std::move(entry));
  return SQLITE_OK;
}

// The engine's words when it will not prepare `sql`; empty when it would.
std::string LiteRefusal(sqlite3* h, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  // Prepares without stepping, so even a DELETE that SQLite accepts changes nothing.
  const int rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc == SQLITE_OK) return {};
  const EEngineFailure e = LiteFailure(h, rc);
  // A lock says nothing about whether the statement is allowed, so it is thrown instead of being
  // taken for a refusal.
  if (e.Kind() != TKind::Failed) throw e;
  return e.what();
}
// SQLite's authorizer sees, while it prepares, every action the statement would take.
struct TLiteActions {
  bool rows = false;       // reads or changes rows
  std::string other;       // the first action that a rollback does not undo, or that ends it
};

int LiteAuthorize(void* data, int action, const char*, const char*, const char*, const char*) {
  auto* actions = static_cast<TLiteActions*>(data);
  // Both fields can be set by one statement: CREATE TABLE reports an INSERT into the schema table,
  // which sets rows, and its own action, which sets other. That is why LitePrepare looks at other
  // before rows.
  switch (action) {
    case SQLITE_SELECT: case SQLITE_INSERT: case SQLITE_UPDATE: case SQLITE_DELETE:
      actions->rows = true;
      break;
    case SQLITE_READ: case SQLITE_FUNCTION: case SQLITE_RECURSIVE:
      break;
    case SQLITE_TRANSACTION: case SQLITE_SAVEPOINT:
      // Here and below the first action found is kept, so the message does not depend on what
      // follows it.
      if (actions->other.empty()) actions->other = "it begins or ends a transaction";
      break;
    case SQLITE_PRAGMA:
      if (actions->other.empty()) actions->other = "it is a PRAGMA, whose settings a rollback does not undo";
      break;
    case SQLITE_ATTACH: case SQLITE_DETACH:
      if (actions->other.empty()) actions->other = "it attaches or detaches a database";
      break;
    default:
      if (actions->other.empty()) actions->other = "it changes the schema";
      break;
  }
  // Permits every action; the callback only takes notes, so preparing succeeds or fails as it
  // would without it.
  return SQLITE_OK;
}

TPreparedStatement LitePrepare(sqlite3* h, const std::string& sql, bool classify) {
  TPreparedStatement result;
  TLiteActions actions;
  // Set for the first statement only. It holds a pointer to the local actions, so it must be
  // removed before this function returns, and before the rest of the text is prepared, whose
  // actions would mix in.
  sqlite3_set_authorizer(h, LiteAuthorize, &actions);
  const char* const end = sql.data() + sql.size();
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  sqlite3_set_authorizer(h, nullptr, nullptr);
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) {
    const EEngineFailure e = LiteFailure(h, rc);
    // An error that Refusal accepts becomes a result with the engine's message; any other is
    // thrown, since it does not judge the statement.
    if (!Refusal(e)) throw e;
    result.refused = true;
    result.message = e.what();
    // A byte offset into the text, or -1 when SQLite ties the error to no place in it. It
    // describes the latest error on the handle, so it is read before any further call.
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
    // The second statement may fail to prepare just because the first has not run, for instance
    // when it uses a table the first creates, so an error counts too.
    if (nextRc != SQLITE_OK || nextStmt) {
      result.refused = true;
      result.message = "it holds more than one statement; only the first would run";
      const char* start = at;
      while (start < end && std::isspace(static_cast<unsigned char>(*start))) ++start;
      // For "SELECT 1; SELECT 2" the tail begins at byte 9, after the semicolon; skipping the
      // blank gives offset 10. A comment in between is not skipped.
      result.offset = static_cast<long>(start - sql.data());
      return result;
    }
    if (!after || after == at) break;
    at = after;
  }
  if (!classify) return result;
  // The order matters: EXPLAIN DELETE reports the actions of the DELETE, so it must be caught
  // before they are weighed. SELECT 1 sets rows through SQLITE_SELECT and ends as undoable, though
  // it reads no table.
  if (sqlite3_stmt_isexplain(stmt.get())) result.whyNot = "it is an EXPLAIN";
  else if (!actions.other.empty()) result.whyNot = actions.other;
  else if (!actions.rows) result.whyNot = "it neither reads nor changes rows";
  else result.undoable = true;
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
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the cell need not outlive the call. The
      // explicit length keeps zero bytes inside the text.
      rc = sqlite3_bind_text64(s, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case TCell::Blob: rc = sqlite3_bind_blob64(s, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT); break;
  }
  // SQLITE_RANGE means that the statement has no parameter of this index; surplus values are
  // passed over.
  if (rc != SQLITE_OK && rc != SQLITE_RANGE) throw LiteFailure(h, rc);
}

TCell LiteCell(sqlite3_stmt* s, int column) {
  TCell cell;
  switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER: cell.type = TCell::Integer; cell.integer = sqlite3_column_int64(s, column); break;
    case SQLITE_FLOAT: cell.type = TCell::Float; cell.real = sqlite3_column_double(s, column); break;
    case SQLITE_TEXT: {
      cell.type = TCell::Text;
      // The text is fetched before its length, because fetching may convert the encoding and so
      // change the number of bytes.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
      cell.bytes.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
      break;
    }
    case SQLITE_BLOB: {
      cell.type = TCell::Blob;
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(s, column));
      // SQLite returns a null pointer for a blob of length zero, which becomes an empty blob here,
      // not a NULL.
      cell.bytes.assign(blob ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
      break;
    }
    // SQLITE_NULL ends up here, and the cell stays as it was constructed.
    default: break;
  }
  return cell;
}

// SQLite has no statement limit of its own: the progress handler ends a statement at it.
struct TLiteDeadline {
  explicit TLiteDeadline(sqlite3* h, const TTimeouts& t)
      : h_(h), until_(Clock::now() + std::chrono::seconds(t.statement)) {
    // SQLite calls Check about every 1000 steps of its virtual machine. The handler keeps this
    // object's address, so the object can be neither copied nor moved. A connection has one
    // progress handler, and a second deadline would replace the first.
    sqlite3_progress_handler(h_, 1000, &TLiteDeadline::Check, this);
  }
  ~TLiteDeadline() { sqlite3_progress_handler(h_, 0, nullptr, nullptr); }
  // A result other than 0 makes the running sqlite3_step fail with SQLITE_INTERRUPT.
  static int Check(void* self) { return Clock::now() >= static_cast<TLiteDeadline*>(self)->until_ ? 1 : 0; }
  // Lets LiteRun tell its own limit from an interrupt that came from elsewhere.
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
    known_ = known_ && sqlite3_exec(h_, "PRAGMA count_changes = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~TLiteCountChanges() {
    if (known_)
      sqlite3_exec(h_, old_ ? "PRAGMA count_changes = 1" : "PRAGMA count_changes = 0", nullptr, nullptr, nullptr);
  }
  bool On() const { return known_; }
  TLiteCountChanges(const TLiteCountChanges&) = delete;
  TLiteCountChanges& operator=(const TLiteCountChanges&) = delete;

private:
  sqlite3* h_;
  int old_ = 0;
  bool known_ = false;
};

// Runs one statement to its end and returns the number of rows it gave or changed. Values bind by
// position, so values[0] goes to ?1, and a null pointer leaves its parameter unbound, which SQLite
// reads as NULL. Rows are added to the caller's vector if there is one.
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
  if (!sqlite3_stmt_readonly(stmt.get()) && sqlite3_column_count(stmt.get()) == 0) {
    counting.emplace(h);
    if (counting->On()) {
      raw = nullptr;
      rc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
      if (rc != SQLITE_OK) throw LiteFailure(h, rc);
      stmt.reset(raw);
      // A statement that SQLite gives no count for still has no column, and then its result is not
      // taken for one.
      counted = sqlite3_column_count(stmt.get()) == 1;
    }
  }
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i]) LiteBind(h, stmt.get(), static_cast<int>(i + 1), *values[i]);
  const bool reads = sqlite3_stmt_readonly(stmt.get());
  const int columns = sqlite3_column_count(stmt.get());
  // Starts at -1 so that a real count of 0 differs from no count at all.
  long long returned = 0, changed = -1;
  // The time runs from here, so preparing and binding are not part of it.
  TLiteDeadline deadline(h, t);
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (counted) {
      // This row is the count itself, so it is neither stored nor added to returned.
      changed = sqlite3_column_int64(stmt.get(), 0);
      continue;
    }
    // keepRows limits what is stored, not what is counted: with a limit of 2 and a query of 5
    // rows, two are kept and 5 is returned. Rows already in the vector use up the limit.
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
    // Counts as a timeout only if the deadline has really passed; another interrupt is an ordinary
    // failure.
    if ((rc & 0xff) == SQLITE_INTERRUPT && deadline.Passed())
      throw EEngineFailure(TKind::StatementTimeout, Simplified(sqlite3_errmsg(h)));
    throw LiteFailure(h, rc);
  }
  if (changed >= 0) return changed;
  // For a query this is the number of rows it gave, for a change with RETURNING the number of rows
  // changed.
  return reads ? returned : sqlite3_changes64(h);
}

// SQLite's transaction: IMMEDIATE takes the write lock now and waits for it up to the busy
// limit; a deferred transaction that reads first could not wait for it later.
class TSQLiteRun : public TRolledBackRun {
public:
  TSQLiteRun(sqlite3* h, const TTimeouts& t) : h_(h), t_(t) {
    // Autocommit is off exactly while a transaction is open. Rolling back here would otherwise
    // undo work that someone else began on this connection.
    if (!sqlite3_get_autocommit(h_))
      throw EEngineFailure(TKind::Refused, "the connection is inside a transaction already");
    // Walks all statements prepared on the handle, Qt's among them. Busy means stepped but neither
    // finished nor reset, as with a query whose rows were not all fetched.
    for (sqlite3_stmt* p = sqlite3_next_stmt(h_, nullptr); p; p = sqlite3_next_stmt(h_, p))
      if (sqlite3_stmt_busy(p))
        throw EEngineFailure(TKind::Refused, "the connection is still running another statement");
    const int rc = sqlite3_exec(h_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // A lock held past the busy timeout arrives here as LockTimeout. No object is made then, and
    // there is no transaction to roll back.
    if (rc != SQLITE_OK) throw LiteFailure(h_, rc);
  }

  long long Run(const std::string& sql, const std::vector<const TCell*>& values, std::vector<TRowValues>* rows,
                std::size_t keepRows) override {
    try {
      return LiteRun(h_, sql, values, t_, rows, keepRows);
    } catch (const EEngineFailure& e) {
      // Some errors, such as a full disk or an interrupted change, make SQLite roll back the whole
      // transaction by itself, and autocommit is then on again. A further statement would be
      // committed at once, so ended records that the run is over.
      if (sqlite3_get_autocommit(h_)) {
        ended = true;
        throw EEngineFailure(e.Kind(), std::string(e.what()) + " (SQLite rolled the transaction back)");
      }
      throw;
    }
  }

  void Rollback() override {
    // With no transaction open, ROLLBACK would be an error, so a second call, or one after
    // SQLite's own rollback, does nothing.
    if (sqlite3_get_autocommit(h_)) return;
    const int rc = sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
    // An error matters only if the transaction is still open after it.
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(h_)) throw LiteFailure(h_, rc);
  }

private:
  sqlite3* h_;
  TTimeouts t_;
};

sqlite3* LiteHandle(QSqlDatabase& db) { return Handle<sqlite3*>(db, "sqlite3*", "sqlite3*"); }
}  // namespace


std::unique_ptr<TEngineClient> MakeSQLiteClient(const TEngineTraits& traits) {
  return std::make_unique<TSQLiteClient>(traits);
}

bool TSQLiteClient::IsConnectLimitParam(const std::string& key) const { return key == "QSQLITE_BUSY_TIMEOUT"; }

// The connect options Qt 6's driver reads; any other it passes over without a word.
std::vector<std::string> TSQLiteClient::ParamKeys() const {
  return {"QSQLITE_BUSY_TIMEOUT",        "QSQLITE_OPEN_READONLY", "QSQLITE_OPEN_URI",
          "QSQLITE_ENABLE_SHARED_CACHE", "QSQLITE_ENABLE_REGEXP", "QSQLITE_NO_USE_EXTENDED_RESULT_CODES"};
}

QStringList TSQLiteClient::DriverOptions(const TConnectionSettings& settings) const {
  // The lock limit is in seconds and the driver's option in milliseconds: 5 becomes
  // QSQLITE_BUSY_TIMEOUT=5000. It is left out when connectTimeoutGiven is set.
  QStringList options = settings.driverOptions;
  // SQLite waits for a lock, not for a server: its busy timeout is the lock limit.
  if (!settings.connectTimeoutGiven) options << QString("QSQLITE_BUSY_TIMEOUT=%1").arg(settings.timeouts.lock * 1000);
  return options;
}

// A SQLite file must exist already: it is opened as a URI that may not create one, which adds
// an option.
QString TSQLiteClient::DriverDatabaseName(const TConnectionNames& c, QStringList& options, std::string& refused) const {
  const std::string& database = c.database;
  // The in-memory database has no file to look for and is passed on as it is, without the URI
  // option.
  if (database == ":memory:") return QString::fromStdString(database);
  // The problem is told through refused, and the name returned is empty, so callers must look at
  // refused before they open anything.
  if (database.empty()) {
    refused = "No database file given on connection " + c.displayName;
    return {};
  }
  const QString path = c.databaseFile;
  const QFileInfo file(path);
  if (!file.exists() || !file.isFile()) {
    refused = c.failureMessage("Opening the database failed", file.exists() ? path.toStdString() + " is not a file"
                                                                           : "the file " + path.toStdString() +
                                                                                 " does not exist");
    return {};
  }
  // mode=rw: SQLite must not create a file that vanished after the check above.
  options << "QSQLITE_OPEN_URI";
  // Encoding keeps characters with a meaning in a URI part of the path, while the slashes stay:
  // /data/a b?.db becomes file:/data/a%20b%3F.db?mode=rw. Unencoded, the question mark would begin
  // the parameters.
  return "file:" + QString::fromLatin1(QUrl::toPercentEncoding(file.absoluteFilePath(), "/")) + "?mode=rw";
}

std::string TSQLiteClient::DriverWords(const std::string& text, const QString& databaseFile) const {
  // Replaces this one message, matched as a whole, with one that names the file; other texts pass
  // unchanged.
  if (text == "file is not a database") return "the file " + databaseFile.toStdString() + " is not a database";
  return text;
}

void TSQLiteClient::CheckClientLibrary(QSqlDatabase&) const {
  // The Lite functions call the SQLite that this program is linked with, on a handle that Qt's
  // plugin opened. Such a handle may only be used by the library that made it, hence the address
  // given for comparison.
  CheckLibraryOnce(libraryChecked_, "libqsqlite.so", "sqlite3_prepare_v2",
                   reinterpret_cast<void*>(&sqlite3_prepare_v2));
}

// The busy timeout went to the driver as an option.
void TSQLiteClient::ApplySessionLimits(QSqlDatabase&, const TTimeouts&) const {}

std::vector<TDescribedColumn> TSQLiteClient::Describe(QSqlDatabase& db, const std::string& sql,
                                                      const TTimeouts&) const {
  return LiteDescribe(LiteHandle(db), sql);
}

TPreparedStatement TSQLiteClient::Prepare(QSqlDatabase& db, const std::string& sql, bool classify,
                                          const TTimeouts&) const {
  // The time limit is unused, as in Describe: both only prepare and do not step the caller's
  // statement.
  return LitePrepare(LiteHandle(db), sql, classify);
}

std::unique_ptr<TRolledBackRun> TSQLiteClient::BeginRolledBack(QSqlDatabase& db, const TTimeouts& t) const {
  return std::make_unique<TSQLiteRun>(LiteHandle(db), t);
}

TRows TSQLiteClient::NativeRows(QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                                const TTimeouts& t) const {
  // Opens no transaction of its own, so a change made here lasts unless the caller has one open.
  // The count from LiteRun is dropped and every row is kept.
  return RunAsText(params, [&](const std::vector<const TCell*>& values, std::vector<TRowValues>* rows) {
    LiteRun(LiteHandle(db), sql, values, t, rows, kAllRows);
  });
}

EEngineFailure TSQLiteClient::DriverFailure(const std::string& nativeCode, const std::string& text,
                                            std::chrono::steady_clock::time_point, const TTimeouts&) const {
  long code = 0;
  // The driver gives its code as text; a code that is no number cannot be sorted by kind and
  // becomes a plain failure.
  if (NumberedCode(nativeCode, code)) return LiteFailure(static_cast<int>(code), text);
  return EEngineFailure(TKind::Failed, text);
}

// Learns about a view by preparing statements on it, none of which is stepped: a SELECT gives the
// tables read and the origin of each column, then one INSERT, UPDATE and DELETE show which changes
// SQLite refuses.
TSQLiteView TSQLiteClient::DescribeView(QSqlDatabase& db, const std::string& schema, const std::string& view) const {
  sqlite3* h = LiteHandle(db);
  const std::string name = Traits().QuoteQualified(schema, view);
  TSQLiteView shape;
  const std::string select = "SELECT * FROM " + name;
  sqlite3_set_authorizer(h, LiteCollectReads, &shape.tablesRead);
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(h, select.data(), static_cast<int>(select.size()), &raw, nullptr);
  // Removed before anything else is prepared, so that tablesRead holds the reads of the SELECT
  // alone, and no pointer to the local shape stays behind.
  sqlite3_set_authorizer(h, nullptr, nullptr);
  TLiteStatement stmt(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) throw LiteFailure(h, rc);
  if (!stmt) throw EEngineFailure(TKind::Failed, "the view gives no statement");
  const int count = sqlite3_column_count(stmt.get());
  for (int i = 0; i < count; ++i) {
    const auto text = [](const char* v) { return std::string(v ? v : ""); };
    // A column computed by an expression has no database, table or origin, and these become empty
    // strings.
    shape.columns.push_back(
        {text(sqlite3_column_name(stmt.get(), i)), text(sqlite3_column_database_name(stmt.get(), i)),
         text(sqlite3_column_table_name(stmt.get(), i)), text(sqlite3_column_origin_name(stmt.get(), i))});
  }
  stmt.reset();
  // DEFAULT VALUES needs no column list, so the answer depends on the view and not on chosen
  // columns or values. An empty refusal means that SQLite would accept the change, for instance
  // because of an INSTEAD OF trigger.
  shape.insertRefusal = LiteRefusal(h, "INSERT INTO " + name + " DEFAULT VALUES");
  if (!shape.columns.empty()) {
    // An UPDATE has to name a column, so the first one is set to itself.
    const std::string column = Traits().Quote(shape.columns.front().name);
    shape.updateRefusal = LiteRefusal(h, "UPDATE " + name + " SET " + column + " = " + column);
  }
  shape.deleteRefusal = LiteRefusal(h, "DELETE FROM " + name);
  return shape;
}
