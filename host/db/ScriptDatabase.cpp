#include "host/db/ScriptDatabase.h"

#include "host/classes/TModuleFile.h"
#include "host/db/EDatabaseError.h"
#include "host/db/TSQLConnection.h"
#include "text/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where a statement stands on the way to its end, as SQLite's shell reads it (sqlite3_complete):
// the body of a CREATE TRIGGER holds semicolons of its own and ends only at "END;".
enum class TEndState { Start, Explain, Create, Statement, Body, BodySemicolon, BodyEnd };

bool IsIdChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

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
    case TEndState::Explain:
      if (create) return TEndState::Create;
      return explain || temp || trigger || end ? TEndState::Statement : TEndState::Explain;
    case TEndState::Create: return temp ? TEndState::Create : trigger ? TEndState::Body : TEndState::Statement;
    case TEndState::Statement: return TEndState::Statement;
    case TEndState::BodySemicolon: return end ? TEndState::BodyEnd : TEndState::Body;
    case TEndState::Body:
    case TEndState::BodyEnd: return TEndState::Body;
  }
  return state;
}

}  // namespace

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
      if (!meaningful) startLine = line;
      meaningful = true;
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
  finish();
  return result;
}

namespace {

// The first word of a statement, in upper case.
std::string Keyword(const std::string& statement) {
  std::string word;
  for (char c : statement) {
    if (std::isalpha(static_cast<unsigned char>(c)))
      word += UpperChar(c);
    else if (!word.empty())
      break;
  }
  return word;
}

// One Qt SQL connection for the length of a scope, removed again when the scope ends.
class TScratchConnection {
public:
  explicit TScratchConnection(const QString& file)
      : name_("kovrel-script-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
    db.setDatabaseName(file);
  }
  ~TScratchConnection() {
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(name_);
  }
  QSqlDatabase Database() const { return QSqlDatabase::database(name_, false); }

private:
  QString name_;
};

void RunScript(const QString& scriptFile, const QString& target, const std::vector<TScriptStatement>& statements) {
  const std::string where = scriptFile.toStdString();
  TScratchConnection scratch(target);
  QSqlDatabase db = scratch.Database();
  if (!db.open())
    throw EDatabaseError("Cannot create the database from " + where + ": " + db.lastError().text().toStdString());
  db.transaction();
  for (const TScriptStatement& statement : statements) {
    QSqlQuery query(db);
    if (!query.exec(QString::fromStdString(statement.Text))) {
      const std::string message = query.lastError().text().toStdString();
      query.finish();
      db.rollback();
      db.close();
      throw EDatabaseError(where + ": line " + std::to_string(statement.Line) + ": " + message);
    }
  }
  if (!db.commit())
    throw EDatabaseError("Cannot create the database from " + where + ": " + db.lastError().text().toStdString());
  db.close();
}

}  // namespace

void CreateDatabaseFromScript(const QString& scriptFile, const QString& databaseFile) {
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

  // The script runs into a file of its own that takes the database's name only when complete.
  QTemporaryFile scratch(databaseFile + ".XXXXXX");
  if (!scratch.open())
    throw EDatabaseError("Cannot create " + databaseFile.toStdString() + ": " + scratch.errorString().toStdString());
  scratch.close();
  RunScript(scriptFile, scratch.fileName(), statements);
  // The new file never replaces what bears the name. QFile::rename does not promise that: when
  // the name was taken after its own check, it copies the file over the one there, and a
  // program that made the database at the same moment and reads it sees it half written. A
  // file system without such a rename takes a link, which never replaces either.
  const QByteArray from = QFile::encodeName(scratch.fileName()), to = QFile::encodeName(databaseFile);
  bool moved = renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
  if (!moved && errno == EINVAL) moved = link(from.constData(), to.constData()) == 0;
  if (!moved) {
    const int error = errno;
    throw EDatabaseError("Cannot create " + databaseFile.toStdString() + ": " +
                         (error == EEXIST ? std::string("another program made it meanwhile") : std::strerror(error)));
  }
  // Renamed, there is nothing left to remove; linked, the scratch name goes with the object.
}

QString SQLiteDatabaseFile(const TComponent& /*module*/, const TComponent& component) {
  const auto* connection = qobject_cast<const TSQLConnection*>(&component);
  if (!connection || QString::fromStdString(connection->DriverName()).compare("SQLite", Qt::CaseInsensitive) != 0 ||
      connection->Database().empty())
    return {};
  return connection->DatabaseFilePath();
}

std::vector<QString> CreateMissingDatabases(const TComponent& module) {
  std::vector<QString> made;
  for (const TComponent* component : module.ComponentList()) {
    const QString file = SQLiteDatabaseFile(module, *component);
    if (file.isEmpty() || QFileInfo::exists(file)) continue;
    const QFileInfo info(file);
    const QString script = info.dir().filePath(info.completeBaseName() + ".sql");
    if (!QFileInfo::exists(script)) continue;
    try {
      CreateDatabaseFromScript(script, file);
    } catch (const EDatabaseError&) {
      // Another program that opened the module made it from the same script at the same moment.
      if (QFileInfo::exists(file)) continue;
      throw;
    }
    made.push_back(file);
  }
  return made;
}
