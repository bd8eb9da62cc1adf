#pragma once
// Firebird's own client calls under Qt's connection: the attachment Qt opened, status vectors as
// failures, transactions that are never committed, statements that are prepared by the engine,
// and a watchdog that stands in for the statement limit Firebird 3 does not have.
#include "host/db/engines/ClientSupport.h"
#include "host/db/engines/TEngineClient.h"

#include <ibase.h>

#include <QSqlDatabase>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The attachment under Qt's QIBASE connection; the same fbclient is linked here (see
// CheckClientLibrary), so the handle is valid for our calls too.
isc_db_handle FbHandle(QSqlDatabase& db);

struct TFbStatus {
  ISC_STATUS_ARRAY vector{};
  ISC_STATUS* Get() { return vector; }
  bool Failed() const { return vector[0] == isc_arg_gds && vector[1] != 0; }
  // Whether one of the engine's codes in the vector is `code`.
  bool Has(ISC_STATUS code) const;
  // The engine's words, one line for each of its messages, the generic first ones left out.
  std::string Words() const;
  // Where the engine places the fault ("line L, column C", in bytes), as a byte offset; -1: nowhere.
  long Offset(const std::string& sql) const;
};

// Calls fb_cancel_operation on the attachment when the statement limit runs out (Firebird 3
// has no limit of its own), and aborts the attachment when even that was not answered within
// the grace: a server that stopped answering would otherwise hold the call for ever.
class TFbWatchdog {
public:
  TFbWatchdog(isc_db_handle db, const TTimeouts& t);
  ~TFbWatchdog();
  TFbWatchdog(const TFbWatchdog&) = delete;
  TFbWatchdog& operator=(const TFbWatchdog&) = delete;

  // Starts the limit again, for the next of a run of short calls on the same thread: one
  // watchdog for them all, not a thread for each.
  void Rearm();
  bool Cancelled() const { return cancelled_; }
  bool Aborted() const { return aborted_; }
  Clock::time_point Started() const { return started_; }

private:
  void Watch();

  isc_db_handle db_;
  TTimeouts t_;
  Clock::time_point started_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  unsigned long generation_ = 0;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> aborted_{false};
  std::thread thread_;
};

// What a failed call means; `watchdog` tells whether our limit stopped it.
EEngineFailure FbFailure(const TFbStatus& status, const TFbWatchdog& watchdog, const TTimeouts& t);

// A transaction on the attachment that is never committed: the destructor rolls it back, and the
// engine does when the attachment goes. Writes wait for a lock up to the lock limit. Begun and
// rolled back under the caller's watchdog where one is given, else under one of its own.
class TFbTransaction {
public:
  enum TMode { ReadOnly, Write };
  TFbTransaction(isc_db_handle db, TMode mode, const TTimeouts& t, const TFbWatchdog* watchdog = nullptr);
  ~TFbTransaction();
  TFbTransaction(const TFbTransaction&) = delete;
  TFbTransaction& operator=(const TFbTransaction&) = delete;

  isc_tr_handle* Handle() { return &tr_; }
  bool Open() const { return tr_ != 0; }
  void Rollback(const TFbWatchdog* watchdog = nullptr);

private:
  isc_db_handle db_;
  isc_tr_handle tr_ = 0;
  TTimeouts t_;
};

// A column list (XSQLDA) of any width, with buffers that its values are read into or bound from.
class TFbColumns {
public:
  explicit TFbColumns(short count = 1);
  XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(bytes_.data()); }
  const XSQLDA* Get() const { return reinterpret_cast<const XSQLDA*>(bytes_.data()); }
  short Count() const { return Get()->sqld; }
  XSQLVAR& operator[](int i) { return Get()->sqlvar[i]; }
  const XSQLVAR& operator[](int i) const { return Get()->sqlvar[i]; }
  // Room for every value the engine described, in types that the reader takes.
  void Allocate();

  std::vector<std::vector<char>> data;
  std::vector<short> nulls;

private:
  std::vector<char> bytes_;
};

// A statement the engine prepared, freed when it goes.
class TFbStatement {
public:
  explicit TFbStatement(isc_db_handle db);
  ~TFbStatement();
  TFbStatement(const TFbStatement&) = delete;
  TFbStatement& operator=(const TFbStatement&) = delete;

  // False with the engine's status when it will not prepare `sql`.
  bool Prepare(isc_tr_handle* tr, const std::string& sql, TFbStatus& status);
  // The engine's isc_info_sql_stmt_* type of the prepared statement.
  int Type(TFbStatus& status);
  // The result's columns, and the placeholders' types.
  TFbColumns& Output() { return output_; }
  bool DescribeInput(TFbStatus& status);
  TFbColumns& Input() { return input_; }
  isc_stmt_handle* Handle() { return &stmt_; }
  isc_db_handle Database() const { return db_; }
  // The rows the statement changed, as the engine counts them.
  long long ChangedRows(TFbStatus& status);

private:
  isc_db_handle db_;
  isc_stmt_handle stmt_ = 0;
  TFbColumns output_;
  TFbColumns input_;
};

// The name of a column of the result as the engine describes it: its alias, bounded by the
// length the engine gives and by the field, never padded.
std::string FbColumnName(const XSQLVAR& var);
std::string FbTypeName(const XSQLVAR& var);

// Runs `sql` (one statement, placeholders bound in order) in `tr`; keeps at most keepRows of
// the rows it returned; the rows returned, or else changed.
long long FbRun(isc_db_handle db, isc_tr_handle* tr, const std::string& sql, const std::vector<const TCell*>& values,
                const TTimeouts& t, std::vector<TRowValues>* rows, std::size_t keepRows);

// What the engine made of one probe that it prepared and did not run.
struct TFbProbe {
  long sqlCode = 0;   // the SQLCODE of its refusal; 0: it took the statement
  std::string words;  // the engine's words of the refusal
};

// Prepares each of `probes` in turn, none of them run, in a read-only transaction, each under
// the statement limit as every other round trip is (a watchdog of their own, or `shared`, rearmed
// for each); stops after the first refusal with SQLCODE `stopAt` where one is given. A limit that
// was hit or a lost connection is an EEngineFailure.
std::vector<TFbProbe> FbProbe(isc_db_handle db, const std::vector<std::string>& probes, const TTimeouts& t,
                              long stopAt = 0, TFbWatchdog* shared = nullptr);
