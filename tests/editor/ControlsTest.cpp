// The form and control stand-ins that the editor dialog is built from, on real Qt widgets.
#include "host/classes/EventDispatch.h"
#include "host/classes/Exception.h"
#include "host/controls/TComboBox.h"
#include "host/controls/TForm.h"
#include "host/controls/TListBox.h"
#include "host/controls/TRadioGroup.h"
#include "host/controls/TTabSheet.h"
#include "tests/editor/EditorTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Reads the marks through Items and Selected rather than Qt's selection model. The result is in
// row order, whatever order the lines were marked in, and is empty when nothing is marked.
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
  // Each case leaves the dialog by one route. Escape and the close box press no button, so their
  // mrCancel has to come from the form itself.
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
    // The button carries its result as a dynamic property. Clicking it must end ShowModal with
    // that value, with no handler bound here.
    ok->setProperty("ModalResult", mrOK);
    auto* cancel = new QPushButton("&Cancel", &form);
    cancel->setProperty("ModalResult", mrCancel);
    cancel->move(0, 40);
    // Stays -1 until ShowModal returns and its value is stored.
    int result = -1;
    // ShowModal blocks, so the second callback has to act while the dialog is up; the first lambda
    // returns only once that action has ended the modal loop.
    EXPECT_TRUE(WithModalDialog([&] { result = form.ShowModal(); },
                                [&](QWidget&) { c.leave(form, *ok, *cancel); }));
    EXPECT_EQ(result, c.expected);
  }
}

// How far the centre of the form's frame, title bar included, lies from the desktop's centre.
QPoint OffCentre(const TForm& form) {
  // QRect::center works in whole pixels: a rectangle 472 wide at x = 0 has its centre at (0 + 471)
  // / 2 = 235. That rounding is why the callers allow a difference of 1.
  return form.frameGeometry().center() - form.screen()->virtualGeometry().center();
}

// The platform knows a window's frame only once the window is shown, so the first centring
// misses by half the frame's extra size; the offscreen platform gives every window a frame too.
TEST(FormTest, ShownWithItsFrameCentredOnTheDesktopAndLeftWhereTheUserMovesIt) {
  TForm form;
  form.resize(472, 332);
  // The same form is shown twice. The first run leaves it at (10, 20), so the second passes only
  // if showing it centres it again.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    WithModalDialog([&] { form.ShowModal(); }, [&](QWidget&) {
      QTest::qWait(20);
      // Without a frame, frameGeometry equals the plain geometry, and the checks below could not
      // tell centring with the frame from centring without it.
      ASSERT_NE(form.frameGeometry().size(), form.size()) << "the platform gave the window no frame";
      EXPECT_LE(std::abs(OffCentre(form).x()), 1);
      EXPECT_LE(std::abs(OffCentre(form).y()), 1);
      // Once the frame is known, the form stays where it is put.
      form.move(10, 20);
      QTest::qWait(20);
      // For a window, QWidget::move places the frame's corner, not the client area's, so the frame
      // is what must be at (10, 20).
      EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(10, 20));
      // A new size must not set off the centring again; the corner has to stay put while the form
      // grows.
      form.resize(500, 360);
      QTest::qWait(20);
      EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(10, 20));
      // Back to the starting size, so that both runs begin alike. Then done ends the modal loop
      // and lets ShowModal return.
      form.resize(472, 332);
      form.done(mrCancel);
    });
  }
}

// The named edit is deliberately not the first in tab order: focus on the first edit would be Qt's
// ordinary choice and would prove nothing about ActiveControl.
TEST(FormTest, FocusGoesToTheNamedActiveControlWhenShown) {
  TForm form;
  new QLineEdit(&form);
  auto* second = new QLineEdit(&form);
  second->setObjectName("second");
  form.setProperty("ActiveControl", "second");
  WithModalDialog([&] { form.ShowModal(); }, [&](QWidget&) {
    // QApplication::focusWidget reports a widget only while one of the application's windows is
    // active, so the form is activated before the check.
    Activate(form);
    EXPECT_EQ(QApplication::focusWidget(), second);
    form.done(mrCancel);
  });
}

TEST(FormTest, BindingReportsAHandlersErrorAndIsCutWithTheForm) {
  TReportedErrors errors;
  // Declared outside the block so that it outlives the form: its click after the block shows
  // whether the form's end cut the connection.
  QPushButton outside;
  int runs = 0;
  {
    TForm form;
    auto* button = new QPushButton(&form);
    form.Bind(button, &QPushButton::clicked, [&] {
      // Counted before the throw, so the failing run still shows up in runs.
      ++runs;
      throw Exception("handler failed");
    });
    form.Bind(&outside, &QPushButton::clicked, [&] { ++runs; });
    // click() calls the handler synchronously. The exception must be caught and reported inside
    // the binding, since it would otherwise come out of this call.
    button->click();
    EXPECT_EQ(errors.Messages, std::vector<std::string>{"handler failed"});
  }
  outside.click();
  // The 1 comes from the inner button. The handler bound to the outside button would have made it
  // 2 had it still been connected.
  EXPECT_EQ(runs, 1);
}

TEST(ListBoxTest, BracketHoldsLinesAndMarksBackAndShowsThemInOneGo) {
  TListBox list;
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Both spies are attached before the bracket opens, so they count every insertion and selection
  // change that reaches Qt.
  QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy selected(list.selectionModel(), &QItemSelectionModel::selectionChanged);
  TStrings& items = *list.Items();
  items.BeginUpdate();
  const char* names[] = {"A", "B", "C", "D", "E", "F"};
  const bool marks[] = {true, true, false, true, false, true};
  // Add returns the new line's row, and SetSelected must accept that row although the widget has
  // no item for it yet.
  for (int i = 0; i < 6; ++i) list.SetSelected(items.Add(names[i]), marks[i]);
  // Inside the bracket the two views differ: Qt's widget is still empty, while Items and Selected
  // already answer with the six new lines and their marks.
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(items.Count(), 6);
  EXPECT_EQ(items.Get(3), "D");
  EXPECT_TRUE(list.Selected(3));
  // Removing "C" from row 2 moves "D" from row 3 to 2 and "F" from 5 to 4. Their marks must move
  // with them, or the selection checked below would name the wrong lines.
  items.Delete(2);  // a held-back line can go again
  items.EndUpdate();

  EXPECT_EQ(list.count(), 5);
  EXPECT_EQ(items.Lines(), (std::vector<std::string>{"A", "B", "D", "E", "F"}));
  EXPECT_EQ(Selection(list), (std::vector<std::string>{"A", "B", "D", "F"}));
  // Five lines arrive in one rowsInserted signal and four marks in one selectionChanged;
  // line-by-line filling would raise several of each.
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
  // In "shorter", the old "B" is marked at row 1 and the new "B" lands unmarked at row 0, where
  // "A" was marked. A mark carried over by row or by text would show up there.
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
    // Gives the old list a current line, so that the final check for -1 has something to see
    // removed.
    list.setCurrentRow(0);
    TStrings& items = *list.Items();
    items.BeginUpdate();
    items.Clear();
    EXPECT_EQ(items.Count(), 0) << c.name;
    for (const auto& line : c.after) {
      // Marks are looked up by text, so the lines within one case's after list must be distinct.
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
    // selectedItems promises no row order, so the texts are sorted. The expected marks are not,
    // which means markedAfter has to be written in alphabetical order.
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
  // visualItemRect is in viewport coordinates, so the click goes to the viewport. Ctrl makes it
  // toggle that one line.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, list.visualItemRect(list.item(1)).center());
  EXPECT_TRUE(list.Selected(1));
  list.SetSelected(2, true);
  list.SetSelected(1, false);
  EXPECT_EQ(Selection(list), std::vector<std::string>{"C"});
  // Inserting at the top moves "C" from row 2 to row 3, and its mark must follow the line rather
  // than stay on the row.
  list.Items()->Insert(0, "Z");
  EXPECT_EQ(Selection(list), std::vector<std::string>{"C"});
  EXPECT_TRUE(list.Selected(3));
  // The list now has four lines, so 3 is the last valid row and 4 must throw.
  EXPECT_THROW(list.Selected(4), EStringListError);
}

// The list repaints only the marks on screen; what the window shows after a change of marks
// (the platform's own copy of it) must be what a full repaint draws, wherever the list is scrolled.
TEST(ListBoxTest, ChangedMarksAreRepaintedWhereverTheListIsScrolled) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("FIELD_" + std::to_string(i));
  auto refill = [&](TListBox& list, int markedParity) {
    list.Items()->BeginUpdate();
    list.Items()->Clear();
    // Parity 0 marks the even rows and parity 1 the odd ones, so a second refill with the other
    // parity flips the mark on every row.
    for (int i = 0; i < 300; ++i) list.SetSelected(list.Items()->Add(lines[i]), i % 2 == markedParity);
    list.Items()->EndUpdate();
  };
  for (int scrolledTo : {0, 150, 299}) {
    SCOPED_TRACE(scrolledTo);
    TListBox list;
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.resize(160, 200);
    refill(list, 0);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.scrollToItem(list.item(scrolledTo));
    // Lets the list paint at this position first, so that the refill changes marks on a picture
    // already on screen.
    QApplication::processEvents();
    refill(list, 1);
    // The refill shows the top again; scrolling back and changing marks once more covers a
    // change in the middle of the list too.
    QApplication::processEvents();
    // grabWindow reads the pixels the window now shows, while grab renders the widget again. Both
    // are converted to one format so that the images compare by colour alone.
    auto shown = [&] { return list.screen()->grabWindow(list.winId()).toImage().convertToFormat(QImage::Format_RGB32); };
    auto drawnAfresh = [&] { return list.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    EXPECT_EQ(shown(), drawnAfresh()) << "after a refill";
    list.scrollToItem(list.item(scrolledTo));
    QApplication::processEvents();
    QItemSelection every;
    every.select(list.model()->index(0, 0), list.model()->index(299, 0));
    // The odd rows were marked, so toggling all 300 leaves the even ones marked; that is why row 0
    // is expected to be selected afterwards.
    list.selectionModel()->select(every, QItemSelectionModel::Toggle);
    QApplication::processEvents();
    EXPECT_TRUE(list.Selected(0));
    EXPECT_EQ(shown(), drawnAfresh()) << "after toggling every mark";
  }
}

// Right-clicks come through the window, as from a real mouse, so that Qt raises its context
// menu event too; the list must keep every mark and its current line, and offer the menu.
TEST(ListBoxTest, RightButtonChangesNoMarkAndNoCurrentLine) {
  TListBox list;
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.Items()->SetLines({"A", "B", "C", "D", "E"});
  list.resize(200, 200);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  Activate(list);
  // The native window exists only once the list has been shown, so this has to come after show().
  QWindow* window = list.windowHandle();
  // Mouse events sent to the window need its coordinates. The list is itself the top-level widget,
  // so mapping from the viewport to the list gives them.
  auto at = [&](int row) { return list.viewport()->mapTo(&list, list.visualItemRect(list.item(row)).center()); };
  struct TMenuRequests : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::ContextMenu) ++count;
      // Returning false lets the event go on to the viewport; the filter only counts.
      return false;
    }
  } menus;
  list.viewport()->installEventFilter(&menus);

  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"click on an unmarked line", [&] { QTest::mouseClick(window, Qt::RightButton, {}, at(0)); }},
      {"click on a marked line", [&] { QTest::mouseClick(window, Qt::RightButton, {}, at(3)); }},
      {"Ctrl+click", [&] { QTest::mouseClick(window, Qt::RightButton, Qt::ControlModifier, at(2)); }},
      {"Shift+click", [&] { QTest::mouseClick(window, Qt::RightButton, Qt::ShiftModifier, at(4)); }},
      {"double click", [&] { QTest::mouseDClick(window, Qt::RightButton, {}, at(0)); }},
      {"drag across lines",
       [&] {
         QTest::mousePress(window, Qt::RightButton, {}, at(0));
         for (int row : {1, 2, 4}) {
           // A move event names no button of its own; the held right button is passed in the
           // buttons state, which is what makes it a drag.
           QMouseEvent move(QEvent::MouseMove, at(row), list.mapToGlobal(at(row)), Qt::NoButton, Qt::RightButton, {});
           QApplication::sendEvent(list.viewport(), &move);
         }
         QTest::mouseRelease(window, Qt::RightButton, {}, at(4));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.clearSelection();
    list.SetSelected(1, true);
    list.SetSelected(3, true);
    // NoUpdate moves the current line to row 3 without touching the marks on rows 1 and 3. Each
    // case thus starts from the same state, whatever the one before did.
    list.selectionModel()->setCurrentIndex(list.model()->index(3, 0), QItemSelectionModel::NoUpdate);
    const int menusBefore = menus.count;
    c.act();
    EXPECT_EQ(Selection(list), (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(list.currentRow(), 3);
    // Compared with the count before the action rather than with an exact number, so an action
    // that asks for more than one menu passes too.
    EXPECT_GT(menus.count, menusBefore) << "no context menu was asked for";
  }
  // The left button still marks as before: a click marks its line alone.
  QTest::mouseClick(window, Qt::LeftButton, {}, at(0));
  EXPECT_EQ(Selection(list), std::vector<std::string>{"A"});
  EXPECT_EQ(list.currentRow(), 0);
}

TEST(ComboBoxTest, FillingTheListKeepsTheTextAndChoosesNothing) {
  TComboBox picked;  // picked only
  QSignalSpy pickedChange(&picked, &TComboBox::Change);
  picked.Items()->Add("Customers");
  picked.Items()->Add("Orders");
  // Qt by itself makes the first item added to an empty, non-editable combo box the current one;
  // here the index must stay at -1.
  EXPECT_EQ(picked.ItemIndex(), -1);
  EXPECT_EQ(picked.Text(), "");

  TComboBox typed;
  typed.setEditable(true);
  typed.SetText("ORD");
  // Attached after SetText, so it counts only edits caused by filling or clearing the list. "ORD"
  // is the start of "ORDERS" and must be neither completed nor matched to it.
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
  // The Down key moves the choice from row 0 to row 1 as a user would, which raises Change once;
  // the SetItemIndex above raised none.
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
  // One Change for each typed character, "B" and "C"; the "A" set by code adds none.
  EXPECT_EQ(typedChange.count(), 2);
}

TEST(ComboBoxTest, DropDownRunsBeforeTheListOpensAndItsErrorIsReported) {
  TReportedErrors errors;
  TForm form;
  auto* combo = new TComboBox(&form);
  combo->setEditable(true);
  // Starts as true so that the EXPECT_FALSE below also proves that the handler ran.
  bool openWhenRaised = true;
  form.Bind(combo, &TComboBox::DropDown, [&] {
    openWhenRaised = combo->view()->isVisible();
    // The handler fills the list while it is being opened, so the popup must appear with these two
    // rows already in it.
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
  // The collector has been listening since the start of the test, so a single message also shows
  // that the first form's handler reported no error.
  EXPECT_EQ(errors.Messages, std::vector<std::string>{"no table names"});
  broken->hidePopup();
}

TEST(RadioGroupTest, ItemIndexGivenBeforeTheItemsHoldsAndCodeRaisesNoClick) {
  TRadioGroup group;
  group.setColumns(4);
  // There are no buttons yet, so the group has to keep the index and apply it when setItems
  // creates them.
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
  // Records the index as it stands when Click is raised; a signal sent before the update would
  // record the previous choice.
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
  // Shown before the resizing, because Qt holds back a hidden widget's resize event until it is
  // shown.
  group.show();
  for (int width : {437, 600, 1001}) {
    group.resize(width, 46);
    const int w = group.Button(0)->width();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(group.Button(i)->width(), w);
      EXPECT_EQ(group.Button(i)->x(), 8 + i * w);
      EXPECT_EQ(group.Button(i)->y(), group.Button(0)->y());
    }
    // Whole-number division: width 437 gives (437 - 10) / 4 = 106, so the buttons start at 8, 114,
    // 220 and 326. The 3 pixels left over are not given to any column, which keeps all four equal.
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
  // Focus starts outside the sheet before the spy is attached, so the first Enter counted is a
  // real move into it.
  outside->setFocus();
  QSignalSpy enters(sheet, &TTabSheet::Enter);
  first->setFocus();
  EXPECT_EQ(enters.count(), 1);
  // Moving between two edits of the same sheet is not an entry, so the count stays at 1. Going out
  // and back in to the second edit then makes it 2, whichever child takes the focus.
  second->setFocus();
  EXPECT_EQ(enters.count(), 1);
  outside->setFocus();
  second->setFocus();
  EXPECT_EQ(enters.count(), 2);
}

}  // namespace
