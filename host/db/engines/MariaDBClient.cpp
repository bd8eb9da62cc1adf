#include "host/db/engines/MariaDBClient.h"

#include "check/SQLLexer.h"
#include "host/db/engines/ClientSupport.h"
#include "host/db/engines/MariaDBOptionFile.h"
#include "text/TextUtil.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>

EEngineFailure MyFailure(unsigned code, const char* message, Clock::time_point started, const TTimeouts& t) {
  std::string text = Simplified(message ? message : "");
  if (code == ER_STATEMENT_TIMEOUT) return EEngineFailure(TKind::StatementTimeout, text);  // max_statement_time
  if (code == ER_LOCK_WAIT_TIMEOUT) return EEngineFailure(TKind::LockTimeout, text);       // lock_wait_timeout
  if (code == ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION)
    return EEngineFailure(TKind::Refused, "it writes to the database (" + text + ")");
  if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST) {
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

MYSQL* MyHandle(QSqlDatabase& db) { return Handle<MYSQL*>(db, "MYSQL*", "st_mysql*"); }

namespace {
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

// A prepared statement that describes rows, and that the engine also takes as a subquery, which
// no INSERT, UPDATE, DELETE, REPLACE ... RETURNING, CALL, SHOW or SELECT ... INTO can be.
std::vector<TDescribedColumn> MyDescribe(MYSQL* m, const std::string& sql, const TTimeouts& t) {
  return InReadOnlyTransaction([&](const char* command) { MyExec(m, command, t); }, "START TRANSACTION READ ONLY", [&] {
    std::vector<TDescribedColumn> columns;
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
    RefuseUnlessProbePasses([&] { MyPrepare(m, "SELECT EXISTS (\n" + WithoutTrailingSemicolons(sql, true) + "\n)", t); });
    return columns;
  });
}

// KILL QUERY needs no privilege for a thread of the same user, so the connection's own login will
// do; the client keeps it in the handle for as long as the handle lives.
std::string MyKillQuery(MYSQL* m, const TTimeouts& t) {
  const unsigned long thread = mysql_thread_id(m);
  if (thread == 0) return "its statement could not be stopped on the server: the connection has no thread there";
  std::unique_ptr<MYSQL, void (*)(MYSQL*)> killer(mysql_init(nullptr), mysql_close);
  if (!killer) return "its statement could not be stopped on the server: out of memory";
  const unsigned connect = static_cast<unsigned>(t.connect), io = static_cast<unsigned>(t.statement);
  mysql_options(killer.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect);
  mysql_options(killer.get(), MYSQL_OPT_READ_TIMEOUT, &io);
  mysql_options(killer.get(), MYSQL_OPT_WRITE_TIMEOUT, &io);
  if (!mysql_real_connect(killer.get(), m->host, m->user, m->passwd, nullptr, m->port, m->unix_socket, 0))
    return "its statement could not be stopped on the server: " + Simplified(mysql_error(killer.get()));
  const std::string kill = "KILL QUERY " + std::to_string(thread);
  if (mysql_real_query(killer.get(), kill.data(), kill.size()) != 0) {
    // The statement ended by itself meanwhile, and the thread with it.
    if (mysql_errno(killer.get()) == ER_NO_SUCH_THREAD) return "its statement had ended on the server";
    return "its statement could not be stopped on the server: " + Simplified(mysql_error(killer.get()));
  }
  return "its statement on the server was stopped";
}

// libpq's PQcancel waits for the server to hang up, without a limit: a server that stopped

// MariaDB names the place of a syntax error as the text from there on (cut at 80 characters)
// and the line it starts on.
long MyErrorOffset(unsigned code, const std::string& message, const std::string& sql) {
  if (code != ER_PARSE_ERROR) return -1;
  const std::size_t near = message.find("near '");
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
  if (snippet.empty()) return static_cast<long>(sql.size());
  if (snippet.size() > 80 && snippet.compare(snippet.size() - 3, 3, "...") == 0) snippet.resize(snippet.size() - 3);
  const std::size_t at = sql.find(snippet, lineStart);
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
    if (!Refusal(e) && e.Kind() != TKind::Refused) throw e;
    result.refused = true;
    result.message = e.what();
    result.offset = MyErrorOffset(code, mysql_stmt_error(stmt.get()), sql);
    return result;
  }
  if (!classify) return result;
  const unsigned fields = mysql_stmt_field_count(stmt.get());
  stmt.reset();

  // Many statements that change the schema or commit prepare as well; EXPLAIN takes only
  // SELECT, INSERT, REPLACE, UPDATE and DELETE. A SELECT ... INTO (a file, a variable) prepares
  // there too but gives no columns, which only the statements that change rows may do.
  try {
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
      MyPrepare(m, "SELECT EXISTS (\n" + WithoutTrailingSemicolons(sql, true) + "\n)", t);
      result.readOnly = true;
    } catch (const EEngineFailure& e) {
      if (!Refusal(e) && e.Kind() != TKind::Refused) throw;
    }
  }
  return result;
}

}  // namespace

std::unique_ptr<TEngineClient> MakeMariaDBClient(const TEngineTraits& traits) {
  return std::make_unique<TMariaDBClient>(traits);
}

// Qt's driver reads no option file, so this class does.
bool TMariaDBClient::TakeParam(const std::string& key, const std::string& value, TConnectionSettings& s) const {
  if (key == "MYSQL_READ_DEFAULT_FILE") s.optionFile = value;
  else if (key == "MYSQL_READ_DEFAULT_GROUP") s.optionGroup = value;
  else return false;
  return true;
}

bool TMariaDBClient::IsSecretOption(const std::string& key) const {
  // The client reads its option files with '-' and '_' alike.
  std::string name = key;
  std::replace(name.begin(), name.end(), '-', '_');
  for (const char* secret :
       {"PASSWORD", "MARIADB_OPT_PASSWORD", "MARIADB_OPT_TLS_PASSPHRASE", "SSL_PASSPHRASE", "TLS_PASSPHRASE"})
    if (name == secret) return true;
  return false;
}

bool TMariaDBClient::IsConnectLimitParam(const std::string& key) const { return key == "MYSQL_OPT_CONNECT_TIMEOUT"; }

// The connect options Qt 6's driver reads (any other it drops with a warning), then the option
// file's two, which this class reads.
std::vector<std::string> TMariaDBClient::ParamKeys() const {
  return {"UNIX_SOCKET",      "MYSQL_OPT_CONNECT_TIMEOUT", "MYSQL_OPT_READ_TIMEOUT", "MYSQL_OPT_WRITE_TIMEOUT",
          "MYSQL_OPT_RECONNECT", "SSL_KEY",                "SSL_CERT",               "SSL_CA",
          "SSL_CAPATH",       "SSL_CIPHER",                "CLIENT_SSL",             "CLIENT_COMPRESS",
          "CLIENT_FOUND_ROWS", "CLIENT_IGNORE_SPACE",      "CLIENT_INTERACTIVE",     "CLIENT_NO_SCHEMA",
          "CLIENT_ODBC",      "MYSQL_READ_DEFAULT_FILE",   "MYSQL_READ_DEFAULT_GROUP"};
}

std::string TMariaDBClient::PasswordSources(TWording wording) const {
  const bool cli = wording == TWording::CommandLine;
  return std::string("the option file (~/.my.cnf, or the one ") +
         (cli ? "--option MYSQL_READ_DEFAULT_FILE" : "MYSQL_READ_DEFAULT_FILE in Params") + " names), or " +
         TEngineClient::PasswordSources(wording);
}

QStringList TMariaDBClient::DriverOptions(const TConnectionSettings& settings) const {
  const TTimeouts& timeouts = settings.timeouts;
  QStringList options = settings.driverOptions;
  if (!settings.connectTimeoutGiven) options << QString("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(timeouts.connect);
  // The read limit stands behind the server's own statement limit for a server that has
  // stopped answering, so it waits a little longer than that. It is set whether or not Params
  // give the engine's own connect option: without it a read from a stopped server waits for
  // ever. Put first, so that a read limit of the user's own in Params still wins.
  options.prepend(QString("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(timeouts.statement + kAnswerGraceSeconds));
  options.prepend(QString("MYSQL_OPT_READ_TIMEOUT=%1").arg(timeouts.statement + kAnswerGraceSeconds));
  return options;
}

std::string TMariaDBClient::StoredPassword(const TConnectionSettings& s) const {
  return OptionFilePassword(s.optionFile, s.optionGroup);
}

bool TMariaDBClient::IsAuthenticationFailure(const QSqlError& error) const {
  const QString code = error.nativeErrorCode();
  return code == QString::number(ER_ACCESS_DENIED_ERROR) || code == QString::number(ER_ACCESS_DENIED_NO_PASSWORD_ERROR);
}

void TMariaDBClient::CheckClientLibrary(QSqlDatabase&) const {
  CheckLibraryOnce(libraryChecked_, "libqsqlmysql.so", "mysql_stmt_prepare",
                   reinterpret_cast<void*>(&mysql_stmt_prepare));
}

void TMariaDBClient::ApplySessionLimits(QSqlDatabase& db, const TTimeouts& t) const {
  MyExec(MyHandle(db),
         "SET SESSION max_statement_time = " + std::to_string(t.statement) + ", lock_wait_timeout = " +
             std::to_string(t.lock) + ", innodb_lock_wait_timeout = " + std::to_string(t.lock),
         t);
}

std::vector<TDescribedColumn> TMariaDBClient::Describe(QSqlDatabase& db, const std::string& sql,
                                                       const TTimeouts& t) const {
  return MyDescribe(MyHandle(db), sql, t);
}

TPreparedStatement TMariaDBClient::Prepare(QSqlDatabase& db, const std::string& sql, bool classify,
                                           const TTimeouts& t) const {
  return MyPrepareOnly(MyHandle(db), sql, classify, t);
}

EEngineFailure TMariaDBClient::DriverFailure(const std::string& nativeCode, const std::string& text,
                                             std::chrono::steady_clock::time_point started, const TTimeouts& t) const {
  long code = 0;
  if (NumberedCode(nativeCode, code)) return MyFailure(static_cast<unsigned>(code), text.c_str(), started, t);
  return EEngineFailure(TKind::Failed, text);
}

std::optional<EEngineFailure> TMariaDBClient::CatalogWarning(QSqlDatabase& db, const TTimeouts& t) const {
  MYSQL* m = MyHandle(db);
  if (mysql_warning_count(m) == 0) return std::nullopt;
  const auto started = Clock::now();
  const std::string sql = "SHOW WARNINGS";
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return MyFailure(mysql_errno(m), mysql_error(m), started, t);
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(m), mysql_free_result);
  if (!result || mysql_num_fields(result.get()) < 3) return std::nullopt;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned code = row[1] ? static_cast<unsigned>(std::strtoul(row[1], nullptr, 10)) : 0;
    if (code == ER_LOCK_WAIT_TIMEOUT || code == ER_STATEMENT_TIMEOUT) return MyFailure(code, row[2], started, t);
  }
  return std::nullopt;
}

std::string TMariaDBClient::StopServerWork(QSqlDatabase& db, const TTimeouts& t) const {
  return StopRequest([&] { return MyKillQuery(MyHandle(db), t); });
}

bool TMariaDBClient::StillAnswers(QSqlDatabase& db, const TTimeouts& t) const {
  return Answered([&] { MyExec(MyHandle(db), "SELECT 1", t); });
}

std::vector<std::string> TMariaDBClient::ViewKeyColumns(QSqlDatabase& db, const std::string& schema,
                                                        const std::string& view, const TTimeouts& t) const {
  MYSQL* m = MyHandle(db);
  TMyStatement stmt = MyPrepare(m, "SELECT * FROM " + Traits().QuoteQualified(schema, view), t);
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> meta(mysql_stmt_result_metadata(stmt.get()), mysql_free_result);
  std::vector<std::string> key;
  if (!meta) return key;
  const unsigned count = mysql_num_fields(meta.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  for (unsigned i = 0; i < count; ++i)
    if (fields[i].flags & PRI_KEY_FLAG) key.emplace_back(fields[i].name, fields[i].name_length);
  return key;
}
