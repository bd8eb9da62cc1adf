// The memo, much of it against Qt's own editor: its lines and change handler, scrolling and
// drawing with long lines, and text that comes back exactly as it was given.
#include "host/classes/Exception.h"
#include "host/controls/TMemo.h"
#include "tests/editor/EditorTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// As the dialog sets its memo up.
void SetUpAsTheDialog(QPlainTextEdit& edit) {
  edit.setFont(QFont("Courier New", 8));
  edit.setLineWrapMode(QPlainTextEdit::NoWrap);
  edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit.resize(437, 175);
  edit.show();
}

// The memo with the lines beside Qt's own editor with the same text, both set up and shown as
// the dialog shows its memo.
struct TMemoAndReference {
  explicit TMemoAndReference(const Lines& lines) {
    SetUpAsTheDialog(memo);
    memo.SetLines(lines);
    SetUpAsTheDialog(reference);
    reference.setPlainText(memo.toPlainText());
    exposed = QTest::qWaitForWindowExposed(&memo) && QTest::qWaitForWindowExposed(&reference);
  }
  TMemo memo;
  QPlainTextEdit reference;
  bool exposed = false;
};

// A column list as a generated INSERT of a wide table has it: far longer than the memo draws
// through Qt's own layout.
std::string ColumnList(int columns, const std::string& prefix = "") {
  std::string list = "  (";
  for (int i = 0; i < columns; ++i) list += (i ? ", " : "") + prefix + "CUSTOMER_COLUMN_" + std::to_string(i);
  return list + ")";
}

Lines Repeated(int count, const std::string& line) { return Lines(static_cast<size_t>(count), line); }

Lines Joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

int FirstShownLine(const QPlainTextEdit& edit) { return edit.cursorForPosition(QPoint(4, 4)).blockNumber(); }

void Wheel(QPlainTextEdit& edit, int notches) {
  const QPointF at(50, 50);
  QWheelEvent wheel(at, edit.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(edit.viewport(), &wheel);
  QApplication::processEvents();
}

TEST(MemoTest, LinesRoundTripAndTheChangeHandlerCanBeDetached) {
  TReportedErrors errors;
  TMemo memo;
  EXPECT_TRUE(memo.Lines().empty());
  int changes = 0;
  memo.OnChange = [&] { ++changes; };
  const std::vector<std::string> lines{"UPDATE CUSTOMER", "SET", "  ", "WHERE", ""};
  memo.SetLines(lines);
  EXPECT_EQ(memo.Lines(), lines);
  EXPECT_EQ(memo.toPlainText(), "UPDATE CUSTOMER\nSET\n  \nWHERE\n");
  EXPECT_EQ(changes, 1);
  memo.OnChange = nullptr;
  memo.SetLines({});
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(memo.Lines().empty());
  // A handler that detaches itself and then fails: the error is reported, nothing unwinds.
  memo.OnChange = [&] {
    memo.OnChange = nullptr;
    throw Exception("memo handler failed");
  };
  memo.setPlainText("X");
  EXPECT_EQ(errors.Messages, std::vector<std::string>{"memo handler failed"});
}

// A line far wider than the memo, as a generated INSERT of a wide table is: the memo shows it
// as Qt's own editor would, scrolls across all of it and takes edits in it.
TEST(MemoTest, LongLineShowsScrollsAndTakesEdits) {
  std::string names;
  for (int i = 0; i < 20000; ++i) names += (i ? ", F" : "  (F") + std::to_string(1000000 + i);
  const std::vector<std::string> lines{"INSERT INTO WIDE", names + ")", "VALUES", "  (:" + names.substr(3) + ")"};
  TMemoAndReference both(lines);
  ASSERT_TRUE(both.exposed);
  TMemo& memo = both.memo;
  QPlainTextEdit& reference = both.reference;
  EXPECT_EQ(memo.Lines(), lines);

  // The same pixels as Qt's editor, at the start of the lines and scrolled into their middle.
  QApplication::processEvents();
  EXPECT_GT(memo.horizontalScrollBar()->maximum(), 100000);
  EXPECT_NEAR(memo.horizontalScrollBar()->maximum(), reference.horizontalScrollBar()->maximum(), 2);
  for (int scroll : {0, 50000}) {
    memo.horizontalScrollBar()->setValue(scroll);
    reference.horizontalScrollBar()->setValue(scroll);
    EXPECT_EQ(memo.viewport()->grab().toImage(), reference.viewport()->grab().toImage()) << "scrolled to " << scroll;
  }

  // Combining accents take no column: Qt lays such a line out itself.
  memo.SetLines({"INSERT INTO WIDE", "  (Caf\x65\xcc\x81_\x65\xcc\x81t\x65\xcc\x81, " + names.substr(3) + ")"});
  reference.setPlainText(memo.toPlainText());
  QApplication::processEvents();
  memo.horizontalScrollBar()->setValue(50000);
  reference.horizontalScrollBar()->setValue(50000);
  EXPECT_EQ(memo.viewport()->grab().toImage(), reference.viewport()->grab().toImage()) << "combining accents";
  memo.SetLines(lines);

  // Down keeps the column into the long line, typing at its end goes there, and a click into
  // it lands where it points.
  memo.horizontalScrollBar()->setValue(0);
  memo.setFocus();
  QTest::keyClick(&memo, Qt::Key_End);
  QTest::keyClick(&memo, Qt::Key_Down);
  EXPECT_EQ(memo.textCursor().blockNumber(), 1);
  EXPECT_EQ(memo.textCursor().positionInBlock(), 16);
  QTest::keyClick(&memo, Qt::Key_End);
  QTest::keyClicks(&memo, ",X");
  std::vector<std::string> edited = lines;
  edited[1] += ",X";
  EXPECT_EQ(memo.Lines(), edited);
  const QRect second = memo.cursorRect(QTextCursor(memo.document()->findBlockByNumber(3)));
  memo.horizontalScrollBar()->setValue(0);
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, QPoint(100, second.center().y()));
  EXPECT_EQ(memo.textCursor().blockNumber(), 3);
  EXPECT_GT(memo.textCursor().positionInBlock(), 5);
}

// A few long lines among short ones, wherever they stand: the vertical scroll bar and what the
// wheel shows are those of Qt's own editor with the same text.
TEST(MemoTest, ScrollsVerticallyAsQtsOwnEditorWithLongLines) {
  const std::string wide = ColumnList(320);
  struct Case {
    const char* name;
    Lines lines;
  };
  const Case cases[] = {
      {"the INSERT of a wide table", {"INSERT INTO WIDE", wide, "VALUES", ColumnList(320, ":")}},
      {"long lines at the bottom", Joined({Repeated(40, "  A = :A,"), {wide, wide}})},
      {"long lines at the top", Joined({{wide, wide}, Repeated(40, "  A = :A,")})},
      {"long lines throughout", Joined({Repeated(5, wide), Repeated(5, "  A"), Repeated(5, wide)})},
      {"only long lines", Repeated(30, wide)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoAndReference both(c.lines);
    ASSERT_TRUE(both.exposed);
    TMemo& memo = both.memo;
    QPlainTextEdit& reference = both.reference;
    for (const QSize size : {QSize(437, 175), QSize(437, 400), QSize(300, 120)}) {
      SCOPED_TRACE(size.height());
      memo.resize(size);
      reference.resize(size);
      QApplication::processEvents();
      memo.verticalScrollBar()->setValue(0);
      reference.verticalScrollBar()->setValue(0);
      EXPECT_EQ(memo.verticalScrollBar()->maximum(), reference.verticalScrollBar()->maximum());
      EXPECT_EQ(memo.verticalScrollBar()->pageStep(), reference.verticalScrollBar()->pageStep());
      for (int notches : {1, 100}) {
        Wheel(memo, notches);
        Wheel(reference, notches);
        EXPECT_EQ(memo.verticalScrollBar()->value(), reference.verticalScrollBar()->value()) << notches;
        EXPECT_EQ(FirstShownLine(memo), FirstShownLine(reference)) << notches;
      }
    }
    // Lines added and taken away in a short line, at the top, where no long line is laid out.
    for (const auto key : {Qt::Key_Return, Qt::Key_Return, Qt::Key_Backspace}) {
      for (QPlainTextEdit* edit : {static_cast<QPlainTextEdit*>(&memo), &reference}) {
        edit->moveCursor(QTextCursor::Start);
        QTest::keyClick(edit, key);
      }
      EXPECT_EQ(memo.verticalScrollBar()->maximum(), reference.verticalScrollBar()->maximum()) << "edited";
      EXPECT_EQ(memo.verticalScrollBar()->pageStep(), reference.verticalScrollBar()->pageStep()) << "edited";
    }
  }
}

// Characters that are one byte of Latin-1 but not all one column: the long line shows as Qt's
// editor shows it before the cursor ever enters it.
TEST(MemoTest, LongLinesWithLatinOneCharactersAreDrawnAsQtDrawsThem) {
  const struct {
    const char* name;
    std::string piece;
  } cases[] = {
      {"soft hyphens", "COL\xc2\xad" "UMN"},
      {"no-break spaces", "A\xc2\xa0" "B"},
      {"accented letters", "CAF\xc3\x89_\xc3\x9f\xc3\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = "  (";
    while (line.size() < 12000) line += c.piece + ", ";
    const Lines lines{"INSERT INTO WIDE", line + ")", "VALUES"};
    TMemoAndReference both(lines);
    ASSERT_TRUE(both.exposed);
    TMemo& memo = both.memo;
    QPlainTextEdit& reference = both.reference;
    QApplication::processEvents();
    EXPECT_NEAR(memo.horizontalScrollBar()->maximum(), reference.horizontalScrollBar()->maximum(), 2);
    for (int scroll : {0, 3000}) {
      memo.horizontalScrollBar()->setValue(scroll);
      reference.horizontalScrollBar()->setValue(scroll);
      EXPECT_EQ(memo.viewport()->grab().toImage(), reference.viewport()->grab().toImage()) << "scrolled to " << scroll;
    }
  }
}

// Lines with what Qt's editor cannot hold as it is, or turns into something else in its plain
// text: each holds one such thing between ordinary characters.
const Lines kAwkward{
    "\xef\xbb\xbfSELECT 1",           // a byte order mark first
    "A\xc2\xa0" "B",                  // a no-break space
    "A\xe2\x80\xa8" "B",              // a line separator
    "A\rB",                           // a lone CR
    "A\nB",                           // a lone LF
    "A\r\nB",                         // CR LF inside one line
    "A\xe2\x80\xa9" "B",              // a paragraph separator
    "A\xef\xb7\x90" "B",              // a noncharacter Qt takes for a frame's start
    "Caf\xe9",                        // Latin-1, not UTF-8
    "A\xe2\x82",                      // a sequence cut short at the end
    "A\xc0\xaf" "B\xed\xa0\x80" "C",  // an overlong form, an encoded surrogate
    "A\xf5\xff" "B",                  // bytes that never start a sequence
    "A\xef\xbf\xbd" "B",              // a replacement character that was there already
    "A\xf0\x9f\x98\x80" "B",          // beyond the basic plane
    std::string("A\0B\tC", 5),         // a NUL and a tab
    "",                               // an empty last line
};

TEST(MemoTest, LinesComeBackByteForByteAlsoAfterAnEditElsewhere) {
  TMemo memo;
  SetUpAsTheDialog(memo);
  int changes = 0;
  memo.OnChange = [&] { ++changes; };
  memo.SetLines(kAwkward);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(memo.Lines(), kAwkward);
  // A stand-in is one character, as the user sees it: the cursor steps over it once.
  EXPECT_EQ(memo.document()->findBlockByNumber(3).length(), 4);

  memo.setFocus();
  memo.moveCursor(QTextCursor::Start);
  QTest::keyClick(&memo, Qt::Key_End);
  QTest::keyClicks(&memo, " X");
  Lines edited = kAwkward;
  edited[0] += " X";
  EXPECT_EQ(memo.Lines(), edited);
  QTest::keyClick(&memo, Qt::Key_Backspace);
  QTest::keyClick(&memo, Qt::Key_Backspace);
  EXPECT_EQ(memo.Lines(), kAwkward);

  // Typed right after a stand-in, next to it and not in its place.
  QTextCursor cursor(memo.document()->findBlockByNumber(3));
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 2);
  memo.setTextCursor(cursor);
  QTest::keyClicks(&memo, "Y");
  edited = kAwkward;
  edited[3] = "A\rYB";
  EXPECT_EQ(memo.Lines(), edited);
  // Undone, the text is what it was.
  QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(memo.Lines(), kAwkward);
  // A line split in two by the user: both halves keep their bytes.
  cursor = QTextCursor(memo.document()->findBlockByNumber(8));
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
  memo.setTextCursor(cursor);
  QTest::keyClick(&memo, Qt::Key_Return);
  edited = kAwkward;
  edited[8] = "\xe9";
  edited.insert(edited.begin() + 8, "Caf");
  EXPECT_EQ(memo.Lines(), edited);

  // The next text loaded has none of the old stand-ins.
  memo.SetLines({"A\xc2\xa0" "B"});
  EXPECT_EQ(memo.Lines(), Lines{"A\xc2\xa0" "B"});
  memo.SetLines({});
  EXPECT_TRUE(memo.Lines().empty());
}

// Cut, copy and paste inside the memo keep what Qt's editor can hold: a no-break space and a
// line separator go into the clipboard and come back as they were.
TEST(MemoTest, CopiedTextKeepsNoBreakSpacesAndLineSeparators) {
  TMemo memo;
  SetUpAsTheDialog(memo);
  memo.SetLines({"A\xc2\xa0" "B\xe2\x80\xa8" "C", "D"});
  Activate(memo);
  memo.selectAll();
  QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("A\xc2\xa0" "B\xe2\x80\xa8" "C\nD"));
  memo.moveCursor(QTextCursor::End);
  QTest::keyClick(&memo, Qt::Key_Return);
  QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(memo.Lines(), (Lines{"A\xc2\xa0" "B\xe2\x80\xa8" "C", "D", "A\xc2\xa0" "B\xe2\x80\xa8" "C", "D"}));
}

}  // namespace
