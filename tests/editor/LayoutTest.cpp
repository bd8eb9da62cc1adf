// The editor dialog's layout: where every control stands, how resizing moves and stretches
// them, and what the keyboard does (Tab, accelerators, Enter, Escape).
#include "editor/KVRUpdateSQLForm.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/editor/EditorTestSupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

namespace {

// Drives the real dialog with synthesized clicks and key presses and compares geometry, focus and
// texts with fixed values. Most tests go through the fixture's Run, which builds a dialog, starts
// Edit and hands control to a lambda while the dialog is modal. Those lambdas finish by clicking
// btnCancel, so that Edit can return and nothing is stored in the module. FocusName and Walk turn
// the keyboard focus into strings, which lets a whole Tab sequence be compared as one list.
void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// The tab bar is recognised first because its object name is one Qt gave it, not the form's. Radio
// buttons go by caption, with the ampersand left in, which is why the expected lists contain
// "&Refresh". Everything else answers with its object name.
std::string FocusName() {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return "(none)";
  if (qobject_cast<QTabBar*>(focus)) return "tabs";
  if (auto* radio = qobject_cast<QRadioButton*>(focus)) return radio->text().toStdString();
  return focus->objectName().toStdString();
}

// GoogleTest builds a new fixture for each test, so m and errors start fresh there. Several Run
// calls within one test share them, and what one run does to the module is still there in the
// next.
class LayoutTest : public testing::Test {
protected:
  // Runs before each test, so the initializer is called many times in one process and has to bear
  // repetition.
  void SetUp() override { KVRUpdateSQLForm_Initialize(); }

  // An editing run on a fresh dialog, made active so that the keyboard acts as for a user.
  void Run(const std::function<void(TKVRUpdateSQLForm&)>& drive) {
    // The form is a local that outlives the modal run, so drive can use it directly and the widget
    // passed to the callback is ignored. An ASSERT inside drive leaves just the lambda, not the
    // test that called Run.
    TKVRUpdateSQLForm form(m.Designer);
    EXPECT_TRUE(WithModalDialog([&] { form.Edit(m.UpdateSQL); }, [&](QWidget&) {
      Activate(form);
      drive(form);
    }));
  }

  TTestModule m;
  TReportedErrors errors;
};

// Rectangles are x, y, width and height within the parent. They fit together with a margin of 5:
// btnCancel ends at 392 + 75 = 467, as PageControl does at 5 + 462, and the form is 472 wide;
// below, 303 + 24 = 327 leaves 5 of 332.
TEST_F(LayoutTest, ControlsStandAtTheirStoredPlaces) {
  Run([&](TKVRUpdateSQLForm& f) {
    EXPECT_EQ(f.size(), QSize(472, 332));
    struct Row {
      QWidget* control;
      QWidget* parent;
      QRect rect;
    } rows[] = {
        {f.PageControl, &f, {5, 5, 462, 292}},
        {f.btnOK, &f, {312, 303, 75, 24}},
        {f.btnCancel, &f, {392, 303, 75, 24}},
        {f.gbxSQLGeneration, f.tshOptions, {8, 8, 437, 248}},
        {f.lblKeyFields, f.gbxSQLGeneration, {152, 16, 52, 13}},
        {f.lblUpdateFields, f.gbxSQLGeneration, {296, 16, 69, 13}},
        {f.lblTableName, f.gbxSQLGeneration, {16, 24, 93, 13}},
        {f.lbxKeyFields, f.gbxSQLGeneration, {152, 32, 133, 199}},
        {f.lbxUpdateFields, f.gbxSQLGeneration, {296, 32, 127, 199}},
        {f.cmbTableName, f.gbxSQLGeneration, {16, 40, 125, 21}},
        {f.lblDataSets, f.gbxSQLGeneration, {16, 72, 42, 13}},
        {f.cmbDataSets, f.gbxSQLGeneration, {16, 88, 125, 21}},
        {f.btnDataSetFields, f.gbxSQLGeneration, {16, 122, 125, 24}},
        {f.btnGenerateSQL, f.gbxSQLGeneration, {16, 154, 125, 24}},
        {f.chkQuoteTableName, f.gbxSQLGeneration, {16, 191, 125, 17}},
        {f.chkQuoteFieldNames, f.gbxSQLGeneration, {16, 215, 125, 17}},
        {f.rgbStatementType, f.tshSQL, {8, 8, 437, 46}},
        {f.lblSQLText, f.tshSQL, {8, 64, 44, 13}},
        {f.memSQL, f.tshSQL, {8, 80, 437, 175}},
    };
    for (const Row& r : rows) {
      const std::string name = r.control->objectName().toStdString();
      // Geometry is relative to the parent, so the same numbers under another parent would put the
      // control elsewhere on the screen. Hence the parent is checked as well.
      EXPECT_EQ(r.control->parentWidget(), r.parent) << name;
      if (auto* label = qobject_cast<QLabel*>(r.control)) {
        // Labels stand where stored and take the size of their captions in the font given.
        EXPECT_EQ(label->pos(), r.rect.topLeft()) << name;
        EXPECT_EQ(label->size(), label->sizeHint()) << name;
        // The ampersand marks the accelerator and is not drawn, so it is taken out before
        // measuring. text() returns a copy, and the label itself keeps its caption.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text().remove('&'))) << name;
      } else {
        EXPECT_EQ(r.control->geometry(), r.rect) << name;
      }
    }
    // Both pages share the page area.
    EXPECT_EQ(f.tshSQL->geometry(), f.tshOptions->geometry());
    Click(f.btnCancel);
  });
}

// The stored places assume a group box frame whose top line runs at half the caption's height;
// a style that draws it lower would run it through the labels under the caption.
TEST_F(LayoutTest, NoControlStandsOnAGroupBoxFrame) {
  Run([&](TKVRUpdateSQLForm& f) {
    // Comparing with an empty list rather than testing for emptiness makes a failure print the
    // names of the offending controls. Both pages are examined while current, first at the stored
    // size and then enlarged.
    EXPECT_EQ(ControlsOnGroupBoxFrames(f), std::vector<std::string>{});
    f.PageControl->setCurrentWidget(f.tshSQL);
    EXPECT_EQ(ControlsOnGroupBoxFrames(f), std::vector<std::string>{});
    // Stretched by the anchors, the frames still keep clear of what they hold.
    f.resize(900, 700);
    EXPECT_EQ(ControlsOnGroupBoxFrames(f), std::vector<std::string>{});
    f.PageControl->setCurrentWidget(f.tshOptions);
    EXPECT_EQ(ControlsOnGroupBoxFrames(f), std::vector<std::string>{});
    Click(f.btnCancel);
  });
}

// Needs no modal run, as these properties are set by the constructor. The ampersands give the
// Options page the keys N, D, F, G, T, Q, K and U, with O and C for the buttons below; no two
// collide. Q occurs again on the SQL page, so a new caption must be checked against its own page
// and against O and C.
TEST_F(LayoutTest, CaptionsBuddiesAndFonts) {
  TKVRUpdateSQLForm f(m.Designer);
  struct Row {
    QString shown, expected;
  } rows[] = {
      {f.PageControl->tabText(0), "Options"},
      {f.PageControl->tabText(1), "SQL"},
      {f.gbxSQLGeneration->title(), " SQL Generation "},
      {f.lblTableName->text(), "Table &Name in SQL:"},
      {f.lblDataSets->text(), "&Dataset:"},
      {f.btnDataSetFields->text(), "Get Dataset &Fields"},
      {f.btnGenerateSQL->text(), "&Generate SQL"},
      {f.chkQuoteTableName->text(), "Quote &Table Name"},
      {f.chkQuoteFieldNames->text(), "&Quote Field Names"},
      {f.lblKeyFields->text(), "&Key Fields:"},
      {f.lblUpdateFields->text(), "&Update Fields:"},
      {f.rgbStatementType->title(), " Statement Type "},
      {f.lblSQLText->text(), "S&QL Text"},
      {f.btnOK->text(), "&OK"},
      {f.btnCancel->text(), "&Cancel"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.shown, r.expected);
  // A label cannot take the focus itself: its accelerator moves the focus to the buddy, so a
  // missing buddy would leave the key without effect.
  EXPECT_EQ(f.lblTableName->buddy(), f.cmbTableName);
  EXPECT_EQ(f.lblDataSets->buddy(), f.cmbDataSets);
  EXPECT_EQ(f.lblKeyFields->buddy(), f.lbxKeyFields);
  EXPECT_EQ(f.lblUpdateFields->buddy(), f.lbxUpdateFields);
  EXPECT_EQ(f.lblSQLText->buddy(), f.memSQL);
  // The default button is what Enter presses from controls that do not use the key themselves.
  EXPECT_TRUE(f.btnOK->isDefault());
  // Requested by name; the platform substitutes what it has.
  EXPECT_EQ(f.font().family(), "Tahoma");
  EXPECT_EQ(f.memSQL->font().family(), "Courier New");
  EXPECT_EQ(f.lbxKeyFields->font().family(), "Tahoma");
  // QFont reports what was asked for, QFontInfo what was matched. The size in pixels is therefore
  // read from QFontInfo, since the layout depends on the font really drawn.
  EXPECT_EQ(QFontInfo(f.font()).pixelSize(), 11);
  EXPECT_EQ(QFontInfo(f.memSQL->font()).pixelSize(), 11);
  EXPECT_EQ(f.memSQL->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(f.memSQL->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(f.memSQL->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  const Qt::WindowFlags flags = f.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
}

// Records the geometry of the named controls, enlarges the dialog and expects each one to have
// changed by its entry in a table of deltas. With 60 by 40 more, btnOK moves from (312, 303) to
// (372, 343) at its old size, while memSQL stays put and grows from 437 by 175 to 497 by 215.
TEST_F(LayoutTest, ResizingMovesAndStretchesWhatItsAnchorsSay) {
  struct Way {
    const char* name;
    std::function<void(TKVRUpdateSQLForm&)> resize;
  } ways[] = {
      {"wider and taller", [](TKVRUpdateSQLForm& f) { f.resize(f.width() + 60, f.height() + 40); }},
      {"maximized",
       [](TKVRUpdateSQLForm& f) {
         f.showMaximized();
         // The window system may carry out the maximizing later, so events are processed for a
         // while before the new size is read.
         QTest::qWait(50);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Run([&](TKVRUpdateSQLForm& f) {
      // Unnamed children and those whose names start with "qt_" are internals of Qt's widgets;
      // they have no stored place to compare with.
      std::vector<std::pair<QWidget*, QRect>> before;
      for (QWidget* w : f.findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) before.emplace_back(w, w->geometry());
      const QSize was = f.size();
      way.resize(f);
      // Measured, not assumed, because the maximized size depends on the screen.
      const int dx = f.width() - was.width(), dy = f.height() - was.height();
      // Without real growth in both directions the deltas would be zero and the comparisons below
      // would prove nothing.
      ASSERT_GT(dx, 0);
      ASSERT_GT(dy, 0);
      // Options was current during the resize and SQL becomes current here, so both pages have
      // been shown at the new size before their controls are compared.
      QTest::mouseClick(f.PageControl->tabBar(), Qt::LeftButton, {}, f.PageControl->tabBar()->tabRect(1).center());
      struct Change {
        int x, y, w, h;
      };
      // The four numbers are added to x, y, width and height. A control anchored right or bottom
      // moves by the delta, one anchored on both sides stretches by it.
      const std::map<QWidget*, Change> changes{
          {f.PageControl, {0, 0, dx, dy}},     {f.btnOK, {dx, dy, 0, 0}},          {f.btnCancel, {dx, dy, 0, 0}},
          {f.tshOptions, {0, 0, dx, dy}},      {f.tshSQL, {0, 0, dx, dy}},         {f.gbxSQLGeneration, {0, 0, dx, dy}},
          {f.lbxKeyFields, {0, 0, 0, dy}},     {f.lbxUpdateFields, {0, 0, dx, dy}}, {f.rgbStatementType, {0, 0, dx, 0}},
          {f.memSQL, {0, 0, dx, dy}},
      };
      for (const auto& [control, rect] : before) {
        auto it = changes.find(control);
        // A control missing from the table must not have changed at all, so a newly added one that
        // moves or stretches needs an entry above.
        const Change c = it == changes.end() ? Change{0, 0, 0, 0} : it->second;
        EXPECT_EQ(control->geometry(), QRect(rect.x() + c.x, rect.y() + c.y, rect.width() + c.w, rect.height() + c.h))
            << control->objectName().toStdString();
      }
      // The four statement types share the wider group in equal columns.
      const int column = f.rgbStatementType->Button(0)->width();
      // The group is 437 wide as stored and loses 10 before the division, which drops the
      // remainder. For dx = 60 that is 487 / 4 = 121, with the buttons starting at 8, 129, 250 and
      // 371.
      EXPECT_EQ(column, (437 + dx - 10) / 4);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(f.rgbStatementType->Button(i)->geometry().left(), 8 + i * column);
      Click(f.btnCancel);
    });
  }
}

// The first pass finds the defaults and then spoils them: boxes ticked, window resized and moved,
// SQL page shown, third type chosen. The second pass must find the defaults again, though it edits
// the same component of the same module.
TEST_F(LayoutTest, EveryRunOpensCentredOnTheOptionsPageWhateverTheLastOneLeft) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Run([&](TKVRUpdateSQLForm& f) {
      EXPECT_EQ(f.PageControl->currentWidget(), f.tshOptions);
      EXPECT_EQ(FocusName(), "cmbTableName");
      EXPECT_EQ(f.size(), QSize(472, 332));
      EXPECT_FALSE(f.chkQuoteTableName->isChecked());
      EXPECT_FALSE(f.chkQuoteFieldNames->isChecked());
      EXPECT_EQ(f.rgbStatementType->ItemIndex(), 0);
      // Centred as far as the frame was known before the window first showed.
      const QRect desktop = f.screen()->virtualGeometry();
      const QRect frame = f.frameGeometry();
      // Allows half of what the frame adds to the client width, plus 1 for rounding: with a frame
      // 8 pixels wider, the centres may differ by 8 / 2 + 1 = 5. The next line does the same for
      // the height.
      EXPECT_LE(std::abs(frame.center().x() - desktop.center().x()), (frame.width() - f.width()) / 2 + 1);
      EXPECT_LE(std::abs(frame.center().y() - desktop.center().y()), (frame.height() - f.height()) / 2 + 1);
      // What this run changes must not reach the next one.
      Click(f.chkQuoteTableName);
      Click(f.chkQuoteFieldNames);
      f.resize(600, 500);
      f.move(0, 0);
      QTest::mouseClick(f.PageControl->tabBar(), Qt::LeftButton, {}, f.PageControl->tabBar()->tabRect(1).center());
      Click(f.rgbStatementType->Button(2));
      Click(f.btnCancel);
    });
  }
}

TEST_F(LayoutTest, OpensWithItsFrameCentredOnTheDesktop) {
  Run([&](TKVRUpdateSQLForm& f) {
    const QRect desktop = f.screen()->virtualGeometry();
    const QRect frame = f.frameGeometry();
    // The platform must put a frame round the window. If frame and client had the same size,
    // centring one could not be told from centring the other.
    EXPECT_NE(frame.size(), f.size());
    EXPECT_LE(std::abs(frame.center().x() - desktop.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - desktop.center().y()), 1);
    Click(f.btnCancel);
  });
}

// The name is noted before the key is pressed, so the result begins with the starting control and
// the target of the last press is not in it. From btnOK, two Tab steps yield btnOK and btnCancel
// and leave the focus on the tabs. Some widget must have the focus throughout, as the key is sent
// to it.
std::vector<std::string> Walk(Qt::Key key, int steps) {
  std::vector<std::string> seen;
  for (int i = 0; i < steps; ++i) {
    seen.push_back(FocusName());
    QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
  }
  return seen;
}

TEST_F(LayoutTest, TabWalksThePageShownThenOkAndCancel) {
  Run([&](TKVRUpdateSQLForm& f) {
    // The ring has eleven stops, so the twelfth entry shows that Tab comes back to where it began.
    EXPECT_EQ(Walk(Qt::Key_Tab, 12),
              (Lines{"cmbTableName", "cmbDataSets", "btnDataSetFields", "btnGenerateSQL", "chkQuoteTableName",
                     "chkQuoteFieldNames", "lbxKeyFields", "lbxUpdateFields", "btnOK", "btnCancel", "tabs",
                     "cmbTableName"}));
    // The walk above ended one stop beyond its last entry, so the focus is put back before going
    // the other way.
    f.cmbTableName->setFocus();
    EXPECT_EQ(Walk(Qt::Key_Backtab, 4), (Lines{"cmbTableName", "tabs", "btnCancel", "btnOK"}));
    // On the SQL page Tab enters the statement types on the chosen one.
    QTest::mouseClick(f.PageControl->tabBar(), Qt::LeftButton, {}, f.PageControl->tabBar()->tabRect(1).center());
    Click(f.rgbStatementType->Button(3));
    f.btnOK->setFocus();
    // The four radio buttons count as a single stop, which makes a ring of five on this page; the
    // sixth entry is the start again.
    EXPECT_EQ(Walk(Qt::Key_Tab, 6), (Lines{"btnOK", "btnCancel", "tabs", "&Refresh", "memSQL", "btnOK"}));
    f.btnOK->setFocus();
    EXPECT_EQ(Walk(Qt::Key_Backtab, 5), (Lines{"btnOK", "memSQL", "&Refresh", "tabs", "btnCancel"}));
    // The arrow keys move the choice, and the statement shown with it.
    f.rgbStatementType->Button(3)->setFocus();
    // Left goes from the button with index 3 to index 2, which takes the focus and becomes the
    // choice in the same step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(f.rgbStatementType->ItemIndex(), 2);
    EXPECT_EQ(FocusName(), "&Delete");
    EXPECT_EQ(f.memSQL->Lines(), TTestModule::kDelete);
    Click(f.btnCancel);
  });
}

TEST_F(LayoutTest, TabPassesOverDisabledButtons) {
  // Done before Edit starts, so there is no dataset to preselect. btnDataSetFields and
  // btnGenerateSQL are then disabled, and both are missing from the walk.
  m.UpdateSQL->SetDataSet(nullptr);
  Run([&](TKVRUpdateSQLForm& f) {
    EXPECT_EQ(Walk(Qt::Key_Tab, 4), (Lines{"cmbTableName", "cmbDataSets", "chkQuoteTableName", "chkQuoteFieldNames"}));
    Click(f.btnCancel);
  });
}

// Each case gets its own dialog, and on the Options page starts from btnOK, so that focus found on
// the target must have come from the key. Letters such as Q and D mean different things on the two
// pages, hence the onSQLPage flag.
TEST_F(LayoutTest, AcceleratorsActOnTheShownPageAndOnOkAndCancel) {
  struct Case {
    const char* name;
    bool onSQLPage;
    Qt::Key key;
    std::function<void(TKVRUpdateSQLForm&)> expect;
  } cases[] = {
      {"Table &Name", false, Qt::Key_N, [](TKVRUpdateSQLForm&) { EXPECT_EQ(FocusName(), "cmbTableName"); }},
      {"&Dataset", false, Qt::Key_D, [](TKVRUpdateSQLForm&) { EXPECT_EQ(FocusName(), "cmbDataSets"); }},
      {"Get Dataset &Fields", false, Qt::Key_F,
       [](TKVRUpdateSQLForm& f) { EXPECT_EQ(f.lbxKeyFields->Items()->Count(), 4); }},
      {"&Generate SQL", false, Qt::Key_G,
       [](TKVRUpdateSQLForm& f) {
         EXPECT_EQ(f.PageControl->currentWidget(), f.tshSQL);
         // No fields were read in this run, so there is no key field to compare: WHERE is followed
         // by a line holding just its indent of two blanks.
         EXPECT_EQ(f.SQLBuffer(2).Lines(), (Lines{"DELETE FROM CUSTOMER", "WHERE", "  "}));
       }},
      {"Quote &Table Name", false, Qt::Key_T,
       [](TKVRUpdateSQLForm& f) {
         EXPECT_EQ(FocusName(), "chkQuoteTableName");
         EXPECT_TRUE(f.chkQuoteTableName->isChecked());
       }},
      {"&Quote Field Names", false, Qt::Key_Q,
       [](TKVRUpdateSQLForm& f) {
         EXPECT_EQ(FocusName(), "chkQuoteFieldNames");
         EXPECT_TRUE(f.chkQuoteFieldNames->isChecked());
       }},
      {"&Key Fields", false, Qt::Key_K, [](TKVRUpdateSQLForm&) { EXPECT_EQ(FocusName(), "lbxKeyFields"); }},
      {"&Update Fields", false, Qt::Key_U, [](TKVRUpdateSQLForm&) { EXPECT_EQ(FocusName(), "lbxUpdateFields"); }},
      {"&Modify", true, Qt::Key_M,
       [](TKVRUpdateSQLForm& f) {
         EXPECT_EQ(f.rgbStatementType->ItemIndex(), 1);
         EXPECT_EQ(f.memSQL->Lines(), TTestModule::kModify);
       }},
      {"&Delete", true, Qt::Key_D,
       [](TKVRUpdateSQLForm& f) {
         EXPECT_EQ(f.rgbStatementType->ItemIndex(), 2);
         EXPECT_EQ(f.memSQL->Lines(), TTestModule::kDelete);
       }},
      {"&Refresh", true, Qt::Key_R,
       [](TKVRUpdateSQLForm& f) {
         EXPECT_EQ(f.rgbStatementType->ItemIndex(), 3);
         EXPECT_EQ(f.memSQL->Lines(), TTestModule::kRefresh);
       }},
      {"S&QL Text", true, Qt::Key_Q, [](TKVRUpdateSQLForm& f) {
         EXPECT_EQ(FocusName(), "memSQL");
         // The check box on the hidden page has the same letter and must not react.
         EXPECT_FALSE(f.chkQuoteFieldNames->isChecked());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run([&](TKVRUpdateSQLForm& f) {
      if (c.onSQLPage) {
        QTest::mouseClick(f.PageControl->tabBar(), Qt::LeftButton, {}, f.PageControl->tabBar()->tabRect(1).center());
        if (c.key != Qt::Key_Q) f.btnOK->setFocus();
      } else {
        f.btnOK->setFocus();
      }
      QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
      QTest::qWait(250);  // a button's accelerator clicks it after a short delay
      c.expect(f);
      Click(f.btnCancel);
    });
  }
  // Covers all the runs above together, since the collector belongs to the fixture.
  EXPECT_TRUE(errors.Messages.empty());
}

// Whether a key meant OK or Cancel is read from the designer: after OK its last call is
// "Modified", after Cancel it is not.
TEST_F(LayoutTest, OkAndCancelAcceleratorsEnterAndEscape) {
  struct Case {
    const char* name;
    std::function<void(TKVRUpdateSQLForm&)> press;
    bool stored;
  } cases[] = {
      {"Alt+O", [](TKVRUpdateSQLForm& f) { QTest::keyClick(f.cmbTableName, Qt::Key_O, Qt::AltModifier); }, true},
      {"Alt+C", [](TKVRUpdateSQLForm& f) { QTest::keyClick(f.cmbTableName, Qt::Key_C, Qt::AltModifier); }, false},
      {"Enter in the table-name box", [](TKVRUpdateSQLForm& f) { QTest::keyClick(f.cmbTableName, Qt::Key_Return); }, true},
      {"Enter on a check box",
       [](TKVRUpdateSQLForm& f) {
         f.chkQuoteTableName->setFocus();
         QTest::keyClick(f.chkQuoteTableName, Qt::Key_Return);
       }, true},
      {"Enter in a field list",
       [](TKVRUpdateSQLForm& f) {
         f.lbxKeyFields->setFocus();
         QTest::keyClick(f.lbxKeyFields, Qt::Key_Return);
       }, true},
      {"Escape in the table-name box", [](TKVRUpdateSQLForm& f) { QTest::keyClick(f.cmbTableName, Qt::Key_Escape); }, false},
      {"Escape in the SQL text",
       [](TKVRUpdateSQLForm& f) {
         QTest::mouseClick(f.PageControl->tabBar(), Qt::LeftButton, {}, f.PageControl->tabBar()->tabRect(1).center());
         f.memSQL->setFocus();
         QTest::keyClick(f.memSQL, Qt::Key_Escape);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A module for each case, as OK stores into the component and adds to the recorded calls,
    // which would colour the next case.
    TTestModule t;
    TKVRUpdateSQLForm form(t.Designer);
    EXPECT_TRUE(WithModalDialog([&] { form.Edit(t.UpdateSQL); }, [&](QWidget&) {
      Activate(form);
      c.press(form);
      // Gives a button pressed by its accelerator time to click before the dialog is expected to
      // be gone.
      QTest::qWait(250);
      if (form.isVisible()) ADD_FAILURE() << "still open";
    }));
    // The test for emptiness must come first, because back() may not be called on an empty vector.
    EXPECT_EQ(!t.Designer->Calls.empty() && t.Designer->Calls.back() == "Modified", c.stored);
  }
}

TEST_F(LayoutTest, EnterOnAnotherButtonPressesThatButtonAndInTheTextStartsALine) {
  Run([&](TKVRUpdateSQLForm& f) {
    f.btnDataSetFields->setFocus();
    // With the focus on another push button, Enter presses that one instead of btnOK; the dialog
    // stays open and the fields are read.
    QTest::keyClick(f.btnDataSetFields, Qt::Key_Return);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.lbxKeyFields->Items()->Count(), 4);
    QTest::mouseClick(f.PageControl->tabBar(), Qt::LeftButton, {}, f.PageControl->tabBar()->tabRect(1).center());
    f.memSQL->setFocus();
    // From the end of the text Return adds an empty last line, which the buffer for index 0 must
    // show at once, without OK.
    f.memSQL->moveCursor(QTextCursor::End);
    QTest::keyClick(f.memSQL, Qt::Key_Return);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.SQLBuffer(0).Lines(), (Lines{"INSERT OLD_INSERT", "  (A)", ""}));
    // Tab leaves the text instead of going into it.
    QTest::keyClick(f.memSQL, Qt::Key_Tab);
    EXPECT_EQ(FocusName(), "btnOK");
    EXPECT_EQ(f.SQLBuffer(0).Lines(), (Lines{"INSERT OLD_INSERT", "  (A)", ""}));
    Click(f.btnCancel);
  });
}

}  // namespace
