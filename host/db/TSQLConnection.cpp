/*
 * Keeps one Qt SQL connection that opens on first use, and reports its failures as EDatabaseError
 * with the password masked. Connection() leads to Open(), which reads the params, picks a password
 * and the installed Qt driver, and hands them to LogIn(), where the login is tried, the prompt
 * asked and the session set up. Changing a login setting goes through Close(), so the next use
 * logs in anew. Close() also moves the session number on and drops Qt's named connection. The
 * login prompt and the counter behind the connection names are shared by the whole process.
 */
#include "host/db/TSQLConnection.h"

#include "host/classes/TModuleFile.h"

#include "host/db/ConnectionParams.h"
#include "host/db/EDatabaseError.h"
#include "host/db/SQLCatalog.h"
#include "text/TextUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

namespace {
std::atomic<unsigned> connectionCounter{0};

// One prompt serves all connections; it is empty, and so tests false, until SetLoginPrompt()
// installs one.
TSQLConnection::TLoginPrompt& InstalledPrompt() {
  static TSQLConnection::TLoginPrompt prompt;
  return prompt;
}

void ReplaceAll(std::string& text, const std::string& secret, const std::string& with) {
  // An empty string is found at every position, so without this return the loop would insert
  // forever.
  if (secret.empty()) return;
  // The search goes on behind the inserted text, so a secret that occurs in its own replacement is
  // not replaced again.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + with.size()))
    text.replace(at, secret.size(), with);
}

void Wipe(std::string& secret) {
  // clear() alone would reset the length and leave the characters in the buffer, so they are
  // overwritten first.
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

// The Qt driver that serves the engine on this machine, or none.
QString InstalledQtDriver(const TEngineTraits& engine) {
  // The first available driver wins, so the order of qtDrivers is the order of preference.
  for (const char* driver : engine.qtDrivers) {
    if (QSqlDatabase::isDriverAvailable(driver)) return driver;
  }
  return {};
}

// Orders names without regard to case and settles ties by exact spelling: "Orders" comes before
// "orders", and both before "parts". The tie-break puts equal spellings next to each other, which
// std::unique in GetTableNames() relies on.
bool NameLess(const std::string& a, const std::string& b) {
  const std::string la = Lower(a), lb = Lower(b);
  return la != lb ? la < lb : a < b;
}
}  // namespace

// Qt registers connections by name for the whole process, and adding a name twice replaces the
// first connection. The atomic counter gives each object its own name, also when objects are made
// on several threads.
TSQLConnection::TSQLConnection(TComponent* owner)
    : TComponent(owner), connectionName_(QString("kovrel-connection-%1").arg(++connectionCounter)) {}

TSQLConnection::~TSQLConnection() {
  Close();
  // Close() leaves the password in place when keepPassword_ is set, so it is wiped here in either
  // case.
  Wipe(sessionPassword_);
}

namespace {
template <class T>
bool Change(TSQLConnection& c, T& field, const T& value, std::string& password) {
  // Setting the value a field already has leaves the connection open and the password in place.
  if (field == value) return false;
  // New settings mean a new login: the open connection and the password belong to the old one.
  c.Close();
  Wipe(password);
  field = value;
  return true;
}
}  // namespace

void TSQLConnection::SetDriverName(const std::string& v) { Change(*this, driverName_, v, sessionPassword_); }
void TSQLConnection::SetDatabase(const std::string& v) {
  // The check throws before Change() runs, so a refused value leaves the old name, the open
  // connection and the password untouched.
  RefuseSecretInConnectionText("database name", v, DisplayName(), wording_);
  Change(*this, database_, v, sessionPassword_);
}
void TSQLConnection::SetHostName(const std::string& v) {
  RefuseSecretInConnectionText("host name", v, DisplayName(), wording_);
  Change(*this, hostName_, v, sessionPassword_);
}
void TSQLConnection::SetPort(int v) { Change(*this, port_, v, sessionPassword_); }
void TSQLConnection::SetUserName(const std::string& v) { Change(*this, userName_, v, sessionPassword_); }
void TSQLConnection::SetParams(const std::vector<std::string>& v) {
  RefusePasswordInParams(v, DisplayName(), wording_);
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

TSQLConnection::TEngine TSQLConnection::Engine() const { return Traits().id; }

const TEngineTraits& TSQLConnection::Traits() const {
  if (const TEngineTraits* engine = FindEngine(driverName_)) return *engine;
  throw EDatabaseError("Unknown driver \"" + driverName_ + "\" on connection " + DisplayName() + ": use " +
                       DriverNameList());
}

const TEngineClient& TSQLConnection::Client() const { return Traits().Client(); }

std::vector<std::string> TSQLConnection::AvailableDrivers() {
  std::vector<std::string> names;
  for (const TEngineTraits& engine : EngineTable()) {
    if (!InstalledQtDriver(engine).isEmpty()) names.emplace_back(engine.driverName);
  }
  return names;
}

// Unnamed connections show their driver and database, such as "SQLite shop.db". The database text
// is masked because this name goes into the messages. An unknown driver does not throw here, since
// Traits() builds its own error from this name.
std::string TSQLConnection::DisplayName() const {
  if (!Name().empty()) return Name();
  std::string name = driverName_.empty() ? std::string("(no driver)") : driverName_;
  if (!database_.empty()) name += " " + MaskCredentials(database_);
  return name;
}

// Uses FindEngine() rather than Traits(), so that a message can still be built when the driver is
// unknown. The session password is replaced last, over the whole message, so it is also caught in
// `what` and in the display name.
std::string TSQLConnection::FailureMessage(const std::string& what, const std::string& driverText) const {
  std::string message = what + " on connection " + DisplayName();
  // A server quotes the database name it was given, and libpq what it could not read.
  const TEngineTraits* engine = FindEngine(driverName_);
  // The engine's own rewording names what it means and quotes nothing it was given.
  const std::string words = engine ? engine->Client().DriverWords(driverText, DatabaseFilePath()) : driverText;
  if (words != driverText) message += ": " + words;
  else if (!driverText.empty()) message += ": " + MaskCredentials(driverText);
  ReplaceAll(message, sessionPassword_, "********");
  return message;
}

// Hands back the prompt that was installed before, so a caller can put it back later.
TSQLConnection::TLoginPrompt TSQLConnection::SetLoginPrompt(TLoginPrompt prompt) {
  return std::exchange(InstalledPrompt(), std::move(prompt));
}

bool TSQLConnection::Connected() const { return db_.isValid() && db_.isOpen(); }

std::optional<EEngineFailure> TSQLConnection::SetUpSession(const TEngineClient& client) {
  try {
    client.CheckClientLibrary(db_);
    client.ApplySessionLimits(db_, timeouts_);
  } catch (const EEngineFailure& e) {
    // Only the member's handle is dropped here. LogIn() still holds its own, closes it, and
    // removes the connection once that handle is gone.
    db_ = QSqlDatabase();
    return e;
  }
  return std::nullopt;
}

void TSQLConnection::CloseIfLost() {
  if (!Connected()) return;
  // A failed statement does not prove that the connection is lost, so the server is asked before
  // anything is closed.
  if (!Client().StillAnswers(db_, timeouts_)) Close();
}

// Reaching a statement or lock limit leaves the connection open. No answer and a broken connection
// close it, and the remaining kinds close it only if the server has stopped answering. With limits
// of 5 and 3 seconds, a lock timeout reads "the lock limit of 3 s (...) was reached".
void TSQLConnection::RaiseFailure(const std::string& what, const EEngineFailure& failure) {
  std::string text;
  switch (failure.Kind()) {
    case EEngineFailure::StatementTimeout:
      text = "the statement limit of " + std::to_string(timeouts_.statement) + " s (" +
             ParamsSetting(kStatementTimeoutKey, wording_) + ") was reached: " + failure.what();
      break;
    case EEngineFailure::LockTimeout:
      text = "the lock limit of " + std::to_string(timeouts_.lock) + " s (" + ParamsSetting(kLockTimeoutKey, wording_) +
             ") was reached waiting for a lock that another session holds: " + failure.what();
      break;
    case EEngineFailure::NoAnswer: {
      text = "the server gave no answer within the statement limit of " + std::to_string(timeouts_.statement) +
             " s (" + ParamsSetting(kStatementTimeoutKey, wording_) + "); the connection was closed";
      // Asked while the connection is still open: the request names its session.
      const std::string stopped = db_.isValid() ? Client().StopServerWork(db_, timeouts_) : std::string();
      if (!stopped.empty()) text += ", and " + stopped;
      Close();
      break;
    }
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
  // Moves on with each call, even when nothing is open. Since Open() calls Close() first, a new
  // object goes from 0 to 1 on its first opening, and a later Close() makes it 2.
  ++session_;
  if (!keepPassword_) Wipe(sessionPassword_);
  if (db_.isValid()) db_.close();
  // This handle must go before removeDatabase(), as Qt warns about a connection that is still in
  // use when it is removed.
  db_ = QSqlDatabase();
  // Qt keeps the connection until it is removed by name, and only once no handle refers to it.
  if (QSqlDatabase::contains(connectionName_)) QSqlDatabase::removeDatabase(connectionName_);
}

namespace {
// The Qt driver for the engine; one that is not installed is an EDatabaseError.
QString QtDriver(const TSQLConnection& c, const TEngineTraits& engine) {
  const QString qtDriver = InstalledQtDriver(engine);
  if (!qtDriver.isEmpty()) return qtDriver;
  throw EDatabaseError(c.FailureMessage("Opening the database failed",
                                        std::string("the Qt driver ") + engine.qtDrivers.front() + " is not installed"));
}
}  // namespace

void TSQLConnection::Open() {
  if (Connected()) return;
  // Clears what a dead connection left behind, so that the name is free for addDatabase(). Without
  // keepPassword_ this also wipes the session password, so the login below starts from the stored
  // one.
  Close();
  const TEngineTraits& engine = Traits();
  const TEngineClient& client = engine.Client();

  // Params are saved with the module, so a password there would be stored in the clear.
  const TConnectionSettings settings = ReadConnectionParams(engine.id, params_, DisplayName(), wording_);
  // Must come before the names are built, because ConnectLimitReached() puts timeouts_.connect
  // into its text.
  timeouts_ = settings.timeouts;
  QStringList options = client.DriverOptions(settings);
  std::string password = sessionPassword_;
  // A password that worked earlier in the session goes before the stored one; likewise UserName
  // goes before the user in the params.
  if (password.empty()) password = client.StoredPassword(settings);
  const std::string userName = userName_.empty() ? settings.userName : userName_;
  const TConnectionNames names{database_, DatabaseFilePath(), DisplayName(),
                               [this](const std::string& what, const std::string& why) {
                                 return FailureMessage(what, why);
                               },
                               hostName_, port_, timeouts_, ConnectLimitReached(), userName, &password};
  std::string refused;
  const QString databaseName = client.DriverDatabaseName(names, options, refused);
  if (!refused.empty()) {
    Wipe(password);
    throw EDatabaseError(refused);
  }
  const QString qtDriver = QtDriver(*this, engine);
  LogIn(client, qtDriver, databaseName, options, userName, password);
}

void TSQLConnection::LogIn(const TEngineClient& client, const QString& qtDriver, const QString& databaseName,
                           const QStringList& options, const std::string& userName, std::string& password) {
  // The first try uses the password it was given and each of up to three prompts allows one more,
  // so there are at most four tries. Only a refused login is tried again; other failures leave the
  // loop at once.
  for (int prompts = 0;; ) {
    QSqlError error;
    bool connectLimitReached = false;
    std::optional<EEngineFailure> failure;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(qtDriver, connectionName_);
      db.setDatabaseName(databaseName);
      // Unset values are not passed on, which leaves the driver's own defaults in force.
      if (!hostName_.empty()) db.setHostName(QString::fromStdString(hostName_));
      if (port_ > 0) db.setPort(port_);
      if (!userName.empty()) db.setUserName(QString::fromStdString(userName));
      if (!password.empty()) db.setPassword(QString::fromStdString(password));
      db.setConnectOptions(options.join(';'));
      const auto started = std::chrono::steady_clock::now();
      if (db.open()) {
        db_ = db;
        if (password != sessionPassword_) sessionPassword_ = password;
        Wipe(password);
        failure = SetUpSession(client);
        if (!failure) return;
      }
      error = db.lastError();
      // The time taken tells whether the limit was the cause: with a limit of 5 seconds, a failure
      // after 5.1 seconds counts as reaching it and one after 0.2 seconds does not. The steady
      // clock is not moved by changes to the system time.
      connectLimitReached = std::chrono::steady_clock::now() - started >= std::chrono::seconds(timeouts_.connect);
      db.close();
    }
    if (failure) {
      // Only once the last handle of the block is gone can Qt let the connection go.
      Close();
      // Does not return. db_ is empty by now, so the failure is only put into words and no further
      // request goes to the server.
      RaiseFailure("Opening the database failed", *failure);
    }
    // Frees the name, which the next round registers again.
    QSqlDatabase::removeDatabase(connectionName_);

    std::string text = DriverText(error);
    // The password just tried may differ from sessionPassword_, the only one FailureMessage()
    // looks for, so it is masked here while it is still known.
    ReplaceAll(text, password, "********");
    if (connectLimitReached) text = ConnectLimitReached() + ": " + text;
    const bool refusedLogin = client.IsAuthenticationFailure(error);
    if (refusedLogin && InstalledPrompt() && prompts < 3) {
      ++prompts;
      std::string typed;
      // A false return means the user cancelled; the refusal is then reported like one without a
      // prompt.
      if (InstalledPrompt()(*this, typed)) {
        Wipe(password);
        password = std::move(typed);
        continue;
      }
      Wipe(typed);
    }
    Wipe(password);
    // The driver's words ("no password supplied") do not say where one may come from.
    if (refusedLogin) {
      // Firebird ends its words with a full stop, which the clause after them must not follow.
      while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
      text += "; a password may come from " + client.PasswordSources(wording_);
    }
    throw EDatabaseError(FailureMessage("Opening the database failed", text));
  }
}

std::string TSQLConnection::ConnectLimitReached() const {
  return "the connect limit of " + std::to_string(timeouts_.connect) + " s (" +
         ParamsSetting(kConnectTimeoutKey, wording_) + ") was reached";
}

std::string TSQLConnection::QuoteString() const { return Traits().dialect.quote; }

void TSQLConnection::GetTableNames(TStrings* list, bool systemTables) {
  // Checked before Connection(), so a missing list does not open the database.
  if (!list) throw EDatabaseError("No list given for the table names of connection " + DisplayName());
  QSqlDatabase& db = Connection();
  const std::string what = "Reading the table names failed";
  std::vector<std::string> names = CatalogTableNames(*this, db, systemTables, what);
  std::sort(names.begin(), names.end(), NameLess);
  // Drops exact duplicates only; "Orders" and "orders" both stay.
  names.erase(std::unique(names.begin(), names.end()), names.end());

  // The list is touched only once the names are read and sorted, so a failure before this leaves
  // its old lines.
  const TUpdateBracket bracket(*list);
  list->SetLines(std::move(names));
}

std::vector<std::string> TSQLConnection::KeyFields(const std::string& tableName) {
  const std::string what = "Reading the key of table " + tableName + " failed";
  if (tableName.empty()) throw EDatabaseError(FailureMessage(what, "no table name given"));
  const TTableFacts facts = ReadTableFacts(*this, tableName);
  // Tells a missing table from one without a key, for which the result is empty.
  if (!facts.known) throw EDatabaseError(FailureMessage(what, "there is no such table"));
  return ChooseKey(facts).columns;
}

QString TSQLConnection::ModuleFolder() const {
  QString folder;
  // The nearest owner with a folder wins. One without the property yields an empty string, and the
  // search goes on upwards.
  for (const TComponent* c = Owner(); c && folder.isEmpty(); c = c->Owner())
    folder = c->property(kModuleFolderProperty).toString();
  return folder;
}

// With the module folder /srv/app, "../data/shop.db" becomes /srv/data/shop.db. The path is worked
// out from the text alone, whichever engine is set and whether or not the file exists.
QString TSQLConnection::DatabaseFilePath() const {
  const QString database = QString::fromStdString(database_);
  if (QDir::isAbsolutePath(database)) return QDir::cleanPath(database);
  const QString folder = ModuleFolder();
  return QDir::cleanPath(QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(database));
}
