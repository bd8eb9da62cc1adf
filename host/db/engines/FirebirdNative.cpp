/*
 * Puts the fbclient calls on an attachment into scoped types and turns their status vectors into
 * failures with a kind and words. A call fills a TFbStatus, and FbFailure judges it together with
 * the watchdog's flags and start time, so the watchdog must live from before the call until the
 * failure is built. The watchdog cancels from its own thread and shares its state with the caller
 * through a mutex and two atomics. A statement must be prepared before its type, placeholders or
 * changed rows are asked for.
 */
#include "host/db/engines/FirebirdNative.h"

#include "text/TextUtil.h"

#include <algorithm>
#include <cstring>
#include <optional>

isc_db_handle FbHandle(QSqlDatabase& db) { return Handle<isc_db_handle>(db, "isc_db_handle", "uint"); }

namespace {
// The status vector's entries: a code, a number or a string each, ended by isc_arg_end.
template <typename F>
void ForEachArgument(const ISC_STATUS* v, F visit) {
  // The bound stops one entry short of the array's end, so that a visitor can read v[i + 1] at the
  // last position.
  for (int i = 0; i < ISC_STATUS_LENGTH - 1 && v[i] != isc_arg_end;) {
    const ISC_STATUS type = v[i];
    visit(i);
    // A counted string takes three entries (type, length, address). A step of two would land on
    // the address and read it as a type.
    i += type == isc_arg_cstring ? 3 : 2;
  }
}
}  // namespace

bool TFbStatus::Has(ISC_STATUS code) const {
  bool found = false;
  // The type is compared too, so that a number argument which happens to equal the code is no
  // match.
  ForEachArgument(vector, [&](int i) { found = found || (vector[i] == isc_arg_gds && vector[i + 1] == code); });
  return found;
}

std::string TFbStatus::Words() const {
  // fb_interpret moves this pointer to the next message on each call and returns 0 after the last
  // one; the vector itself stays as it was.
  const ISC_STATUS* at = vector;
  char line[1024];
  std::string words;
  while (fb_interpret(line, sizeof line, &at) > 0) {
    const std::string text = Simplified(line);
    // Every DSQL failure begins with these two; the lines after them say what it is.
    if (text == "Dynamic SQL Error" || text.rfind("SQL error code =", 0) == 0) continue;
    if (!words.empty()) words += "; ";
    words += text;
  }
  return words.empty() ? "the engine gave no reason" : words;
}

long TFbStatus::Offset(const std::string& sql) const {
  long line = 0, column = 0;
  ForEachArgument(vector, [&](int i) {
    const ISC_STATUS code = vector[i + 1];
    // The first position found wins: once line is set, later entries are passed over.
    if (line > 0 || vector[i] != isc_arg_gds || (code != isc_dsql_line_col_error && code != isc_dsql_token_unk_err))
      return;
    if (i + 5 < ISC_STATUS_LENGTH && vector[i + 2] == isc_arg_number && vector[i + 4] == isc_arg_number) {
      line = static_cast<long>(vector[i + 3]);
      column = static_cast<long>(vector[i + 5]);
    }
  });
  if (line <= 0 || column <= 0) return -1;
  std::size_t start = 0;
  for (long l = 1; l < line; ++l) {
    start = sql.find('\n', start);
    if (start == std::string::npos) return -1;
    ++start;
  }
  // The engine counts columns in bytes, from 1.
  return static_cast<long>(std::min(sql.size(), start + static_cast<std::size_t>(column - 1)));
}

// The thread is the last member declared, so the mutex, the flags and the start time exist before
// Watch reads them.
TFbWatchdog::TFbWatchdog(isc_db_handle db, const TTimeouts& t)
    : db_(db), t_(t), started_(Clock::now()), thread_([this] { Watch(); }) {}

TFbWatchdog::~TFbWatchdog() {
  {
    // Set under the mutex: otherwise Watch could test done_, miss the notification before it
    // sleeps, and keep join waiting until the limit.
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TFbWatchdog::Rearm() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = Clock::now();
    // The counter tells Watch a rearm from a spurious wakeup. Once the limit has run out Watch has
    // left its first loop, and a rearm no longer gives it a new one.
    ++generation_;
  }
  wake_.notify_all();
}

void TFbWatchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto done = [this] { return done_; };
  for (;;) {
    const unsigned long seen = generation_;
    const auto woken = [this, seen] { return done_ || generation_ != seen; };
    // False means that the deadline passed with neither a rearm nor the end. With a limit of 30
    // seconds, a rearm at second 20 sends the loop round and moves the deadline from 30 to 50.
    if (!wake_.wait_until(lock, started_ + std::chrono::seconds(std::max(1, t_.statement)), woken)) break;
    if (done_) return;
  }
  // Set before the cancel is sent, so that a caller whose call returns isc_cancelled already finds
  // the flag and FbFailure reports a timeout.
  cancelled_ = true;
  // With nothing running the engine answers "nothing to cancel", and no later call is hit.
  TFbStatus status;
  fb_cancel_operation(status.Get(), &db_, fb_cancel_raise);
  if (wake_.wait_until(lock, Clock::now() + std::chrono::seconds(kAnswerGraceSeconds), done)) return;
  aborted_ = true;
  fb_cancel_operation(status.Get(), &db_, fb_cancel_abort);
}

// The order of the tests matters. An abort by the watchdog also breaks the connection, so it is
// asked for before the codes of a lost one.
EEngineFailure FbFailure(const TFbStatus& status, const TFbWatchdog& watchdog, const TTimeouts& t) {
  const std::string words = status.Words();
  if (watchdog.Aborted()) return EEngineFailure(TKind::NoAnswer, words);
  if (status.Has(isc_cancelled))
    return EEngineFailure(watchdog.Cancelled() ? TKind::StatementTimeout : TKind::Failed, words);
  if (status.Has(isc_lock_timeout) || status.Has(isc_lock_conflict)) return EEngineFailure(TKind::LockTimeout, words);
  // A row that another transaction holds is an update conflict once the wait for it ran out
  // (our transactions read committed, so a commit meanwhile lets the write go on); a deadlock the
  // engine found reads the same, sooner. The engine counts the wait in ticks of a second.
  if (status.Has(isc_update_conflict) || status.Has(isc_deadlock)) {
    // One second is taken off for the coarse ticks: with a lock limit of 5, a conflict after 4.2
    // seconds is a LockTimeout and one after 1 second is a plain failure.
    const bool waited = Clock::now() - watchdog.Started() >= std::chrono::seconds(t.lock - 1);
    return EEngineFailure(waited ? TKind::LockTimeout : TKind::Failed, words);
  }
  for (const ISC_STATUS lost : {isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
                                isc_conn_lost, isc_att_shutdown, isc_shutdown}) {
    if (!status.Has(lost)) continue;
    // The same codes after the whole statement limit count as a server that did not answer;
    // sooner, as a lost connection.
    const bool waited = Clock::now() - watchdog.Started() >= std::chrono::seconds(t.statement);
    return EEngineFailure(waited ? TKind::NoAnswer : TKind::Lost, words);
  }
  return EEngineFailure(TKind::Failed, words);
}

TFbTransaction::TFbTransaction(isc_db_handle db, TMode mode, const TTimeouts& t, const TFbWatchdog* watchdog)
    : db_(db), t_(t) {
  // Read committed with record versions: a read never waits for a writer, and a write waits for
  // another's lock only up to the lock limit.
  std::vector<char> tpb = {isc_tpb_version3, static_cast<char>(mode == ReadOnly ? isc_tpb_read : isc_tpb_write),
                           isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait, isc_tpb_lock_timeout, 4};
  const ISC_LONG seconds = std::max(1, t.lock);
  // The limit goes in low byte first, after its length of 4: 300 seconds is 0x12c and becomes 2c
  // 01 00 00.
  for (int i = 0; i < 4; ++i) tpb.push_back(static_cast<char>((seconds >> (8 * i)) & 0xff));
  TFbStatus status;
  const std::optional<TFbWatchdog> own = watchdog ? std::nullopt : std::make_optional<TFbWatchdog>(db_, t_);
  if (isc_start_transaction(status.Get(), &tr_, 1, &db_, static_cast<unsigned short>(tpb.size()), tpb.data()))
    throw FbFailure(status, watchdog ? *watchdog : *own, t_);
}

TFbTransaction::~TFbTransaction() {
  if (!tr_) return;
  // Starting the watchdog's thread can throw, and an exception that left a destructor would end
  // the program.
  try {
    TFbStatus status;
    const TFbWatchdog watchdog(db_, t_);
    isc_rollback_transaction(status.Get(), &tr_);
  } catch (const std::exception&) {
    // No thread for the watchdog: the engine undoes the work when the attachment goes.
  }
  // A rollback that failed leaves the work to the engine, which undoes it with the attachment.
  tr_ = 0;
}

void TFbTransaction::Rollback(const TFbWatchdog* watchdog) {
  if (!tr_) return;
  TFbStatus status;
  const std::optional<TFbWatchdog> own = watchdog ? std::nullopt : std::make_optional<TFbWatchdog>(db_, t_);
  if (isc_rollback_transaction(status.Get(), &tr_)) {
    // Cleared before the throw, so that the destructor does not roll the same handle back a second
    // time.
    tr_ = 0;
    throw FbFailure(status, watchdog ? *watchdog : *own, t_);
  }
  tr_ = 0;
}

// sqln tells the engine how many columns fit, and sqld, read by Count, how many there are. At
// least one is reserved even for a count of 0.
TFbColumns::TFbColumns(short count) : bytes_(XSQLDA_LENGTH(std::max<short>(count, 1)), 0) {
  Get()->version = SQLDA_VERSION1;
  Get()->sqln = std::max<short>(count, 1);
}

// Must follow the engine's description and precede the fetch. Both vectors get their full size
// before the loop, because each column keeps pointers into them.
void TFbColumns::Allocate() {
  const int count = Count();
  data.assign(count, {});
  nulls.assign(count, 0);
  for (int i = 0; i < count; ++i) {
    XSQLVAR& var = (*this)[i];
    // The lowest bit of sqltype says whether the column can be NULL. It is masked off to compare
    // types, and set again below so that the engine reports NULL through sqlind.
    const short base = var.sqltype & ~1;
    if ((base == SQL_SHORT || base == SQL_LONG || base == SQL_INT64) && var.sqlscale == 0) {
      var.sqltype = SQL_INT64 | 1;
      var.sqllen = sizeof(ISC_INT64);
    } else if (base == SQL_FLOAT || base == SQL_DOUBLE || base == SQL_D_FLOAT) {
      var.sqltype = SQL_DOUBLE | 1;
      var.sqllen = sizeof(double);
    } else if (base == SQL_BLOB || base == SQL_ARRAY) {
      var.sqltype = static_cast<short>(base | 1);
    } else {
      // Scaled numbers, dates, times and booleans as the engine writes them in text: exact, and
      // taken back in a placeholder of the same type.
      if (base != SQL_TEXT && base != SQL_VARYING) var.sqlsubtype = 0;
      var.sqltype = SQL_VARYING | 1;
      // A NUMERIC(9,2) has a sqllen of 4, too short for its text, hence the minimum of 64. The
      // buffer adds a short, since a VARYING value starts with its length.
      var.sqllen = std::max<short>(var.sqllen, 64);
      var.sqlscale = 0;
    }
    data[i].assign(static_cast<std::size_t>(var.sqllen) + sizeof(short), 0);
    var.sqldata = data[i].data();
    var.sqlind = &nulls[i];
  }
}

TFbStatement::TFbStatement(isc_db_handle db) : db_(db) {}

TFbStatement::~TFbStatement() {
  if (!stmt_) return;
  TFbStatus status;
  isc_dsql_free_statement(status.Get(), &stmt_, DSQL_drop);
}

bool TFbStatement::Prepare(isc_tr_handle* tr, const std::string& sql, TFbStatus& status) {
  if (!stmt_ && isc_dsql_allocate_statement(status.Get(), &db_, &stmt_)) return false;
  if (sql.size() > 0xffff) {
    // The call takes the length in 16 bits; a longer text would be cut without a word.
    status.vector[0] = isc_arg_gds;
    // Written in the engine's own layout, so that Words and FbFailure treat this refusal like one
    // from the engine.
    status.vector[1] = isc_imp_exc;
    status.vector[2] = isc_arg_end;
    return false;
  }
  if (isc_dsql_prepare(status.Get(), tr, &stmt_, static_cast<unsigned short>(sql.size()), sql.data(),
                       SQL_DIALECT_V6, output_.Get()))
    return false;
  // The first description has room for one column. For a SELECT of five, sqld is 5 and sqln 1, so
  // the list is made anew and described again.
  if (output_.Count() > output_.Get()->sqln) {
    output_ = TFbColumns(output_.Count());
    if (isc_dsql_describe(status.Get(), &stmt_, SQLDA_VERSION1, output_.Get())) return false;
  }
  return true;
}

namespace {
// One item of isc_dsql_sql_info, as a number.
bool StatementInfo(isc_stmt_handle* stmt, char item, TFbStatus& status, char (&buffer)[64]) {
  return isc_dsql_sql_info(status.Get(), stmt, 1, &item, sizeof buffer, buffer) == 0 && buffer[0] == item;
}
}  // namespace

// The answer is the item, a two-byte length and the value, low byte first. 0 stands for an answer
// that could not be read, so the caller has to look at status as well.
int TFbStatement::Type(TFbStatus& status) {
  char buffer[64];
  if (!StatementInfo(&stmt_, isc_info_sql_stmt_type, status, buffer)) return 0;
  const short length = static_cast<short>(isc_vax_integer(buffer + 1, 2));
  return static_cast<int>(isc_vax_integer(buffer + 3, length));
}

bool TFbStatement::DescribeInput(TFbStatus& status) {
  if (isc_dsql_describe_bind(status.Get(), &stmt_, SQLDA_VERSION1, input_.Get())) return false;
  if (input_.Count() > input_.Get()->sqln) {
    input_ = TFbColumns(input_.Count());
    if (isc_dsql_describe_bind(status.Get(), &stmt_, SQLDA_VERSION1, input_.Get())) return false;
  }
  return true;
}

// Adds up inserts, updates and deletes and passes over the other counts, such as rows selected. A
// failed request gives 0.
long long TFbStatement::ChangedRows(TFbStatus& status) {
  char item = isc_info_sql_records;
  char buffer[128];
  if (isc_dsql_sql_info(status.Get(), &stmt_, 1, &item, sizeof buffer, buffer) || buffer[0] != item) return 0;
  long long changed = 0;
  // isc_info_sql_records, its length, then counts of each kind until isc_info_end.
  for (std::size_t at = 3; at + 3 <= sizeof buffer && buffer[at] != isc_info_end;) {
    const char kind = buffer[at];
    const short length = static_cast<short>(isc_vax_integer(buffer + at + 1, 2));
    // A length that is negative or runs past the buffer ends the walk before anything is read by
    // it.
    if (length < 0 || at + 3 + static_cast<std::size_t>(length) > sizeof buffer) break;
    const long long count = isc_vax_integer(buffer + at + 3, length);
    if (kind == isc_info_req_insert_count || kind == isc_info_req_update_count || kind == isc_info_req_delete_count)
      changed += count;
    at += 3 + static_cast<std::size_t>(length);
  }
  return changed;
}

std::string FbColumnName(const XSQLVAR& var) {
  const std::size_t length = std::min<std::size_t>(std::max<short>(var.aliasname_length, 0), sizeof var.aliasname);
  return std::string(var.aliasname, length);
}

// Has to be asked before Allocate, which rewrites the types: a NUMERIC would then read as VARCHAR.
// A scaled number arrives as an integer with a negative scale, so a NUMERIC(9,0) is named INTEGER.
std::string FbTypeName(const XSQLVAR& var) {
  switch (var.sqltype & ~1) {
    case SQL_SHORT: return var.sqlscale < 0 ? "NUMERIC" : "SMALLINT";
    case SQL_LONG: return var.sqlscale < 0 ? "NUMERIC" : "INTEGER";
    case SQL_INT64: return var.sqlscale < 0 ? "NUMERIC" : "BIGINT";
    case SQL_FLOAT: return "FLOAT";
    case SQL_DOUBLE: case SQL_D_FLOAT: return "DOUBLE PRECISION";
    case SQL_TEXT: return "CHAR";
    case SQL_VARYING: return "VARCHAR";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_TYPE_TIME: return "TIME";
    case SQL_TIMESTAMP: return "TIMESTAMP";
    case SQL_BLOB: return var.sqlsubtype == 1 ? "BLOB SUB_TYPE TEXT" : "BLOB";
    case SQL_BOOLEAN: return "BOOLEAN";
    case SQL_ARRAY: return "ARRAY";
    default: return {};
  }
}

// The answers stand in the order of the probes, and the list is shorter when stopAt ended it
// early. The watchdog is set up before the transaction and so outlives it, also when a failure is
// thrown.
std::vector<TFbProbe> FbProbe(isc_db_handle db, const std::vector<std::string>& probes, const TTimeouts& t,
                              long stopAt, TFbWatchdog* shared) {
  std::optional<TFbWatchdog> own;
  TFbWatchdog& watchdog = shared ? *shared : own.emplace(db, t);
  watchdog.Rearm();
  TFbTransaction tx(db, TFbTransaction::ReadOnly, t, &watchdog);
  std::vector<TFbProbe> answers;
  for (const std::string& sql : probes) {
    watchdog.Rearm();
    TFbStatement stmt(db);
    TFbStatus status;
    // Added before the prepare, so an accepted probe leaves an answer with code 0 and no words.
    TFbProbe& answer = answers.emplace_back();
    if (stmt.Prepare(tx.Handle(), sql, status)) continue;
    const EEngineFailure failure = FbFailure(status, watchdog, t);
    // A timeout or a lost connection says nothing about the probe, so it ends the run instead of
    // becoming an answer.
    if (failure.Kind() != EEngineFailure::Failed) throw failure;
    answer.sqlCode = isc_sqlcode(status.Get());
    answer.words = failure.what();
    if (stopAt != 0 && answer.sqlCode == stopAt) break;
  }
  // Called here rather than left to the destructor, which would swallow a failed rollback.
  tx.Rollback(&watchdog);
  return answers;
}
