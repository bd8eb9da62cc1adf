// kovrel-updatesql as a gate in a build script, against each engine: what was not checked is no
// pass, every command ends by the one exit policy, and its messages name what the command line
// has (its options, the places a password comes from), never a control of the designer or a
// class of ours.
#include "tests/cli/CommandSupport.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// The tables of one engine's database, and statements files for them.
class TTruthFixture {
public:
  // Builds the tables and all the statements files up front, since the cases of one engine share a
  // single fixture. A case that left changed rows behind would alter what the later ones see.
  explicit TTruthFixture(TTestDatabase& db) : db_(db) {
    // Both tables have the same columns, so a statements file written for items also fits
    // empty_items, and a dry run there fails for want of a row and not for a wrong column. The
    // floating-point price is what the float warning case needs.
    for (const char* table : {"items", "empty_items"})
      db.Exec(std::string("CREATE TABLE ") + table + " (id INT NOT NULL PRIMARY KEY, name VARCHAR(40), price " +
              (db.Engine() == TEngine::MariaDB ? "DOUBLE" : "DOUBLE PRECISION") + ")");
    // The single row has id 1: a dry run on items finds it, "modify":1 counts it, and --row id=99
    // misses it.
    db.Exec("INSERT INTO items VALUES (1, 'one', 1.5)");
    // A reserved word as a column name can't be written without quotes, which is what makes the
    // commands table and schema mention --quote-fields.
    db.Exec("CREATE TABLE words (id INT NOT NULL PRIMARY KEY, " + db.Q("order") + " INT)");
    // Has no primary key, so the statements generated for it have nothing to put after WHERE.
    db.Exec("CREATE TABLE nokey (a INT, b INT)");
    // Parameters by the names of the fields as the engine stores them: Firebird's capitals.
    const auto p = [&](const char* name) { return QString::fromStdString(db.Stored(name)); };
    empty = files_.Write("{}");
    // Lacks the insert statement, which check must report as a warning while still ending with 0.
    // The placeholders are numbered by the order of the arg() values, not by their place in the
    // text: %1 is name and %2 is id, so Firebird gets SET name = :NAME WHERE id = :OLD_ID.
    partial = files_.Write(QStringLiteral(R"j({"modify": "UPDATE items SET name = :%1 WHERE id = :OLD_%2",
                              "delete": "DELETE FROM items WHERE id = :OLD_%2",
                              "refresh": "SELECT name FROM items WHERE id = :%2"})j")
                               .arg(p("name"), p("id"))
                               .toUtf8());
    // Has all four statements, so whatever goes wrong in a case that uses it comes from the row,
    // the table or the options, not from the file.
    whole = files_.Write(QStringLiteral(R"j({"insert": "INSERT INTO items (id, name, price) VALUES (:%2, :%1, :%3)",
                            "modify": "UPDATE items SET name = :%1 WHERE id = :OLD_%2",
                            "delete": "DELETE FROM items WHERE id = :OLD_%2",
                            "refresh": "SELECT name FROM items WHERE id = :%2"})j")
                             .arg(p("name"), p("id"), p("price"))
                             .toUtf8());
    // The tables have no column nme, so the engine refuses each of the four statements although
    // the row itself is there. That gives rowFound true together with rowsTouched false.
    refused = files_.Write(QStringLiteral(R"j({"insert": "INSERT INTO items (id, nme) VALUES (:%2, :%1)",
                              "modify": "UPDATE items SET nme = :%1 WHERE id = :OLD_%2",
                              "delete": "DELETE FROM items WHERE nme = :OLD_%1",
                              "refresh": "SELECT nme FROM items WHERE id = :%2"})j")
                               .arg(p("name"), p("id"))
                               .toUtf8());
    // Neither field is marked as a key, so the generated modify statement ends in a WHERE without
    // a condition.
    noKeyRequest = files_.Write(
        QStringLiteral(R"j({"table": "items", "fields": [{"name": "%2"}, {"name": "%1", "update": true}]})j")
            .arg(p("name"), p("id"))
            .toUtf8());
    // States no "where" of its own, so --where all on the command line contradicts nothing and
    // takes effect.
    keyedRequest = files_.Write(QStringLiteral(R"j({"table": "items", "fields": [{"name": "%2", "key": true},
                                                  {"name": "%1", "update": true}]})j")
                                    .arg(p("name"), p("id"))
                                    .toUtf8());
    // The same fields as in keyedRequest, but with "where": "key" in the request itself, which
    // clashes with --where all.
    whereKeyRequest = files_.Write(QStringLiteral(R"j({"table": "items", "where": "key",
        "fields": [{"name": "%2", "key": true}, {"name": "%1", "update": true}]})j")
                                       .arg(p("name"), p("id"))
                                       .toUtf8());
  }

  QStringList Connection() const { return ConnectionArgs(db_); }
  // Returns a list by value that the cases go on extending with <<, so their extra options end up
  // after the connection options.
  QStringList Check(const QString& file, const QString& table = "items") const {
    return QStringList{"check", "--statements", file, "--table", table} << Connection();
  }
  QStringList Table(const QString& table) const { return QStringList{"table", "--table", table} << Connection(); }
  // For generate, which gets the engine's name in place of a connection.
  QStringList Engine() const { return {"--engine", QString::fromStdString(EngineName(db_.Engine()))}; }
  // The connection options with another database, which does not exist.
  QStringList Unreachable() const {
    QStringList args = Connection();
    // Overwrites the value that follows --database. The option has to be in the list: indexOf
    // gives -1 when it is missing, and the write would then land on the first argument.
    args[args.indexOf("--database") + 1] =
        db_.Engine() == TEngine::SQLite ? files_.FilePath("none.sqlite") : QStringLiteral("no_such_database");
    return args;
  }
  // The connection options with the login that needs a password (Firebird: the server's own,
  // whose password the case takes out of the environment).
  QStringList PasswordLogin() const {
    QStringList args = Connection();
    if (db_.Engine() == TEngine::Firebird) return args;
    // Any engine but PostgreSQL gets the MariaDB setting here. SQLite has no such account, and the
    // case that uses this login is marked serversOnly.
    const char* user = db_.Engine() == TEngine::PostgreSQL ? "KOVREL_PG_PW_USER" : "KOVREL_MY_PW_USER";
    // Without the check, a list that has no --user would lose its first argument, since -1 + 1 is
    // 0.
    if (args.contains("--user")) args[args.indexOf("--user") + 1] = QString::fromStdString(ServerSetting(user));
    return args;
  }

  // What files_.Write returned for each file, set once in the constructor and handed to the
  // program as it stands.
  QString empty, partial, whole, refused, noKeyRequest, keyedRequest, whereKeyRequest;

private:
  // Held by reference, so the database has to outlive the fixture.
  TTestDatabase& db_;
  TStatementFiles files_;
};

// One run of the program and what is expected of it. The arguments and expected words are
// functions because they depend on the fixture and the engine, so the table of cases can be built
// without a database and serve every engine.
struct TTruthCase {
  const char* name;
  std::function<QStringList(const TTruthFixture&)> args;
  // In these cases 0 means done, perhaps with warnings; 1 means the statements have errors or
  // nothing was really checked; 2 means the command could not be carried out, as with a bad
  // option, a failed login or a missing table.
  int exitCode;
  // Each must stand in the output (standard output and error together).
  std::function<QStringList(TEngine)> says;
  // None of these may.
  QStringList never = {};
  // Skips the case where the database is not on a server, since there is no login to be refused.
  bool serversOnly = false;
  // Where a password is found without asking, taken out of the program's environment.
  bool withoutStoredPassword = false;
};

// Gives the lambdas a return type: a bare braced list after return can't be deduced, while
// Words({...}) is a QStringList.
QStringList Words(QStringList words) { return words; }

// A field's name as the engine stores it, unquoted: Firebird's in capitals.
QString Field(TEngine engine, const char* name) {
  return engine == TEngine::Firebird ? QString(name).toUpper() : QString(name);
}

// The comparison the engine's NULL-safe equality spells.
QString NullSafeOperator(TEngine engine) {
  // SQLite is the engine left over at the end, with plain IS.
  return engine == TEngine::PostgreSQL || engine == TEngine::Firebird ? "IS NOT DISTINCT FROM"
         : engine == TEngine::MariaDB                                 ? "<=>"
                                                                      : "IS";
}

// Words of the designer and class names of ours, which a command-line user never sees.
const QStringList kDesignerWords{"Quote Field Names", "Quote Table Name", "tick", "login prompt", "saved with the module",
                                 "in Params", "TKVR"};

// Built on the first call and shared by the runs for all engines. The lambdas capture nothing, so
// no fixture or database is kept alive through it. A new case needs just an entry here.
const std::vector<TTruthCase>& TruthCases() {
  static const std::vector<TTruthCase> cases{
      {.name = "four empty statements are nothing to check",
       .args = [](const TTruthFixture& f) { return f.Check(f.empty) << "--dry-run"; },
       .exitCode = 1,
       .says = [](TEngine) { return Words({"insert:1:1: error: All four statements are empty: nothing to check."}); },
       .never = {"not run", "rows"}},
      {.name = "an empty statement is a warning that names it",
       .args = [](const TTruthFixture& f) { return f.Check(f.partial); },
       .exitCode = 0,
       .says = [](TEngine) { return Words({"insert:1:1: warning: The insert statement is empty"}); }},
      {.name = "a row that --row does not find is an error",
       .args = [](const TTruthFixture& f) { return f.Check(f.whole) << "--dry-run" << "--row" << "id=99"; },
       .exitCode = 1,
       .says = [](TEngine) { return Words({"error: No row of the table has the key values given"}); }},
      {.name = "a dry run on an empty table ran nothing",
       .args = [](const TTruthFixture& f) { return f.Check(f.whole, "empty_items") << "--dry-run"; },
       .exitCode = 1,
       .says = [](TEngine) { return Words({"error: The dry run found no row in the table to run on"}); }},
      {.name = "JSON of a dry run whose every statement was refused touched no row",
       .args = [](const TTruthFixture& f) { return f.Check(f.refused) << "--dry-run" << "--json"; },
       .exitCode = 1,
       .says = [](TEngine) { return Words({"\"rowFound\":true", "\"rowsTouched\":false", "\"insert\":null"}); },
       .never = {"\"rowsTouched\":true"}},
      {.name = "JSON of a dry run that ran",
       .args = [](const TTruthFixture& f) { return f.Check(f.whole) << "--dry-run" << "--json"; },
       .exitCode = 0,
       .says = [](TEngine) { return Words({"\"rowFound\":true", "\"rowsTouched\":true", "\"modify\":1"}); }},
      {.name = "a name that needs quotes names the option",
       .args = [](const TTruthFixture& f) { return f.Table("words"); },
       .exitCode = 1,
       .says = [](TEngine) { return Words({"(--quote-fields"}); }},
      {.name = "schema's findings name the option too",
       .args = [](const TTruthFixture& f) { return QStringList{"schema"} << f.Connection(); },
       .exitCode = 1,
       .says = [](TEngine) { return Words({"(--quote-fields"}); }},
      {.name = "a table without a key names --key",
       .args = [](const TTruthFixture& f) { return f.Table("nokey"); },
       .exitCode = 1,
       .says = [](TEngine) { return Words({"WHERE is followed by no condition", "(--key COL"}); },
       .never = {"mark at least one key field"}},
      {.name = "a missing table is named as the user named it",
       .args = [](const TTruthFixture& f) { return f.Table("zz"); },
       .exitCode = 2,
       .says = [](TEngine) { return Words({"table: Reading the fields of table zz failed"}); }},
      {.name = "a --key column the table lacks",
       .args = [](const TTruthFixture& f) { return f.Table("items") << "--key" << "zz"; },
       .exitCode = 2,
       .says = [](TEngine) { return Words({"table: --key: items has no column \"zz\""}); }},
      {.name = "a failed connection of tables",
       .args = [](const TTruthFixture& f) { return QStringList{"tables"} << f.Unreachable(); },
       .exitCode = 2,
       .says = [](TEngine) { return Words({"kovrel-updatesql: tables: "}); }},
      {.name = "a password among the options is refused in the command line's words",
       .args = [](const TTruthFixture& f) { return f.Table("items") << "--option" << "PASSWORD=x"; },
       .exitCode = 2,
       .says =
           [](TEngine) { return Words({"--option with a password", "PGPASSWORD", "ISC_PASSWORD", "--password-prompt"}); },
       .never = {"PASSWORD=x"}},
      {.name = "a misspelt option key is named with the known ones",
       .args = [](const TTruthFixture& f) { return f.Table("items") << "--option" << "MYSQL_OPT_READ_DEFAULT_FILE=/x"; },
       .exitCode = 2,
       .says =
           [](TEngine e) {
             // The pieces are looked up one by one, which leaves open what the message says
             // between "the" and "has no such key". The last piece is a key that is valid for the
             // engine, as proof that the known keys are listed.
             return Words({"--option MYSQL_OPT_READ_DEFAULT_FILE: the", "has no such key", "STATEMENT_TIMEOUT",
                           e == TEngine::MariaDB      ? "MYSQL_READ_DEFAULT_FILE"
                           : e == TEngine::PostgreSQL ? "sslmode"
                           : e == TEngine::Firebird   ? "ISC_DPB_LC_CTYPE"
                                                      : "QSQLITE_BUSY_TIMEOUT"});
           }},
      {.name = "the limits keep their names in any case",
       .args = [](const TTruthFixture& f) { return QStringList{"tables"} << f.Connection() << "--option" << "statement_timeout=3"; },
       .exitCode = 0,
       .says = [](TEngine e) { return Words({Field(e, "items")}); }},
      {.name = "a login without its password says where one comes from",
       .args = [](const TTruthFixture& f) { return QStringList{"tables"} << f.PasswordLogin(); },
       .exitCode = 2,
       .says =
           [](TEngine e) {
             // The last branch stands for MariaDB, as serversOnly keeps SQLite away from this
             // case.
             return Words({e == TEngine::PostgreSQL ? "a password may come from PGPASSWORD, the password file"
                           : e == TEngine::Firebird ? "a password may come from ISC_PASSWORD"
                                                    : "a password may come from the option file",
                           "or --password-prompt"});
           },
       .serversOnly = true,
       .withoutStoredPassword = true},
      {.name = "generate checks its output",
       .args = [](const TTruthFixture& f) { return QStringList{"generate", f.noKeyRequest} << f.Engine(); },
       .exitCode = 1,
       .says = [](TEngine) { return Words({"modify:4:1: error: WHERE is followed by no condition", "(--key COL"}); }},
      {.name = "generate refuses an option that the request contradicts",
       .args = [](const TTruthFixture& f) { return QStringList{"generate", "--where", "all", f.whereKeyRequest}; },
       .exitCode = 2,
       .says = [](TEngine) { return Words({"where: \"key\", but the option --where all says otherwise"}); }},
      {.name = "generate takes --where, --null-safe, --engine and --lf",
       .args =
           [](const TTruthFixture& f) {
             // Options stand on both sides of the request file, so this also checks that the file
             // name need not come last.
             return QStringList{"generate", "--null-safe", "--text", "--lf", f.keyedRequest} << f.Engine() << "--where"
                                                                                            << "all";
           },
       .exitCode = 0,
       .says =
           [](TEngine e) {
             const QString id = Field(e, "id"), op = NullSafeOperator(e);
             // Matches the layout across lines, which works only with bare line feeds and so
             // depends on --lf. For PostgreSQL the text is WHERE, then "  id IS NOT DISTINCT FROM
             // :OLD_id", then "  AND name IS NOT DISTINCT FROM"; Firebird has ID and NAME.
             return Words({"WHERE\n  " + id + " " + op + " :OLD_" + id + "\n  AND " + Field(e, "name") + " " + op});
           },
       .never = {"\r\n"}},
      {.name = "the float warning names the comparison in use",
       .args = [](const TTruthFixture& f) { return f.Table("items") << "--where" << "all" << "--null-safe"; },
       .exitCode = 0,
       .says =
           [](TEngine e) {
             // --where all brings price into the condition, and --null-safe decides the operator
             // the message must quote: for MariaDB "price in WHERE is floating-point, and <=> on".
             // It is a warning, so the status stays 0.
             return Words({Field(e, "price") + " in WHERE is floating-point, and " + NullSafeOperator(e) + " on"});
           }},
  };
  return cases;
}

class CommandLineTruth : public testing::TestWithParam<TEngine> {};

// Runs all cases in one test, so the tables are created once per engine. The checks are EXPECT and
// not ASSERT, so one failing case doesn't hide the rest.
TEST_P(CommandLineTruth, EachCaseEndsWithItsStatusAndSaysWhatHappened) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const TTruthFixture fixture(*db);
  // No password from the test's own environment or files.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("PGPASSWORD");
  // Removing the variable would not be enough: libpq then falls back to the password file in the
  // home directory. A path that doesn't exist shuts that out too.
  env.insert("PGPASSFILE", "/nonexistent/pgpass");
  QProcessEnvironment asking = env;
  // Kept in env, because the other Firebird cases need it to log in.
  asking.remove("ISC_PASSWORD");
  for (const TTruthCase& c : TruthCases()) {
    if (c.serversOnly && !db->OnServer()) continue;
    // The cases share one test, so a failure has to carry the case's name to be traced.
    SCOPED_TRACE(c.name);
    const QStringList args = c.args(fixture);
    const TProgramRun r = RunProgram(KOVREL_UPDATESQL, args,
                                     {.Input = {}, .TimeoutMs = 60000, .Environment = c.withoutStoredPassword ? asking : env});
    // Standard error is appended after standard output, so the order is not that of printing, and
    // a case can't tell which of the two a phrase came from.
    const QByteArray output = r.Out + r.Err;
    EXPECT_EQ(r.ExitCode, c.exitCode) << args.join(' ').toStdString() << "\n" << output.toStdString();
    for (const QString& words : c.says(GetParam()))
      EXPECT_TRUE(output.contains(words.toUtf8())) << "missing: " << words.toStdString() << "\n" << output.toStdString();
    // The search is for plain substrings and respects case, so a short entry such as "tick" also
    // matches inside a longer word. A new message that contains it by chance fails here.
    for (const QString& words : c.never + kDesignerWords)
      EXPECT_FALSE(output.contains(words.toUtf8())) << "unwanted: " << words.toStdString() << "\n" << output.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CommandLineTruth,
                         testing::Values(TEngine::SQLite, TEngine::PostgreSQL, TEngine::MariaDB, TEngine::Firebird),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

// Without a terminal there is nobody to ask: refused before anything connects.
TEST(CommandLinePasswordPrompt, WithoutATerminalIsRefused) {
  // An absolute path as host makes libpq look for a socket in that directory. It is empty, so an
  // attempt to connect would fail with a different message from the one expected.
  QTemporaryDir dir;
  // setsid starts the program in a new session without a controlling terminal, even when the tests
  // run from one. With -w it waits and passes on the program's exit status.
  const TProgramRun r = RunProgram("setsid", {"-w", KOVREL_UPDATESQL, "tables", "--driver", "PostgreSQL", "--database",
                                              "shop", "--host", dir.path(), "--password-prompt"});
  EXPECT_EQ(r.ExitCode, 2) << r.Err.toStdString();
  EXPECT_EQ(r.Out, QByteArray());
  // Compared whole and not by phrases, so a connection error before or after the refusal would
  // show up.
  EXPECT_EQ(r.Err,
            "kovrel-updatesql: tables: --password-prompt needs a terminal to ask on, and this process has none; in a "
            "script, PGPASSWORD, the PostgreSQL password file or the MariaDB option file supply the password\n");
}

// Runs argv[2:] on a new terminal, types argv[1] and a line break once "Password" shows (Ctrl+C
// for an empty argv[1]), and gives back everything the terminal showed, then whether it echoes
// once the program is gone, and the program's exit status.
constexpr char kTypeAtThePrompt[] = R"py(
import os, pty, select, sys, termios, time
secret, argv = sys.argv[1].encode(), sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(argv[0], argv)
shown, typed, deadline = b"", False, time.time() + 60
while time.time() < deadline:
    if fd not in select.select([fd], [], [], 0.5)[0]:
        continue
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    shown += chunk
    if not typed and b"Password" in shown:
        os.write(fd, secret + b"\n" if secret else b"\x03")
        typed = True
status = os.waitpid(pid, 0)[1]
echo = termios.tcgetattr(fd)[3] & termios.ECHO
sys.stdout.buffer.write(shown + (b"\n[echo on]" if echo else b"\n[echo off]"))
sys.exit(os.waitstatus_to_exitcode(status) & 255)
)py";

// Runs the program on a pseudo-terminal through the Python script, for the engines that have a
// password account in the server settings.
class CommandLinePasswordPromptOnATerminal : public testing::TestWithParam<TEngine> {};

// Asked on the terminal when the server wants a password, without echo; the password logs in
// and shows nowhere.
TEST_P(CommandLinePasswordPromptOnATerminal, AsksWithoutEchoAndLogsIn) {
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const bool postgres = GetParam() == TEngine::PostgreSQL;
  const std::string user = ServerSetting(postgres ? "KOVREL_PG_PW_USER" : "KOVREL_MY_PW_USER");
  const std::string secret = ServerSetting(postgres ? "KOVREL_PG_PW_SECRET" : "KOVREL_MY_PW_SECRET");
  // An empty secret would make the script press Ctrl+C in place of typing a password, so the test
  // must not go on without one.
  ASSERT_FALSE(user.empty() || secret.empty()) << "the servers' env file names no password account";
  db->Exec("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40))");
  // The table belongs to the login that created the database, so the password account needs rights
  // to read its fields. For MariaDB the account is written out here, so KOVREL_MY_PW_USER has to
  // name that same account.
  db->Exec(postgres ? "GRANT SELECT ON items TO " + user : "GRANT ALL ON " + db->Name() + ".* TO 'kovrel_pw'@'localhost'");
  QStringList args = ConnectionArgs(*db);
  args[args.indexOf("--user") + 1] = QString::fromStdString(user);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // With this variable and the password file out of the way, a PostgreSQL login has to get its
  // password from the prompt.
  env.remove("PGPASSWORD");
  env.insert("PGPASSFILE", "/nonexistent/pgpass");
  // After -c and the script, the first argument is the text to type and the rest is the command to
  // run. The limit of 90 seconds exceeds the 60 for which the script reads, so a silent prompt
  // doesn't get the script killed while it is still reading.
  const TProgramRun r =
      RunProgram("python3", QStringList{"-c", kTypeAtThePrompt, QString::fromStdString(secret), KOVREL_UPDATESQL,
                                        "table", "--table", "items", "--text", "--password-prompt"}
                                << args,
                 {.Input = {}, .TimeoutMs = 90000, .Environment = env});
  EXPECT_EQ(r.ExitCode, 0) << r.Out.toStdString() << r.Err.toStdString();
  // The program's two output streams both go to the terminal and arrive in r.Out, so this also
  // shows that nothing was printed before the prompt.
  EXPECT_TRUE(r.Out.startsWith("Password of " + QByteArray::fromStdString(user) + " for ")) << r.Out.toStdString();
  // The terminal turns each line feed into CR LF, so the statements' own CR LF come out doubled.
  EXPECT_TRUE(r.Out.contains("\nUPDATE items\r")) << r.Out.toStdString();
  // A terminal with echo on would show the typed characters among the output, so their absence
  // proves that echo was off while typing.
  EXPECT_FALSE(r.Out.contains(QByteArray::fromStdString(secret))) << "the password was echoed or printed";
  // Holds what the Python script itself reports, since the program's own errors went to the
  // terminal.
  EXPECT_FALSE(r.Err.contains(QByteArray::fromStdString(secret)));
}

// Ctrl+C at the prompt ends the program as it always does, and the terminal echoes again.
TEST_P(CommandLinePasswordPromptOnATerminal, CtrlCAtThePromptLeavesTheTerminalEchoing) {
  // No table or grant is needed, as the run ends at the prompt.
  KOVREL_REQUIRE_DATABASE(db, GetParam());
  const bool postgres = GetParam() == TEngine::PostgreSQL;
  QStringList args = ConnectionArgs(*db);
  args[args.indexOf("--user") + 1] =
      QString::fromStdString(ServerSetting(postgres ? "KOVREL_PG_PW_USER" : "KOVREL_MY_PW_USER"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("PGPASSWORD");
  env.insert("PGPASSFILE", "/nonexistent/pgpass");
  // The empty string in the secret's place makes the script send byte 3, which the terminal turns
  // into SIGINT.
  const TProgramRun r =
      RunProgram("python3", QStringList{"-c", kTypeAtThePrompt, "", KOVREL_UPDATESQL, "tables", "--password-prompt"} << args,
                 {.Input = {}, .TimeoutMs = 90000, .Environment = env});
  // Python reports death by a signal as its negative number, and the script keeps the low eight
  // bits: SIGINT is 2, so -2 & 255 = 254. A program that caught the signal and exited with a code
  // such as 130 would fail here.
  EXPECT_EQ(r.ExitCode, 256 - SIGINT) << r.Out.toStdString() << r.Err.toStdString();
  // The script types only after it has seen the prompt, so this tells a real interruption from a
  // run that ended early.
  EXPECT_TRUE(r.Out.contains("Password of ")) << r.Out.toStdString();
  // The script reads the echo flag after the program has ended and writes the result last, hence
  // endsWith.
  EXPECT_TRUE(r.Out.endsWith("\n[echo on]")) << r.Out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, CommandLinePasswordPromptOnATerminal,
                         testing::Values(TEngine::PostgreSQL, TEngine::MariaDB),
                         [](const testing::TestParamInfo<TEngine>& info) { return EngineName(info.param); });

}  // namespace
