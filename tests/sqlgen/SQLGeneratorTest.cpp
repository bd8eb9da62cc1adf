// The generator's texts for the worked layouts, the edge cases and the escaping of names.
#include "sqlgen/SQLGenerator.h"
#include "text/TextUtil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Joins the lines with CR LF between them and adds none after the last, so an expected text built
// here demands that the generator's text does not end in a line break. An empty list gives an
// empty string, and an entry of two blanks stays as a line of its own.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// A block of four texts as a reader sees them: one line per line, an empty line between texts.
TGenStatements FromBlock(const std::string& block) {
  // One empty text is there from the start, so the first line of the block has something to append
  // to.
  std::vector<std::string> texts(1);
  // Skips the line break that follows the opening of a raw string literal; without this the block
  // would begin with an empty line and yield an empty first text. The block must not be empty,
  // because front() needs a character.
  size_t start = block.front() == '\n' ? 1 : 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    // The last line of a block has no line break, so it ends at the block's end; start then
    // becomes size() + 1 and the loop stops.
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(start, end - start);
    if (line.empty()) {
      // A truly empty line opens the next text, so two in a row would leave an empty text between
      // them and break the count of four. A line holding just blanks is not empty and stays part
      // of its text.
      texts.emplace_back();
    } else {
      // The separator goes in before a line instead of after it, so the CR LF matches Crlf() and
      // no text ends with one.
      if (!texts.back().empty()) texts.back() += "\r\n";
      texts.back() += line;
    }
    start = end + 1;
  }
  // A wrong count is reported without leaving the function, since a fatal ASSERT cannot be used
  // where a value is returned. The resize below then makes the four indexes valid even for a
  // malformed block.
  EXPECT_EQ(texts.size(), 4u) << "test block needs four texts";
  texts.resize(4);
  return {texts[0], texts[1], texts[2], texts[3]};
}

// These four fill TGenField by position: the name, then the key mark, then the update mark. The
// Generated and Assigned marks are left at their defaults; a test that needs them sets them
// afterwards.
TGenField Key(const std::string& name) { return {name, true, false}; }
TGenField Upd(const std::string& name) { return {name, false, true}; }
TGenField Both(const std::string& name) { return {name, true, true}; }
TGenField None(const std::string& name) { return {name, false, false}; }

// Joins options and fields into one request. Callers can name the options with designated
// initializers, which cannot reach members of a base class, so the options arrive as a TGenOptions
// and are assigned to the base part of the request. Doing that first leaves Fields to be filled on
// its own.
TGenRequest Request(TGenOptions options, std::vector<TGenField> fields) {
  TGenRequest r;
  static_cast<TGenOptions&>(r) = std::move(options);
  r.Fields = std::move(fields);
  return r;
}

// One key, two update fields and one field without a mark. NOTE is there to be missing: it must
// appear in none of the expected texts.
const std::vector<TGenField> kCustomer = {Key("ID"), Upd("NAME"), Upd("CITY"), None("NOTE")};

// The WHERE of UPDATE and DELETE compares with :OLD_ID, the key as it was read, while SELECT
// compares with the plain :ID. SELECT lists the update fields alone, so the key ID is in its WHERE
// but not among its columns.
const char* const kExample1 = R"(
INSERT INTO CUSTOMER
  (ID, NAME, CITY)
VALUES
  (:ID, :NAME, :CITY)

UPDATE CUSTOMER
SET
  NAME = :NAME,
  CITY = :CITY
WHERE
  ID = :OLD_ID

DELETE FROM CUSTOMER
WHERE
  ID = :OLD_ID

SELECT NAME, CITY
FROM CUSTOMER
WHERE
  ID = :ID)";

// With quoted fields the parameters are quoted too, and the OLD_ prefix goes inside the quotes:
// :"OLD_ID", not :OLD_"ID".
const char* const kExample2 = R"(
INSERT INTO "CUSTOMER"
  ("ID", "NAME", "CITY")
VALUES
  (:"ID", :"NAME", :"CITY")

UPDATE "CUSTOMER"
SET
  "NAME" = :"NAME",
  "CITY" = :"CITY"
WHERE
  "ID" = :"OLD_ID"

DELETE FROM "CUSTOMER"
WHERE
  "ID" = :"OLD_ID"

SELECT "NAME", "CITY"
FROM "CUSTOMER"
WHERE
  "ID" = :"ID")";

// The quote string applies to identifiers alone: columns get back quotes while parameters keep
// double quotes. The table stays bare because its quoting is a separate option that this case
// leaves off.
const char* const kExample3 = R"(
INSERT INTO CUSTOMER
  (`ID`, `NAME`, `CITY`)
VALUES
  (:"ID", :"NAME", :"CITY")

UPDATE CUSTOMER
SET
  `NAME` = :"NAME",
  `CITY` = :"CITY"
WHERE
  `ID` = :"OLD_ID"

DELETE FROM CUSTOMER
WHERE
  `ID` = :"OLD_ID"

SELECT `NAME`, `CITY`
FROM CUSTOMER
WHERE
  `ID` = :"ID")";

// The second and later key comparisons start a line with AND at the same indent, and the same
// layout serves the OLD_ and the plain parameters.
const char* const kExample4 = R"(
INSERT INTO ORDERS
  (ORDER_NO, LINE_NO, QTY)
VALUES
  (:ORDER_NO, :LINE_NO, :QTY)

UPDATE ORDERS
SET
  QTY = :QTY
WHERE
  ORDER_NO = :OLD_ORDER_NO
  AND LINE_NO = :OLD_LINE_NO

DELETE FROM ORDERS
WHERE
  ORDER_NO = :OLD_ORDER_NO
  AND LINE_NO = :OLD_LINE_NO

SELECT QTY
FROM ORDERS
WHERE
  ORDER_NO = :ORDER_NO
  AND LINE_NO = :LINE_NO)";

// Quoting is on for table and fields, but with an empty quote string the identifiers come out
// bare. The parameters do not depend on that string and are still wrapped in double quotes.
const char* const kExample5 = R"(
INSERT INTO CUSTOMER
  (ID, NAME, CITY)
VALUES
  (:"ID", :"NAME", :"CITY")

UPDATE CUSTOMER
SET
  NAME = :"NAME",
  CITY = :"CITY"
WHERE
  ID = :"OLD_ID"

DELETE FROM CUSTOMER
WHERE
  ID = :"OLD_ID"

SELECT NAME, CITY
FROM CUSTOMER
WHERE
  ID = :"ID")";

// The four texts of a case with no field marked: every keyword and block stays.
TGenStatements Unmarked(const std::string& table) {
  // The table text goes in exactly as given, so a case with a quoted table passes it already
  // quoted. Where a list is empty its indent of two blanks remains, and so does the blank after
  // SELECT; an editor that trims trailing blanks inside these strings would break the cases.
  return {Crlf({"INSERT INTO " + table, "  ()", "VALUES", "  ()"}),
          Crlf({"UPDATE " + table, "SET", "  ", "WHERE", "  "}),
          Crlf({"DELETE FROM " + table, "WHERE", "  "}),
          Crlf({"SELECT ", "FROM " + table, "WHERE", "  "})};
}

// One row of the layout table. Name becomes part of the googletest name, so it must be unique and
// made of letters, digits and underscores.
struct GenCase {
  const char* Name;
  TGenRequest Request;
  TGenStatements Expected;
};

// The table is built anew on each call, for the parameterized suite and for the line break test
// below. Options not named in a row keep their defaults, and the named ones must follow the order
// in which TGenOptions declares them, as C++ requires of designated initializers.
std::vector<GenCase> Cases() {
  return {
      {"Example1_Plain", Request({.TableText = "CUSTOMER"}, kCustomer), FromBlock(kExample1)},
      {"Example2_DoubleQuotes",
       Request({.TableText = "CUSTOMER", .QuoteString = "\"", .QuoteTable = true, .QuoteFields = true}, kCustomer),
       FromBlock(kExample2)},
      {"Example3_BackQuoteFieldsOnly",
       Request({.TableText = "CUSTOMER", .QuoteString = "`", .QuoteFields = true}, kCustomer), FromBlock(kExample3)},
      {"Example4_TwoFieldKey",
       Request({.TableText = "ORDERS"}, {Key("ORDER_NO"), Key("LINE_NO"), Upd("QTY")}),
       FromBlock(kExample4)},
      {"Example5_EmptyQuoteString",
       Request({.TableText = "CUSTOMER", .QuoteTable = true, .QuoteFields = true}, kCustomer), FromBlock(kExample5)},
      {"NothingMarked", Request({.TableText = "CUSTOMER"}, {None("ID"), None("NAME")}), Unmarked("CUSTOMER")},
      {"EmptyFieldList", Request({.TableText = "CUSTOMER"}, {}), Unmarked("CUSTOMER")},
      {"OnlyKeyMarks",
       Request({.TableText = "CUSTOMER"}, {Key("ID"), None("NAME")}),
       {Crlf({"INSERT INTO CUSTOMER", "  (ID)", "VALUES", "  (:ID)"}),
        Crlf({"UPDATE CUSTOMER", "SET", "  ", "WHERE", "  ID = :OLD_ID"}),
        Crlf({"DELETE FROM CUSTOMER", "WHERE", "  ID = :OLD_ID"}),
        Crlf({"SELECT ", "FROM CUSTOMER", "WHERE", "  ID = :ID"})}},
      {"OnlyUpdateMarks",
       Request({.TableText = "CUSTOMER"}, {None("ID"), Upd("NAME"), Upd("CITY")}),
       {Crlf({"INSERT INTO CUSTOMER", "  (NAME, CITY)", "VALUES", "  (:NAME, :CITY)"}),
        Crlf({"UPDATE CUSTOMER", "SET", "  NAME = :NAME,", "  CITY = :CITY", "WHERE", "  "}),
        Crlf({"DELETE FROM CUSTOMER", "WHERE", "  "}),
        Crlf({"SELECT NAME, CITY", "FROM CUSTOMER", "WHERE", "  "})}},
      {"FieldWithBothMarks",
       Request({.TableText = "CUSTOMER"}, {Both("ID"), Upd("NAME")}),
       {Crlf({"INSERT INTO CUSTOMER", "  (ID, NAME)", "VALUES", "  (:ID, :NAME)"}),
        Crlf({"UPDATE CUSTOMER", "SET", "  ID = :ID,", "  NAME = :NAME", "WHERE", "  ID = :OLD_ID"}),
        Crlf({"DELETE FROM CUSTOMER", "WHERE", "  ID = :OLD_ID"}),
        Crlf({"SELECT ID, NAME", "FROM CUSTOMER", "WHERE", "  ID = :ID"})}},
      {"TableQuotingWithEmptyQuoteString", Request({.TableText = "CUSTOMER", .QuoteTable = true}, {}),
       Unmarked("CUSTOMER")},
      {"DottedTableQuotedAsOnePiece",
       Request({.TableText = "SALES.CUSTOMER", .QuoteString = "\"", .QuoteTable = true}, {}),
       Unmarked("\"SALES.CUSTOMER\"")},
      {"TableBlanksKept", Request({.TableText = " CUSTOMER  "}, {}), Unmarked(" CUSTOMER  ")},
      {"EmptyTableText", Request({.TableText = ""}, {}), Unmarked("")},
      {"EmptyTableTextQuoted", Request({.TableText = "", .QuoteString = "\"", .QuoteTable = true}, {}),
       Unmarked("\"\"")},
      {"CaseKept",
       Request({.TableText = "CUSTOMER"}, {Both("id")}),
       {Crlf({"INSERT INTO CUSTOMER", "  (id)", "VALUES", "  (:id)"}),
        Crlf({"UPDATE CUSTOMER", "SET", "  id = :id", "WHERE", "  id = :OLD_id"}),
        Crlf({"DELETE FROM CUSTOMER", "WHERE", "  id = :OLD_id"}),
        Crlf({"SELECT id", "FROM CUSTOMER", "WHERE", "  id = :id"})}},
      {"OrderFollowsTheList",
       Request({.TableText = "CUSTOMER"}, {Upd("NAME"), Key("ID")}),
       {Crlf({"INSERT INTO CUSTOMER", "  (NAME, ID)", "VALUES", "  (:NAME, :ID)"}),
        Crlf({"UPDATE CUSTOMER", "SET", "  NAME = :NAME", "WHERE", "  ID = :OLD_ID"}),
        Crlf({"DELETE FROM CUSTOMER", "WHERE", "  ID = :OLD_ID"}),
        Crlf({"SELECT NAME", "FROM CUSTOMER", "WHERE", "  ID = :ID"})}},
      // An unmarked field between marked ones leaves no trace, not even a separator.
      {"UnmarkedBetweenMarked",
       Request({.TableText = "T"}, {Both("A"), None("B"), Both("C")}),
       {Crlf({"INSERT INTO T", "  (A, C)", "VALUES", "  (:A, :C)"}),
        Crlf({"UPDATE T", "SET", "  A = :A,", "  C = :C", "WHERE", "  A = :OLD_A", "  AND C = :OLD_C"}),
        Crlf({"DELETE FROM T", "WHERE", "  A = :OLD_A", "  AND C = :OLD_C"}),
        Crlf({"SELECT A, C", "FROM T", "WHERE", "  A = :A", "  AND C = :C"})}},
      // A field with an empty name still counts as an entry: the next one gets its separator.
      {"EmptyFieldName",
       Request({.TableText = "T"}, {Both(""), Both("B")}),
       {Crlf({"INSERT INTO T", "  (, B)", "VALUES", "  (:, :B)"}),
        Crlf({"UPDATE T", "SET", "   = :,", "  B = :B", "WHERE", "   = :OLD_", "  AND B = :OLD_B"}),
        Crlf({"DELETE FROM T", "WHERE", "   = :OLD_", "  AND B = :OLD_B"}),
        Crlf({"SELECT , B", "FROM T", "WHERE", "   = :", "  AND B = :B"})}},
      // Optimistic locking: the row must still hold every value it was read with.
      {"WhereAllComparesKeyAndUpdateFields",
       Request({.TableText = "CUSTOMER", .Where = TGenWhere::All}, kCustomer),
       {Crlf({"INSERT INTO CUSTOMER", "  (ID, NAME, CITY)", "VALUES", "  (:ID, :NAME, :CITY)"}),
        Crlf({"UPDATE CUSTOMER", "SET", "  NAME = :NAME,", "  CITY = :CITY", "WHERE", "  ID = :OLD_ID",
              "  AND NAME = :OLD_NAME", "  AND CITY = :OLD_CITY"}),
        Crlf({"DELETE FROM CUSTOMER", "WHERE", "  ID = :OLD_ID", "  AND NAME = :OLD_NAME", "  AND CITY = :OLD_CITY"}),
        Crlf({"SELECT NAME, CITY", "FROM CUSTOMER", "WHERE", "  ID = :ID"})}},
      // The SET list assigns, so it keeps its " = "; only comparisons change.
      {"NullSafeQuotedPostgreSQL",
       Request({.TableText = "T", .QuoteString = "\"", .QuoteFields = true, .NullSafe = true,
                .Engine = TGenEngine::PostgreSQL},
               {Key("A"), Upd("B")}),
       {Crlf({"INSERT INTO T", "  (\"A\", \"B\")", "VALUES", "  (:\"A\", :\"B\")"}),
        Crlf({"UPDATE T", "SET", "  \"B\" = :\"B\"", "WHERE", "  \"A\" IS NOT DISTINCT FROM :\"OLD_A\""}),
        Crlf({"DELETE FROM T", "WHERE", "  \"A\" IS NOT DISTINCT FROM :\"OLD_A\""}),
        Crlf({"SELECT \"B\"", "FROM T", "WHERE", "  \"A\" IS NOT DISTINCT FROM :\"A\""})}},
      {"NullSafeWhereAllMariaDB",
       Request({.TableText = "T", .Where = TGenWhere::All, .NullSafe = true, .Engine = TGenEngine::MariaDB},
               {Key("A"), Upd("B"), None("C")}),
       {Crlf({"INSERT INTO T", "  (A, B)", "VALUES", "  (:A, :B)"}),
        Crlf({"UPDATE T", "SET", "  B = :B", "WHERE", "  A <=> :OLD_A", "  AND B <=> :OLD_B"}),
        Crlf({"DELETE FROM T", "WHERE", "  A <=> :OLD_A", "  AND B <=> :OLD_B"}),
        Crlf({"SELECT B", "FROM T", "WHERE", "  A <=> :A"})}},
      {"NullSafeSQLite",
       Request({.TableText = "T", .NullSafe = true, .Engine = TGenEngine::SQLite}, {Both("A")}),
       {Crlf({"INSERT INTO T", "  (A)", "VALUES", "  (:A)"}),
        Crlf({"UPDATE T", "SET", "  A = :A", "WHERE", "  A IS :OLD_A"}),
        Crlf({"DELETE FROM T", "WHERE", "  A IS :OLD_A"}),
        Crlf({"SELECT A", "FROM T", "WHERE", "  A IS :A"})}},
  };
}

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const GenCase& c, std::ostream* os) { *os << c.Name; }

// Each TEST_P on this fixture runs for every row of Cases(), so a new row is checked through all
// three ways of handing over the fields.
class GenerateSQLCase : public ::testing::TestWithParam<GenCase> {};

// Uses EXPECT rather than ASSERT, so a wrong text does not hide the state of the other three.
void ExpectStatements(const TGenStatements& got, const TGenStatements& want) {
  EXPECT_EQ(got.Insert, want.Insert);
  EXPECT_EQ(got.Modify, want.Modify);
  EXPECT_EQ(got.Delete, want.Delete);
  EXPECT_EQ(got.Refresh, want.Refresh);
}

TEST_P(GenerateSQLCase, BuildsTheFourTexts) {
  ExpectStatements(GenerateSQL(GetParam().Request), GetParam().Expected);
}

// The list-box form must give the very same texts as the vector form.
TEST_P(GenerateSQLCase, FieldSourceGivesTheSameTexts) {
  // The callbacks hold r by reference, which works because the test parameter outlives the call.
  // They use at(), so an index outside the list throws instead of reading past its end. In the
  // GenerateSQL call r supplies the options, and the fields come from the source.
  const TGenRequest& r = GetParam().Request;
  TGenFieldSource source;
  source.Count = static_cast<int>(r.Fields.size());
  source.Name = [&](int i) { return r.Fields.at(i).Name; };
  source.Key = [&](int i) { return r.Fields.at(i).Key; };
  source.Update = [&](int i) { return r.Fields.at(i).Update; };
  ExpectStatements(GenerateSQL(r, source), GetParam().Expected);
}

// So must the form that holds names and marks in lists.
TEST_P(GenerateSQLCase, FieldListsGiveTheSameTexts) {
  // Position i in the three lists describes the same field. The lists for generated and assigned
  // columns are left out here; the test over names of every length passes them as well.
  const TGenRequest& r = GetParam().Request;
  std::vector<std::string> names;
  std::vector<bool> keys, updates;
  for (const TGenField& f : r.Fields) {
    names.push_back(f.Name);
    keys.push_back(f.Key);
    updates.push_back(f.Update);
  }
  ExpectStatements(GenerateSQL(r, names, keys, updates), GetParam().Expected);
}

// The lambda names each test after its row, so a failure shows Example1_Plain instead of a bare
// index.
INSTANTIATE_TEST_SUITE_P(Layouts, GenerateSQLCase, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(GenerateSQL, NoTextEndsWithALineBreak) {
  for (const GenCase& c : Cases()) {
    TGenStatements s = GenerateSQL(c.Request);
    for (const std::string* text : {&s.Insert, &s.Modify, &s.Delete, &s.Refresh}) {
      // Without this check a text shorter than two characters would make size() - 2 wrap around,
      // and substr would throw instead of reporting a plain failure.
      ASSERT_GE(text->size(), 2u);
      EXPECT_NE(text->substr(text->size() - 2), "\r\n") << c.Name;
    }
  }
}

// Fixes the order in which the generator calls a source: name, key, update for one index before it
// goes on to the next. Both marks are asked for even where the first already decides, as for index
// 0, whose key mark is true.
TEST(GenerateSQL, FieldSourceReadsEachIndexOnceInOrder) {
  std::vector<std::string> calls;
  TGenFieldSource source;
  source.Count = 3;
  source.Name = [&](int i) {
    calls.push_back("name" + std::to_string(i));
    return std::string(1, static_cast<char>('A' + i));
  };
  source.Key = [&](int i) {
    calls.push_back("key" + std::to_string(i));
    return i == 0;
  };
  source.Update = [&](int i) {
    calls.push_back("update" + std::to_string(i));
    return i == 2;
  };
  TGenOptions options;
  options.TableText = "T";
  TGenStatements s = GenerateSQL(options, source);
  EXPECT_EQ(calls, (std::vector<std::string>{"name0", "key0", "update0", "name1", "key1", "update1", "name2",
                                             "key2", "update2"}));
  // Index 0 is a key and index 2 an update field, so A and C are written; B at index 1 has neither
  // mark and drops out.
  EXPECT_EQ(s.Insert, Crlf({"INSERT INTO T", "  (A, C)", "VALUES", "  (:A, :C)"}));
}

// With two names, a list of one mark and a list of three are both refused, so neither missing nor
// surplus marks are accepted. The last call shows that the optional list of generated columns is
// held to the same length once it is given.
TEST(GenerateSQL, FieldListsOfAnotherLengthAreRefused) {
  const std::vector<std::string> names = {"A", "B"};
  EXPECT_THROW(GenerateSQL({.TableText = "T"}, names, {true}, {false, true}), std::invalid_argument);
  EXPECT_THROW(GenerateSQL({.TableText = "T"}, names, {true, false}, {false, true, true}), std::invalid_argument);
  EXPECT_THROW(GenerateSQL({.TableText = "T"}, names, {true, false}, {false, true}, {false}, {false, false}),
               std::invalid_argument);
}

// The four texts put together entry by entry, the plain way, for names of every length around
// the generator's word-sized copies.
TGenStatements ComposedStatements(const TGenRequest& r) {
  // Identifiers follow QuoteFields and the request's quote string.
  const auto ident = [&](const std::string& name) { return r.QuoteFields ? QuoteIdentifier(name, r.QuoteString) : name; };
  // Parameters are wrapped in double quotes whatever the quote string is. Doubling applies to the
  // name alone and the prefix is put in front inside the quotes, so A"B with OLD_ gives
  // :"OLD_A""B".
  const auto param = [&](const std::string& name, const char* prefix) {
    if (!r.QuoteFields) return ":" + std::string(prefix) + name;
    std::string doubled;
    AppendDoubled(doubled, name, "\"");
    return ":\"" + std::string(prefix) + doubled + "\"";
  };
  // The operator for comparisons, blanks included: " = " by default, or the engine's NULL-safe
  // one, such as " <=> " for MariaDB.
  const std::string eq(GenEquals(r));
  std::vector<std::string> columns, values, sets, selects, oldKeys, newKeys, returned;
  for (const TGenField& f : r.Fields) {
    // A field with neither mark is skipped before its other kinds are looked at, so a generated or
    // assigned column without a mark does not reach RETURNING either.
    if (!f.Key && !f.Update) continue;
    // A generated column is left out of INSERT in any case, an assigned one just when RETURNING
    // will bring its value back. Without RETURNING an assigned key such as id is written like any
    // other column.
    if (!f.Generated && !(r.Returning && f.Assigned)) {
      columns.push_back(ident(f.Name));
      values.push_back(param(f.Name, ""));
    }
    // SET assigns, so it uses a literal " = " and not eq, which may be a comparison such as IS NOT
    // DISTINCT FROM.
    if (f.Update && !f.Generated) sets.push_back(ident(f.Name) + " = " + param(f.Name, ""));
    if (f.Update) selects.push_back(ident(f.Name));
    if (r.Returning && (f.Generated || f.Assigned)) returned.push_back(ident(f.Name));
    // TGenWhere::All adds the update fields to the WHERE of UPDATE and DELETE, generated ones
    // included. The WHERE of SELECT, built from newKeys, stays with the keys, since it has to find
    // the row after its other values have changed.
    if (f.Key || r.Where == TGenWhere::All) oldKeys.push_back(ident(f.Name) + eq + param(f.Name, "OLD_"));
    if (f.Key) newKeys.push_back(ident(f.Name) + eq + param(f.Name, ""));
  }
  const auto join = [](const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
  };
  const std::string table = r.QuoteTable ? QuoteIdentifier(r.TableText, r.QuoteString) : r.TableText;
  // UPDATE and DELETE share this clause. With nothing to compare, the join is empty and the two
  // blanks of the indent remain, as in Unmarked().
  const std::string where = "\r\nWHERE\r\n  " + join(oldKeys, "\r\n  AND ");
  return {"INSERT INTO " + table + "\r\n  (" + join(columns, ", ") + ")\r\nVALUES\r\n  (" + join(values, ", ") + ")" +
              (returned.empty() ? "" : "\r\nRETURNING " + join(returned, ", ")),
          "UPDATE " + table + "\r\nSET\r\n  " + join(sets, ",\r\n  ") + where,
          "DELETE FROM " + table + where,
          "SELECT " + join(selects, ", ") + "\r\nFROM " + table + "\r\nWHERE\r\n  " + join(newKeys, "\r\n  AND ")};
}

TEST(GenerateSQL, NamesOfEveryLengthWithAndWithoutQuotes) {
  struct Quoting {
    const char* Name;
    TGenOptions Options;
  };
  // Bare has a quote string but no quoting switched on, so the string must have no effect.
  // TwoByteQuote covers a quote string longer than one character, and EmptyQuote covers quoted
  // parameters beside bare identifiers.
  const Quoting quotings[] = {
      {"Bare", {.TableText = "T", .QuoteString = "\""}},
      {"DoubleQuote", {.TableText = "T", .QuoteString = "\"", .QuoteTable = true, .QuoteFields = true}},
      {"BackQuote", {.TableText = "T", .QuoteString = "`", .QuoteFields = true}},
      {"TwoByteQuote", {.TableText = "T", .QuoteString = "||", .QuoteFields = true}},
      {"EmptyQuote", {.TableText = "T", .QuoteFields = true}},
      {"AllComparedNullSafe",
       {.TableText = "T", .QuoteString = "\"", .QuoteFields = true, .Where = TGenWhere::All, .NullSafe = true,
        .Engine = TGenEngine::PostgreSQL}},
  };
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // One list of plain names, and lists with a quote character at the start, inside or at the end
  // of one name among them (a single quote in the list changes how every name is written).
  std::vector<std::vector<TGenField>> lists(1);
  // Lengths run from 1 to 34, and the two divisors mix the marks: 10 is key and update field, 15 a
  // key alone, 7 an update field alone, and 9 has no mark.
  for (size_t length = 1; length <= 34; ++length)
    lists[0].push_back({letters.substr(0, length), length % 5 == 0, length % 3 != 0});
  for (const char* quote : {"\"", "`", "|"})
    for (size_t at : {size_t{0}, size_t{5}, size_t{9}}) {
      // Copies the plain list, then changes its tenth name, ABCDEFGHIJ. That one has length 10 and
      // so both marks, which puts it into all four texts; with a double quote at position 5 it
      // becomes ABCDE"FGHIJ. Passing an element of the vector to its own push_back is allowed,
      // even when the vector has to grow.
      lists.push_back(lists[0]);
      lists.back()[9].Name.insert(at, quote);
    }
  for (const Quoting& q : quotings)
    for (const std::vector<TGenField>& fields : lists) {
      const TGenRequest r = Request(q.Options, fields);
      // Names the quoting and the changed field in any failure message, since the loops run many
      // combinations within a single test.
      SCOPED_TRACE(std::string(q.Name) + ", tenth name " + r.Fields[9].Name);
      ExpectStatements(GenerateSQL(r), ComposedStatements(r));
    }
  // The same names with every combination of kinds, with and without RETURNING, through both forms.
  for (const Quoting& q : quotings)
    for (const bool returning : {false, true})
      for (std::vector<TGenField> fields : lists) {
        // The loop takes its list by value, so these marks do not leak into the next round. The
        // periods 4 and 7 share no factor, so the kinds meet in every pairing: index 0 is
        // assigned, 1 is both, 2 is neither and 9 is generated alone. The tenth name therefore
        // leaves INSERT and SET but stays in SELECT and in both kinds of WHERE.
        for (size_t i = 0; i < fields.size(); ++i) {
          fields[i].Generated = i % 4 == 1;
          fields[i].Assigned = i % 7 < 2;
        }
        TGenRequest r = Request(q.Options, fields);
        r.Returning = returning;
        SCOPED_TRACE(std::string(q.Name) + (returning ? ", returning" : "") + ", tenth name " + r.Fields[9].Name);
        const TGenStatements want = ComposedStatements(r);
        ExpectStatements(GenerateSQL(r), want);
        // The same fields again as five parallel lists, which must match the text already checked
        // for the vector form.
        std::vector<std::string> names;
        std::vector<bool> keys, updates, generated, assigned;
        for (const TGenField& f : r.Fields) {
          names.push_back(f.Name);
          keys.push_back(f.Key);
          updates.push_back(f.Update);
          generated.push_back(f.Generated);
          assigned.push_back(f.Assigned);
        }
        ExpectStatements(GenerateSQL(r, names, keys, updates, generated, assigned), want);
      }
}

// What the engine computes is never written; with RETURNING what it assigns comes back instead.
TEST(GenerateSQL, ComputedColumnsAreNeverWrittenAndAssignedOnesComeBack) {
  // The four cover the combinations that matter: id is an assigned key, qty an ordinary field,
  // total is generated, and code is key and update field as well as generated and assigned.
  TGenField id = Key("id"), qty = Upd("qty"), total = Upd("total"), code = Both("code");
  id.Assigned = true;
  total.Generated = true;
  code.Generated = code.Assigned = true;  // an identity GENERATED ALWAYS
  TGenRequest r = Request({.TableText = "gv"}, {id, qty, total, code});
  // Returning is still off here, so id is written although the engine could assign it. The
  // generated total and code are missing from INSERT and SET but are still selected, and code
  // still serves as a key in each WHERE.
  ExpectStatements(GenerateSQL(r), FromBlock(R"(
INSERT INTO gv
  (id, qty)
VALUES
  (:id, :qty)

UPDATE gv
SET
  qty = :qty
WHERE
  id = :OLD_id
  AND code = :OLD_code

DELETE FROM gv
WHERE
  id = :OLD_id
  AND code = :OLD_code

SELECT qty, total, code
FROM gv
WHERE
  id = :id
  AND code = :code)"));
  // With RETURNING on, id moves from the column list to the returned columns. These come in the
  // order of the fields, and code is listed once although it is both generated and assigned.
  r.Returning = true;
  EXPECT_EQ(GenerateSQL(r).Insert, Crlf({"INSERT INTO gv", "  (qty)", "VALUES", "  (:qty)", "RETURNING id, total, code"}));
  // Nothing the engine gives back: no RETURNING, and the text as without the option.
  r.Fields = kCustomer;
  // Returning is still on, but no field of kCustomer is generated or assigned, so the clause must
  // vanish entirely instead of leaving an empty RETURNING.
  EXPECT_EQ(GenerateSQL(r).Insert, GenerateSQL(Request({.TableText = "gv"}, kCustomer)).Insert);
}

// Names that hold the quote characters stay one identifier and one parameter.
struct EscapeCase {
  // The expected lines are numbered as in the text. The third line of INSERT has no member because
  // it is VALUES in every case, and DeleteLine3 is the comparison under WHERE.
  const char* Name;
  TGenOptions Options;
  std::string Field;
  std::string InsertLine1, InsertLine2, InsertLine4, DeleteLine3;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.Name; }

class EscapeRule : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeRule, DoublesQuotesInsideQuotedNames) {
  const EscapeCase& c = GetParam();
  // The single field has both marks, so its name shows up as a column, as a plain parameter and as
  // an OLD_ parameter.
  TGenStatements s = GenerateSQL(Request(c.Options, {Both(c.Field)}));
  EXPECT_EQ(s.Insert, Crlf({c.InsertLine1, c.InsertLine2, "VALUES", c.InsertLine4}));
  // InsertLine1 starts with "INSERT INTO ", which is 12 characters, so the rest is the table
  // exactly as it must appear after DELETE FROM.
  EXPECT_EQ(s.Delete, Crlf({"DELETE FROM " + c.InsertLine1.substr(12), "WHERE", c.DeleteLine3}));
}

// The expected lines show two separate rules: identifiers double the quote string, parameters
// double the double quote. With "||" as the quote string, a||b|c becomes ||a||||b|c||: the pair is
// doubled, the single bar is not, and the parameter stays as it was because it holds no double
// quote.
INSTANTIATE_TEST_SUITE_P(
    Names, EscapeRule,
    ::testing::Values(
        EscapeCase{"DoubleQuoteInField", {.TableText = "T", .QuoteString = "\"", .QuoteFields = true}, "A\"B",
                   "INSERT INTO T", "  (\"A\"\"B\")", "  (:\"A\"\"B\")",
                   "  \"A\"\"B\" = :\"OLD_A\"\"B\""},
        // The injection a hostile column name would try: it must stay inside the identifier.
        EscapeCase{"InjectionStaysInside", {.TableText = "T", .QuoteString = "\"", .QuoteFields = true},
                   "X\" = 1; DROP TABLE T; --",
                   "INSERT INTO T", "  (\"X\"\" = 1; DROP TABLE T; --\")", "  (:\"X\"\" = 1; DROP TABLE T; --\")",
                   "  \"X\"\" = 1; DROP TABLE T; --\" = :\"OLD_X\"\" = 1; DROP TABLE T; --\""},
        // With back quotes the identifier doubles the back quote and the parameter the double quote.
        EscapeCase{"BackQuoteAndDoubleQuote", {.TableText = "T", .QuoteString = "`", .QuoteFields = true}, "a`b\"c",
                   "INSERT INTO T", "  (`a``b\"c`)", "  (:\"a`b\"\"c\")",
                   "  `a``b\"c` = :\"OLD_a`b\"\"c\""},
        EscapeCase{"QuoteAtBothEnds", {.TableText = "T", .QuoteString = "\"", .QuoteFields = true}, "\"A\"",
                   "INSERT INTO T", "  (\"\"\"A\"\"\")", "  (:\"\"\"A\"\"\")",
                   "  \"\"\"A\"\"\" = :\"OLD_\"\"A\"\"\""},
        EscapeCase{"TableQuoteDoubled", {.TableText = "MY\"TABLE", .QuoteString = "\"", .QuoteTable = true}, "ID",
                   "INSERT INTO \"MY\"\"TABLE\"", "  (ID)", "  (:ID)",
                   "  ID = :OLD_ID"},
        EscapeCase{"MultiCharacterQuoteString", {.TableText = "T", .QuoteString = "||", .QuoteFields = true},
                   "a||b|c",
                   "INSERT INTO T", "  (||a||||b|c||)", "  (:\"a||b|c\")",
                   "  ||a||||b|c|| = :\"OLD_a||b|c\""},
        // No quote string: nothing to double in identifiers; parameters are still wrapped.
        EscapeCase{"EmptyQuoteStringDoublesNothing", {.TableText = "A\"B", .QuoteTable = true, .QuoteFields = true},
                   "X\"Y",
                   "INSERT INTO A\"B", "  (X\"Y)", "  (:\"X\"\"Y\")",
                   "  X\"Y = :\"OLD_X\"\"Y\""},
        // Without quoting the output is the raw text, quotes and all.
        EscapeCase{"UnquotedUnchanged", {.TableText = "A\"B", .QuoteString = "\""}, "X\"Y",
                   "INSERT INTO A\"B", "  (X\"Y)", "  (:X\"Y)",
                   "  X\"Y = :OLD_X\"Y"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Asked for a NULL-safe text without saying for which engine, the generator cannot guess.
TEST(GenerateSQL, NullSafeWithoutEngineIsRefused) {
  EXPECT_THROW(GenerateSQL(Request({.TableText = "T", .NullSafe = true}, {Both("A")})), std::invalid_argument);
  // Naming an engine does not change the operator by itself; without NullSafe it stays a plain
  // equals sign.
  EXPECT_EQ(GenEquals({.Engine = TGenEngine::PostgreSQL}), " = ");
}

TEST(QuoteIdentifier, WrapsAndDoubles) {
  EXPECT_EQ(QuoteIdentifier("A", "\""), "\"A\"");
  // Each quote in the name is doubled on its own: the two become four, and the closing quote makes
  // five after the A.
  EXPECT_EQ(QuoteIdentifier("A\"\"", "\""), "\"A\"\"\"\"\"");
  // An empty quote string returns the name unchanged, with nothing wrapped or doubled.
  EXPECT_EQ(QuoteIdentifier("A`", ""), "A`");
  // An empty name still gets its pair of quotes, which is what the case with an empty quoted table
  // text relies on.
  EXPECT_EQ(QuoteIdentifier("", "`"), "``");
}

TEST(NameSet, FindsEveryNameInAnyLetterCaseAndNothingElse) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("Key_" + std::to_string(i));
  names.push_back("");
  names.push_back("\xc3\x84rger");  // a UTF-8 name: its bytes are not folded
  const TNameSet set(names);
  for (int i = 0; i < 5000; ++i) {
    // The stored names start with "Key_" and the lookup with "kEY_", so a hit needs folding on
    // both sides. The numbers 5000 to 9999 were never stored and must miss, although they share
    // the prefix and the length of many stored names.
    EXPECT_TRUE(set.Contains("kEY_" + std::to_string(i))) << i;
    EXPECT_FALSE(set.Contains("Key_" + std::to_string(i + 5000))) << i;
  }
  // The empty name is found because it was put in; the last check shows that a set without names
  // does not contain it.
  EXPECT_TRUE(set.Contains(""));
  // The ASCII letters after the first character fold, so RGER matches rger. The two bytes of the
  // umlaut are compared as they are, so its lower-case form, which differs in the second byte, is
  // a different name.
  EXPECT_TRUE(set.Contains("\xc3\x84RGER"));
  EXPECT_FALSE(set.Contains("\xc3\xa4rger"));
  // Blanks count as part of a name: the trailing one is not trimmed away to match Key_1.
  EXPECT_FALSE(set.Contains("Key_1 "));
  EXPECT_FALSE(TNameSet({}).Contains(""));
}

}  // namespace
