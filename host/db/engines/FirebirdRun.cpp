#include "host/db/engines/FirebirdClient.h"
#include "host/db/engines/FirebirdNative.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// Values bound to a statement's placeholders live as long as the call that sends them.
struct TFbBound {
  std::vector<std::vector<char>> data;
  std::vector<short> nulls;
};

void PutBlob(isc_db_handle db, isc_tr_handle* tr, const std::string& bytes, ISC_QUAD& id, TFbStatus& status) {
  isc_blob_handle blob = 0;
  if (isc_create_blob2(status.Get(), &db, tr, &blob, &id, 0, nullptr)) return;
  for (std::size_t at = 0; at < bytes.size() && !status.Failed();) {
    const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 0x7fff);
    isc_put_segment(status.Get(), &blob, static_cast<unsigned short>(piece), bytes.data() + at);
    at += piece;
  }
  TFbStatus closing;
  isc_close_blob(status.Failed() ? closing.Get() : status.Get(), &blob);
}

// Binds one value in the type it has; the engine converts it to the placeholder's, as it
// would a literal. A blob placeholder takes text and bytes as a blob.
bool Bind(isc_db_handle db, isc_tr_handle* tr, XSQLVAR& var, const TCell& cell, std::vector<char>& data, short& null,
          TFbStatus& status) {
  const short base = var.sqltype & ~1;
  const auto hold = [&](const void* bytes, std::size_t size) {
    data.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    if (data.empty()) data.push_back(0);
    var.sqldata = data.data();
  };
  null = 0;
  var.sqlind = &null;
  switch (cell.type) {
    case TCell::Null:
      var.sqltype = static_cast<short>(base | 1);
      null = -1;
      data.assign(static_cast<std::size_t>(std::max<short>(var.sqllen, 8)) + sizeof(short), 0);
      var.sqldata = data.data();
      return true;
    case TCell::Integer:
      if (!(cell.isUnsigned && cell.integer < 0)) {
        const ISC_INT64 value = cell.integer;
        var.sqltype = SQL_INT64 | 1;
        var.sqllen = sizeof value;
        var.sqlscale = 0;
        hold(&value, sizeof value);
        return true;
      }
      break;  // beyond a signed 64-bit number: as its text
    case TCell::Float:
      var.sqltype = SQL_DOUBLE | 1;
      var.sqllen = sizeof cell.real;
      var.sqlscale = 0;
      hold(&cell.real, sizeof cell.real);
      return true;
    case TCell::Text:
    case TCell::Blob:
      if (base == SQL_BLOB) {
        ISC_QUAD id{};
        PutBlob(db, tr, cell.bytes, id, status);
        var.sqltype = SQL_BLOB | 1;
        hold(&id, sizeof id);
        return !status.Failed();
      }
      break;
  }
  const std::string text = cell.type == TCell::Integer ? CellText(cell) : cell.bytes;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<short>::max()))
    throw EEngineFailure(TKind::Failed, "a value of " + std::to_string(text.size()) +
                                            " bytes is longer than a placeholder of this type takes");
  // Bytes go as OCTETS; text in the placeholder's own character set, or the connection's.
  if (cell.type == TCell::Blob) var.sqlsubtype = 1;
  else if (base != SQL_TEXT && base != SQL_VARYING) var.sqlsubtype = 0;
  var.sqltype = SQL_TEXT | 1;
  var.sqllen = static_cast<short>(text.size());
  var.sqlscale = 0;
  hold(text.data(), text.size());
  return true;
}

std::string GetBlob(isc_db_handle db, isc_tr_handle* tr, ISC_QUAD id, TFbStatus& status) {
  isc_blob_handle blob = 0;
  std::string bytes;
  if (isc_open_blob2(status.Get(), &db, tr, &blob, &id, 0, nullptr)) return bytes;
  std::vector<char> piece(0x8000);
  for (;;) {
    unsigned short got = 0;
    const ISC_STATUS rc =
        isc_get_segment(status.Get(), &blob, &got, static_cast<unsigned short>(piece.size()), piece.data());
    if (rc != 0 && rc != isc_segment) break;
    bytes.append(piece.data(), got);
  }
  if (status.vector[1] == isc_segstr_eof) status = TFbStatus();
  TFbStatus closing;
  isc_close_blob(closing.Get(), &blob);
  return bytes;
}

TRowValues ReadRow(isc_db_handle db, isc_tr_handle* tr, const TFbColumns& out, const std::vector<std::string>& names,
                   TFbStatus& status) {
  TRowValues row;
  row.names = names;
  row.cells.resize(static_cast<std::size_t>(out.Count()));
  for (int i = 0; i < out.Count(); ++i) {
    const XSQLVAR& var = out[i];
    TCell& cell = row.cells[static_cast<std::size_t>(i)];
    if (*var.sqlind < 0) continue;
    switch (var.sqltype & ~1) {
      case SQL_INT64:
        cell.type = TCell::Integer;
        std::memcpy(&cell.integer, var.sqldata, sizeof(ISC_INT64));
        break;
      case SQL_DOUBLE:
        cell.type = TCell::Float;
        std::memcpy(&cell.real, var.sqldata, sizeof(double));
        break;
      case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, var.sqldata, sizeof id);
        cell.type = var.sqlsubtype == 1 ? TCell::Text : TCell::Blob;
        cell.bytes = GetBlob(db, tr, id, status);
        if (status.Failed()) return row;
        break;
      }
      case SQL_VARYING: {
        short length = 0;
        std::memcpy(&length, var.sqldata, sizeof length);
        cell.type = (var.sqlsubtype & 0xff) == 1 ? TCell::Blob : TCell::Text;
        cell.bytes.assign(var.sqldata + sizeof length, static_cast<std::size_t>(std::clamp<short>(length, 0, var.sqllen)));
        break;
      }
      default: break;  // an array: not a value that binds back
    }
  }
  return row;
}

// Whether the statement's one output row stands for a row it changed or returned: an UPDATE
// ... RETURNING that matched nothing still fills the output, with NULLs.
bool AnyValue(const TFbColumns& out) {
  for (int i = 0; i < out.Count(); ++i)
    if (*out[i].sqlind >= 0) return true;
  return false;
}
}  // namespace

long long FbRun(isc_db_handle db, isc_tr_handle* tr, const std::string& sql, const std::vector<const TCell*>& values,
                const TTimeouts& t, std::vector<TRowValues>* rows, std::size_t keepRows) {
  TFbStatement stmt(db);
  TFbStatus status;
  const TFbWatchdog watchdog(db, t);
  const auto fail = [&] { return FbFailure(status, watchdog, t); };
  if (!stmt.Prepare(tr, sql, status)) throw fail();
  const int type = stmt.Type(status);
  if (status.Failed() || !stmt.DescribeInput(status)) throw fail();
  TFbColumns& in = stmt.Input();
  if (static_cast<std::size_t>(in.Count()) != values.size())
    throw EEngineFailure(TKind::Failed, "the statement has " + std::to_string(in.Count()) + " placeholders, and " +
                                            std::to_string(values.size()) + " values were given");
  TFbBound bound;
  bound.data.resize(values.size());
  bound.nulls.resize(values.size());
  // A value that is not there (a parameter that names no column) binds as NULL.
  const TCell none;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!Bind(db, tr, in[static_cast<int>(i)], values[i] ? *values[i] : none, bound.data[i], bound.nulls[i], status))
      throw fail();
  XSQLDA* const input = values.empty() ? nullptr : in.Get();

  TFbColumns& out = stmt.Output();
  out.Allocate();
  std::vector<std::string> names;
  for (int i = 0; i < out.Count(); ++i) names.push_back(FbColumnName(out[i]));
  const auto keep = [&] {
    TRowValues row = ReadRow(db, tr, out, names, status);
    if (status.Failed()) throw fail();
    rows->push_back(std::move(row));
  };

  if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
    if (isc_dsql_execute(status.Get(), tr, stmt.Handle(), SQLDA_VERSION1, input)) throw fail();
    long long returned = 0;
    for (;;) {
      const ISC_STATUS rc = isc_dsql_fetch(status.Get(), stmt.Handle(), SQLDA_VERSION1, out.Get());
      if (rc == 100) break;
      if (rc != 0) throw fail();
      if (rows && rows->size() < keepRows) keep();
      ++returned;
      // A cancel that came between two fetches finds nothing running and stops nothing.
      if (watchdog.Cancelled())
        throw EEngineFailure(TKind::StatementTimeout, "the rows were still coming after " + std::to_string(returned));
    }
    return returned;
  }
  if (isc_dsql_execute2(status.Get(), tr, stmt.Handle(), SQLDA_VERSION1, input, out.Count() ? out.Get() : nullptr))
    throw fail();
  const long long changed = stmt.ChangedRows(status);
  const bool returnedRow = out.Count() > 0 && (changed > 0 || AnyValue(out));
  if (returnedRow && rows && rows->size() < keepRows) keep();
  return changed > 0 ? changed : returnedRow ? 1 : 0;
}

namespace {
// Firebird's transactions are the attachment's own, beside any of Qt's, and the engine undoes
// ours when the attachment goes. One of Qt's that is open is refused all the same: its rows
// would be hidden from the run, and the run would wait for its own connection's locks.
class TFirebirdRun : public TRolledBackRun {
public:
  TFirebirdRun(isc_db_handle db, const TTimeouts& t) : db_(db), t_(t), tx_(db, TFbTransaction::Write, t) {
    std::vector<TRowValues> rows;
    FbRun(db_, tx_.Handle(),
          "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
          "AND MON$TRANSACTION_ID <> CURRENT_TRANSACTION",
          {}, t_, &rows, 1);
    if (!rows.empty() && !rows[0].cells.empty() && rows[0].cells[0].integer > 0)
      throw EEngineFailure(TKind::Refused, "the connection is inside a transaction already");
  }

  long long Run(const std::string& sql, const std::vector<const TCell*>& values, std::vector<TRowValues>* rows,
                std::size_t keepRows) override {
    try {
      // A failed statement is undone by the engine up to where it began; the transaction goes on.
      return FbRun(db_, tx_.Handle(), sql, values, t_, rows, keepRows);
    } catch (const EEngineFailure& e) {
      if (e.Kind() == TKind::Lost) open = false;
      throw;
    }
  }

  void Rollback() override { tx_.Rollback(); }

private:
  isc_db_handle db_;
  TTimeouts t_;
  TFbTransaction tx_;
};
}  // namespace

std::unique_ptr<TRolledBackRun> TFirebirdClient::BeginRolledBack(QSqlDatabase& db, const TTimeouts& t) const {
  return std::make_unique<TFirebirdRun>(FbHandle(db), t);
}

// In a read-only transaction of its own, which no lock can hold up.
TRows TFirebirdClient::NativeRows(QSqlDatabase& db, const std::string& sql, const std::vector<std::string>& params,
                                  const TTimeouts& t) const {
  const isc_db_handle handle = FbHandle(db);
  return RunAsText(params, [&](const std::vector<const TCell*>& values, std::vector<TRowValues>* rows) {
    TFbTransaction tx(handle, TFbTransaction::ReadOnly, t);
    FbRun(handle, tx.Handle(), sql, values, t, rows, kAllRows);
    tx.Rollback();
  });
}

// Qt's driver runs a query for as long as the engine takes: Firebird 3 has no statement limit,
// and Qt's transactions wait for locks without one. Ours have both.
TRows TFirebirdClient::CatalogQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values,
                                    const TTimeouts& t) const {
  std::vector<std::string> params;
  params.reserve(static_cast<std::size_t>(values.size()));
  for (const QVariant& v : values) params.push_back(v.toString().toStdString());
  return NativeRows(db, sql.toStdString(), params, t);
}
