#include "tests/servers/TestDatabases.h"

#include "host/db/EDatabaseError.h"
#include "host/db/FirebirdScript.h"
#include "runtime/TKVRConnection.h"
#include "runtime/TKVRQuery.h"
#include "text/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <fstream>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace {
std::atomic<int> counter{0};

const std::map<std::string, std::string>& EnvFile() {
  static const std::map<std::string, std::string> values = [] {
    std::map<std::string, std::string> v;
    std::string path = qEnvironmentVariable("KOVREL_SERVERS_ENV").toStdString();
    if (path.empty()) path = KOVREL_SERVERS_ENV_FILE;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (!in.is_open() && path.size()) v["KOVREL_ENV_MISSING"] = path;
    return v;
  }();
  return values;
}

QSqlDatabase Open(const QString& name, const QString& driver, const std::string& database,
                  const std::string& socket, const std::string& user, const std::string& password = {}) {
  QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
  db.setDatabaseName(QString::fromStdString(database));
  if (driver == "QPSQL") db.setHostName(QString::fromStdString(socket));
  if (driver == "QMARIADB") db.setConnectOptions("UNIX_SOCKET=" + QString::fromStdString(socket));
  db.setUserName(QString::fromStdString(user));
  if (!password.empty()) db.setPassword(QString::fromStdString(password));
  if (!db.open()) {
    const std::string why = db.lastError().text().toStdString();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    throw std::runtime_error(why);
  }
  return db;
}

// KOVREL_FB_MODE=server puts the Firebird databases of a test run on the shared server; by
// default they are embedded files.
bool FirebirdOnServer() { return qEnvironmentVariable("KOVREL_FB_MODE") == "server"; }

// The embedded engine opens a file for one process alone in its default ServerMode (Super), so a
// program a test starts could not open the test's database while the test holds it. A root of
// the process's own (FIREBIRD: firebird.conf with SuperClassic, the system's plugins by link)
// and a lock folder of its own (FIREBIRD_LOCK), which the programs it starts inherit, let them
// share it. It must be in place before the engine first reads its configuration; a caller that
// set FIREBIRD itself keeps its own.
void ShareEmbeddedFirebirdFiles() {
  static QTemporaryDir root(QDir::tempPath() + "/kovrel-fbroot-XXXXXX");
  static const bool done = [] {
    if (qEnvironmentVariableIsSet("FIREBIRD") || !root.isValid()) return false;
    const QString system = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
    for (const char* entry : {"firebird.msg", "plugins", "intl", "UDF", "lib", "plugins.conf"})
      QFile::link(system + "/" + entry, root.filePath(entry));
    QFile conf(root.filePath("firebird.conf"));
    if (!conf.open(QIODevice::WriteOnly) || conf.write("ServerMode = SuperClassic\n") < 0) return false;
    conf.close();
    QDir(root.path()).mkdir("lock");
    qputenv("FIREBIRD", QFile::encodeName(root.path()));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(root.filePath("lock")));
    return true;
  }();
  (void)done;
}
}  // namespace

std::string EngineName(TEngine engine) {
  switch (engine) {
    case TEngine::SQLite: return "SQLite";
    case TEngine::PostgreSQL: return "PostgreSQL";
    case TEngine::MariaDB: return "MariaDB";
    case TEngine::Firebird: return "Firebird";
  }
  return "?";
}

std::string ServerSetting(const std::string& key) {
  if (qEnvironmentVariableIsSet(key.c_str())) return qEnvironmentVariable(key.c_str()).toStdString();
  const auto& v = EnvFile();
  auto it = v.find(key);
  return it == v.end() ? std::string() : it->second;
}

std::unique_ptr<TTestDatabase> TTestDatabase::Create(TEngine engine, std::string& whyNot) {
  std::unique_ptr<TTestDatabase> t(new TTestDatabase);
  t->engine_ = engine;
  const int n = ++counter;
  t->adminName_ = QString("test-admin-%1").arg(n);
  if (engine == TEngine::SQLite) {
    t->folder_ = std::make_unique<QTemporaryDir>();
    t->name_ = (t->folder_->path() + "/test.sqlite").toStdString();
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", t->adminName_);
    db.setDatabaseName(QString::fromStdString(t->name_));
    db.open();
    t->admin_ = db;
    return t;
  }
  if (engine == TEngine::Firebird) {
    t->user_ = "SYSDBA";
    t->serial_ = "kt_" + std::to_string(getpid()) + "_" + std::to_string(n);
    if (FirebirdOnServer()) {
      const std::string host = ServerSetting("KOVREL_FB_HOST");
      if (host.empty()) {
        std::string reason = ServerSetting("KOVREL_FB_ERROR");
        if (reason.empty()) reason = "the servers' env file " + ServerSetting("KOVREL_ENV_MISSING") + " is not there";
        whyNot = "The Firebird test server is not running: " + reason +
                 " (tests/servers/servers.sh start runs as the ctest fixture)";
        return nullptr;
      }
      t->name_ = host + ":" + ServerSetting("KOVREL_FB_FOLDER") + "/" + t->serial_ + ".fdb";
      t->secret_ = ServerSetting("KOVREL_FB_SECRET");
      // The client library reads the login from here, as a user's session would: the
      // connections under test and the programs the tests start log in with it.
      qputenv("ISC_USER", QByteArray::fromStdString(t->user_));
      qputenv("ISC_PASSWORD", QByteArray::fromStdString(t->secret_));
    } else {
      ShareEmbeddedFirebirdFiles();
      t->folder_ = std::make_unique<QTemporaryDir>();
      t->name_ = (t->folder_->path() + "/test.fdb").toStdString();
    }
    try {
      CreateFirebirdDatabase(t->name_, t->user_, t->secret_);
    } catch (const EDatabaseError& e) {
      whyNot = e.what();
      return nullptr;
    }
    try {
      t->admin_ = Open(t->adminName_, "QIBASE", t->name_, "", t->user_, t->secret_);
    } catch (const std::exception& e) {
      whyNot = std::string("The new Firebird database would not open: ") + e.what();
      return nullptr;
    }
    return t;
  }
  const std::string prefix = engine == TEngine::PostgreSQL ? "KOVREL_PG_" : "KOVREL_MY_";
  t->socket_ = ServerSetting(prefix + "SOCKET");
  t->user_ = ServerSetting(prefix + "USER");
  if (t->socket_.empty()) {
    std::string reason = ServerSetting(prefix + "ERROR");
    if (reason.empty()) reason = "the servers' env file " + ServerSetting("KOVREL_ENV_MISSING") + " is not there";
    whyNot = "The " + EngineName(engine) + " test server is not running: " + reason +
             " (tests/servers/servers.sh start runs as the ctest fixture)";
    return nullptr;
  }
  t->name_ = "kt_" + std::to_string(getpid()) + "_" + std::to_string(n);
  const QString driver = engine == TEngine::PostgreSQL ? "QPSQL" : "QMARIADB";
  try {
    {
      QSqlDatabase server = Open(t->adminName_ + "-server", driver,
                                 engine == TEngine::PostgreSQL ? "postgres" : "", t->socket_, t->user_);
      QSqlQuery q(server);
      if (!q.exec(QString::fromStdString("CREATE DATABASE " + t->name_)))
        throw std::runtime_error(q.lastError().text().toStdString());
    }
    QSqlDatabase::removeDatabase(t->adminName_ + "-server");
    t->admin_ = Open(t->adminName_, driver, t->name_, t->socket_, t->user_);
  } catch (const std::exception& e) {
    whyNot = "The " + EngineName(engine) + " test server refused a new database: " + e.what();
    return nullptr;
  }
  return t;
}

TTestDatabase::~TTestDatabase() {
  // What a role owns or was granted here must go before the role can.
  for (const std::string& login : logins_) {
    try {
      if (engine_ == TEngine::PostgreSQL) Exec("DROP OWNED BY " + Q(login));
      if (engine_ == TEngine::Firebird && !secret_.empty()) Exec("DROP USER " + login);
    } catch (...) {
      // A role left behind on a throwaway server goes with the server.
    }
  }
  admin_.close();
  admin_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(adminName_);
  if (engine_ == TEngine::SQLite) return;
  if (engine_ == TEngine::Firebird) {
    try {
      if (!secret_.empty()) DropFirebirdDatabase(name_, user_, secret_);
    } catch (...) {
      // A database left behind on a throwaway server goes with the server.
    }
    return;
  }
  const QString driver = engine_ == TEngine::PostgreSQL ? "QPSQL" : "QMARIADB";
  try {
    {
      QSqlDatabase server = Open(adminName_ + "-drop", driver,
                                 engine_ == TEngine::PostgreSQL ? "postgres" : "", socket_, user_);
      QSqlQuery q(server);
      q.exec(QString::fromStdString("DROP DATABASE " + name_ +
                                    (engine_ == TEngine::PostgreSQL ? " WITH (FORCE)" : "")));
      for (const std::string& login : logins_)
        q.exec(QString::fromStdString(engine_ == TEngine::PostgreSQL ? "DROP ROLE " + Q(login)
                                                                     : "DROP USER '" + login + "'@'localhost'"));
    }
    QSqlDatabase::removeDatabase(adminName_ + "-drop");
  } catch (...) {
    // A database left behind on a throwaway server goes with the server.
  }
}

void TTestDatabase::Configure(TSQLConnection& c) const {
  c.SetDriverName(EngineName(engine_));
  c.SetDatabase(name_);
  if (engine_ == TEngine::PostgreSQL) {
    c.SetHostName(socket_);
    c.SetUserName(user_);
  } else if (engine_ == TEngine::MariaDB) {
    c.SetUserName(user_);
    c.SetParams({"UNIX_SOCKET=" + socket_});
  } else if (engine_ == TEngine::Firebird) {
    c.SetUserName(user_);
  }
}

void TTestDatabase::Exec(const std::string& sql) {
  QSqlQuery q(admin_);
  if (!q.exec(QString::fromStdString(sql)))
    throw std::runtime_error(sql + ": " + q.lastError().text().toStdString());
}

long long TTestDatabase::Scalar(const std::string& sql) {
  QSqlQuery q(admin_);
  if (!q.exec(QString::fromStdString(sql)) || !q.next())
    throw std::runtime_error(sql + ": " + q.lastError().text().toStdString());
  return q.value(0).toLongLong();
}

std::string TTestDatabase::Q(const std::string& name) const {
  return QuoteIdentifier(name, engine_ == TEngine::MariaDB ? "`" : "\"");
}

std::string TTestDatabase::Stored(const std::string& unquoted) const {
  if (engine_ == TEngine::PostgreSQL) return Lower(unquoted);
  if (engine_ == TEngine::Firebird) return Upper(unquoted);
  return unquoted;
}

TQueryModule MakeQueryModule(const TTestDatabase& db) {
  TQueryModule m;
  m.module = std::make_unique<TComponent>();
  m.module->SetName("Module1");
  m.connection = new TKVRConnection(m.module.get());
  m.connection->SetName("Conn1");
  db.Configure(*m.connection);
  m.query = new TKVRQuery(m.module.get());
  m.query->SetName("Query1");
  m.query->SetSQLConnection(m.connection);
  return m;
}

std::string TTestDatabase::CreateLogin(const std::vector<std::string>& grants) {
  if (engine_ == TEngine::SQLite) throw std::runtime_error("a SQLite file has no logins");
  std::string login, grantee;
  if (engine_ == TEngine::Firebird) {
    // The embedded engine checks no password, and a login is only a name its grants go to; on
    // the server it is a user of the server's own with the run's password (ISC_PASSWORD).
    login = grantee = Upper(serial_ + "_u" + std::to_string(logins_.size() + 1));
    if (!secret_.empty()) Exec("CREATE USER " + login + " PASSWORD '" + secret_ + "'");
  } else {
    login = name_ + "_u" + std::to_string(logins_.size() + 1);
    grantee = engine_ == TEngine::PostgreSQL ? Q(login) : "'" + login + "'@'localhost'";
    Exec(engine_ == TEngine::PostgreSQL ? "CREATE ROLE " + grantee + " LOGIN" : "CREATE USER " + grantee);
  }
  logins_.push_back(login);
  for (std::string grant : grants) {
    for (std::size_t at = grant.find("%U"); at != std::string::npos; at = grant.find("%U", at + grantee.size()))
      grant.replace(at, 2, grantee);
    Exec(grant);
  }
  return login;
}
