#include "host/db/engines/FirebirdClient.h"

#include "host/db/engines/FirebirdNative.h"
#include "text/TextUtil.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

std::unique_ptr<TEngineClient> MakeFirebirdClient(const TEngineTraits& traits) {
  return std::make_unique<TFirebirdClient>(traits);
}

namespace {
// Qt's driver reads these two connect options and passes over any other; Role and Character_Set
// in Params are ours for the same two.
constexpr const char* kRoleOption = "ISC_DPB_SQL_ROLE_NAME";
constexpr const char* kCharacterSetOption = "ISC_DPB_LC_CTYPE";

// `host:path`, `host/port:path` and the URL forms (inet://...) name a server; anything else
// is a file that the embedded engine opens. A path may hold a colon after its first slash.
bool NamesServer(const std::string& database) {
  const std::size_t colon = database.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (database.compare(colon, 3, "://") == 0) return true;
  const std::string before = database.substr(0, colon);
  const std::size_t slash = before.find('/');
  if (slash == std::string::npos) return true;
  // host/port: one slash, a host before it, digits after it.
  const std::string port = before.substr(slash + 1);
  return slash > 0 && !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string TypeRefusal(int type) {
  switch (type) {
    case isc_info_sql_stmt_select_for_upd: return "it locks the rows it reads (FOR UPDATE)";
    case isc_info_sql_stmt_insert: case isc_info_sql_stmt_update: case isc_info_sql_stmt_delete:
      return "it writes to the database";
    case isc_info_sql_stmt_exec_procedure: return "it executes a procedure or a block, or writes with RETURNING";
    case isc_info_sql_stmt_ddl: return "it changes the schema";
    default: return "it is no SELECT";
  }
}

// A SELECT that the engine also takes as a subquery: no EXECUTE BLOCK that returns rows, no
// WITH LOCK, no FOR UPDATE. Prepared only.
void ProbeAsSubquery(isc_db_handle db, isc_tr_handle* tr, const std::string& sql, const TFbWatchdog& watchdog,
                     const TTimeouts& t) {
  TFbStatement probe(db);
  TFbStatus status;
  if (!probe.Prepare(tr, "SELECT 1 FROM RDB$DATABASE WHERE EXISTS (\n" + WithoutTrailingSemicolons(sql, false) + "\n)",
                     status))
    throw FbFailure(status, watchdog, t);
}

// The engine's describe of a prepared SELECT, never executed. A selectable procedure is a
// SELECT to the engine even when it inserts into a log table; describing it runs nothing of
// it, which is what keeps this safe, and what it would do when the dataset opens is for the
// catalog to tell.
std::vector<TDescribedColumn> FbDescribe(isc_db_handle db, const std::string& sql, const TTimeouts& t) {
  const TFbWatchdog watchdog(db, t);
  TFbTransaction tx(db, TFbTransaction::ReadOnly, t, &watchdog);
  std::vector<TDescribedColumn> columns;
  {
    TFbStatement stmt(db);
    TFbStatus status;
    if (!stmt.Prepare(tx.Handle(), sql, status)) throw FbFailure(status, watchdog, t);
    const int type = stmt.Type(status);
    if (status.Failed()) throw FbFailure(status, watchdog, t);
    if (type != isc_info_sql_stmt_select) throw EEngineFailure(TKind::Refused, TypeRefusal(type));
    const TFbColumns& out = stmt.Output();
    if (out.Count() == 0) throw EEngineFailure(TKind::Refused, "it gives no rows");
    columns.reserve(static_cast<std::size_t>(out.Count()));
    for (int i = 0; i < out.Count(); ++i) columns.push_back({FbColumnName(out[i]), FbTypeName(out[i])});
  }
  RefuseUnlessProbePasses([&] { ProbeAsSubquery(db, tx.Handle(), sql, watchdog, t); });
  tx.Rollback(&watchdog);
  return columns;
}

// Why running a statement of the engine's type `type` leaves something that a rollback does
// not undo; empty when it does not.
std::string NotUndoable(int type, const std::string& sql) {
  switch (type) {
    case isc_info_sql_stmt_select: case isc_info_sql_stmt_select_for_upd:
    case isc_info_sql_stmt_insert: case isc_info_sql_stmt_update: case isc_info_sql_stmt_delete:
      return {};
    case isc_info_sql_stmt_exec_procedure: {
      // INSERT, UPDATE, DELETE and MERGE with RETURNING are of this type too.
      const std::string word = LeadingWord(sql, false);
      if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "MERGE") return {};
      return "it executes a procedure or a block, whose work may reach outside the transaction (a generator, an "
             "autonomous transaction), which a rollback cannot undo";
    }
    case isc_info_sql_stmt_ddl: return "it changes the schema";
    case isc_info_sql_stmt_set_generator: return "it sets a generator, which a rollback does not undo";
    case isc_info_sql_stmt_start_trans: case isc_info_sql_stmt_commit: case isc_info_sql_stmt_rollback:
      return "it begins or ends a transaction";
    case isc_info_sql_stmt_savepoint: return "it sets, releases or returns to a savepoint of the transaction";
    default: return "it neither reads nor changes rows";
  }
}

TPreparedStatement FbPrepareOnly(isc_db_handle db, const std::string& sql, bool classify, const TTimeouts& t) {
  const TFbWatchdog watchdog(db, t);
  TFbTransaction tx(db, TFbTransaction::ReadOnly, t, &watchdog);
  TPreparedStatement result;
  int type = 0;
  {
    TFbStatement stmt(db);
    TFbStatus status;
    if (!stmt.Prepare(tx.Handle(), sql, status)) {
      const EEngineFailure e = FbFailure(status, watchdog, t);
      if (!Refusal(e)) throw e;
      result.refused = true;
      result.message = e.what();
      result.offset = status.Offset(sql);
      return result;
    }
    if (!classify) return result;
    type = stmt.Type(status);
    if (status.Failed()) throw FbFailure(status, watchdog, t);
  }
  result.whyNot = NotUndoable(type, sql);
  if (type == isc_info_sql_stmt_select) {
    try {
      ProbeAsSubquery(db, tx.Handle(), sql, watchdog, t);
      result.readOnly = true;
    } catch (const EEngineFailure& e) {
      if (!Refusal(e)) throw;
      // A block that returns rows is a SELECT to the engine, and runs whatever it holds.
      const std::string word = LeadingWord(sql, false);
      if (word != "SELECT" && word != "WITH")
        result.whyNot = "it executes a block, whose work may reach outside the transaction, which a rollback "
                        "cannot undo";
    }
  }
  result.undoable = result.whyNot.empty();
  tx.Rollback(&watchdog);
  return result;
}

// Qt's driver attaches with no connect limit, and a server that takes the connection and then
// says nothing holds it for minutes (firebird.conf's ConnectionTimeout). Our own attach first,
// with the limit and the connection's own login: a server that answers it, even with a refusal,
// answers Qt's. A probe without the login would be a failed login to the server, which slows
// down its answers to the next ones.
std::string SilentServer(const std::string& server, const TConnectionNames& c) {
  std::vector<char> dpb = {isc_dpb_version1, isc_dpb_connect_timeout, 4};
  const ISC_LONG seconds = std::max(1, c.timeouts.connect);
  for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<char>((seconds >> (8 * i)) & 0xff));
  const auto add = [&dpb](char item, const std::string& value) {
    if (value.empty() || value.size() > 255) return;
    dpb.push_back(item);
    dpb.push_back(static_cast<char>(value.size()));
    dpb.insert(dpb.end(), value.begin(), value.end());
  };
  add(isc_dpb_user_name, c.userName);
  if (c.password) add(isc_dpb_password, *c.password);
  // The password leaves with the call, not with this buffer.
  const auto wipe = [&dpb] { std::fill(dpb.begin(), dpb.end(), '\0'); };
  TFbStatus status;
  isc_db_handle db = 0;
  const auto started = Clock::now();
  const ISC_STATUS failed = isc_attach_database(status.Get(), static_cast<short>(server.size()), server.data(), &db,
                                                static_cast<short>(dpb.size()), dpb.data());
  wipe();
  if (failed == 0) {
    isc_detach_database(status.Get(), &db);
    return {};
  }
  if (Clock::now() - started < std::chrono::seconds(seconds)) return {};
  return c.connectLimitReached + ": " + status.Words();
}

bool MentionsAny(const QString& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.contains(w, Qt::CaseInsensitive); });
}
}  // namespace

bool TFirebirdClient::TakeParam(const std::string& key, const std::string& value, TConnectionSettings& s) const {
  if (key == "USER_NAME") s.userName = value;
  else if (key == "ROLE")
    s.driverOptions << QString("%1=%2").arg(kRoleOption, QString::fromStdString(value));
  else if (key == "CHARACTER_SET")
    s.driverOptions << QString("%1=%2").arg(kCharacterSetOption, QString::fromStdString(value));
  else return false;
  return true;
}

bool TFirebirdClient::IsSecretOption(const std::string& key) const {
  for (const char* secret : {"PASSWORD", "ISC_PASSWORD", "ISC_DPB_PASSWORD", "ISC_DPB_PASSWORD_ENC"})
    if (key == secret) return true;
  return false;
}

std::vector<std::string> TFirebirdClient::ParamKeys() const {
  return {kRoleOption, kCharacterSetOption, "User_Name", "Role", "Character_Set"};
}

std::string TFirebirdClient::PasswordSources(TWording wording) const {
  return "ISC_PASSWORD, or " + TEngineClient::PasswordSources(wording);
}

// UTF8 unless Params name another character set: names and text then arrive as they are stored.
QStringList TFirebirdClient::DriverOptions(const TConnectionSettings& settings) const {
  QStringList options = settings.driverOptions;
  const bool charsetGiven = std::any_of(options.begin(), options.end(), [](const QString& o) {
    return o.section('=', 0, 0).trimmed().compare(kCharacterSetOption, Qt::CaseInsensitive) == 0;
  });
  if (!charsetGiven) options << QString("%1=UTF8").arg(kCharacterSetOption);
  return options;
}

QString TFirebirdClient::DriverDatabaseName(const TConnectionNames& c, QStringList&, std::string& refused) const {
  if (c.database.empty()) {
    refused = "No database file given on connection " + c.displayName;
    return {};
  }
  // Qt's driver puts HostName and Port in front of the database as host/port:.
  if (!c.hostName.empty() || NamesServer(c.database)) {
    const std::string server =
        c.hostName.empty() ? c.database
                           : c.hostName + (c.port > 0 ? "/" + std::to_string(c.port) : std::string()) + ":" + c.database;
    const std::string silent = SilentServer(server, c);
    if (!silent.empty()) refused = c.failureMessage("Opening the database failed", silent);
    return QString::fromStdString(c.database);
  }
  // The embedded engine would say only "I/O error" of a file that is not there.
  const QFileInfo file(c.databaseFile);
  if (!file.exists() || !file.isFile()) {
    refused = c.failureMessage("Opening the database failed",
                               file.exists() ? c.databaseFile.toStdString() + " is not a file"
                                             : "the file " + c.databaseFile.toStdString() + " does not exist");
    return {};
  }
  return file.absoluteFilePath();
}

// The embedded engine opens a database file for one process at a time; its own words speak of
// a "lock" operation and an engine instance.
std::string TFirebirdClient::DriverWords(const std::string& text, const QString& databaseFile) const {
  if (text.find("Database already opened with engine instance") != std::string::npos)
    return "the file " + databaseFile.toStdString() +
           " is open in another program, and the embedded engine lets one program at a time open a database file";
  return text;
}

// fbclient reads ISC_PASSWORD only when Qt's driver passes no password, which it always does.
std::string TFirebirdClient::StoredPassword(const TConnectionSettings&) const {
  const char* password = std::getenv("ISC_PASSWORD");
  return password ? password : "";
}

bool TFirebirdClient::IsAuthenticationFailure(const QSqlError& error) const {
  return MentionsAny(error.databaseText() + " " + error.driverText(),
                     {"user name and password are not defined", "login is not allowed"});
}

void TFirebirdClient::CheckClientLibrary(QSqlDatabase&) const {
  CheckLibraryOnce(libraryChecked_, "libqsqlibase.so", "isc_dsql_prepare", reinterpret_cast<void*>(&isc_dsql_prepare));
}

// Firebird's limits are not the session's: the lock limit goes with each transaction of ours,
// and the statement limit is a watchdog around each call.
void TFirebirdClient::ApplySessionLimits(QSqlDatabase&, const TTimeouts&) const {}

std::vector<TDescribedColumn> TFirebirdClient::Describe(QSqlDatabase& db, const std::string& sql,
                                                        const TTimeouts& t) const {
  return FbDescribe(FbHandle(db), sql, t);
}

TPreparedStatement TFirebirdClient::Prepare(QSqlDatabase& db, const std::string& sql, bool classify,
                                            const TTimeouts& t) const {
  return FbPrepareOnly(FbHandle(db), sql, classify, t);
}

// Qt's driver gives the SQL code (-901 and the like, many failures to each) as the native code,
// so its words tell the failure.
EEngineFailure TFirebirdClient::DriverFailure(const std::string&, const std::string& text, Clock::time_point started,
                                              const TTimeouts& t) const {
  const QString words = QString::fromStdString(text);
  if (MentionsAny(words, {"lock time-out", "lock conflict"})) return EEngineFailure(TKind::LockTimeout, text);
  if (MentionsAny(words, {"operation was cancelled"})) return EEngineFailure(TKind::StatementTimeout, text);
  if (MentionsAny(words, {"connection lost", "Error reading data from the connection",
                          "Error writing data to the connection", "connection shutdown"})) {
    const bool waited = Clock::now() - started >= std::chrono::seconds(t.statement);
    return EEngineFailure(waited ? TKind::NoAnswer : TKind::Lost, text);
  }
  return EEngineFailure(TKind::Failed, text);
}

bool TFirebirdClient::StillAnswers(QSqlDatabase& db, const TTimeouts& t) const {
  return Answered([&] {
    const isc_db_handle handle = FbHandle(db);
    char item = isc_info_attachment_id;
    char buffer[32];
    TFbStatus status;
    const TFbWatchdog watchdog(handle, t);
    isc_db_handle h = handle;
    if (isc_database_info(status.Get(), &h, 1, &item, sizeof buffer, buffer)) throw FbFailure(status, watchdog, t);
  });
}
