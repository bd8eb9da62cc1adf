// kovrel-updatesql run as a program: its output for good requests, and one error line for bad ones.
#include "sqlgen/SQLGenerator.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>

namespace {

using Result = TProgramRun;

// Starts the built program, whose path the build passes in as a macro. Without an input argument
// the program finds its standard input empty, and a run gets 30 seconds.
Result RunCli(const QStringList& args, const QByteArray& input = QByteArray()) {
  return RunProgram(QStringLiteral(KOVREL_UPDATESQL), args, {.Input = input, .TimeoutMs = 30000});
}

// The length is passed along, so a zero byte in the string would not cut the result short.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// The most a request may hold, as the program states it.
constexpr qint64 kLimit = 64 * 1024 * 1024;

// The order is insert, modify, delete, refresh. An empty line parts two statements, and the last
// one ends with a line break too. The expected text is written out here, so this case does not
// lean on the generator.
const char* const kExample1Text =
    "INSERT INTO CUSTOMER\r\n  (ID, NAME, CITY)\r\nVALUES\r\n  (:ID, :NAME, :CITY)\r\n"
    "\r\n"
    "UPDATE CUSTOMER\r\nSET\r\n  NAME = :NAME,\r\n  CITY = :CITY\r\nWHERE\r\n  ID = :OLD_ID\r\n"
    "\r\n"
    "DELETE FROM CUSTOMER\r\nWHERE\r\n  ID = :OLD_ID\r\n"
    "\r\n"
    "SELECT NAME, CITY\r\nFROM CUSTOMER\r\nWHERE\r\n  ID = :ID\r\n";

TEST(CliGenerate, CustomerExampleAsText) {
  Result r = RunCli({"generate", "--text", KOVREL_EXAMPLES "/customer.json"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, QByteArray());
  EXPECT_EQ(r.Out, QByteArray(kExample1Text));
}

// Names with quotes, a backslash, a control character and a non-ASCII letter must survive the
// JSON round trip and come out escaped by the generator's rule.
const char* const kTrickyRequest = R"({"table": "SALES.KUNDE", "quoteString": "\"", "quoteTable": true,
  "quoteFields": true, "fields": [
    {"name": "ID", "key": true},
    {"name": "A\"B", "update": true},
    {"name": "c\\d\u0001e", "key": false, "update": true},
    {"name": "Straße", "key": true, "update": true},
    {"name": "SKIPPED"}]})";

TGenRequest TrickyRequest() {
  TGenRequest r;
  r.TableText = "SALES.KUNDE";
  r.QuoteString = "\"";
  r.QuoteTable = r.QuoteFields = true;
  r.Fields = {{.Name = "ID", .Key = true}, {.Name = "A\"B", .Update = true}, {.Name = "c\\d\x01" "e", .Update = true},
              {.Name = "Stra\xc3\x9f" "e", .Key = true, .Update = true}, {.Name = "SKIPPED"}};
  return r;
}

// Compares the raw bytes first and the parsed object after, because QJsonObject sorts its keys and
// would hide their order in the output. A failed ASSERT leaves only this helper; the calling test
// goes on.
void ExpectJsonStatements(const QByteArray& out, const TGenStatements& want) {
  ASSERT_TRUE(out.startsWith("{\"insert\": ")) << out.toStdString();
  ASSERT_TRUE(out.endsWith("}\n"));
  // The only newline is the one at the very end, so the line breaks within the statements must be
  // written as escapes.
  EXPECT_EQ(out.count('\n'), 1) << "one line of JSON";
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(out, &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  QJsonObject o = doc.object();
  // Four keys and no more, so an extra key in the output is noticed as well.
  EXPECT_EQ(o.size(), 4);
  EXPECT_EQ(o.value("insert").toString().toStdString(), want.Insert);
  EXPECT_EQ(o.value("modify").toString().toStdString(), want.Modify);
  EXPECT_EQ(o.value("delete").toString().toStdString(), want.Delete);
  EXPECT_EQ(o.value("refresh").toString().toStdString(), want.Refresh);
  // The keys stand in statement order, not sorted.
  EXPECT_LT(out.indexOf("\"modify\""), out.indexOf("\"delete\""));
  EXPECT_LT(out.indexOf("\"delete\""), out.indexOf("\"refresh\""));
}

TEST(CliGenerate, JsonFromStandardInputDashAndFile) {
  const TGenStatements want = GenerateSQL(TrickyRequest());
  ASSERT_NE(want.Insert.find("\"A\"\"B\""), std::string::npos);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("request.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kTrickyRequest);
  file.close();

  for (const QStringList& args : {QStringList{"generate"}, QStringList{"generate", "-"}, QStringList{"generate", path}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    Result r = RunCli(args, args.size() == 2 && args[1] == path ? QByteArray() : QByteArray(kTrickyRequest));
    EXPECT_EQ(r.ExitCode, 0);
    // A key field marked for update too is what the check warns of; nothing else is on stderr.
    EXPECT_EQ(r.Err, "modify:5:3: warning: The key field \"Stra\xc3\x9f" "e\" is assigned in SET, so saving a row may "
                     "change its key.\n");
    ExpectJsonStatements(r.Out, want);
  }
}

TEST(CliGenerate, MissingQuoteStringAndMarksDefaultToEmptyAndFalse) {
  Result r = RunCli({"generate"}, R"({"table": "T", "quoteFields": true, "fields": [{"name": "ID", "key": true},
                                  {"name": "N", "update": true}, {"name": "X"}]})");
  TGenRequest want;
  want.TableText = "T";
  want.QuoteFields = true;
  want.Fields = {{.Name = "ID", .Key = true}, {.Name = "N", .Update = true}, {.Name = "X"}};
  EXPECT_EQ(r.ExitCode, 0);
  ExpectJsonStatements(r.Out, GenerateSQL(want));
  // With no quote string the identifiers stay bare while the parameters are still quoted.
  EXPECT_TRUE(r.Out.contains(R"(  (ID, N)\r\nVALUES\r\n  (:\"ID\", :\"N\"))")) << r.Out.toStdString();
}

// Without fields there is no key to find a row by: the statements are printed, and the WHEREs
// that compare nothing are error findings.
TEST(CliGenerate, TextOfAnEmptyFieldList) {
  Result r = RunCli({"generate", "--text"}, R"({"table": "T", "fields": []})");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.contains("modify:4:1: error: WHERE is followed by no condition")) << r.Err.toStdString();
  TGenRequest empty;
  empty.TableText = "T";
  TGenStatements s = GenerateSQL(empty);
  EXPECT_EQ(r.Out, Bytes(s.Insert + "\r\n\r\n" + s.Modify + "\r\n\r\n" + s.Delete + "\r\n\r\n" + s.Refresh + "\r\n"));
}

// A JSON string literal as Qt's writer gives it.
QByteArray QtJsonLiteral(const std::string& text) {
  const QByteArray array = QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

// The output is written in pieces without Qt's writer; byte for byte it must be what that writer
// gives, for every control character, the JSON specials, non-ASCII text, a name longer than a
// piece and more text than a piece, in JSON and as text.
TEST(CliGenerate, OutputBytesAreQtJsonWritersBytes) {
  TGenRequest want;
  want.TableText = "T\\\"/\x7f";
  want.QuoteString = "\"";
  want.QuoteTable = want.QuoteFields = true;
  std::string controls;
  for (char c = 1; c < 0x20; ++c) controls += c;
  for (const std::string& name :
       {controls, std::string("\"\\/\x7f"), std::string("Stra\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80"),
        std::string(70000, 'W') + "\t", std::string("FIELD_LONG_ENOUGH")})
    want.Fields.push_back({.Name = name, .Key = want.Fields.empty(), .Update = true});
  for (int i = 0; i < 5000; ++i) want.Fields.push_back({.Name = "F\t" + std::to_string(i), .Update = i % 3 != 0});

  QJsonArray fields;
  for (const TGenField& f : want.Fields)
    fields.append(QJsonObject{{"name", QString::fromStdString(f.Name)}, {"key", f.Key}, {"update", f.Update}});
  const QJsonObject request{{"table", QString::fromStdString(want.TableText)}, {"quoteString", "\""},
                            {"quoteTable", true}, {"quoteFields", true}, {"fields", fields}};
  const QByteArray input = QJsonDocument(request).toJson();

  const TGenStatements s = GenerateSQL(want);
  Result json = RunCli({"generate"}, input);
  EXPECT_EQ(json.ExitCode, 0) << json.Err.toStdString();
  const QByteArray expected = "{\"insert\": " + QtJsonLiteral(s.Insert) + ", \"modify\": " + QtJsonLiteral(s.Modify) +
                              ", \"delete\": " + QtJsonLiteral(s.Delete) + ", \"refresh\": " +
                              QtJsonLiteral(s.Refresh) + "}\n";
  ASSERT_GT(expected.size(), 3 * 64 * 1024);
  EXPECT_TRUE(json.Out == expected) << "the first difference is at byte "
                                    << std::mismatch(json.Out.begin(), json.Out.end(), expected.begin()).first -
                                           json.Out.begin();

  Result text = RunCli({"generate", "--text"}, input);
  EXPECT_EQ(text.ExitCode, 0);
  EXPECT_TRUE(text.Out == Bytes(s.Insert + "\r\n\r\n" + s.Modify + "\r\n\r\n" + s.Delete + "\r\n\r\n" + s.Refresh + "\r\n"));
}

// The layout of the --text output for any statements: the generator's strings with an empty line
// between them and a line break after the last.
QByteArray Text(const TGenStatements& s) {
  return Bytes(s.Insert + "\r\n\r\n" + s.Modify + "\r\n\r\n" + s.Delete + "\r\n\r\n" + s.Refresh + "\r\n");
}

// The escapes of a whole character beyond the BMP are one character, in keys' values as in names.
TEST(CliGenerate, EscapedSurrogatePairIsOneCharacter) {
  Result r = RunCli({"generate", "--text"},
                    R"({"table": "T\ud83d\ude00", "fields": [{"name": "\uD83D\uDE00", "key": true},)"
                    R"( {"name": "N\ud83d\ude00", "update": true}]})");
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  TGenRequest want;
  want.TableText = "T\xF0\x9F\x98\x80";
  want.Fields = {{.Name = "\xF0\x9F\x98\x80", .Key = true}, {.Name = "N\xF0\x9F\x98\x80", .Update = true}};
  EXPECT_EQ(r.Out, Text(GenerateSQL(want)));
}

// The forms a request can take mean the same whichever reader takes them: escapes in keys and
// names, raw UTF-8, every blank, and a byte order mark (left to Qt's document).
TEST(CliGenerate, SpellingsOfOneRequestGiveOneResult) {
  struct Case {
    const char* Name;
    QByteArray Request;
  };
  const Case cases[] = {
      {.Name = "Plain",
       .Request = R"({"table": "T/\u00e9", "fields": [{"name": "ID", "key": true}, {"name": "N", "update": true}]})"},
      {.Name = "EscapedKeysAndSlash",
       .Request = R"({"t\u0061ble": "T\/\u00E9", "fields": [{"n\u0061me": "ID", "\u006bey": true},)"
                  R"( {"name": "N", "upd\u0061te": true}]})"},
      {.Name = "RawUtf8AndBlanks",
       .Request = "\r\n\t {\"table\"\t:\r\n\"T/\xC3\xA9\" ,\"fields\":[ {\"name\":\"ID\",\"key\":true} ,"
                  "{\"name\":\"N\",\"update\"\t:true}\n]}\n "},
      {.Name = "ByteOrderMark",
       .Request = "\xEF\xBB\xBF{\"table\": \"T/\xC3\xA9\", \"fields\": [{\"name\": \"ID\", \"key\": true}, "
                  "{\"name\": \"N\", \"update\": true}]}"},
  };
  TGenRequest want;
  want.TableText = "T/\xC3\xA9";
  want.Fields = {{.Name = "ID", .Key = true}, {.Name = "N", .Update = true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Result r = RunCli({"generate", "--text"}, c.Request);
    // The slash needs quotes that the request does not ask for: the check's error, the same for each.
    EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.startsWith("insert:1:13: error: The table name T/\xC3\xA9 is not read as one name"))
        << r.Err.toStdString();
    EXPECT_EQ(r.Out, Text(GenerateSQL(want)));
  }
}

// What the engine computes or assigns reads the same through either reader, and is never written.
TEST(CliGenerate, ComputedAndAssignedFieldsWithReturning) {
  const QByteArray plain = R"({"table": "gv", "returning": true, "fields": [{"name": "id", "key": true, "assigned": true},)"
                           R"( {"name": "qty", "update": true}, {"name": "total", "update": true, "generated": true}]})";
  // A byte order mark hands the same request to Qt's document.
  for (const QByteArray& request : {plain, "\xEF\xBB\xBF" + plain}) {
    Result r = RunCli({"generate", "--text"}, request);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.startsWith("INSERT INTO gv\r\n  (qty)\r\nVALUES\r\n  (:qty)\r\nRETURNING id, total\r\n\r\n"
                                 "UPDATE gv\r\nSET\r\n  qty = :qty\r\n"))
        << r.Out.toStdString();
  }
}

// A request may hold 64 MB. Past that it is refused, by its size where the source tells one and
// by what it delivers where it does not.
TEST(CliGenerate, RequestLargerThanTheLimitIsRefused) {
  const QByteArray request = R"({"table": "T", "fields": [{"name": "ID", "key": true}, {"name": "N", "update": true}]})";
  const QByteArray atTheLimit = request + QByteArray(kLimit - request.size(), ' ');
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString sparse = dir.filePath("sparse.json");
  {
    QFile f(sparse);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kLimit + 1));
  }
  const QByteArray tooLarge = ": the request is larger than 64 MB, the most a request may hold\n";
  struct Case {
    const char* Label;
    QStringList Args;
    QByteArray Input;
    int ExitCode;
    QByteArray Err;
  };
  const Case cases[] = {
      {"FileOneBytePast", {"generate", sparse}, {}, 2, "kovrel-updatesql: " + sparse.toUtf8() + tooLarge},
      {"DevZero", {"generate", "/dev/zero"}, {}, 2, "kovrel-updatesql: /dev/zero" + tooLarge},
      {"PipeOneBytePast", {"generate"}, atTheLimit + " ", 2, "kovrel-updatesql: standard input" + tooLarge},
      {"PipeAtTheLimit", {"generate"}, atTheLimit, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Result r = RunCli(c.Args, c.Input);
    EXPECT_EQ(r.ExitCode, c.ExitCode);
    EXPECT_EQ(r.Err, c.Err);
    EXPECT_EQ(r.Out.isEmpty(), c.ExitCode != 0);
  }
}

// A source that never ends is read to one byte past the limit and no further: what this test
// could write into the pipe is what the program took plus what the pipe held when it let go.
TEST(CliGenerate, AnEndlessSourceIsReadOnlyToOneBytePastTheLimit) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fifo = dir.filePath("endless");
  // A named pipe lets this test write while the program reads, and count the bytes. RunCli does
  // not fit here, as it takes its input ready-made and returns only when the run is over.
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QProcess process;
  process.start(QStringLiteral(KOVREL_UPDATESQL), {"generate", fifo});
  ASSERT_TRUE(process.waitForStarted(10000));
  // Opening a pipe to write fails until its reader has it open.
  int fd = -1;
  // At most 2000 tries with 5 ms between them, so the wait for the reader ends after about 10
  // seconds.
  for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
    fd = open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) usleep(5000);
  }
  ASSERT_GE(fd, 0) << "the program did not open the pipe";
  // The pipe can still hold this many bytes that the program never took; the upper bound at the
  // end allows for them.
  const int pipeSize = fcntl(fd, F_GETPIPE_SZ);
  ASSERT_GT(pipeSize, 0);
  // A write to a pipe without a reader raises SIGPIPE, which would end the whole test program.
  // Ignored, it makes write fail instead, and the loop takes that as its end.
  const auto oldPipeHandler = signal(SIGPIPE, SIG_IGN);
  const QByteArray chunk(64 * 1024, ' ');
  qint64 written = 0;
  for (;;) {
    pollfd writable{fd, POLLOUT, 0};
    // The wait is limited, so a program that stops reading but keeps the pipe open fails the test
    // instead of hanging it.
    if (poll(&writable, 1, 10000) <= 0) {
      ADD_FAILURE() << "the program neither reads nor ends";
      break;
    }
    // The reader has closed its end, which is how the loop is meant to finish.
    if (writable.revents & (POLLERR | POLLHUP)) break;
    const ssize_t n = write(fd, chunk.constData(), static_cast<size_t>(chunk.size()));
    // The pipe had no room after all; poll again. A write may also take only part of the chunk,
    // which is why the returned n is added and not the chunk size.
    if (n < 0 && errno == EAGAIN) continue;
    if (n < 0) break;  // the reader is gone
    written += n;
    // Ends the loop for a program that would read without limit.
    if (written > 2 * kLimit) {
      ADD_FAILURE() << "read on past the limit";
      break;
    }
  }
  // Closed before the wait below, so a program that is still reading meets the end of its input
  // and can finish.
  close(fd);
  signal(SIGPIPE, oldPipeHandler);
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_EQ(process.readAllStandardError(),
            ("kovrel-updatesql: " + fifo + ": the request is larger than 64 MB, the most a request may hold\n").toUtf8());
  // The program must have taken at least 67108865 bytes to know that the request is too large.
  // With a pipe of 65536 bytes the most this test could have written is then 67174401.
  EXPECT_GE(written, kLimit + 1);
  EXPECT_LE(written, kLimit + 1 + pipeSize);
}

TEST(CliGenerate, HelpAndVersion) {
  struct Case {
    QStringList Args;
    QByteArray OutStart;
  };
  // The help texts are compared only by their opening, so their wording can grow. After a command,
  // --help describes that command, while -v still gives the program's own version line.
  for (const Case& c : {Case{{"--help"}, "Usage: kovrel-updatesql [options] COMMAND"},
                        Case{{"-h"}, "Usage: kovrel-updatesql [options] COMMAND"},
                        Case{{"generate", "--help"}, "Usage: kovrel-updatesql generate [options] [FILE]"},
                        Case{{"--version"}, "kovrel-updatesql " KOVREL_VERSION "\n"},
                        Case{{"generate", "-v"}, "kovrel-updatesql " KOVREL_VERSION "\n"}}) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    Result r = RunCli(c.Args);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, QByteArray());
    EXPECT_TRUE(r.Out.startsWith(c.OutStart)) << r.Out.toStdString();
  }
  EXPECT_TRUE(RunCli({"--help"}).Out.contains("\n  generate "));
  EXPECT_TRUE(RunCli({"generate", "--help"}).Out.contains("--text"));
}

// The WHERE keys reach the generator as given; a request that leaves them out or sets them to
// their defaults comes out as one that never had them.
TEST(CliGenerate, WhereNullSafeAndEngineKeys) {
  // Lower case: PostgreSQL folds unquoted names, and the check would find ID and NOTE misspelt.
  const char* const fields = R"("fields": [{"name": "id", "key": true}, {"name": "note", "update": true}])";
  const struct {
    const char* keys;
    TGenWhere where;
    bool nullSafe;
    TGenEngine engine;
  } cases[] = {
      {.keys = R"("where": "key", "nullSafe": false,)", .where = TGenWhere::Key, .nullSafe = false,
       .engine = TGenEngine::Unspecified},
      {.keys = R"("engine": "MariaDB",)", .where = TGenWhere::Key, .nullSafe = false, .engine = TGenEngine::MariaDB},
      {.keys = R"("where": "all",)", .where = TGenWhere::All, .nullSafe = false, .engine = TGenEngine::Unspecified},
      {.keys = R"("nullSafe": true, "engine": "SQLite",)", .where = TGenWhere::Key, .nullSafe = true,
       .engine = TGenEngine::SQLite},
      {.keys = R"("where": "all", "nullSafe": true, "engine": "PostgreSQL",)", .where = TGenWhere::All,
       .nullSafe = true, .engine = TGenEngine::PostgreSQL},
      {.keys = R"("engine": "MariaDB", "nullSafe": true,)", .where = TGenWhere::Key, .nullSafe = true,
       .engine = TGenEngine::MariaDB},
  };
  TGenRequest plain;
  plain.TableText = "T";
  plain.Fields = {{.Name = "id", .Key = true}, {.Name = "note", .Update = true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TGenRequest want = plain;
    want.Where = c.where;
    want.NullSafe = c.nullSafe;
    want.Engine = c.engine;
    const Result r = RunCli({"generate"}, QByteArray("{\"table\": \"T\", ") + c.keys + fields + "}");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, QByteArray());
    ExpectJsonStatements(r.Out, GenerateSQL(want));
    if (!c.nullSafe && c.where == TGenWhere::Key) ExpectJsonStatements(r.Out, GenerateSQL(plain));
  }
}

struct BadCase {
  const char* Name;
  QStringList Args;
  QByteArray Input;
  // The whole error line, without the program's prefix and the line break.
  QByteArray Message;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.Name; }

class CliBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliBadInput, OneErrorLineExitTwoNothingOnStdout) {
  const BadCase& c = GetParam();
  Result r = RunCli(c.Args, c.Input);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Out, QByteArray());
  // The whole of standard error is compared, so a second line or a stray warning fails the case
  // too.
  EXPECT_EQ(r.Err, "kovrel-updatesql: " + c.Message + "\n");
}

// With these arguments the program reads standard input, which is why the messages of these cases
// begin with that name as their place.
const QStringList kGen = {"generate"};

INSTANTIATE_TEST_SUITE_P(
    Requests, CliBadInput,
    ::testing::Values(
        BadCase{"Empty", kGen, "", "standard input: the request is empty"},
        BadCase{"NotJson", kGen, "{\n  \"table\": \"T\",\n  \"fields\": [1 2]\n}\n",
                "standard input: line 3, column 17: not JSON: missing value separator"},
        BadCase{"TrailingGarbage", kGen, R"({"table": "T", "fields": []} x)",
                "standard input: line 1, column 30: not JSON: garbage at the end of the document"},
        BadCase{"NotAnObject", kGen, "[]", "standard input: the request must be a JSON object"},
        BadCase{"TableMissing", kGen, R"({"fields": []})", "standard input: table: missing"},
        BadCase{"TableNotString", kGen, R"({"table": 1, "fields": []})",
                "standard input: table: must be a string, not a number"},
        BadCase{"FieldsMissing", kGen, R"({"table": "T"})", "standard input: fields: missing"},
        BadCase{"FieldsNotArray", kGen, R"({"table": "T", "fields": {}})",
                "standard input: fields: must be an array, not an object"},
        BadCase{"FieldNotObject", kGen, R"({"table": "T", "fields": [{"name": "A"}, "B"]})",
                "standard input: fields[1]: must be an object, not a string"},
        BadCase{"FieldWithoutName", kGen, R"({"table": "T", "fields": [{"key": true}]})",
                "standard input: fields[0].name: missing"},
        BadCase{"NameNotString", kGen, R"({"table": "T", "fields": [{"name": null}]})",
                "standard input: fields[0].name: must be a string, not null"},
        BadCase{"KeyNotBoolean", kGen, R"({"table": "T", "fields": [{"name": "A", "key": "true"}]})",
                "standard input: fields[0].key: must be true or false, not a string"},
        BadCase{"UpdateNotBoolean", kGen, R"({"table": "T", "fields": [{"name": "A"}, {"name": "B", "update": 1}]})",
                "standard input: fields[1].update: must be true or false, not a number"},
        BadCase{"ChoiceNotBoolean", kGen, R"({"table": "T", "quoteTable": [], "fields": []})",
                "standard input: quoteTable: must be true or false, not an array"},
        BadCase{"QuoteStringNotString", kGen, R"({"table": "T", "quoteString": false, "fields": []})",
                "standard input: quoteString: must be a string, not a boolean"},
        // A misspelt key would leave its choice at false without a word.
        BadCase{"UnknownKeyTypo", kGen, R"({"table": "T", "quotefields": true, "fields": []})",
                "standard input: quotefields: unknown key; a request has table, quoteString, quoteTable, "
                "quoteFields, where, nullSafe, engine, returning and fields"},
        BadCase{"WhereInAnotherCase", kGen, R"({"table": "T", "where": "ALL", "fields": []})",
                "standard input: where: must be \"key\" or \"all\", not \"ALL\""},
        BadCase{"WhereNotString", kGen, R"({"table": "T", "where": true, "fields": []})",
                "standard input: where: must be \"key\" or \"all\", not a boolean"},
        BadCase{"NullSafeNotBoolean", kGen, R"({"table": "T", "nullSafe": "yes", "engine": "SQLite", "fields": []})",
                "standard input: nullSafe: must be true or false, not a string"},
        // The engines spell NULL-safe equality in three ways, so it is never guessed.
        BadCase{"NullSafeWithoutEngine", kGen, R"({"table": "T", "nullSafe": true, "fields": []})",
                "standard input: engine: missing; nullSafe needs the engine: \"SQLite\", \"PostgreSQL\", "
                "\"MariaDB\" or \"Firebird\""},
        BadCase{"EngineMisspelt", kGen, R"({"table": "T", "nullSafe": true, "engine": "Postgres", "fields": []})",
                "standard input: engine: must be \"SQLite\", \"PostgreSQL\", \"MariaDB\" or \"Firebird\", not \"Postgres\""},
        BadCase{"UnknownKeyInField", kGen, R"({"table": "T", "fields": [{"name": "A"}, {"name": "B", "Key": true}]})",
                "standard input: fields[1].Key: unknown key; a field has name, key, update, generated and assigned"},
        BadCase{"GeneratedNotBoolean", kGen, R"({"table": "T", "fields": [{"name": "A", "generated": 1}]})",
                "standard input: fields[0].generated: must be true or false, not a number"},
        // Qt keeps the last of two equal keys; the request must mean one thing.
        BadCase{"DuplicateTopKey", kGen, "{\"table\": \"A\",\n \"fields\": [], \"table\": \"B\"}",
                "standard input: line 2, column 16: duplicate key \"table\" (first at line 1, column 2)"},
        BadCase{"DuplicateFieldKeySpeltOtherwise", kGen,
                R"({"table": "T", "fields": [{"name": "A", "key": true, "k\u0065y": false}]})",
                "standard input: line 1, column 54: duplicate key \"key\" (first at line 1, column 41)"},
        // Half a surrogate pair is no character; Qt would read it into a name that prints as "?".
        BadCase{"LoneHighSurrogate", kGen, R"({"table": "T\ud800", "fields": []})",
                "standard input: line 1, column 13: \\ud800 is a lone UTF-16 surrogate, not a character"},
        BadCase{"LoneLowSurrogateInField", kGen, R"({"table": "T", "fields": [{"name": "\uDC00"}]})",
                "standard input: line 1, column 37: \\uDC00 is a lone UTF-16 surrogate, not a character"},
        BadCase{"FileMissing", {"generate", "/nonexistent/request.json"}, "",
                "/nonexistent/request.json: cannot open: No such file or directory"},
        BadCase{"TwoFiles", {"generate", "a.json", "b.json"}, "", "generate: one request file at most, got 2"},
        BadCase{"UnknownOption", {"generate", "--txt"}, "", "generate: Unknown option 'txt'."},
        BadCase{"UnknownCommand", {"frob"}, "", "unknown command \"frob\"; try \"kovrel-updatesql --help\""},
        BadCase{"NoCommand", {}, "", "no command given; try \"kovrel-updatesql --help\""}),
    [](const auto& info) { return std::string(info.param.Name); });

// A full disk must not pass for success.
TEST(CliGenerate, FailedWriteIsAnError) {
  if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  QProcess process;
  process.setStandardOutputFile("/dev/full");
  process.start(QStringLiteral(KOVREL_UPDATESQL), {"generate", KOVREL_EXAMPLES "/customer.json"});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_EQ(process.readAllStandardError(), QByteArray("kovrel-updatesql: cannot write to standard output\n"));
}

// An error in a file names the file as the place.
// A database that cannot be reached is no finding: every command that connects ends with 2, its
// one line led by its name, and prints nothing.
TEST(CliExitStatus, AFailedConnectionIsStatusTwoForEveryCommand) {
  QTemporaryDir dir;
  QFile statements(dir.filePath("statements.json"));
  ASSERT_TRUE(statements.open(QIODevice::WriteOnly));
  statements.write(R"j({"insert": "INSERT INTO T (ID) VALUES (:ID)"})j");
  statements.close();
  // No server listens in the empty folder, and the SQLite file is not there.
  const QStringList unreachable[] = {
      {"--driver", "SQLite", "--database", dir.filePath("none.db")},
      {"--driver", "PostgreSQL", "--database", "shop", "--host", dir.path()},
      {"--driver", "MariaDB", "--database", "shop", "--option", "UNIX_SOCKET=" + dir.filePath("sock")},
  };
  const QStringList commands[] = {
      {"table", "--table", "T"},
      {"tables"},
      {"schema"},
      {"check", "--statements", statements.fileName(), "--table", "T"},
  };
  for (const QStringList& connection : unreachable) {
    for (const QStringList& command : commands) {
      const QStringList args = command + connection;
      SCOPED_TRACE(args.join(' ').toStdString());
      const Result r = RunCli(args);
      EXPECT_EQ(r.ExitCode, 2) << r.Err.toStdString();
      EXPECT_EQ(r.Out, QByteArray());
      EXPECT_TRUE(r.Err.startsWith("kovrel-updatesql: " + command.first().toUtf8() + ": ")) << r.Err.toStdString();
      EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
    }
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("none.db")));
}

// An error in a file names the file as the place.
TEST(CliGenerate, ErrorInAFileNamesTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("bad.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The number 0 does not pass for false; a mark must be a JSON boolean.
  file.write(R"({"table": "T", "fields": [{"name": "A", "key": 0}]})");
  file.close();
  Result r = RunCli({"generate", "--text", path});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Out, QByteArray());
  // The path stands where "standard input" stands for a piped request; the rest of the message has
  // the same form.
  EXPECT_EQ(r.Err, ("kovrel-updatesql: " + path + ": fields[0].key: must be true or false, not a number\n").toUtf8());
}

}  // namespace
