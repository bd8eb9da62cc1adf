// The form and control stand-ins that the editor dialog is built from, on real Qt widgets.
#include "host/classes/EventDispatch.h"
#include "host/classes/Exception.h"
#include "host/controls/TComboBox.h"
#include "host/controls/TForm.h"
#include "host/controls/TListBox.h"
#include "host/controls/TMemo.h"
#include "host/controls/TRadioGroup.h"
#include "host/controls/TTabSheet.h"
#include "tests/editor/EditorTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<std::string> Selection(const TListBox& list) {
  std::vector<std::string> selected;
  for (int i = 0; i < list.Items()->Count(); ++i)
    if (list.Selected(i)) selected.push_back(list.Items()->Get(i));
  return selected;
}

TEST(FormTest, ModalResultOfEachWayOut) {
  struct Case {
    const char* name;
    std::function<void(TForm&, QPushButton&, QPushButton&)> leave;
    int expected;
  };
  const Case cases[] = {
      {"OK", [](TForm&, QPushButton& ok, QPushButton&) { QTest::mouseClick(&ok, Qt::LeftButton); }, mrOK},
      {"Cancel", [](TForm&, QPushButton&, QPushButton& cancel) { QTest::mouseClick(&cancel, Qt::LeftButton); }, mrCancel},
      {"Escape", [](TForm& form, QPushButton&, QPushButton&) { QTest::keyClick(&form, Qt::Key_Escape); }, mrCancel},
      {"close box", [](TForm& form, QPushButton&, QPushButton&) { form.close(); }, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form;
    auto* ok = new QPushButton("&OK", &form);
    ok->setProperty("ModalResult", mrOK);
    auto* cancel = new QPushButton("&Cancel", &form);
    cancel->setProperty("ModalResult", mrCancel);
    cancel->move(0, 40);
    int result = -1;
    EXPECT_TRUE(WithModalDialog([&] { result = form.ShowModal(); },
                                [&](QWidget&) { c.leave(form, *ok, *cancel); }));
    EXPECT_EQ(result, c.expected);
  }
}

// How far the centre of the form's frame, title bar included, lies from the desktop's centre.
QPoint OffCentre(const TForm& form) {
  return form.frameGeometry().center() - form.screen()->virtualGeometry().center();
}

// The platform knows a window's frame only once the window is shown, so the first centring
// misses by half the frame's extra size; the offscreen platform gives every window a frame too.
TEST(FormTest, ShownWithItsFrameCentredOnTheDesktopAndLeftWhereTheUserMovesIt) {
  TForm form;
  form.resize(472, 332);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    WithModalDialog([&] { form.ShowModal(); }, [&](QWidget&) {
      QTest::qWait(20);
      ASSERT_NE(form.frameGeometry().size(), form.size()) << "the platform gave the window no frame";
      EXPECT_LE(std::abs(OffCentre(form).x()), 1);
      EXPECT_LE(std::abs(OffCentre(form).y()), 1);
      // Once the frame is known, the form stays where it is put.
      form.move(10, 20);
      QTest::qWait(20);
      EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(10, 20));
      form.resize(500, 360);
      QTest::qWait(20);
      EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(10, 20));
      form.resize(472, 332);
      form.done(mrCancel);
    });
  }
}

TEST(FormTest, FocusGoesToTheNamedActiveControlWhenShown) {
  TForm form;
  new QLineEdit(&form);
  auto* second = new QLineEdit(&form);
  second->setObjectName("second");
  form.setProperty("ActiveControl", "second");
  WithModalDialog([&] { form.ShowModal(); }, [&](QWidget&) {
    Activate(form);
    EXPECT_EQ(QApplication::focusWidget(), second);
    form.done(mrCancel);
  });
}

TEST(FormTest, BindingReportsAHandlersErrorAndIsCutWithTheForm) {
  TReportedErrors errors;
  QPushButton outside;
  int runs = 0;
  {
    TForm form;
    auto* button = new QPushButton(&form);
    form.Bind(button, &QPushButton::clicked, [&] {
      ++runs;
      throw Exception("handler failed");
    });
    form.Bind(&outside, &QPushButton::clicked, [&] { ++runs; });
    button->click();
    EXPECT_EQ(errors.Messages, std::vector<std::string>{"handler failed"});
  }
  outside.click();
  EXPECT_EQ(runs, 1);
}

TEST(ListBoxTest, BracketHoldsLinesAndMarksBackAndShowsThemInOneGo) {
  TListBox list;
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy selected(list.selectionModel(), &QItemSelectionModel::selectionChanged);
  TStrings& items = *list.Items();
  items.BeginUpdate();
  const char* names[] = {"A", "B", "C", "D", "E", "F"};
  const bool marks[] = {true, true, false, true, false, true};
  for (int i = 0; i < 6; ++i) list.SetSelected(items.Add(names[i]), marks[i]);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(items.Count(), 6);
  EXPECT_EQ(items.Get(3), "D");
  EXPECT_TRUE(list.Selected(3));
  items.Delete(2);  // a held-back line can go again
  items.EndUpdate();

  EXPECT_EQ(list.count(), 5);
  EXPECT_EQ(items.Lines(), (std::vector<std::string>{"A", "B", "D", "E", "F"}));
  EXPECT_EQ(Selection(list), (std::vector<std::string>{"A", "B", "D", "F"}));
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(selected.count(), 1);
  // The runs were merged: A..D is one range, F another.
  EXPECT_EQ(list.selectionModel()->selection().size(), 2);
}

// Refilled inside a bracket, the list reuses its items: the new lines and marks must replace
// the old ones completely, whatever the old list held and however long each is.
TEST(ListBoxTest, RefillInABracketReplacesEveryLineAndMark) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<std::string> markedAfter;
  };
  const Case cases[] = {
      {.name = "as long", .before = {"A", "B", "C"}, .after = {"X", "B", "Z"}, .markedAfter = {"Z"}},
      {.name = "shorter", .before = {"A", "B", "C", "D"}, .after = {"B"}, .markedAfter = {}},
      {.name = "longer", .before = {"A"}, .after = {"P", "Q", "R"}, .markedAfter = {"P", "R"}},
      {.name = "emptied", .before = {"A", "B"}, .after = {}, .markedAfter = {}},
  };
  for (const Case& c : cases) {
    TListBox list;
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.Items()->SetLines(c.before);
    for (int i = 0; i < list.Items()->Count(); ++i) list.SetSelected(i, true);
    list.setCurrentRow(0);
    TStrings& items = *list.Items();
    items.BeginUpdate();
    items.Clear();
    EXPECT_EQ(items.Count(), 0) << c.name;
    for (const auto& line : c.after) {
      const bool marked = std::find(c.markedAfter.begin(), c.markedAfter.end(), line) != c.markedAfter.end();
      list.SetSelected(items.Add(line), marked);
    }
    items.EndUpdate();
    EXPECT_EQ(items.Lines(), c.after) << c.name;
    EXPECT_EQ(Selection(list), c.markedAfter) << c.name;
    // What Qt's own view reports agrees: no mark and no current line left from before.
    QStringList shown, marked;
    for (int i = 0; i < list.count(); ++i) shown << list.item(i)->text();
    for (QListWidgetItem* item : list.selectedItems()) marked << item->text();
    marked.sort();
    QStringList expected;
    for (const auto& line : c.markedAfter) expected << QString::fromStdString(line);
    EXPECT_EQ(shown.size(), static_cast<qsizetype>(c.after.size())) << c.name;
    EXPECT_EQ(marked, expected) << c.name;
    EXPECT_EQ(list.currentRow(), -1) << c.name;
  }
}

TEST(ListBoxTest, SelectionReadsFollowTheUsersClicksAndLaterChanges) {
  TListBox list;
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.Items()->SetLines({"A", "B", "C"});
  list.resize(200, 200);
  list.show();
  EXPECT_FALSE(list.Selected(1));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, list.visualItemRect(list.item(1)).center());
  EXPECT_TRUE(list.Selected(1));
  list.SetSelected(2, true);
  list.SetSelected(1, false);
  EXPECT_EQ(Selection(list), std::vector<std::string>{"C"});
  list.Items()->Insert(0, "Z");
  EXPECT_EQ(Selection(list), std::vector<std::string>{"C"});
  EXPECT_TRUE(list.Selected(3));
  EXPECT_THROW(list.Selected(4), EStringListError);
}

TEST(ComboBoxTest, FillingTheListKeepsTheTextAndChoosesNothing) {
  TComboBox picked;  // picked only
  QSignalSpy pickedChange(&picked, &TComboBox::Change);
  picked.Items()->Add("Customers");
  picked.Items()->Add("Orders");
  EXPECT_EQ(picked.ItemIndex(), -1);
  EXPECT_EQ(picked.Text(), "");

  TComboBox typed;
  typed.setEditable(true);
  typed.SetText("ORD");
  QSignalSpy edits(&typed, &QComboBox::editTextChanged);
  typed.Items()->SetLines({"CUSTOMER", "ORDERS"});
  EXPECT_EQ(typed.Text(), "ORD");
  EXPECT_EQ(typed.ItemIndex(), -1);
  typed.Items()->Clear();
  EXPECT_EQ(typed.Text(), "ORD");
  EXPECT_EQ(edits.count(), 0);
  EXPECT_EQ(pickedChange.count(), 0);
}

TEST(ComboBoxTest, ChangeComesFromTheUserOnly) {
  TComboBox picked;
  picked.Items()->SetLines({"Customers", "Orders"});
  QSignalSpy pickedChange(&picked, &TComboBox::Change);
  picked.SetItemIndex(0);
  EXPECT_EQ(pickedChange.count(), 0);
  QTest::keyClick(&picked, Qt::Key_Down);
  EXPECT_EQ(picked.Text(), "Orders");
  EXPECT_EQ(pickedChange.count(), 1);

  TComboBox typed;
  typed.setEditable(true);
  typed.show();
  QSignalSpy typedChange(&typed, &TComboBox::Change);
  typed.SetText("A");
  EXPECT_EQ(typedChange.count(), 0);
  QTest::keyClicks(typed.lineEdit(), "BC");
  EXPECT_EQ(typed.Text(), "ABC");
  EXPECT_EQ(typedChange.count(), 2);
}

TEST(ComboBoxTest, DropDownRunsBeforeTheListOpensAndItsErrorIsReported) {
  TReportedErrors errors;
  TForm form;
  auto* combo = new TComboBox(&form);
  combo->setEditable(true);
  bool openWhenRaised = true;
  form.Bind(combo, &TComboBox::DropDown, [&] {
    openWhenRaised = combo->view()->isVisible();
    combo->Items()->SetLines({"CUSTOMER", "ORDERS"});
  });
  form.show();
  QTest::keyClick(combo, Qt::Key_F4);
  EXPECT_FALSE(openWhenRaised);
  EXPECT_TRUE(combo->view()->isVisible());
  EXPECT_EQ(combo->view()->model()->rowCount(), 2);
  combo->hidePopup();

  TForm failing;
  auto* broken = new TComboBox(&failing);
  failing.Bind(broken, &TComboBox::DropDown, [] { throw Exception("no table names"); });
  failing.show();
  QTest::keyClick(broken, Qt::Key_F4);
  EXPECT_EQ(errors.Messages, std::vector<std::string>{"no table names"});
  broken->hidePopup();
}

TEST(RadioGroupTest, ItemIndexGivenBeforeTheItemsHoldsAndCodeRaisesNoClick) {
  TRadioGroup group;
  group.setColumns(4);
  group.setItemIndex(0);
  group.setItems({"&Insert", "&Modify", "&Delete", "&Refresh"});
  QSignalSpy clicks(&group, &TRadioGroup::Click);
  EXPECT_EQ(group.ItemIndex(), 0);
  EXPECT_TRUE(group.Button(0)->isChecked());
  group.setItemIndex(2);
  EXPECT_TRUE(group.Button(2)->isChecked());
  EXPECT_FALSE(group.Button(0)->isChecked());
  EXPECT_EQ(clicks.count(), 0);
}

TEST(RadioGroupTest, UserChoiceRaisesClickOnceTheIndexHasChanged) {
  TRadioGroup group;
  group.setColumns(4);
  group.setItems({"&Insert", "&Modify", "&Delete", "&Refresh"});
  group.setItemIndex(0);
  group.resize(437, 46);
  group.show();
  std::vector<int> seen;
  QObject::connect(&group, &TRadioGroup::Click, [&] { seen.push_back(group.ItemIndex()); });
  QTest::mouseClick(group.Button(3), Qt::LeftButton);
  QTest::mouseClick(group.Button(3), Qt::LeftButton);  // the chosen one again: no change
  QTest::mouseClick(group.Button(1), Qt::LeftButton);
  EXPECT_EQ(seen, (std::vector<int>{3, 1}));
  // Only the chosen button takes Tab, so Tab enters the group on it.
  for (int i = 0; i < 4; ++i) EXPECT_EQ((group.Button(i)->focusPolicy() & Qt::TabFocus) != 0, i == 1) << i;
}

TEST(RadioGroupTest, ColumnsStayEqualAtAnyWidth) {
  TRadioGroup group;
  group.setItems({"&Insert", "&Modify", "&Delete", "&Refresh"});
  group.setColumns(4);
  group.show();
  for (int width : {437, 600, 1001}) {
    group.resize(width, 46);
    const int w = group.Button(0)->width();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(group.Button(i)->width(), w);
      EXPECT_EQ(group.Button(i)->x(), 8 + i * w);
      EXPECT_EQ(group.Button(i)->y(), group.Button(0)->y());
    }
    EXPECT_EQ(w, (width - 10) / 4);
  }
}

TEST(TabSheetTest, EnterOnlyWhenTheFocusComesFromOutside) {
  QWidget window;
  auto* outside = new QLineEdit(&window);
  auto* sheet = new TTabSheet(&window);
  sheet->move(0, 50);
  auto* first = new QLineEdit(sheet);
  auto* second = new QLineEdit(sheet);
  second->move(0, 30);
  window.show();
  Activate(window);
  outside->setFocus();
  QSignalSpy enters(sheet, &TTabSheet::Enter);
  first->setFocus();
  EXPECT_EQ(enters.count(), 1);
  second->setFocus();
  EXPECT_EQ(enters.count(), 1);
  outside->setFocus();
  second->setFocus();
  EXPECT_EQ(enters.count(), 2);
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
  auto setUp = [](QPlainTextEdit& edit) {
    edit.setFont(QFont("Courier New", 8));
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit.resize(437, 175);
    edit.show();
  };
  TMemo memo;
  setUp(memo);
  memo.SetLines(lines);
  QPlainTextEdit reference;
  setUp(reference);
  reference.setPlainText(memo.toPlainText());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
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

}  // namespace
