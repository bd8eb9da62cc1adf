// String lists: assignment, text and comma text, search and update brackets.
#include "host/classes/Exception.h"
#include "host/classes/TStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A second kind of TStrings, so that assignment across kinds goes through the general path.
class TVectorStrings : public TStrings {
public:
  int Count() const override { return static_cast<int>(lines.size()); }
  std::string Get(int index) const override {
    // operator[] on a vector checks nothing, so the index goes through the base class's check
    // first.
    CheckIndex(index, Count());
    return lines[index];
  }
  void Put(int index, const std::string& line) override { lines.at(index) = line; }
  void Insert(int index, const std::string& line) override { lines.insert(lines.begin() + index, line); }
  void Delete(int index) override { lines.erase(lines.begin() + index); }
  void Clear() override { lines.clear(); }
  // Public so that a test can fill and inspect the lines directly, without using the methods under
  // test.
  std::vector<std::string> lines;
};

TEST(TStringList, AssignReplacesEveryLine) {
  TStringList target(Lines{"old 1", "old 2", "old 3"});
  int changes = 0;
  target.OnChange = [&] { ++changes; };
  // Three lines go and one comes, yet the handler is called once: the whole assignment counts as a
  // single change.
  target.Assign(TStringList(Lines{"new"}));
  EXPECT_EQ(target.Items(), Lines{"new"});
  EXPECT_EQ(changes, 1);

  target.Assign(TStringList());
  EXPECT_EQ(target.Count(), 0);

  TVectorStrings other;
  other.lines = {"a", "b"};
  target.Assign(other);
  EXPECT_EQ(target.Items(), (Lines{"a", "b"}));
  other.Assign(TStringList(Lines{"z"}));
  EXPECT_EQ(other.lines, Lines{"z"});

  // Assigning a list to itself must keep its lines; an Assign that cleared the target before
  // copying would leave it empty.
  target.Assign(target);
  EXPECT_EQ(target.Items(), (Lines{"a", "b"}));

  TStringList copy;
  copy = target;
  EXPECT_EQ(copy.Items(), (Lines{"a", "b"}));
}

TEST(TStringList, SetTextSplitsAtLineBreaks) {
  struct Case {
    std::string Text;
    Lines Expected;
  };
  // \r\n is one break, and \n or \r alone is one too. A break ends a line and does not start
  // another, so "A\r\nB\r\n" gives two lines and "\r\n" gives a single empty one.
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"A", {"A"}},
           {"A\r\nB", {"A", "B"}},
           {"A\r\nB\r\n", {"A", "B"}},
           // The piece after the last break is a line also when only blanks: the empty WHERE block.
           {"WHERE\r\n  ", {"WHERE", "  "}},
           {"A\r\n ", {"A", " "}},
           {"\r\n", {""}},
           {"\r\n\r\n", {"", ""}},
           {"A\r\n\r\nB", {"A", "", "B"}},
           {"  A  \r\n", {"  A  "}},
           {"A\nB\rC", {"A", "B", "C"}},
       }) {
    // The list starts with a line in it, so the case with empty text shows that SetText replaces
    // and does not add.
    TStringList list(Lines{"stale"});
    list.SetText(c.Text);
    EXPECT_EQ(list.Items(), c.Expected) << "text: " << testing::PrintToString(c.Text);
  }
}

TEST(TStringList, TextEndsEveryLineWithCrLf) {
  EXPECT_EQ(TStringList().Text(), "");
  // A list with one empty line and a list without lines must give different text, or reading it
  // back could not tell them apart.
  EXPECT_EQ(TStringList(Lines{""}).Text(), "\r\n");
  EXPECT_EQ(TStringList(Lines{"A", "  ", "B"}).Text(), "A\r\n  \r\nB\r\n");
  // Text read back gives the same lines.
  TStringList list;
  // The text here is "SELECT \r\n\r\n  \r\n". The empty line survives as two breaks in a row, and
  // the blanks at the ends of lines are not trimmed.
  list.SetText(TStringList(Lines{"SELECT ", "", "  "}).Text());
  EXPECT_EQ(list.Items(), (Lines{"SELECT ", "", "  "}));
}

TEST(TStringList, SetCommaText) {
  struct Case {
    std::string Text;
    Lines Expected;
  };
  // Blanks separate items as commas do, and those around a comma belong to it, so " a ,  b " gives
  // two items. Two commas in a row enclose an empty item, and a comma at either end adds one
  // there. Inside quotes both are plain text and a doubled quote stands for one.
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"   ", {}},
           {"a", {"a"}},
           {"a,b", {"a", "b"}},
           {"a b", {"a", "b"}},
           {" a ,  b ", {"a", "b"}},
           {"\"a b\",c", {"a b", "c"}},
           {"\"a,b\"", {"a,b"}},
           {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
           {"\"\"", {""}},
           {"a,,b", {"a", "", "b"}},
           {"a,", {"a", ""}},
           {",a", {"", "a"}},
           {",", {"", ""}},
           {"\"a\",\"\",b", {"a", "", "b"}},
       }) {
    TStringList list(Lines{"stale"});
    list.SetCommaText(c.Text);
    EXPECT_EQ(list.Items(), c.Expected) << "comma text: " << c.Text;
  }
}

TEST(TStringList, CommaTextQuotesWhatNeedsIt) {
  struct Case {
    Lines Input;
    std::string Expected;
  };
  // A lone empty line has to be written as a pair of quotes, because empty text reads back as no
  // lines at all. Between other items the commas already show it, so "a,,b" needs none.
  for (const Case& c : std::vector<Case>{
           {{}, ""},
           {{"a", "b"}, "a,b"},
           {{"a b"}, "\"a b\""},
           {{"a,b"}, "\"a,b\""},
           {{"x\"y"}, "\"x\"\"y\""},
           {{""}, "\"\""},
           {{"a", "", "b"}, "a,,b"},
       }) {
    EXPECT_EQ(TStringList(c.Input).CommaText(), c.Expected);
  }
}

TEST(TStringList, CommaTextRoundTrips) {
  // These lists are the ones where writer and reader could disagree: none, one or several empty
  // lines, an empty line at either end, and items made of blanks, quotes or commas alone.
  for (const Lines& lines : std::vector<Lines>{
           {},
           {""},
           {"", ""},
           {"", "", ""},
           {"a", ""},
           {"", "a"},
           {" "},
           {"a b", "c,d", "e\"f", "", "  lead", "trail  "},
           {"\"quoted\""},
           {"\"", "\"\"", ","},
           {"tab\there", "Stra\xc3\x9f" "e"},
       }) {
    TStringList list;
    list.SetCommaText(TStringList(lines).CommaText());
    EXPECT_EQ(list.Items(), lines) << "comma text: " << TStringList(lines).CommaText();
  }
}

TEST(TStringList, IndexOfIgnoresCase) {
  TStringList list(Lines{"Id", "NAME", "name", ""});
  EXPECT_EQ(list.IndexOf("ID"), 0);
  // "NAME" and "name" both match when case is ignored, and the lower index wins.
  EXPECT_EQ(list.IndexOf("Name"), 1);
  // The empty string matches an empty line and not the start of every line; the next check
  // likewise shows that part of a line is no match.
  EXPECT_EQ(list.IndexOf(""), 3);
  EXPECT_EQ(list.IndexOf("NAM"), -1);
  EXPECT_EQ(TStringList().IndexOf("x"), -1);
}

TEST(TStringList, UpdateBracketsNestAndTellOnceAtTheOutermost) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  list.Add("a");
  EXPECT_EQ(changes, 1);

  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("b");
  list.EndUpdate();
  list.Add("c");
  // The inner EndUpdate lowered the count from 2 to 1, so the bracket is still open and neither
  // "b" nor "c" has been reported. Closing the outer one reports both with one call.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list.UpdateCount(), 1);
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(list.UpdateCount(), 0);

  // A bracket without a change says nothing; SetText is one change.
  list.BeginUpdate();
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
  list.SetText("x\r\ny\r\nz");
  EXPECT_EQ(changes, 3);
}

TEST(TStringList, UnmatchedEndUpdateIsAnError) {
  TStringList list;
  EXPECT_THROW(list.EndUpdate(), EStringListError);
  // The refused call must not take the count to -1, or the next BeginUpdate would only bring it
  // back to 0 and open nothing.
  EXPECT_EQ(list.UpdateCount(), 0);
  list.BeginUpdate();
  list.EndUpdate();
  EXPECT_THROW(list.EndUpdate(), EStringListError);
  // The list still works afterwards.
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  list.BeginUpdate();
  list.Add("a");
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
}

// Two lists whose change handlers log, and throw when told to; the bracket opens both and the
// code between may fail too.
struct TBracketCase {
  // Printed with each check, so a failure names its combination of throwing parts.
  const char* what;
  bool bodyThrows, firstThrows, secondThrows;
  const char* passes;  // the message that leaves the scope, or nullptr
};

class TUpdateBracketTest : public testing::TestWithParam<TBracketCase> {};

TEST_P(TUpdateBracketTest, ClosesBothInOpeningOrderAndPassesTheFirstError) {
  const TBracketCase& c = GetParam();
  TStringList first, second;
  Lines log;
  first.OnChange = [&] {
    // Logged before the throw, so the log shows that a handler was called even when it fails.
    log.push_back("first");
    if (c.firstThrows) throw EStringListError("first handler");
  };
  second.OnChange = [&] {
    log.push_back("second");
    if (c.secondThrows) throw EStringListError("second handler");
  };
  std::string passed;
  try {
    // Declared inside the try block, so the brackets close before the handler below is considered
    // and an error thrown while closing is caught there too.
    const TUpdateBracket brackets(first, second);
    first.Add("a");
    second.Add("b");
    if (c.bodyThrows) throw EComponentError("body");
  } catch (const Exception& e) {
    passed = e.Message();
  }
  EXPECT_EQ(passed, c.passes ? c.passes : "") << c.what;
  // Holds for each case: a failure in the body or in the first handler must not keep the second
  // list from being closed and told.
  EXPECT_EQ(log, (Lines{"first", "second"})) << c.what;
  EXPECT_EQ(first.UpdateCount(), 0) << c.what;
  EXPECT_EQ(second.UpdateCount(), 0) << c.what;
}

// The earliest error wins. With the body and both handlers failing, "body" is already on its way
// when the brackets close, and a second exception leaving a destructor at that point would
// terminate the program.
INSTANTIATE_TEST_SUITE_P(
    Cases, TUpdateBracketTest,
    testing::Values(TBracketCase{"nothing fails", false, false, false, nullptr},
                    TBracketCase{"the body fails", true, false, false, "body"},
                    TBracketCase{"the body and both handlers fail", true, true, true, "body"},
                    TBracketCase{"the first handler fails", false, true, false, "first handler"},
                    TBracketCase{"the second handler fails", false, false, true, "second handler"},
                    TBracketCase{"both handlers fail", false, true, true, "first handler"}));

TEST(TUpdateBracket, ThrowsFromADestructorThatRunsDuringUnwinding) {
  // A bracket made while another exception unwinds still reports its own closing error to the
  // code around it: only an error raised after it was made counts as unwinding past it.
  TStringList list;
  list.OnChange = [] { throw EStringListError("handler"); };
  std::string seen;
  struct TCleanup {
    TStringList& List;
    std::string& Seen;
    ~TCleanup() {
      try {
        // One exception is in flight when this bracket is made and the same one when it closes.
        // Asking merely whether something is being unwound would take that for an error in this
        // block and drop the handler's message.
        const TUpdateBracket bracket(List);
        List.Add("x");
      } catch (const Exception& e) {
        Seen = e.Message();
      }
    }
  };
  try {
    const TCleanup cleanup{list, seen};
    throw EComponentError("outer");
  } catch (const EComponentError&) {
  }
  EXPECT_EQ(seen, "handler");
  EXPECT_EQ(list.UpdateCount(), 0);
}

TEST(TStringList, AddStringsAndSetLinesCloseTheirBracketWhenAHandlerFails) {
  TStringList list;
  int calls = 0;
  list.OnChange = [&] {
    ++calls;
    throw EStringListError("handler");
  };
  EXPECT_THROW(list.AddStrings({"a", "b"}), EStringListError);
  EXPECT_EQ(list.UpdateCount(), 0);
  EXPECT_THROW(list.SetLines(Lines{"c"}), EStringListError);
  EXPECT_EQ(list.UpdateCount(), 0);
  EXPECT_EQ(calls, 2);  // once a bracket, not once a line
  // The handler runs when the bracket closes, after the lines are in place, so its exception does
  // not undo the change: "c" has replaced "a" and "b".
  EXPECT_EQ(list.Items(), (Lines{"c"}));
}

TEST(TStringList, IndexOutOfBoundsIsAnError) {
  TStringList list(Lines{"a"});
  EXPECT_THROW(list.Get(1), EStringListError);
  EXPECT_THROW(list.Get(-1), EStringListError);
  EXPECT_THROW(list.Put(1, "x"), EStringListError);
  EXPECT_THROW(list.Delete(1), EStringListError);
  // Insert accepts one index more than the other calls, the one just past the last line, where it
  // appends. With one line in the list, 1 is allowed and 2 is not.
  EXPECT_THROW(list.Insert(2, "x"), EStringListError);
  list.Insert(1, "b");
  EXPECT_EQ(list.Items(), (Lines{"a", "b"}));
}

}  // namespace
