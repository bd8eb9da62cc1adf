#include "host/db/ScriptDatabase.h"

#include "host/classes/TModuleFile.h"
#include "host/classes/TemporaryFiles.h"
#include "host/db/ConnectionParams.h"
#include "host/db/EDatabaseError.h"
#include "host/db/FirebirdScript.h"
#include "host/db/TSQLConnection.h"
#include "text/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Where a statement stands on the way to its end, as SQLite's shell reads it (sqlite3_complete):
// the body of a CREATE TRIGGER holds semicolons of its own and ends only at "END;".
enum class TEndState { Start, Explain, Create, Statement, Body, BodySemicolon, BodyEnd };

bool IsIdChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

// Only the word is folded, so the second argument must already be in capitals. An empty word
// matches no keyword.
bool SameWord(const std::string& word, const char* upper) {
  if (word.size() != std::char_traits<char>::length(upper)) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (UpperChar(word[i]) != upper[i]) return false;
  return true;
}

// The state after a token other than ';' (word empty for a quoted name, literal or mark).
TEndState AfterToken(TEndState state, const std::string& word) {
  const bool create = SameWord(word, "CREATE"), explain = SameWord(word, "EXPLAIN");
  const bool temp = SameWord(word, "TEMP") || SameWord(word, "TEMPORARY"), trigger = SameWord(word, "TRIGGER");
  const bool end = SameWord(word, "END");
  switch (state) {
    case TEndState::Start: return explain ? TEndState::Explain : create ? TEndState::Create : TEndState::Statement;
    // EXPLAIN QUERY PLAN CREATE TRIGGER must still reach Create, so words such as QUERY and PLAN
    // leave the state as it is.
    case TEndState::Explain:
      if (create) return TEndState::Create;
      return explain || temp || trigger || end ? TEndState::Statement : TEndState::Explain;
    // TEMP may stand between CREATE and TRIGGER; any other word, as in CREATE TABLE, makes it a
    // statement that the next semicolon ends.
    case TEndState::Create: return temp ? TEndState::Create : trigger ? TEndState::Body : TEndState::Statement;
    case TEndState::Statement: return TEndState::Statement;
    // END counts only directly after a semicolon, so the END of a CASE expression inside the body
    // does not close the trigger.
    case TEndState::BodySemicolon: return end ? TEndState::BodyEnd : TEndState::Body;
    case TEndState::Body:
    case TEndState::BodyEnd: return TEndState::Body;
  }
  return state;
}

}  // namespace

// Walks the script once, feeding each token to AfterToken. In "CREATE TRIGGER ... BEGIN SELECT 1;
// END;" the first semicolon gives BodySemicolon, END gives BodyEnd, and the second semicolon
// finishes the piece. The semicolon that ends a statement is not part of its Text, while those
// inside a trigger body are kept.
std::vector<TScriptStatement> SplitSQLScript(const std::string& script) {
  std::vector<TScriptStatement> result;
  std::string current;
  bool meaningful = false;  // the piece holds more than blanks and comments
  int line = 1;
  int startLine = 1;
  TEndState state = TEndState::Start;
  auto finish = [&]() {
    if (meaningful) result.push_back({current, startLine});
    current.clear();
    meaningful = false;
    state = TEndState::Start;
  };
  const size_t n = script.size();
  for (size_t i = 0; i < n;) {
    const char c = script[i];
    if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      // Comments stay out of the statements.
      while (i < n && script[i] != '\n') ++i;
      // The newline itself is left for the main loop, which counts it and keeps it as the blank
      // between words.
      continue;
    }
    if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      i += 2;
      while (i < n && !(script[i] == '*' && i + 1 < n && script[i + 1] == '/')) {
        if (script[i] == '\n') ++line;
        ++i;
      }
      if (i < n) i += 2;
      if (meaningful) current += ' ';
      continue;
    }
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // Taken before the literal is copied, since the literal may span lines and advance the
      // count.
      if (!meaningful) startLine = line;
      meaningful = true;
      // The empty word makes a quoted "END" an ordinary token, so it cannot close a trigger body.
      state = AfterToken(state, {});
      const char close = c == '[' ? ']' : c;
      current += script[i++];
      while (i < n) {
        if (script[i] == '\n') ++line;
        current += script[i];
        if (script[i++] == close) {
          // A doubled quote stays inside the literal.
          if (close != ']' && i < n && script[i] == close) {
            current += script[i++];
            continue;
          }
          break;
        }
      }
      continue;
    }
    if (c == ';') {
      if (state == TEndState::Body || state == TEndState::BodySemicolon) {
        state = TEndState::BodySemicolon;
        current += c;
      } else {
        finish();
      }
      ++i;
      continue;
    }
    if (c == '\n') ++line;
    if (!std::isspace(static_cast<unsigned char>(c)) && !meaningful) {
      meaningful = true;
      startLine = line;
    }
    if (IsIdChar(static_cast<unsigned char>(c))) {
      // The word is taken whole so that END is not seen inside WEEKEND or END_DATE.
      std::size_t e = i;
      while (e < n && IsIdChar(static_cast<unsigned char>(script[e]))) ++e;
      const std::string word = script.substr(i, e - i);
      state = AfterToken(state, word);
      current += word;
      i = e;
      continue;
    }
    // sqlite3_complete's blanks; anything else, a vertical tab too, is a token to it.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') state = AfterToken(state, {});
    if (meaningful || !std::isspace(static_cast<unsigned char>(c))) current += c;
    ++i;
  }
  // Keeps a last statement that has no semicolon, and a trigger body that never reached its END.
  finish();
  return result;
}

namespace {

// The first word of a statement, in upper case.
std::string Keyword(const std::string& statement) {
  // Relies on SplitSQLScript having removed comments; otherwise a word in a leading comment would
  // be taken for the keyword.
  std::string word;
  for (char c : statement) {
    if (std::isalpha(static_cast<unsigned char>(c)))
      word += UpperChar(c);
    else if (!word.empty())
      break;
  }
  return word;
}

using TClock = std::chrono::steady_clock;

// The companions SQLite may make beside a database file while it writes it.
const std::vector<std::string> kSQLiteCompanions = {"-journal", "-wal", "-shm"};

std::string Errno() { return std::strerror(errno); }

// What the script spends, watched from SQLite's callbacks.
struct TScriptWatch {
  TClock::time_point until;
  bool timedOut = false;
  // A PRAGMA page_size ran; the page count that keeps the bytes is worked out again.
  bool pageSizeSet = false;
  bool limitRefused = false;
};

int WatchProgress(void* watch) {
  auto* w = static_cast<TScriptWatch*>(watch);
  if (TClock::now() < w->until) return 0;
  w->timedOut = true;
  return 1;
}

// The engine says what each statement is about to do: the script may not lift its own size limit.
int WatchActions(void* watch, int action, const char* pragma, const char* value, const char*, const char*) {
  if (action != SQLITE_PRAGMA || !pragma || !value) return SQLITE_OK;
  if (sqlite3_stricmp(pragma, "max_page_count") == 0) {
    static_cast<TScriptWatch*>(watch)->limitRefused = true;
    return SQLITE_DENY;
  }
  if (sqlite3_stricmp(pragma, "page_size") == 0) static_cast<TScriptWatch*>(watch)->pageSizeSet = true;
  return SQLITE_OK;
}

// The folder of a database and the file name in it, opened once so that the temporary and its
// removal, also from a signal handler, mean the same entries.
class TDatabaseFolder {
public:
  explicit TDatabaseFolder(const QString& databaseFile) {
    const QFileInfo info(databaseFile);
    path_ = QFile::encodeName(info.absolutePath()).toStdString();
    name_ = QFile::encodeName(info.fileName()).toStdString();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw EDatabaseError("Cannot create " + databaseFile.toStdString() + ": " + Errno());
  }
  ~TDatabaseFolder() { ::close(fd_); }
  TDatabaseFolder(const TDatabaseFolder&) = delete;
  TDatabaseFolder& operator=(const TDatabaseFolder&) = delete;
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  const std::string& Name() const { return name_; }
  // What every temporary of this database starts with.
  std::string TemporaryPrefix() const { return name_ + "."; }

private:
  std::string path_, name_;
  int fd_ = -1;
};

// The temporary the script runs into, with SQLite's companions: removed when the scope ends
// unless kept, and when SIGINT or SIGTERM ends the process first.
class TScratchDatabase {
public:
  explicit TScratchDatabase(const TDatabaseFolder& folder) : folder_(folder) {
    static std::atomic<unsigned> serial{0};
    int file = -1;
    // From before it exists, so that no moment is left in which a signal would miss it. A name
    // that is taken already holds our pid, so it is what a dead process of that pid left.
    for (int tries = 0; file < 0 && tries < 100; ++tries) {
      name_ = folder.TemporaryPrefix() + TemporaryTag() + std::to_string(++serial) + ".tmp";
      std::vector<std::string> names{name_};
      for (const std::string& companion : kSQLiteCompanions) names.push_back(name_ + companion);
      removal_.reset();
      removal_.emplace(folder.Fd(), names);
      // Private until it is complete, as a temporary file is.
      file = ::openat(folder.Fd(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (file < 0 && errno != EEXIST) break;
    }
    if (file < 0)
      throw EDatabaseError("Cannot create " + folder.Path() + "/" + folder.Name() + ": " +
                           (errno == EEXIST ? std::string("no free temporary name") : Errno()));
    ::close(file);
  }
  ~TScratchDatabase() {
    if (kept_) return;
    ::unlinkat(folder_.Fd(), name_.c_str(), 0);
    for (const std::string& companion : kSQLiteCompanions) ::unlinkat(folder_.Fd(), (name_ + companion).c_str(), 0);
  }
  TScratchDatabase(const TScratchDatabase&) = delete;
  TScratchDatabase& operator=(const TScratchDatabase&) = delete;
  std::string Path() const { return folder_.Path() + "/" + name_; }
  // Gives the temporary the database's name, which must still be free: 0, or the errno. The new
  // file never replaces what bears the name, since a program that made the database at the same
  // moment may be reading it; a file system without such a rename takes a link, which never
  // replaces either.
  int Keep() {
    bool moved = ::renameat2(folder_.Fd(), name_.c_str(), folder_.Fd(), folder_.Name().c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && errno == EINVAL && ::linkat(folder_.Fd(), name_.c_str(), folder_.Fd(), folder_.Name().c_str(), 0) == 0) {
      ::unlinkat(folder_.Fd(), name_.c_str(), 0);
      moved = true;
    }
    if (!moved) return errno;
    kept_ = true;
    return 0;
  }

private:
  const TDatabaseFolder& folder_;
  std::string name_;
  bool kept_ = false;
  std::optional<TSignalRemoval> removal_;
};

using TLiteHandle = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
using TLiteStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// Runs one statement of ours, outside the script's watch; false with the handle's error.
bool RunOwn(sqlite3* h, const std::string& sql, long long* value = nullptr) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return false;
  TLiteStatement stmt(raw, sqlite3_finalize);
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
    if (value) *value = sqlite3_column_int64(stmt.get(), 0);
  return rc == SQLITE_DONE;
}

// Sets the page count that keeps the main database and the temporary tables each to the byte
// limit at the page size in force.
bool LimitPages(sqlite3* h, long long maxBytes) {
  for (const std::string schema : {"temp", "main"}) {
    long long pageSize = 0;
    if (!RunOwn(h, "PRAGMA " + schema + ".page_size", &pageSize) || pageSize <= 0) return false;
    const long long pages = std::max(1LL, maxBytes / pageSize);
    if (!RunOwn(h, "PRAGMA " + schema + ".max_page_count = " + std::to_string(pages))) return false;
  }
  return true;
}

// Whether the file system of the folder has room left, which tells a full disk from our limit:
// SQLite reports both as SQLITE_FULL.
bool RoomLeft(const std::string& folder) {
  struct statvfs fs {};
  return ::statvfs(folder.c_str(), &fs) == 0 &&
         static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= (16ULL << 20);
}

std::string Megabytes(long long bytes) {
  return bytes % (1LL << 20) == 0 ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}

void RunScript(const QString& scriptFile, const std::string& target, const std::string& folder,
               const std::vector<TScriptStatement>& statements, const TScriptLimits& limits) {
  const std::string where = scriptFile.toStdString();
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(target.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  TLiteHandle h(raw, sqlite3_close_v2);
  const auto failure = [&](const std::string& why) {
    return EDatabaseError("Cannot create the database from " + where + ": " + why);
  };
  if (opened != SQLITE_OK) throw failure(h ? sqlite3_errmsg(h.get()) : sqlite3_errstr(opened));
  sqlite3_extended_result_codes(h.get(), 1);
  if (!LimitPages(h.get(), limits.maxBytes) || !RunOwn(h.get(), "BEGIN")) throw failure(sqlite3_errmsg(h.get()));

  TScriptWatch watch{TClock::now() + std::chrono::seconds(limits.statementSeconds)};
  sqlite3_progress_handler(h.get(), 1000, WatchProgress, &watch);
  for (const TScriptStatement& statement : statements) {
    const auto fail = [&](const std::string& why) {
      return EDatabaseError(where + ": line " + std::to_string(statement.Line) + ": " + why);
    };
    if (watch.pageSizeSet) {
      sqlite3_progress_handler(h.get(), 0, nullptr, nullptr);
      if (!LimitPages(h.get(), limits.maxBytes)) throw fail(sqlite3_errmsg(h.get()));
      sqlite3_progress_handler(h.get(), 1000, WatchProgress, &watch);
      watch.pageSizeSet = false;
    }
    sqlite3_set_authorizer(h.get(), WatchActions, &watch);
    sqlite3_stmt* rawStatement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(h.get(), statement.Text.data(), static_cast<int>(statement.Text.size()),
                                &rawStatement, &tail);
    sqlite3_set_authorizer(h.get(), nullptr, nullptr);
    TLiteStatement stmt(rawStatement, sqlite3_finalize);
    if (rc == SQLITE_OK && tail && Trim(std::string(tail, statement.Text.data() + statement.Text.size())) != "")
      throw fail("one statement expected, and more text follows it");
    if (rc == SQLITE_OK && stmt)
      while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      }
    if (rc == SQLITE_OK || rc == SQLITE_DONE) continue;
    if (watch.limitRefused)
      throw fail("PRAGMA max_page_count is not allowed in a database script: it would lift the size limit of " +
                 Megabytes(limits.maxBytes));
    if (watch.timedOut)
      throw fail("the script ran past the statement limit of " + std::to_string(limits.statementSeconds) + " s (" +
                 kStatementTimeoutKey + " in Params" +
                 (limits.connectionName.empty() ? std::string() : " of connection " + limits.connectionName) +
                 "); the database was not created");
    if ((rc & 0xff) == SQLITE_FULL && RoomLeft(folder))
      throw fail("the database or its temporary tables grew past the size limit of " + Megabytes(limits.maxBytes) +
                 " for a database made from a script; the database was not created");
    throw fail(sqlite3_errmsg(h.get()));
  }
  sqlite3_progress_handler(h.get(), 0, nullptr, nullptr);
  if (!RunOwn(h.get(), "COMMIT")) throw failure(sqlite3_errmsg(h.get()));
  const int closed = sqlite3_close(h.release());
  if (closed != SQLITE_OK) throw failure(sqlite3_errstr(closed));
}

}  // namespace

void CreateDatabaseFromScript(const QString& scriptFile, const QString& databaseFile, const TScriptLimits& limits) {
  QFile script(scriptFile);
  if (!script.open(QIODevice::ReadOnly))
    throw EDatabaseError("Cannot read " + scriptFile.toStdString() + ": " + script.errorString().toStdString());
  const std::vector<TScriptStatement> statements = SplitSQLScript(script.readAll().toStdString());
  // A script that lies beside a module runs when the module opens: it may fill its own new
  // database, but not reach other files (ATTACH creates or changes them, VACUUM INTO writes one).
  for (const TScriptStatement& statement : statements) {
    const std::string keyword = Keyword(statement.Text);
    if (keyword == "ATTACH" || keyword == "DETACH" || keyword == "VACUUM")
      throw EDatabaseError(scriptFile.toStdString() + ": line " + std::to_string(statement.Line) + ": " + keyword +
                           " is not allowed in a database script: it would touch files other than the new database");
  }
  if (QFileInfo::exists(databaseFile))
    throw EDatabaseError("Will not run " + scriptFile.toStdString() + " over the existing " + databaseFile.toStdString());

  const TDatabaseFolder folder(databaseFile);
  RemoveStaleTemporaries(folder.Fd(), folder.TemporaryPrefix(), kSQLiteCompanions);
  // The script runs into a file of its own that takes the database's name only when complete.
  TScratchDatabase scratch(folder);
  RunScript(scriptFile, scratch.Path(), folder.Path(), statements, limits);
  if (const int error = scratch.Keep())
    throw EDatabaseError("Cannot create " + databaseFile.toStdString() + ": " +
                         (error == EEXIST ? std::string("another program made it meanwhile") : std::strerror(error)));
}

QString ScriptDatabaseFile(const TComponent& /*module*/, const TComponent& component) {
  const auto* connection = qobject_cast<const TSQLConnection*>(&component);
  // A script makes a database that is a file, whose path the connection names; Firebird's
  // host:path and host/port:path name one on a server.
  const TEngineTraits* engine = connection ? FindEngine(connection->DriverName()) : nullptr;
  if (!engine || !engine->databaseIsFile || connection->Database().empty()) return {};
  const std::string& database = connection->Database();
  if (engine->id == TEngineId::Firebird && database.front() != '/' && database.find(':') != std::string::npos)
    return {};
  return connection->DatabaseFilePath();
}

std::vector<QString> CreateMissingDatabases(const TComponent& module) {
  std::vector<QString> made;
  for (const TComponent* component : module.ComponentList()) {
    const QString file = ScriptDatabaseFile(module, *component);
    if (file.isEmpty()) continue;
    const QFileInfo info(file);
    const QString script = info.dir().filePath(info.completeBaseName() + ".sql");
    if (!QFileInfo::exists(script)) continue;
    if (QFileInfo::exists(file)) {
      // What a run that died left beside a database made since goes too; a folder we may not
      // read keeps it, and the database opens as before.
      const QByteArray path = QFile::encodeName(info.absolutePath());
      const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0) {
        RemoveStaleTemporaries(folder, QFile::encodeName(info.fileName()).toStdString() + ".", kSQLiteCompanions);
        ::close(folder);
      }
      continue;
    }
    const auto* connection = static_cast<const TSQLConnection*>(component);
    TScriptLimits limits;
    limits.connectionName = connection->DisplayName();
    limits.statementSeconds =
        ReadConnectionParams(connection->Engine(), connection->Params(), limits.connectionName)
            .timeouts.statement;
    try {
      if (connection->Engine() == TEngineId::Firebird)
        CreateFirebirdDatabaseFromScript(script, file, limits);
      else
        CreateDatabaseFromScript(script, file, limits);
    } catch (const EDatabaseError&) {
      // Another program that opened the module made it from the same script at the same moment.
      if (QFileInfo::exists(file)) continue;
      throw;
    }
    made.push_back(file);
  }
  return made;
}
