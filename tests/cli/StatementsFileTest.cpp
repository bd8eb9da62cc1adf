// A statements file read back in every form the commands write: the texts come back byte for
// byte, whatever the form, and a file that is none of them, or one cut short, is refused.
#include "cli/Output.h"
#include "cli/StatementOptions.h"
#include "cli/StatementsFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Statements with what a reader could lose: CR LF inside, a quoted name with a blank line's
// look-alike, trailing blanks, text beyond ASCII, and one statement empty.
TGenStatements Awkward() {
  TGenStatements s;
  s.Insert = "INSERT INTO \"Kunden Ü\"\r\n  (\"a\", b)\r\nVALUES\r\n  (:\"a\", :b)";
  // The empty statement sits between two others on purpose of the text form: there it leaves two
  // separators with nothing between them, and a reader that took a run of empty lines as one
  // separator would count three statements.
  s.Modify = "";
  // The two blanks at the end are part of the statement. A reader that trims lines or statements
  // would lose them.
  s.Delete = "DELETE FROM \"Kunden Ü\"\r\nWHERE\r\n  \"a\" = :\"OLD_a\"  ";
  s.Refresh = "SELECT b\r\nFROM \"Kunden Ü\"\r\nWHERE\r\n  \"a\" = :\"OLD_a\"";
  return s;
}

// EXPECT is used instead of ASSERT so that all four statements are compared and a failure shows
// which of them a form damages.
void ExpectSame(const TGenStatements& read, const TGenStatements& written, const std::string& form) {
  EXPECT_EQ(read.Insert, written.Insert) << form;
  EXPECT_EQ(read.Modify, written.Modify) << form;
  EXPECT_EQ(read.Delete, written.Delete) << form;
  EXPECT_EQ(read.Refresh, written.Refresh) << form;
}

// The reader accepts AboveTheEnd and must refuse UnderTheEnd, where the list no longer belongs to
// an open statement.
enum class TParamsLine { None, UnderTheEnd, AboveTheEnd };

// The script form: a kind line before each statement, LF line ends, ";" on a line of its own;
// a statement's parameter list on the line above its ";" (where the commands write it) or under it.
QByteArray Script(const TGenStatements& s, TParamsLine params = TParamsLine::None) {
  QByteArray script;
  const std::pair<const char*, const std::string*> parts[] = {
      {"insert", &s.Insert}, {"modify", &s.Modify}, {"delete", &s.Delete}, {"refresh", &s.Refresh}};
  for (const auto& [kind, text] : parts) {
    QByteArray body = QByteArray::fromStdString(*text);
    // The script holds LF only, yet the tests expect the original CR LF back, so the reader has to
    // restore it.
    body.replace("\r\n", "\n");
    // An empty statement gets no line at all between its kind line and the ; line. Adding the line
    // break regardless would put an empty line there.
    script += QByteArray("-- ") + kind + "\n" + body + (body.isEmpty() ? "" : "\n");
    if (params == TParamsLine::AboveTheEnd) script += "-- params: [\"a\", \"b\"]\n";
    script += ";\n";
    if (params == TParamsLine::UnderTheEnd) script += "-- params: [\"a\", \"b\"]\n";
    script += "\n";
  }
  return script;
}

// This goes through the commands' own writer, not a copy of the form built by hand, so a change to
// the writer is tested against the reader at once.
QByteArray Text(const TGenStatements& s, bool lf) {
  TStatementChoices choices;
  choices.Text = true;
  choices.Lf = lf;
  return ChosenStatementsText(s, choices);
}

// Text output with a statement's parameter list on the line under it.
QByteArray TextWithParams(const TGenStatements& s) {
  QByteArray text;
  for (const std::string* statement : {&s.Insert, &s.Modify, &s.Delete, &s.Refresh}) {
    // The separator goes before a statement and not after it, so the last one ends with the single
    // line break added at the return.
    if (!text.isEmpty()) text += "\r\n\r\n";
    // An empty statement has its list line alone, without a line break before it. An extra one
    // would add to the separator above and change how the text divides into statements.
    text += QByteArray::fromStdString(*statement) + (statement->empty() ? "" : "\r\n") + "-- params: [\"a\", \"b\"]";
  }
  return text + "\r\n";
}

TEST(StatementsFile, EveryWrittenFormReadsBackByteForByte) {
  const TGenStatements s = Awkward();
  TGenStatements empty;
  // The first line belongs to another table and holds empty statements. A reader that took the
  // first line without looking at its table would return those and fail the comparison.
  QByteArray schemaLines = "{\"table\": \"other\", " + StatementsJsonMembers(empty) + ", \"findings\": []}\n";
  schemaLines += "{\"table\": \"Kunden Ü\", " + StatementsJsonMembers(s) +
                 ", \"columns\": [{\"name\": \"a\", \"assigned\": true}], \"findings\": []}\n";
  // The indented JSON has no "modify" key at all. It still equals Awkward's statements because a
  // missing kind is read as an empty statement. The schema lines carry further keys, such as
  // columns and findings, which must not disturb the reading.
  const struct {
    const char* form;
    QByteArray bytes;
  } cases[] = {
      {"JSON", StatementsJson(s)},
      {"JSON as another tool indents it", "{\n  \"insert\": " + JsonString(s.Insert) + ",\n  \"delete\": " +
                                              JsonString(s.Delete) + ",\n  \"refresh\": " + JsonString(s.Refresh) +
                                              "\n}\n"},
      {"one schema line", "{\"table\": \"Kunden Ü\", " + StatementsJsonMembers(s) + ", \"findings\": []}\n"},
      {"schema lines, the table's picked", schemaLines},
      {"text", Text(s, false)},
      {"text with LF", Text(s, true)},
      {"script", Script(s)},
      {"script with parameter lists", Script(s, TParamsLine::AboveTheEnd)},
      {"text with parameter lists", TextWithParams(s)},
      {"JSON with parameter lists", "{" + StatementsJsonMembers(s) +
                                        ", \"params\": {\"insert\": [\"a\", \"b\"], \"modify\": [\"a\", \"b\"], "
                                        "\"delete\": [\"a\", \"b\"], \"refresh\": [\"a\", \"b\"]}}"},
  };
  for (const auto& c : cases) {
    try {
      // A new object for each case, so lists read from one form cannot pass for those of the next.
      TStatementParams params;
      ExpectSame(ParseStatementsFile(c.bytes, "Kunden Ü", &params), s, c.form);
      // A positional file's lists come with its statements; a named one has none.
      const bool listed = QByteArray(c.form).contains("parameter lists");
      const std::vector<std::string> ab{"a", "b"};
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(params[k].has_value(), listed) << c.form << " " << k;
        // EXPECT does not end the test, so the list is tested again before it is dereferenced; a
        // missing one is reported above and then skipped.
        if (listed && params[k]) {
          EXPECT_EQ(*params[k], ab) << c.form << " " << k;
        }
      }
    } catch (const std::exception& e) {
      // Catching here turns a refusal into a failure of this one form, and the remaining forms are
      // still tried.
      ADD_FAILURE() << c.form << ": " << e.what();
    }
  }
}

TEST(StatementsFile, TextOfFourEmptyStatementsIsFourEmptyStatements) {
  for (const bool lf : {false, true}) {
    // Nothing but line breaks is left in such a text, and still it is a valid file. A file of no
    // bytes is refused, as the last test checks, so the reader cannot treat the two alike.
    const TGenStatements read = ParseStatementsFile(Text(TGenStatements{}, lf), "t");
    ExpectSame(read, TGenStatements{}, lf ? "LF" : "CR LF");
  }
}

// An engine that folds unquoted names prints them folded: --table forms picks the line of FORMS,
// as the engine reads the same table, unless the name as given or two foldings say otherwise.
TEST(StatementsFile, SchemaLinesOfFoldedNamesArePickedInAnyCase) {
  // One table's line has Awkward's statements and the other's has empty ones, so the comparison
  // tells which line was picked.
  const TGenStatements s = Awkward(), empty;
  const auto line = [](const char* table, const TGenStatements& statements) {
    return "{\"table\": \"" + QByteArray(table) + "\", " + StatementsJsonMembers(statements) + "}\n";
  };
  // FORMS_OTHER comes first and begins with the wanted name, so neither the first line nor a match
  // on the beginning may win.
  ExpectSame(ParseStatementsFile(line("FORMS_OTHER", empty) + line("FORMS", s), "forms"), s, "folded");
  // The exact name is placed second here. It must win over FORMS, which would match only when case
  // is ignored.
  ExpectSame(ParseStatementsFile(line("FORMS", empty) + line("forms", s), "forms"), s, "as given");
  try {
    // Neither name is exactly "forms" and both match when case is ignored. Picking one would be a
    // guess, so the reader has to report that it found none.
    ParseStatementsFile(line("FORMS", s) + line("Forms", s), "forms");
    ADD_FAILURE() << "two foldings read";
  } catch (const TCommandError& e) {
    EXPECT_NE(std::string(e.what()).find("none for table forms"), std::string::npos) << e.what();
  }
}

TEST(StatementsFile, WhatIsNoneOfTheFormsIsRefusedWithWhatIsWrong) {
  const TGenStatements s = Awkward();
  const QByteArray text = Text(s, false);
  const QByteArray script = Script(s);
  QByteArray twoLines = "{\"table\": \"a\", " + StatementsJsonMembers(s) + "}\n";
  twoLines += "{\"table\": \"b\", " + StatementsJsonMembers(s) + "}\n";
  // Text ends with a line break, so a further one and a statement make a fifth part. Cutting
  // before the refresh statement's separator leaves three: insert, the empty modify and delete.
  // Dropping the last byte leaves a lone CR. The binary row gives its length, 10, because it
  // contains zero bytes, and its literal is split after \x7f, as the E would otherwise count as a
  // hex digit.
  const struct {
    const char* what;
    QByteArray bytes;
    // A part of the message.
    const char* message;
  } cases[] = {
      {"empty", "", "expected what generate or table prints"},
      {"JSON cut short", StatementsJson(s).left(40), "not JSON"},
      {"JSON Lines cut short", twoLines.left(twoLines.size() - 20), "line 2: column"},
      {"JSON of another kind", "[1, 2]", "must be a JSON object"},
      {"an unknown key", "{\"insert\": \"\", \"upsert\": \"\"}", "unknown key \"upsert\""},
      {"a key twice", "{\"insert\": \"a\", \"insert\": \"b\"}", "duplicate key"},
      {"a statement not a string", "{\"insert\": 1}", "insert must be a string, not a number"},
      {"schema lines, none for the table", twoLines, "2 lines of schema output and none for table t"},
      {"text with a fifth statement", text + "\r\nUPSERT INTO t\r\n", "holds four statements"},
      {"text with three", text.left(text.indexOf("\r\n\r\nSELECT")) + "\r\n", "this holds 3"},
      {"text cut short", text.left(text.size() - 1), "cut short"},
      {"prose", "hello, world\n", "expected what generate or table prints"},
      {"script of a fifth kind", script + "-- upsert\nINSERT INTO t\n;\n", "\"-- upsert\" names no statement"},
      {"script with an unterminated statement", script.left(script.indexOf("-- refresh")) + "-- refresh\nSELECT 1\n",
       "the refresh statement begun here has no line holding only ;"},
      {"script with a statement run into the next", "-- insert\nINSERT INTO t\n-- delete\nDELETE FROM t\n;\n",
       "line 1: the insert statement begun here has no line holding only ; before the next one at line 3"},
      {"script with a kind twice", script + "-- insert\nINSERT INTO t\n;\n", "a second insert statement"},
      {"script with an unnamed statement", "-- insert\nINSERT INTO t\n;\nDELETE FROM t\n;\n",
       "line 4: a statement without a comment line"},
      {"script without a statement", "-- a comment, nothing else\n", "a script without a statement"},
      {"script with a parameter list after a statement's ;", Script(s, TParamsLine::UnderTheEnd),
       "line 7: a parameter list outside a statement"},
      {"script with a parameter list that is no list", "-- insert\nINSERT INTO t VALUES (?)\n-- params: a, b\n;\n",
       "a parameter list must be a JSON array of names"},
      {"JSON with a parameter list of numbers", "{\"insert\": \"\", \"params\": {\"insert\": [1]}}",
       "params.insert: a parameter name must be a string"},
      {"JSON with parameter lists of a fifth kind", "{\"insert\": \"\", \"params\": {\"upsert\": []}}",
       "params: unknown key \"upsert\""},
      {"binary bytes", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "binary data"},
      {"bytes that are not UTF-8", "INSERT \xff\xfe\r\n\r\n\r\n\r\n\r\n\r\n\r\n", "not UTF-8"},
  };
  for (const auto& c : cases) {
    try {
      // Returning at all is the failure: the line after this one is reached only if the file was
      // accepted.
      ParseStatementsFile(c.bytes, "t");
      ADD_FAILURE() << c.what << ": read";
    } catch (const TCommandError& e) {
      // Only a part of the message is compared, so its wording may change around that part, but
      // the reason and any line number in it must stay.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
