/*
 * Runs SQL on a MariaDB connection through the C client library, either as a single statement or
 * as a series inside a transaction that is later rolled back. MyRun does the central work: it
 * prepares, binds, executes, buffers the result on the client and turns it into typed cells, and
 * both the rolled-back run and NativeRows go through it. The run object changes state of the
 * session itself: its constructor turns autocommit off and opens the transaction, and Rollback()
 * undoes both, so Rollback() has to come last. Failures leave as EEngineFailure, whose kind
 * decides how a failed statement is treated.
 */
#include "host/db/engines/MariaDBClient.h"

#include "host/db/engines/ClientSupport.h"
#include "text/TextUtil.h"

#include <mysqld_error.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {
// The types MyRun fetches into a 64-bit integer. DECIMAL is not among them and so is fetched as
// text, which keeps its digits exact.
bool MyIntegerType(enum_field_types type) {
  return type == MYSQL_TYPE_TINY || type == MYSQL_TYPE_SHORT || type == MYSQL_TYPE_INT24 ||
         type == MYSQL_TYPE_LONG || type == MYSQL_TYPE_LONGLONG || type == MYSQL_TYPE_YEAR;
}

bool MyBinary(const MYSQL_FIELD& f) {
  if (f.type == MYSQL_TYPE_BIT || f.type == MYSQL_TYPE_GEOMETRY) return true;
  const bool bytes = f.type == MYSQL_TYPE_BLOB || f.type == MYSQL_TYPE_TINY_BLOB || f.type == MYSQL_TYPE_MEDIUM_BLOB ||
                     f.type == MYSQL_TYPE_LONG_BLOB || f.type == MYSQL_TYPE_STRING || f.type == MYSQL_TYPE_VAR_STRING ||
                     f.type == MYSQL_TYPE_VARCHAR;
  // The protocol gives BLOB and TEXT columns the same type codes, and likewise BINARY and CHAR;
  // character set 63, "binary", is what tells bytes from text.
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
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    std::vector<std::string> line;
    // The length comes from the server's reply, so a value with zero bytes inside stays whole.
    // NULL becomes an empty string here and cannot be told from one afterwards.
    for (unsigned i = 0; i < columns; ++i) line.emplace_back(row[i] ? row[i] : "", row[i] ? lengths[i] : 0);
    rows.push_back(std::move(line));
  }
  return rows;
}

// Reads the flags the client library keeps from the server's replies, without asking the server
// again.
unsigned MyServerStatus(MYSQL* m) {
  unsigned status = 0;
  mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_STATUS, &status);
  return status;
}

// The rows an UPDATE found, also those it left as they were: MariaDB counts only the changed
// ones as affected unless the connection asked otherwise, and its info line names both.
long long MyMatched(MYSQL* m, long long affected) {
  const char* info = mysql_info(m);
  if (!info) return affected;
  const char* digit = info;
  while (*digit && !std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
  // From "Rows matched: 3  Changed: 1  Warnings: 0" this takes 3, since atoll stops at the first
  // character that is no digit. Without an info line or a number in it, the affected count stands.
  return *digit ? std::atoll(digit) : affected;
}
}  // namespace

// Returns the matched or affected rows of a statement without a result set, otherwise the size of
// the whole result, even where keepRows lets fewer rows be copied. Rows are appended to `rows`,
// and keepRows limits its total size, including what it held before.
long long MyRun(MYSQL* m, const std::string& sql, const std::vector<const TCell*>& values, const TTimeouts& t,
                std::vector<TRowValues>* rows, std::size_t keepRows) {
  TMyStatement stmt = MyPrepare(m, sql, t);
  MYSQL_STMT* s = stmt.get();
  const auto started = Clock::now();
  const auto fail = [&]() { return MyFailure(mysql_stmt_errno(s), mysql_stmt_error(s), started, t); };

  // The bindings hold pointers into these vectors and into the caller's cells, so the vectors get
  // their full size first and nothing may move until the statement has executed.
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
        // The same 64 bits are sent either way; without this flag an unsigned value above
        // 9223372036854775807 would arrive as a negative number.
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
  // mysql_stmt_bind_param reads as many bindings as the statement has placeholders, whatever the
  // size of the array, so a mismatch must be caught before it.
  if (mysql_stmt_param_count(s) != values.size())
    throw EEngineFailure(TKind::Failed, "the statement takes " + std::to_string(mysql_stmt_param_count(s)) +
                                            " values, not " + std::to_string(values.size()));
  if (!params.empty() && mysql_stmt_bind_param(s, params.data())) throw fail();

  if (mysql_stmt_execute(s)) throw fail();
  // Asked after running: an INSERT ... RETURNING tells of its rows only then.
  const unsigned fields = mysql_stmt_field_count(s);
  if (fields == 0) return MyMatched(m, static_cast<long long>(mysql_stmt_affected_rows(s)));
  // Has to be set before the result is stored: only then does the library work out max_length,
  // from which the text buffers below are sized.
  my_bool update = 1;
  mysql_stmt_attr_set(s, STMT_ATTR_UPDATE_MAX_LENGTH, &update);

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
    if (MyIntegerType(f[i].type)) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &integers[i];
      b.is_unsigned = (f[i].flags & UNSIGNED_FLAG) != 0;
    } else if (f[i].type == MYSQL_TYPE_FLOAT || f[i].type == MYSQL_TYPE_DOUBLE) {
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &reals[i];
    } else {
      // With a longest value of 5 bytes the buffer gets 6; a column of only empty values or NULLs
      // still gets 2, so there is always a real buffer to bind.
      text[i].resize(std::max<unsigned long>(f[i].max_length, 1) + 1);
      b.buffer_type = MyBinary(f[i]) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      b.buffer = text[i].data();
      b.buffer_length = text[i].size();
    }
  }
  if (mysql_stmt_bind_result(s, out.data())) throw fail();
  // The size is tested before fetching, so no row is fetched only to be dropped. A truncated row
  // still counts as a row.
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
          // The reported length is that of the full value and may exceed the buffer when the value
          // was cut, hence the smaller of the two.
          cell.bytes.assign(text[i].data(), std::min<std::size_t>(lengths[i], text[i].size()));
        }
      }
      row.cells.push_back(std::move(cell));
    }
    rows->push_back(std::move(row));
  }
  return count;
}

namespace {
// Without autocommit, even a transaction that the server ends by itself (a deadlock) is
// followed by another one that is never committed.
class TMariaDBRun : public TRolledBackRun {
public:
  TMariaDBRun(MYSQL* m, const TTimeouts& t) : m_(m), t_(t) {
    const unsigned status = MyServerStatus(m_);
    // Checked before anything is changed, because START TRANSACTION would commit the transaction
    // already open, and with it work that is not this run's.
    if (status & SERVER_STATUS_IN_TRANS)
      throw EEngineFailure(TKind::Refused, "the connection is inside a transaction already");
    autocommitWas_ = (status & SERVER_STATUS_AUTOCOMMIT) != 0;
    MyExec(m_, "SET SESSION autocommit = 0", t_);
    try {
      MyExec(m_, "START TRANSACTION", t_);
    } catch (...) {
      // A constructor that throws leaves no object to call Rollback() on, so autocommit is
      // restored here. The result is ignored so that the first error is the one reported.
      if (autocommitWas_) mysql_real_query(m_, "SET SESSION autocommit = 1", 26);
      throw;
    }
  }

  long long Run(const std::string& sql, const std::vector<const TCell*>& values, std::vector<TRowValues>* rows,
                std::size_t keepRows) override {
    try {
      return MyRun(m_, sql, values, t_, rows, keepRows);
    } catch (const EEngineFailure& e) {
      // A deadlock, for one, rolls the whole transaction back; what ran is undone, but nothing
      // more may run.
      if (e.Kind() != TKind::NoAnswer && e.Kind() != TKind::Lost && !(MyServerStatus(m_) & SERVER_STATUS_IN_TRANS)) {
        // Reached only when the server did answer: after a timeout or a lost connection the status
        // flags would be old. An error that leaves the transaction open is passed on unchanged,
        // and the run can go on.
        ended = true;
        throw EEngineFailure(e.Kind(), std::string(e.what()) + " (the server rolled the transaction back)");
      }
      throw;
    }
  }

  void Rollback() override {
    const auto started = Clock::now();
    if (mysql_real_query(m_, "ROLLBACK", 8) != 0) throw MyFailure(mysql_errno(m_), mysql_error(m_), started, t_);
    // Read straight after ROLLBACK, since the SET below would replace the warnings. SHOW WARNINGS
    // gives level, code and message, so row[1] is compared and row[2] kept.
    const bool warned = mysql_warning_count(m_) > 0;
    std::string notUndone;
    if (warned) {
      for (const auto& row : MyTextRows(m_, "SHOW WARNINGS", t_))
        if (row.size() >= 3 && row[1] == std::to_string(ER_WARNING_NOT_COMPLETE_ROLLBACK)) notUndone = row[2];
    }
    // Turning autocommit on commits an open transaction, so this must follow the ROLLBACK. It also
    // comes before the throw below, so that an incomplete rollback still leaves the session as it
    // was found.
    if (autocommitWas_) MyExec(m_, "SET SESSION autocommit = 1", t_);
    if (!notUndone.empty())
      throw EEngineFailure(TKind::Failed, "the rollback could not undo every change: " + Simplified(notUndone));
  }

private:
  // Borrowed from the QSqlDatabase, which must stay open for as long as the run is used.
  MYSQL* m_;
  TTimeouts t_;
  bool autocommitWas_ = true;
};
}  // namespace

std::unique_ptr<TRolledBackRun> TMariaDBClient::BeginRolledBack(QSqlDatabase& db, const TTimeouts& t) const {
  return std::make_unique<TMariaDBRun>(MyHandle(db), t);
}

TRows TMariaDBClient::NativeRows(QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                                 const TTimeouts& t) const {
  // The row count is dropped, as the caller wants only the rows, and kAllRows is passed as the
  // limit.
  return RunAsText(params, [&](const std::vector<const TCell*>& values, std::vector<TRowValues>* rows) {
    MyRun(MyHandle(db), sql, values, t, rows, kAllRows);
  });
}
