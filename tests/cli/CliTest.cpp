// kovrel-updatesql run as a program: its output for good requests, and one error line for bad ones.
#include "sqlgen/SQLGenerator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <ostream>
#include <string>

namespace {

struct Result {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};

Result RunCli(const QStringList& args, const QByteArray& input = QByteArray()) {
  QProcess process;
  process.start(QStringLiteral(KOVREL_UPDATESQL), args);
  EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
  process.write(input);
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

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
  r.Fields = {{"ID", true, false}, {"A\"B", false, true}, {"c\\d\x01" "e", false, true},
              {"Stra\xc3\x9f" "e", true, true}, {"SKIPPED", false, false}};
  return r;
}

void ExpectJsonStatements(const QByteArray& out, const TGenStatements& want) {
  ASSERT_TRUE(out.startsWith("{\"insert\": ")) << out.toStdString();
  ASSERT_TRUE(out.endsWith("}\n"));
  EXPECT_EQ(out.count('\n'), 1) << "one line of JSON";
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(out, &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  QJsonObject o = doc.object();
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
    EXPECT_EQ(r.Err, QByteArray());
    ExpectJsonStatements(r.Out, want);
  }
}

TEST(CliGenerate, MissingQuoteStringAndMarksDefaultToEmptyAndFalse) {
  Result r = RunCli({"generate"}, R"({"table": "T", "quoteFields": true, "fields": [{"name": "ID", "key": true},
                                  {"name": "N", "update": true}, {"name": "X"}]})");
  TGenRequest want;
  want.TableText = "T";
  want.QuoteFields = true;
  want.Fields = {{"ID", true, false}, {"N", false, true}, {"X", false, false}};
  EXPECT_EQ(r.ExitCode, 0);
  ExpectJsonStatements(r.Out, GenerateSQL(want));
  // With no quote string the identifiers stay bare while the parameters are still quoted.
  EXPECT_TRUE(r.Out.contains(R"(  (ID, N)\r\nVALUES\r\n  (:\"ID\", :\"N\"))")) << r.Out.toStdString();
}

TEST(CliGenerate, TextOfAnEmptyFieldList) {
  Result r = RunCli({"generate", "--text"}, R"({"table": "T", "fields": []})");
  EXPECT_EQ(r.ExitCode, 0);
  TGenRequest empty;
  empty.TableText = "T";
  TGenStatements s = GenerateSQL(empty);
  EXPECT_EQ(r.Out, Bytes(s.Insert + "\r\n\r\n" + s.Modify + "\r\n\r\n" + s.Delete + "\r\n\r\n" + s.Refresh + "\r\n"));
}

TEST(CliGenerate, HelpAndVersion) {
  struct Case {
    QStringList Args;
    QByteArray OutStart;
  };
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

struct BadCase {
  const char* Name;
  QStringList Args;
  QByteArray Input;
  // The whole error line, without the program's prefix and the line break.
  QByteArray Message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.Name; }

class CliBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliBadInput, OneErrorLineExitTwoNothingOnStdout) {
  const BadCase& c = GetParam();
  Result r = RunCli(c.Args, c.Input);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Out, QByteArray());
  EXPECT_EQ(r.Err, "kovrel-updatesql: " + c.Message + "\n");
}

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
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_EQ(process.readAllStandardError(), QByteArray("kovrel-updatesql: cannot write to standard output\n"));
}

// An error in a file names the file as the place.
TEST(CliGenerate, ErrorInAFileNamesTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("bad.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"table": "T", "fields": [{"name": "A", "key": 0}]})");
  file.close();
  Result r = RunCli({"generate", "--text", path});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Out, QByteArray());
  EXPECT_EQ(r.Err, ("kovrel-updatesql: " + path + ": fields[0].key: must be true or false, not a number\n").toUtf8());
}

}  // namespace
