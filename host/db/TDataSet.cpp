#include "host/db/TDataSet.h"

#include "host/db/EDatabaseError.h"
#include "host/db/SQLLexer.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <initializer_list>
#include <string_view>

namespace {
bool IsOneOf(const TSQLToken& t, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (t.IsWord(w)) return true;
  }
  return false;
}

std::string DriverText(const QSqlError& error) {
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.text().trimmed();
  return text.simplified().toStdString();
}

// The dataset's SQL made safe to run for its columns only, or an empty string with `why` set
// when it is not a single query. Parameters become NULL, since nothing is bound to them here;
// trailing semicolons and comments go, so that the wrapper's closing parenthesis stays code.
std::string QueryForColumns(const std::string& sql, bool backslashEscapes, std::string& why) {
  const std::vector<TSQLToken> tokens = TokenizeSQL(sql, backslashEscapes);
  std::size_t last = tokens.size();
  while (last > 0 && tokens[last - 1].IsSymbol(';')) --last;
  if (last == 0) {
    why = "it holds no statement";
    return {};
  }
  std::size_t first = 0;
  while (first < last && tokens[first].IsSymbol('(')) ++first;
  if (first >= last || !IsOneOf(tokens[first], {"SELECT", "WITH", "VALUES"})) {
    why = "it is not a query";
    return {};
  }
  const bool with = tokens[first].IsWord("WITH");
  bool mainFound = !with;
  int depth = 0;
  for (std::size_t i = 0; i < last; ++i) {
    const TSQLToken& t = tokens[i];
    if (t.IsSymbol('(')) {
      ++depth;
      // A statement in parentheses that writes: PostgreSQL's data-modifying WITH.
      if (i + 1 < last && IsOneOf(tokens[i + 1], {"INSERT", "UPDATE", "DELETE", "MERGE"})) {
        why = "it is not a query";
        return {};
      }
    } else if (t.IsSymbol(')')) {
      --depth;
    } else if (depth <= 0 && t.IsSymbol(';')) {
      why = "it holds more than one statement";
      return {};
    } else if (depth == 0 && !mainFound &&
               IsOneOf(t, {"SELECT", "VALUES", "INSERT", "UPDATE", "DELETE", "MERGE", "TABLE"})) {
      if (!IsOneOf(t, {"SELECT", "VALUES"})) {
        why = "it is not a query";
        return {};
      }
      mainFound = true;
    }
  }
  if (!mainFound) {
    why = "it is not a query";
    return {};
  }

  std::string text;
  std::size_t at = tokens[0].begin;
  for (std::size_t i = 0; i < last; ++i) {
    if (tokens[i].kind != TSQLToken::Parameter) continue;
    text.append(sql, at, tokens[i].begin - at);
    text += "NULL";
    at = tokens[i].end;
  }
  text.append(sql, at, tokens[last - 1].end - at);
  return text;
}

// Runs SQL whose success the caller needs; a failure names what failed.
void Exec(TSQLConnection& c, QSqlDatabase& db, const QString& sql, const std::string& what) {
  std::string failure;
  {
    QSqlQuery query(db);
    if (!query.exec(sql)) failure = DriverText(query.lastError());
  }
  if (failure.empty()) return;
  c.CloseIfLost();
  throw EDatabaseError(c.FailureMessage(what, failure));
}

// Holds the connection read-only while the field definitions are read, and gives back the old
// mode afterwards, so that whatever slips past the query check cannot change data.
class TReadOnlyGuard {
public:
  TReadOnlyGuard(TSQLConnection& c, QSqlDatabase& db) : c_(c), db_(db), engine_(c.Engine()) {
    const std::string what = "Making the connection read-only failed";
    if (engine_ == TSQLConnection::TEngine::SQLite) {
      QSqlQuery query(db_);
      if (!query.exec("PRAGMA query_only") || !query.next())
        throw EDatabaseError(c.FailureMessage(what, DriverText(query.lastError())));
      oldQueryOnly_ = query.value(0).toInt();
      query.finish();
      Exec(c_, db_, "PRAGMA query_only = 1", what);
    } else {
      Exec(c_, db_,
           engine_ == TSQLConnection::TEngine::PostgreSQL ? "BEGIN TRANSACTION READ ONLY"
                                                          : "START TRANSACTION READ ONLY",
           what);
    }
  }
  ~TReadOnlyGuard() {
    // Nothing may throw from here; a failed restore shows in the next statement's error.
    QSqlQuery query(db_);
    if (engine_ == TSQLConnection::TEngine::SQLite)
      query.exec(QString("PRAGMA query_only = %1").arg(oldQueryOnly_));
    else
      query.exec("ROLLBACK");
  }
  TReadOnlyGuard(const TReadOnlyGuard&) = delete;
  TReadOnlyGuard& operator=(const TReadOnlyGuard&) = delete;

private:
  TSQLConnection& c_;
  QSqlDatabase& db_;
  TSQLConnection::TEngine engine_;
  int oldQueryOnly_ = 0;
};

std::string DisplayName(const TDataSet& d) { return d.Name().empty() ? d.ClassName() : d.Name(); }
}  // namespace

void TFieldDefs::Update() { defs_ = dataSet_->ReadFieldDefs(); }

const TFieldDef& TFieldDefs::GetFieldDef(int index) const {
  if (index < 0 || index >= Count())
    throw EDatabaseError("Field definition index out of bounds (" + std::to_string(index) + ")");
  return defs_[static_cast<std::size_t>(index)];
}

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}
TDataSet::~TDataSet() = default;

void TDataSet::Notification(TComponent* component) {
  if (component && component == connection_.data()) connection_ = nullptr;
  TComponent::Notification(component);
}

TSQLConnection& TDataSet::RequireConnection() const {
  if (!connection_) throw EDatabaseError("Dataset " + DisplayName(*this) + " has no SQL connection");
  return *SQLConnection();
}

std::string TDataSet::PSGetTableName() { return SourceTableName(); }

// Without a connection there is no engine to ask; an empty quote string lets the editor go on.
std::string TDataSet::PSGetQuoteChar() { return connection_ ? SQLConnection()->QuoteString() : std::string(); }

std::string TDataSet::PSGetKeyFields() {
  const std::string table = PSGetTableName();
  if (table.empty()) return {};
  TStringList keys(RequireConnection().PrimaryKeyFields(table));
  return keys.CommaText();
}

std::vector<TFieldDef> TDataSet::ReadFieldDefs() {
  const std::string sql = MetadataSQL();
  if (sql.empty()) throw EDatabaseError("Dataset " + DisplayName(*this) + " has no query to read its fields from");
  TSQLConnection& connection = RequireConnection();
  std::string why;
  const std::string query =
      QueryForColumns(sql, connection.Engine() == TSQLConnection::TEngine::MariaDB, why);
  if (query.empty())
    throw EDatabaseError("The SQL of dataset " + DisplayName(*this) + " is refused: " + why +
                         "; only a SELECT can give the fields");

  QSqlDatabase& db = connection.Connection();
  const std::string what = "Reading the fields of dataset " + DisplayName(*this) + " failed";

  std::vector<TFieldDef> defs;
  std::string failure;
  {
    TReadOnlyGuard readOnly(connection, db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.exec("SELECT * FROM (\n" + QString::fromStdString(query) + "\n) AS q WHERE 0=1")) {
      const QSqlRecord record = q.record();
      defs.reserve(static_cast<std::size_t>(record.count()));
      for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        defs.push_back({field.name().toStdString(), field.metaType().name() ? field.metaType().name() : ""});
      }
    } else {
      failure = DriverText(q.lastError());
    }
  }
  // Only once the guard has given the connection back can it tell whether the server is gone.
  if (!failure.empty()) {
    connection.CloseIfLost();
    throw EDatabaseError(connection.FailureMessage(what, failure));
  }
  return defs;
}
