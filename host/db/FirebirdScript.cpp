/*
 * Creates and drops Firebird databases through the engine's C API, and builds a new one from an
 * SQL script. A script is split and screened as a whole first, then run statement by statement
 * against a scratch file in the target's folder, which gets the target's name only after the
 * engine has detached from it. Each statement commits on its own, so a failure halfway is undone
 * by removing the scratch file, not by a rollback. The helpers that run statements return the
 * error as text, with an empty string for success, and the public functions turn that text into an
 * EDatabaseError. One watchdog spans all statements and must be gone before the attachment is
 * closed.
 */
#include "host/db/FirebirdScript.h"

#include "host/classes/TemporaryFiles.h"
#include "host/db/ConnectionParams.h"
#include "host/db/EDatabaseError.h"
#include "host/db/engines/FirebirdNative.h"
#include "text/TextUtil.h"

#include <QFile>
#include <QFileInfo>

#include <ibase.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// Joins every message of the status vector with "; ", since fb_interpret gives one per call and
// moves the pointer on to the next.
std::string StatusText(const ISC_STATUS* status) {
  std::string text;
  char buffer[1024];
  const ISC_STATUS* vector = status;
  while (fb_interpret(buffer, sizeof buffer, &vector) > 0) {
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  // Never empty: RunStatement, FetchAll and Detach hand this text on, and their callers take an
  // empty string for success.
  return text.empty() ? std::string("unknown Firebird error") : text;
}

std::string Literal(const std::string& text) { return QuoteIdentifier(text, "'"); }

// A database parameter block: the user, the password when there is one, the character set.
std::string AttachParams(const std::string& user, const std::string& password) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  // An entry is a tag, one length byte and the value, so "SYSDBA" becomes the tag, 6 and six
  // bytes. The single length byte is why a value is cut at 255.
  const auto add = [&](char tag, const std::string& value) {
    dpb += tag;
    dpb += static_cast<char>(std::min<std::size_t>(value.size(), 255));
    dpb += value.substr(0, 255);
  };
  if (!user.empty()) add(isc_dpb_user_name, user);
  if (!password.empty()) add(isc_dpb_password, password);
  add(isc_dpb_lc_ctype, "UTF8");
  return dpb;
}

// Owns one database handle. db_ is nonzero exactly while there is something to detach, which is
// how Detach and Drop keep the destructor from closing the handle a second time. It can't be
// copied, as two owners would detach the same handle.
class TAttachment {
public:
  TAttachment(const std::string& target, const std::string& user, const std::string& password) {
    ISC_STATUS_ARRAY status{};
    const std::string dpb = AttachParams(user, password);
    if (isc_attach_database(status, 0, target.c_str(), &db_, static_cast<short>(dpb.size()), dpb.data()))
      throw EDatabaseError("Cannot open the Firebird database " + target + ": " + StatusText(status));
  }
  ~TAttachment() {
    ISC_STATUS_ARRAY status{};
    if (db_) isc_detach_database(status, &db_);
  }
  TAttachment(const TAttachment&) = delete;
  TAttachment& operator=(const TAttachment&) = delete;
  isc_db_handle* Handle() { return &db_; }
  // Detaches now, so that the file may be renamed or removed; the engine's error, if any.
  std::string Detach() {
    ISC_STATUS_ARRAY status{};
    // When detaching fails, db_ keeps whatever the engine left in it, so the destructor tries once
    // more.
    if (db_ && isc_detach_database(status, &db_)) return StatusText(status);
    db_ = 0;
    return {};
  }
  void Drop(const std::string& target) {
    ISC_STATUS_ARRAY status{};
    if (isc_drop_database(status, &db_))
      throw EDatabaseError("Cannot drop the Firebird database " + target + ": " + StatusText(status));
    // The attachment went away with the database, so the destructor has nothing left to detach. If
    // the drop fails, the throw above skips this and the destructor still detaches.
    db_ = 0;
  }

private:
  isc_db_handle db_ = 0;
};

// The first two words of a statement, in upper case.
std::string LeadingWords(const std::string& statement) {
  std::string words;
  int count = 0;
  bool inWord = false;
  for (char c : statement) {
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    // The third word ends the scan before any of it is added: "create table t" gives "CREATE
    // TABLE".
    if (letter && !inWord && count == 2) break;
    if (letter) {
      if (!inWord && count++ > 0) words += ' ';
      words += UpperChar(c);
    }
    inWord = letter;
    // Once a word was seen, a character that is neither letter nor space ends the scan, such as
    // the quote in "CREATE DATABASE 'x'".
    if (!letter && !std::isspace(static_cast<unsigned char>(c)) && count > 0) break;
  }
  return words;
}

// Returns the refused words themselves, for the caller's message, or an empty string when the
// statement may run.
std::string FileReachingStatement(const std::string& statement) {
  const std::string words = LeadingWords(statement);
  for (const char* refused : {"CREATE DATABASE", "ALTER DATABASE", "DROP DATABASE", "CREATE SCHEMA", "CREATE SHADOW",
                              "DROP SHADOW", "ALTER SCHEMA", "DROP SCHEMA"})
    if (words == refused) return words;
  return {};
}

// The engine's own word on what a prepared statement is.
int StatementType(isc_stmt_handle* statement, ISC_STATUS* status) {
  const char items[] = {isc_info_sql_stmt_type};
  char buffer[16] = {};
  if (isc_dsql_sql_info(status, statement, sizeof items, items, sizeof buffer, buffer)) return -1;
  if (buffer[0] != isc_info_sql_stmt_type) return -1;
  // The answer is a tag byte, a two-byte length with the low byte first, then the value: after the
  // tag, 04 00 01 00 00 00 reads as length 4 and value 1.
  const short length = static_cast<short>(isc_vax_integer(buffer + 1, 2));
  return static_cast<int>(isc_vax_integer(buffer + 3, length));
}

// Reads every row of an open cursor, since the engine does a query's work as it is fetched.
std::string FetchAll(isc_stmt_handle* statement) {
  ISC_STATUS_ARRAY status{};
  std::vector<char> area(XSQLDA_LENGTH(1));
  auto* da = reinterpret_cast<XSQLDA*>(area.data());
  da->version = SQLDA_VERSION1;
  da->sqln = 1;
  if (isc_dsql_describe(status, statement, SQL_DIALECT_V6, da)) return StatusText(status);
  // The first describe has room for one column but still reports the true count. With three
  // columns sqld is 3 and sqln is 1, so the area is made anew for three and described again; da
  // must be set again because assign may move the memory.
  if (da->sqld > da->sqln) {
    const short columns = da->sqld;
    area.assign(XSQLDA_LENGTH(columns), 0);
    da = reinterpret_cast<XSQLDA*>(area.data());
    da->version = SQLDA_VERSION1;
    da->sqln = columns;
    if (isc_dsql_describe(status, statement, SQL_DIALECT_V6, da)) return StatusText(status);
  }
  std::vector<std::vector<char>> buffers(static_cast<std::size_t>(da->sqld));
  std::vector<short> nulls(static_cast<std::size_t>(da->sqld));
  for (short i = 0; i < da->sqld; ++i) {
    XSQLVAR& column = da->sqlvar[i];
    // A VARCHAR carries its length in front; the rest fit in what the engine describes.
    buffers[i].resize(static_cast<std::size_t>(column.sqllen) + sizeof(short) + 8);
    column.sqldata = buffers[i].data();
    column.sqlind = &nulls[i];
    // The low bit of sqltype marks a column as nullable; with it set, the engine reports a NULL
    // through sqlind.
    column.sqltype = static_cast<short>(column.sqltype | 1);
  }
  ISC_STATUS fetched;
  while ((fetched = isc_dsql_fetch(status, statement, SQL_DIALECT_V6, da)) == 0) {
  }
  // 100 is the fetch code for the end of the cursor; any other nonzero code is an error, which may
  // only show up while rows are being computed.
  return fetched == 100 ? std::string() : StatusText(status);
}

// Runs one statement in a transaction of its own: Firebird creates a table only at commit,
// so the rows of a later statement need the earlier one committed. An empty result is success.
std::string RunStatement(isc_db_handle* db, const std::string& sql) {
  ISC_STATUS_ARRAY status{};
  isc_tr_handle tr = 0;
  isc_stmt_handle statement = 0;
  std::string error;
  if (isc_start_transaction(status, &tr, 1, db, 0, nullptr)) return StatusText(status);
  if (isc_dsql_allocate_statement(status, db, &statement) ||
      isc_dsql_prepare(status, &tr, &statement, 0, sql.c_str(), SQL_DIALECT_V6, nullptr)) {
    error = StatusText(status);
  } else {
    const int type = StatementType(&statement, status);
    // Checked after prepare, when the engine knows the type, and before execute: a COMMIT run from
    // the script would end the transaction that this function still has to commit or roll back
    // itself.
    if (type == isc_info_sql_stmt_start_trans || type == isc_info_sql_stmt_commit ||
        type == isc_info_sql_stmt_rollback || type == isc_info_sql_stmt_savepoint)
      error = "transaction statements are not allowed in a database script: each statement commits on its own";
    else if (type < 0 || isc_dsql_execute(status, &tr, &statement, SQL_DIALECT_V6, nullptr))
      error = StatusText(status);
    else if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd)
      error = FetchAll(&statement);
  }
  ISC_STATUS_ARRAY ignored{};
  if (statement) isc_dsql_free_statement(ignored, &statement, DSQL_drop);
  // The commit can fail too, for instance on a deferred schema change, and then counts as the
  // statement's error. Success zeroes tr, so the rollback below runs only for a transaction that
  // is still open.
  if (error.empty() && isc_commit_transaction(status, &tr)) error = StatusText(status);
  if (tr) isc_rollback_transaction(ignored, &tr);
  return error;
}

}  // namespace

void CreateFirebirdDatabase(const std::string& target, const std::string& user, const std::string& password) {
  std::string sql = "CREATE DATABASE " + Literal(target);
  if (!user.empty()) sql += " USER " + Literal(user);
  if (!password.empty()) sql += " PASSWORD " + Literal(password);
  sql += " DEFAULT CHARACTER SET UTF8";
  ISC_STATUS_ARRAY status{};
  // Both handles start at zero, as CREATE DATABASE runs without a connection; on success the
  // engine leaves db attached to the new database.
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  const bool failed = isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr) != 0;
  // The engine's message names the file, never the statement with the password in it.
  const std::string why = failed ? StatusText(status) : std::string();
  // Comes after the message was taken, since detaching overwrites status.
  if (db) isc_detach_database(status, &db);
  if (failed) throw EDatabaseError("Cannot create the Firebird database " + target + ": " + why);
}

void DropFirebirdDatabase(const std::string& target, const std::string& user, const std::string& password) {
  TAttachment attachment(target, user, password);
  attachment.Drop(target);
}

void CreateFirebirdDatabaseFromScript(const QString& scriptFile, const QString& databaseFile,
                                      const TScriptLimits& limits) {
  QFile script(scriptFile);
  if (!script.open(QIODevice::ReadOnly))
    throw EDatabaseError("Cannot read " + scriptFile.toStdString() + ": " + script.errorString().toStdString());
  const std::string where = scriptFile.toStdString();
  const std::vector<TScriptStatement> statements = SplitSQLScript(script.readAll().toStdString());
  // All statements are screened before any file is made, so a refused last statement stops the
  // script before its first one runs.
  for (const TScriptStatement& statement : statements) {
    const std::string refused = FileReachingStatement(statement.Text);
    if (!refused.empty())
      throw EDatabaseError(where + ": line " + std::to_string(statement.Line) + ": " + refused +
                           " is not allowed in a database script: it would touch files other than the new database");
  }
  // An early answer that saves running the script for nothing; the rename at the end decides for
  // good.
  if (QFileInfo::exists(databaseFile))
    throw EDatabaseError("Will not run " + where + " over the existing " + databaseFile.toStdString());

  const QFileInfo info(databaseFile);
  const std::string folder = QFile::encodeName(info.absolutePath()).toStdString();
  const std::string name = QFile::encodeName(info.fileName()).toStdString();
  // The folder stays open until the end, so that the removal and the rename act on this same
  // folder even if its path changes meanwhile.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EDatabaseError("Cannot create " + databaseFile.toStdString() + ": " + std::strerror(errno));
  struct TFolder {
    int fd;
    ~TFolder() { ::close(fd); }
  } folderGuard{fd};
  RemoveStaleTemporaries(fd, name + ".");
  static std::atomic<unsigned> serial{0};
  // The scratch file sits beside the target because a rename can't cross file systems. The serial
  // keeps two calls in one process apart.
  const std::string scratchName = name + "." + TemporaryTag() + std::to_string(++serial) + ".tmp";
  const std::string scratch = folder + "/" + scratchName;
  TSignalRemoval removal(fd, {scratchName});
  // Removes the scratch file on every exit by exception. It is declared after folderGuard, so it
  // is destroyed first, while fd is still open.
  struct TScratch {
    int fd;
    std::string name;
    bool kept = false;
    ~TScratch() {
      if (!kept) ::unlinkat(fd, name.c_str(), 0);
    }
  } scratchGuard{fd, scratchName};

  // The embedded engine asks for no password; SYSDBA owns what the script makes.
  CreateFirebirdDatabase(scratch, "SYSDBA", "");
  {
    TAttachment attachment(scratch, "SYSDBA", "");
    // The whole script runs under one statement limit, as SQLite's does.
    TTimeouts timeouts;
    timeouts.statement = limits.statementSeconds;
    std::optional<TFbWatchdog> watchdog(std::in_place, *attachment.Handle(), timeouts);
    for (const TScriptStatement& statement : statements) {
      const std::string error = RunStatement(attachment.Handle(), statement.Text);
      if (error.empty()) continue;
      // Read before the reset destroys the watchdog. If it had cancelled the statement, the
      // message names the limit instead of the engine's error.
      const bool timedOut = watchdog->Cancelled();
      watchdog.reset();
      if (timedOut)
        throw EDatabaseError(where + ": line " + std::to_string(statement.Line) +
                             ": the script ran past the statement limit of " + std::to_string(limits.statementSeconds) +
                             " s (" + kStatementTimeoutKey + " in Params" +
                             (limits.connectionName.empty() ? std::string() : " of connection " + limits.connectionName) +
                             "); the database was not created");
      throw EDatabaseError(where + ": line " + std::to_string(statement.Line) + ": " + error);
    }
    // The watchdog was given this attachment's handle, so it has to end before the handle is
    // closed. Detaching must succeed before the rename, so that the engine is done with the file.
    watchdog.reset();
    const std::string detached = attachment.Detach();
    if (!detached.empty()) throw EDatabaseError("Cannot create the database from " + where + ": " + detached);
  }
  // The database takes its name only when complete, and never replaces a file that another
  // program made meanwhile.
  if (::renameat2(fd, scratchName.c_str(), fd, name.c_str(), RENAME_NOREPLACE) != 0)
    throw EDatabaseError("Cannot create " + databaseFile.toStdString() + ": " +
                         (errno == EEXIST ? std::string("another program made it meanwhile") : std::strerror(errno)));
  // The scratch name is gone after the rename, so the guard has nothing to remove.
  scratchGuard.kept = true;
}
