// A secret given where the command line or a module takes connection settings: every option that
// the client library treats as a secret, and credentials inside a URI or key=value connection
// string given as the database, the host or a dbname option. Each is refused before anything
// connects, with a message that never repeats it, and a module that holds one is never saved.
#include "tests/cli/CommandSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {
// The value is new on each call: "s3cr" and a random 64-bit number in hex, so finding it in a
// message means that the message repeated it. It has only letters and digits and can stand in a
// URI, a key=value pair or JSON without escaping. It does not contain the word "secret", which the
// first test looks for in the messages, so a repeated value could not satisfy that check.
std::string FreshSecret() {
  return "s3cr" + QString::number(QRandomGenerator::system()->generate64(), 16).toStdString();
}

// The connection arguments with one of them replaced (or added when absent).
QStringList With(QStringList args, const QString& option, const QString& value) {
  // The list is taken by value, so the caller's base arguments stay as they are and one base can
  // serve many cases. An option found here must have its value right behind it, because the
  // element at at + 1 is overwritten.
  const qsizetype at = args.indexOf(option);
  // --option may be given several times, so it is appended even when the list already holds one.
  // Replacing the first would drop a setting that the connection itself may need.
  if (at >= 0 && option != "--option") args[at + 1] = value;
  else args << option << value;
  return args;
}

// The fixture has no state of its own. It only carries the engine, and each test creates its own
// table, secret and files.
class SecretOptions : public testing::TestWithParam<TEngine> {};

// The cases are not sorted by engine: libpq's, MariaDB's and Firebird's settings are all tried
// against each of the three, so a secret has to be refused even where the driver in use would not
// know the key.
TEST_P(SecretOptions, ASecretInAnyConnectionSettingIsRefusedWithoutRepeatingIt) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE t (id INT PRIMARY KEY, v INT)");
  const std::string secret = FreshSecret();
  const QString s = QString::fromStdString(secret);
  const QString name = QString::fromStdString(db->Name());
  const QString socket = QString::fromStdString(db->SocketFolder());
  const QStringList base = ConnectionArgs(*db) << "--table" << "t";
  // This control run uses the same arguments without a secret. If it failed, a status 2 below
  // could come from a broken connection setting, so the test stops here.
  ASSERT_EQ(RunUpdatesql(QStringList{"table"} << base).exitCode, 0) << "the plain connection works";

  // The rows differ from base in one setting. In the percent-encoded row %73 stands for "s", so
  // the password is "s" followed by the secret, and the secret itself is still there letter for
  // letter to be searched for. The rows that libpq cannot read open a bracket in "@[::1/" and
  // never close it, so a refusal cannot depend on the URI being parsed successfully.
  const struct {
    const char* what;
    QStringList args;
  } cases[] = {
      {"libpq's sslpassword", With(base, "--option", "sslpassword=" + s)},
      {"sslpassword after a blank", With(base, "--option", "sslmode=disable sslpassword=" + s)},
      {"MariaDB's passphrase", With(base, "--option", "MARIADB_OPT_TLS_PASSPHRASE=" + s)},
      {"MariaDB's option-file passphrase", With(base, "--option", "ssl-passphrase=" + s)},
      {"a URI as the dbname option", With(base, "--option", "dbname=postgresql://u:" + s + "@/" + name)},
      {"key=value pairs as the dbname option",
       With(base, "--option", "dbname='host=" + socket + " password=" + s + "'")},
      {"a URI as the database", With(base, "--database", "postgresql://u:" + s + "@/" + name + "?host=" + socket)},
      {"a URI with the password as a parameter", With(base, "--database", "postgres:///" + name + "?password=" + s)},
      {"a URI with a percent-encoded password", With(base, "--database", "postgresql://u:%73" + s + "@/" + name)},
      {"key=value pairs as the database", With(base, "--database", "dbname=" + name + " password='" + s + " x'")},
      {"key=value pairs as the host", With(base, "--host", "host=" + socket + " sslpassword=" + s)},
      {"a blank after the host's =", With(base, "--host", "host= sslpassword=" + s)},
      {"a URI libpq cannot read as the database", With(base, "--database", "postgresql://u:" + s + "@[::1/" + name)},
      {"a URI libpq cannot read as an option",
       With(base, "--option", "postgresql://u:" + s + "@[::1/" + name + "?a=b")},
      {"a URI that is no KEY=VALUE", With(base, "--option", "postgresql://u:" + s + "@/" + name)},
      {"Firebird's password in its connect block", With(base, "--option", "isc_dpb_password=" + s)},
      {"Firebird's encrypted password", With(base, "--option", " ISC_DPB_PASSWORD_ENC = " + s)},
      {"the environment's name as an option", With(base, "--option", "Isc_Password=" + s)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TCommandResult r = RunUpdatesql(QStringList{"table"} << c.args);
    // Status 2 together with empty standard output and a single line break on standard error pins
    // a refusal: one message line and no partial result that a caller could take for statements.
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray());
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    // Firebird takes no connection string in an option: such a key is refused as unknown.
    if (!r.err.contains("takes KEY=VALUE") && !r.err.contains("the Firebird driver has no such key")) {
      // Two other refusals are let through by the condition above: an option that is not KEY=VALUE
      // and a key unknown to Firebird's driver. Any other message has to say that the matter is a
      // secret.
      EXPECT_TRUE(r.err.contains("secret")) << r.err.toStdString();
    }
    // This holds for those two refusals as well. A message that quotes the rejected option back
    // would fail here, whatever its reason for refusing.
    EXPECT_FALSE(r.err.contains(secret.c_str())) << r.err.toStdString();
  }
}

// A module whose connection carries a secret is refused as it is read: nothing connects, the
// file stays as it was and the message does not repeat the secret.
TEST_P(SecretOptions, AModuleWithASecretInItsConnectionIsNeitherUsedNorSaved) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  db->Exec("CREATE TABLE t (id INT PRIMARY KEY, v INT)");
  const std::string secret = FreshSecret();
  const QString s = QString::fromStdString(secret);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  QJsonArray params;
  // MariaDB gets its socket through Params, while PostgreSQL gets the socket folder as its
  // HostName further down. Without these the plain module could not reach the test's server.
  if (GetParam() == TEngine::MariaDB) params << QString::fromStdString("UNIX_SOCKET=" + db->SocketFolder());
  const QString user = GetParam() == TEngine::Firebird
                           ? QStringLiteral("SYSDBA")
                           : QString::fromStdString(
                                 ServerSetting(GetParam() == TEngine::PostgreSQL ? "KOVREL_PG_USER" : "KOVREL_MY_USER"));
  const QString host = GetParam() == TEngine::PostgreSQL ? QString::fromStdString(db->SocketFolder()) : QString();
  const QString tableName = QString::fromStdString(db->Stored("t"));
  // Only Params and Database vary between modules. The components refer to each other by name:
  // updT has DataSet tblT, and tblT has SQLConnection Conn1, so asking for updT leads to the
  // connection that holds the secret. A renamed component has to be renamed in its reference too.
  const auto module = [&](const QJsonArray& connectionParams, const QString& database) {
    const QJsonObject properties{{"DriverName", QString::fromStdString(EngineName(GetParam()))},
                                 {"Database", database},
                                 {"HostName", host},
                                 {"UserName", user},
                                 {"Params", connectionParams}};
    const QJsonObject connection{{"class", "TKVRConnection"}, {"name", "Conn1"}, {"properties", properties}};
    const QJsonObject table{{"class", "TKVRTable"},
                            {"name", "tblT"},
                            {"properties", QJsonObject{{"SQLConnection", "Conn1"}, {"TableName", tableName}}}};
    const QJsonObject update{{"class", "TKVRUpdateSQL"},
                             {"name", "updT"},
                             {"properties", QJsonObject{{"DataSet", "tblT"}}}};
    return QJsonDocument(QJsonObject{{"format", "kovrel-module"}, {"version", 2},
                                     {"components", QJsonArray{connection, table, update}}})
        .toJson();
  };
  const QString name = QString::fromStdString(db->Name());
  // The three arrays start as copies of params, so the added entry is the only difference from the
  // module that is known to work.
  QJsonArray withPassphrase = params, withDbname = params, withConnectBlock = params;
  withPassphrase << "sslpassword=" + s;
  withConnectBlock << "ISC_DPB_PASSWORD=" + s;
  withDbname << "dbname=postgresql://u:" + s + "@/" + name;
  const struct {
    const char* what;
    QByteArray text;
  } cases[] = {
      {"sslpassword in Params", module(withPassphrase, name)},
      {"a URI as dbname in Params", module(withDbname, name)},
      {"a URI as the database", module(params, "postgresql://u:" + s + "@/" + name)},
      {"Firebird's password in Params", module(withConnectBlock, name)},
  };
  const QString file = dir.filePath("m.kvm");
  {
    // The inner block ends the QFile's life before the command runs. Its destructor closes the
    // file and writes out what is buffered; otherwise the command could read an incomplete module.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(module(params, name));
  }
  // The control run for modules: the same components without a secret must be accepted. Otherwise
  // a status 2 below might only mean that the JSON built here is no valid module.
  const TCommandResult plain = RunUpdatesql({"module", file, "--component", "updT"});
  ASSERT_EQ(plain.exitCode, 0) << "the module reader takes this module: " << plain.err.toStdString();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.text);
    }
    // --write asks for the module to be saved, which the control run did not. Only with it does an
    // unchanged file show that the refusal came before the saving.
    const TCommandResult r = RunUpdatesql({"module", file, "--component", "updT", "--write"});
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(secret.c_str())) << r.err.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is compared byte for byte with what was written before the run, so even a rewrite
    // that only changed the layout would be noticed.
    EXPECT_EQ(f.readAll(), c.text) << "the module was saved";
  }
}

// The function names each instance after its engine instead of a number. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Servers, SecretOptions, testing::Values(TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });
}  // namespace
