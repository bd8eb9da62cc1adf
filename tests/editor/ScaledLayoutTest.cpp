// The dialog's layout scales with the form font's text height on a screen that is not 96 dpi.
#include "editor/KVRUpdateSQLForm.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/editor/EditorTestSupport.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares the dialog with stored coordinates multiplied by the font's text height over 13, then
// checks the anchors and the group box frames at that scale. The dialog must run on a screen with
// a dpi other than 96, which the application has to arrange before the form is built.
TEST(ScaledLayoutTest, EveryControlScalesByTheTextHeight) {
  KVRUpdateSQLForm_Initialize();
  TTestModule m;
  TKVRUpdateSQLForm f(m.Designer);
  ASSERT_NE(f.logicalDpiY(), 96);
  const int textHeight = QFontMetrics(f.font()).height();
  ASSERT_GT(textHeight, 13);
  auto scale = [&](int v) { return static_cast<int>(std::lround(v * static_cast<double>(textHeight) / 13)); };
  // Edges are scaled, not sizes, so neighbours that meet still meet after rounding. At a text
  // height of 16, btnCancel runs from 482 to 575 and is 93 wide, although scale(75) gives 92.
  auto scaled = [&](QRect r) {
    return QRect(scale(r.x()), scale(r.y()), scale(r.x() + r.width()) - scale(r.x()), scale(r.y() + r.height()) - scale(r.y()));
  };
  EXPECT_TRUE(WithModalDialog([&] { f.Edit(m.UpdateSQL); }, [&](QWidget&) {
    EXPECT_GT(QFontInfo(f.font()).pixelSize(), 11);
    EXPECT_GT(QFontInfo(f.memSQL->font()).pixelSize(), 11);
    EXPECT_EQ(f.size(), QSize(scale(472), scale(332)));
    const std::pair<QWidget*, QRect> rows[] = {
        {f.PageControl, {5, 5, 462, 292}},        {f.btnOK, {312, 303, 75, 24}},
        {f.btnCancel, {392, 303, 75, 24}},        {f.gbxSQLGeneration, {8, 8, 437, 248}},
        {f.lbxKeyFields, {152, 32, 133, 199}},    {f.lbxUpdateFields, {296, 32, 127, 199}},
        {f.cmbTableName, {16, 40, 125, 21}},      {f.btnGenerateSQL, {16, 154, 125, 24}},
        {f.chkQuoteFieldNames, {16, 215, 125, 17}}, {f.rgbStatementType, {8, 8, 437, 46}},
        {f.memSQL, {8, 80, 437, 175}},
    };
    for (const auto& [control, stored] : rows)
      EXPECT_EQ(control->geometry(), scaled(stored)) << control->objectName().toStdString();
    // Just the corner is compared, since a label takes its size from its caption.
    EXPECT_EQ(f.lblKeyFields->pos(), scaled({152, 16, 52, 13}).topLeft());
    // The anchors keep working on the scaled layout.
    const QRect memo = f.memSQL->geometry();
    // The growth is in real pixels and is not scaled again: 30 more for the form means 30 more for
    // the memo.
    f.resize(f.width() + 30, f.height());
    f.PageControl->setCurrentWidget(f.tshSQL);
    EXPECT_EQ(f.memSQL->width(), memo.width() + 30);
    f.done(mrCancel);
  }));
}

TEST(ScaledLayoutTest, NoControlStandsOnAGroupBoxFrame) {
  KVRUpdateSQLForm_Initialize();
  TTestModule m;
  TKVRUpdateSQLForm f(m.Designer);
  EXPECT_TRUE(WithModalDialog([&] { f.Edit(m.UpdateSQL); }, [&](QWidget&) {
    EXPECT_EQ(ControlsOnGroupBoxFrames(f), std::vector<std::string>{});
    f.PageControl->setCurrentWidget(f.tshSQL);
    EXPECT_EQ(ControlsOnGroupBoxFrames(f), std::vector<std::string>{});
    f.done(mrCancel);
  }));
}

}  // namespace
