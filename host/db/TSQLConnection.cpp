#include "host/db/TSQLConnection.h"

#include "host/classes/TModuleFile.h"

#include "host/db/Catalog.h"
#include "host/db/ConnectionParams.h"
#include "host/db/EDatabaseError.h"
#include "host/db/EngineClient.h"
#include "host/db/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <fstream>
#include <optional>
#include <utility>

namespace {
std::atomic<unsigned> connectionCounter{0};

TSQLConnection::TLoginPrompt& InstalledPrompt() {
  static TSQLConnection::TLoginPrompt prompt;
  return prompt;
}

void ReplaceAll(std::string& text, const std::string& secret, const std::string& with) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + with.size()))
    text.replace(at, secret.size(), with);
}

void Wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

// The driver's own words, on one line.
std::string DriverText(const QSqlError& error) {
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.driverText().trimmed();
  if (text.isEmpty()) text = error.text().trimmed();
  return Simplified(text.toStdString());
}

bool IsAuthenticationFailure(TSQLConnection::TEngine engine, const QSqlError& error) {
  if (engine == TSQLConnection::TEngine::MariaDB) {
    const QString code = error.nativeErrorCode();
    return code == "1045" || code == "1698";
  }
  if (engine == TSQLConnection::TEngine::PostgreSQL) {
    const QString text = error.databaseText() + error.driverText();
    return text.contains("password authentication failed") || text.contains("no password supplied") ||
           text.contains("authentication failed");
  }
  return false;
}

// Like the client programs, a file that anyone may write is not trusted.
std::string OptionFilePassword(const std::string& file, const std::string& extraGroup) {
  QFileInfo info(QString::fromStdString(file));
  if (!info.isFile() || (info.permissions() & QFileDevice::WriteOther)) return {};
  std::ifstream in(file);
  return ReadOptionFilePassword(in, extraGroup);
}

std::string HomeOptionFile() {
  const QString home = QDir::homePath();
  return home.isEmpty() ? std::string() : (home + "/.my.cnf").toStdString();
}

QString QuoteIdentifier(const std::string& name, char quote) {
  std::string out(1, quote);
  for (char c : name) {
    if (c == quote) out += c;
    out += c;
  }
  out += quote;
  return QString::fromStdString(out);
}

bool NameLess(const std::string& a, const std::string& b) {
  const std::string la = Lower(a), lb = Lower(b);
  return la != lb ? la < lb : a < b;
}

}  // namespace

// Runs a catalog query; every row's columns as strings. PostgreSQL goes through libpq itself,
// because Qt's driver would wait for ever on a server that stopped answering; the others are
// bounded by the limits their drivers were opened with, and their failures name the limit by
// the engine's error code.
TCatalogRows CatalogRows(TSQLConnection& connection, QSqlDatabase& db, const QString& sql,
                         const QVariantList& values, const std::string& what) {
  if (connection.Engine() == TSQLConnection::TEngine::PostgreSQL) {
    // Our own catalog SQL: its only question marks are the placeholders.
    std::string numbered;
    int n = 0;
    for (const char c : sql.toStdString()) {
      if (c == '?') numbered += "$" + std::to_string(++n);
      else numbered += c;
    }
    std::vector<std::string> params;
    for (const QVariant& v : values) params.push_back(v.toString().toStdString());
    try {
      return PostgresRows(db, numbered, params, connection.Timeouts());
    } catch (const EEngineFailure& e) {
      connection.RaiseFailure(what, e);
    }
  }
  std::vector<std::vector<std::string>> rows;
  std::optional<EEngineFailure> failure;
  {
    const auto started = std::chrono::steady_clock::now();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok = query.prepare(sql);
    for (const QVariant& v : values) query.addBindValue(v);
    if (ok) ok = query.exec();
    if (ok) {
      const int columns = query.record().count();
      while (query.next()) {
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c) row.push_back(query.value(c).toString().toStdString());
        rows.push_back(std::move(row));
      }
      ok = !query.lastError().isValid();
      if (ok) {
        try {
          failure = CatalogWarning(connection.Engine(), db, connection.Timeouts());
        } catch (const EEngineFailure& e) {
          failure = e;
        }
      }
    }
    if (!ok) {
      // The code, not the driver's words, tells which limit was reached.
      const QSqlError error = query.lastError();
      failure = DriverFailure(connection.Engine(), error.nativeErrorCode().toStdString(), DriverText(error), started,
                              connection.Timeouts());
    }
  }
  if (!failure) return rows;
  connection.RaiseFailure(what, *failure);
}

std::vector<TTableRef> TableCandidates(const std::string& text, TSQLConnection::TEngine engine) {
  std::vector<TTableRef> written;
  const std::size_t dot = text.rfind('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < text.size())
    written.push_back({text.substr(0, dot), text.substr(dot + 1)});
  written.push_back({{}, text});
  std::vector<TTableRef> all = written;
  if (engine == TSQLConnection::TEngine::PostgreSQL) {
    for (const TTableRef& r : written) {
      TTableRef folded{Lower(r.schema), Lower(r.table)};
      if (folded.schema != r.schema || folded.table != r.table) all.push_back(folded);
    }
  }
  return all;
}

namespace {
// The key columns of one candidate in key order, or nothing when there is no such table.
std::optional<std::vector<std::string>> KeyColumns(TSQLConnection& c, QSqlDatabase& db,
                                                   const TTableRef& ref, const std::string& what) {
  std::vector<std::vector<std::string>> rows;
  switch (c.Engine()) {
    case TSQLConnection::TEngine::SQLite: {
      if (ref.schema.empty())
        rows = CatalogRows(c, db, "SELECT name, pk FROM pragma_table_info(?)", {QString::fromStdString(ref.table)}, what);
      else
        rows = CatalogRows(c, db, "SELECT name, pk FROM pragma_table_info(?, ?)",
                           {QString::fromStdString(ref.table), QString::fromStdString(ref.schema)}, what);
      if (rows.empty()) return std::nullopt;
      std::vector<std::pair<int, std::string>> keyed;
      for (const auto& row : rows) {
        const int position = std::atoi(row[1].c_str());
        if (position > 0) keyed.emplace_back(position, row[0]);
      }
      // The pk column numbers the key's columns; the rows come in table-column order.
      std::sort(keyed.begin(), keyed.end());
      std::vector<std::string> keys;
      for (auto& k : keyed) keys.push_back(std::move(k.second));
      return keys;
    }
    case TSQLConnection::TEngine::PostgreSQL: {
      QString qualified = QuoteIdentifier(ref.table, '"');
      if (!ref.schema.empty()) qualified = QuoteIdentifier(ref.schema, '"') + "." + qualified;
      rows = CatalogRows(c, db, "SELECT to_regclass(CAST(? AS text)) IS NOT NULL", {qualified}, what);
      if (rows.empty() || (rows[0][0] != "true" && rows[0][0] != "t" && rows[0][0] != "1")) return std::nullopt;
      rows = CatalogRows(c, db,
                         "SELECT a.attname FROM pg_catalog.pg_index i"
                         " CROSS JOIN LATERAL unnest(CAST(i.indkey AS int2[])) WITH ORDINALITY AS k(attnum, ord)"
                         " JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
                         " WHERE i.indisprimary AND i.indrelid = CAST(to_regclass(CAST(? AS text)) AS oid)"
                         " ORDER BY k.ord",
                         {qualified}, what);
      break;
    }
    case TSQLConnection::TEngine::MariaDB: {
      const QString schema = ref.schema.empty() ? QString("DATABASE()") : QString("?");
      QVariantList values;
      if (!ref.schema.empty()) values << QString::fromStdString(ref.schema);
      values << QString::fromStdString(ref.table) << QString::fromStdString(ref.table);
      // information_schema compares names without case; the engine here does not.
      const QString where = " WHERE TABLE_SCHEMA = " + schema +
                            " AND TABLE_NAME = ? AND CAST(TABLE_NAME AS BINARY) = CAST(? AS BINARY)";
      rows = CatalogRows(c, db, "SELECT TABLE_NAME FROM information_schema.TABLES" + where, values, what);
      if (rows.empty()) return std::nullopt;
      rows = CatalogRows(c, db,
                         "SELECT COLUMN_NAME FROM information_schema.STATISTICS" + where +
                             " AND INDEX_NAME = 'PRIMARY' ORDER BY SEQ_IN_INDEX",
                         values, what);
      break;
    }
  }
  std::vector<std::string> keys;
  for (auto& row : rows) keys.push_back(std::move(row[0]));
  return keys;
}
}  // namespace

TSQLConnection::TSQLConnection(TComponent* owner)
    : TComponent(owner), connectionName_(QString("kovrel-connection-%1").arg(++connectionCounter)) {}

TSQLConnection::~TSQLConnection() {
  Close();
  Wipe(sessionPassword_);
}

namespace {
template <class T>
bool Change(TSQLConnection& c, T& field, const T& value, std::string& password) {
  if (field == value) return false;
  // New settings mean a new login: the open connection and the password belong to the old one.
  c.Close();
  Wipe(password);
  field = value;
  return true;
}
}  // namespace

void TSQLConnection::SetDriverName(const std::string& v) { Change(*this, driverName_, v, sessionPassword_); }
void TSQLConnection::SetDatabase(const std::string& v) { Change(*this, database_, v, sessionPassword_); }
void TSQLConnection::SetHostName(const std::string& v) { Change(*this, hostName_, v, sessionPassword_); }
void TSQLConnection::SetPort(int v) { Change(*this, port_, v, sessionPassword_); }
void TSQLConnection::SetUserName(const std::string& v) { Change(*this, userName_, v, sessionPassword_); }
void TSQLConnection::SetParams(const std::vector<std::string>& v) {
  RefusePasswordInParams(v, DisplayName());
  Change(*this, params_, v, sessionPassword_);
}

QStringList TSQLConnection::QParams() const {
  QStringList result;
  for (const auto& p : params_) result << QString::fromStdString(p);
  return result;
}

void TSQLConnection::SetQParams(const QStringList& v) {
  std::vector<std::string> params;
  for (const auto& p : v) params.push_back(p.toStdString());
  SetParams(params);
}

TSQLConnection::TEngine TSQLConnection::Engine() const {
  const std::string name = Lower(driverName_);
  if (name == "sqlite") return TEngine::SQLite;
  if (name == "postgresql") return TEngine::PostgreSQL;
  if (name == "mariadb") return TEngine::MariaDB;
  throw EDatabaseError("Unknown driver \"" + driverName_ + "\" on connection " + DisplayName() +
                       ": use SQLite, PostgreSQL or MariaDB");
}

std::string TSQLConnection::DisplayName() const {
  if (!Name().empty()) return Name();
  std::string name = driverName_.empty() ? std::string("(no driver)") : driverName_;
  if (!database_.empty()) name += " " + database_;
  return name;
}

std::string TSQLConnection::FailureMessage(const std::string& what, const std::string& driverText) const {
  std::string message = what + " on connection " + DisplayName();
  if (!driverText.empty()) message += ": " + driverText;
  ReplaceAll(message, sessionPassword_, "********");
  return message;
}

TSQLConnection::TLoginPrompt TSQLConnection::SetLoginPrompt(TLoginPrompt prompt) {
  return std::exchange(InstalledPrompt(), std::move(prompt));
}

bool TSQLConnection::Connected() const { return db_.isValid() && db_.isOpen(); }

std::optional<EEngineFailure> TSQLConnection::SetUpSession(TEngine engine) {
  try {
    CheckClientLibrary(engine, db_);
    ApplySessionLimits(engine, db_, timeouts_);
  } catch (const EEngineFailure& e) {
    db_ = QSqlDatabase();
    return e;
  }
  return std::nullopt;
}

void TSQLConnection::CloseIfLost() {
  if (!Connected()) return;
  if (!StillAnswers(Engine(), db_, timeouts_)) Close();
}

void TSQLConnection::RaiseFailure(const std::string& what, const EEngineFailure& failure) {
  std::string text;
  switch (failure.Kind()) {
    case EEngineFailure::StatementTimeout:
      text = "the statement limit of " + std::to_string(timeouts_.statement) + " s (" + kStatementTimeoutKey +
             " in Params) was reached: " + failure.what();
      break;
    case EEngineFailure::LockTimeout:
      text = "the lock limit of " + std::to_string(timeouts_.lock) + " s (" + kLockTimeoutKey +
             " in Params) was reached waiting for a lock that another session holds: " + failure.what();
      break;
    case EEngineFailure::NoAnswer:
      text = "the server gave no answer within the statement limit of " + std::to_string(timeouts_.statement) +
             " s (" + kStatementTimeoutKey + " in Params); the connection was closed";
      Close();
      break;
    case EEngineFailure::Lost:
      text = std::string("the connection to the server broke: ") + failure.what();
      Close();
      break;
    case EEngineFailure::Refused:
    case EEngineFailure::Failed:
      text = failure.what();
      CloseIfLost();
      break;
  }
  throw EDatabaseError(FailureMessage(what, text));
}

QSqlDatabase& TSQLConnection::Connection() {
  Open();
  return db_;
}

void TSQLConnection::Close() {
  if (db_.isValid()) db_.close();
  db_ = QSqlDatabase();
  // Qt keeps the connection until it is removed by name, and only once no handle refers to it.
  if (QSqlDatabase::contains(connectionName_)) QSqlDatabase::removeDatabase(connectionName_);
}

void TSQLConnection::Open() {
  if (Connected()) return;
  Close();
  const TEngine engine = Engine();

  // Params are saved with the module, so a password there would be stored in the clear.
  TConnectionSettings settings = ReadConnectionParams(engine, params_, DisplayName());
  timeouts_ = settings.timeouts;
  QStringList& options = settings.driverOptions;
  const std::string& optionFile = settings.optionFile;
  const std::string& optionGroup = settings.optionGroup;
  if (!settings.connectTimeoutGiven) {
    switch (engine) {
      case TEngine::SQLite:
        options << QString("QSQLITE_BUSY_TIMEOUT=%1").arg(timeouts_.lock * 1000);
        break;
      case TEngine::PostgreSQL:
        options << QString("connect_timeout=%1").arg(timeouts_.connect);
        break;
      case TEngine::MariaDB:
        options << QString("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(timeouts_.connect);
        break;
    }
  }
  if (engine == TEngine::MariaDB) {
    // The read limit stands behind the server's own statement limit for a server that has
    // stopped answering, so it waits a little longer than that. It is set whether or not Params
    // give the engine's own connect option: without it a read from a stopped server waits for
    // ever. Put first, so that a read limit of the user's own in Params still wins.
    options.prepend(QString("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(timeouts_.statement + 2));
    options.prepend(QString("MYSQL_OPT_READ_TIMEOUT=%1").arg(timeouts_.statement + 2));
  }

  QString databaseName = QString::fromStdString(database_);
  if (engine == TEngine::SQLite && database_ != ":memory:") {
    if (database_.empty()) throw EDatabaseError("No database file given on connection " + DisplayName());
    const QString path = DatabaseFilePath();
    const QFileInfo file(path);
    if (!file.exists())
      throw EDatabaseError(FailureMessage("Opening the database failed",
                                          "the file " + path.toStdString() + " does not exist"));
    if (!file.isFile())
      throw EDatabaseError(FailureMessage("Opening the database failed",
                                          path.toStdString() + " is not a file"));
    // mode=rw: SQLite must not create a file that vanished after the check above.
    databaseName = "file:" + QString::fromLatin1(QUrl::toPercentEncoding(file.absoluteFilePath(), "/")) + "?mode=rw";
    options << "QSQLITE_OPEN_URI";
  }

  QString qtDriver = engine == TEngine::SQLite ? "QSQLITE" : engine == TEngine::PostgreSQL ? "QPSQL" : "QMARIADB";
  if (engine == TEngine::MariaDB && !QSqlDatabase::isDriverAvailable(qtDriver)) qtDriver = "QMYSQL";
  if (!QSqlDatabase::isDriverAvailable(qtDriver))
    throw EDatabaseError(FailureMessage("Opening the database failed",
                                        "the Qt driver " + qtDriver.toStdString() + " is not installed"));

  std::string password = sessionPassword_;
  if (engine == TEngine::MariaDB && password.empty())
    password = OptionFilePassword(optionFile.empty() ? HomeOptionFile() : optionFile, optionGroup);

  for (int prompts = 0;; ) {
    QSqlError error;
    bool connectLimitReached = false;
    std::optional<EEngineFailure> failure;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(qtDriver, connectionName_);
      db.setDatabaseName(databaseName);
      if (!hostName_.empty()) db.setHostName(QString::fromStdString(hostName_));
      if (port_ > 0) db.setPort(port_);
      if (!userName_.empty()) db.setUserName(QString::fromStdString(userName_));
      if (!password.empty()) db.setPassword(QString::fromStdString(password));
      db.setConnectOptions(options.join(';'));
      const auto started = std::chrono::steady_clock::now();
      if (db.open()) {
        db_ = db;
        if (password != sessionPassword_) sessionPassword_ = password;
        Wipe(password);
        failure = SetUpSession(engine);
        if (!failure) return;
      }
      error = db.lastError();
      connectLimitReached = std::chrono::steady_clock::now() - started >= std::chrono::seconds(timeouts_.connect);
      db.close();
    }
    if (failure) {
      // Only once the last handle of the block is gone can Qt let the connection go.
      Close();
      RaiseFailure("Opening the database failed", *failure);
    }
    QSqlDatabase::removeDatabase(connectionName_);

    std::string text = DriverText(error);
    ReplaceAll(text, password, "********");
    if (connectLimitReached)
      text = "the connect limit of " + std::to_string(timeouts_.connect) + " s (" + kConnectTimeoutKey +
             " in Params) was reached: " + text;
    if (IsAuthenticationFailure(engine, error) && InstalledPrompt() && prompts < 3) {
      ++prompts;
      std::string typed;
      if (InstalledPrompt()(*this, typed)) {
        Wipe(password);
        password = std::move(typed);
        continue;
      }
      Wipe(typed);
    }
    Wipe(password);
    throw EDatabaseError(FailureMessage("Opening the database failed", text));
  }
}

std::string TSQLConnection::QuoteString() {
  return Engine() == TEngine::MariaDB ? "`" : "\"";
}

void TSQLConnection::GetTableNames(TStrings* list, bool systemTables) {
  if (!list) throw EDatabaseError("No list given for the table names of connection " + DisplayName());
  QSqlDatabase& db = Connection();
  const std::string what = "Reading the table names failed";
  std::vector<std::string> names;
  switch (Engine()) {
    case TEngine::SQLite:
      for (const auto& row : CatalogRows(*this, db,
                                         "SELECT name, name LIKE 'sqlite\\_%' ESCAPE '\\' FROM sqlite_master"
                                         " WHERE type IN ('table', 'view')",
                                         {}, what)) {
        if (row[1] == "0" || systemTables) names.push_back(row[0]);
      }
      if (systemTables) names.push_back("sqlite_master");
      break;
    case TEngine::PostgreSQL:
      for (const auto& row : CatalogRows(*this, db,
                                         "SELECT n.nspname, c.relname, pg_catalog.pg_table_is_visible(c.oid),"
                                         " n.nspname IN ('pg_catalog', 'information_schema')"
                                         " FROM pg_catalog.pg_class c"
                                         " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
                                         " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')"
                                         " AND n.nspname !~ '^pg_toast'"
                                         " AND (n.nspname !~ '^pg_temp_' OR pg_catalog.pg_table_is_visible(c.oid))",
                                         {}, what)) {
        const bool visible = row[2] == "true" || row[2] == "t" || row[2] == "1";
        const bool system = row[3] == "true" || row[3] == "t" || row[3] == "1";
        if (system && !systemTables) continue;
        names.push_back(visible ? row[1] : row[0] + "." + row[1]);
      }
      break;
    case TEngine::MariaDB:
      for (const auto& row : CatalogRows(*this, db,
                                         "SELECT TABLE_NAME FROM information_schema.TABLES"
                                         " WHERE TABLE_SCHEMA = DATABASE()"
                                         " AND TABLE_TYPE IN ('BASE TABLE', 'VIEW', 'SYSTEM VERSIONED')",
                                         {}, what))
        names.push_back(row[0]);
      if (systemTables) {
        for (const auto& row : CatalogRows(*this, db,
                                           "SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES"
                                           " WHERE TABLE_SCHEMA IN ('information_schema', 'mysql',"
                                           " 'performance_schema', 'sys')",
                                           {}, what))
          names.push_back(row[0] + "." + row[1]);
      }
      break;
  }
  std::sort(names.begin(), names.end(), NameLess);
  names.erase(std::unique(names.begin(), names.end()), names.end());

  list->BeginUpdate();
  try {
    list->SetLines(names);
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

std::vector<std::string> TSQLConnection::PrimaryKeyFields(const std::string& tableName) {
  const std::string what = "Reading the primary key of table " + tableName + " failed";
  if (tableName.empty()) throw EDatabaseError(FailureMessage(what, "no table name given"));
  QSqlDatabase& db = Connection();
  for (const TTableRef& ref : TableCandidates(tableName, Engine())) {
    if (auto keys = KeyColumns(*this, db, ref, what)) return *keys;
  }
  throw EDatabaseError(FailureMessage(what, "there is no such table"));
}

QString TSQLConnection::DatabaseFilePath() const {
  const QString database = QString::fromStdString(database_);
  if (QDir::isAbsolutePath(database)) return QDir::cleanPath(database);
  QString folder;
  for (const TComponent* c = Owner(); c && folder.isEmpty(); c = c->Owner())
    folder = c->property(kModuleFolderProperty).toString();
  return QDir::cleanPath(QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(database));
}
