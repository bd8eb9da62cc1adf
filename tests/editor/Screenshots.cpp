// Takes pictures of the editor dialog's two pages, for the documentation:
//   xvfb-run -a kovrel_editor_screenshots <folder>
// writes <folder>/updatesql-options.png, <folder>/updatesql-sql.png and <folder>/updatesql-wide.png,
// the INSERT of a table of 320 columns in the memo.
#include "editor/KVRUpdateSQLForm.h"
#include "host/controls/TMemo.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/editor/EditorTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  KVRUpdateSQLForm_Initialize();
  TTestModule m;
  TKVRUpdateSQLForm form(m.Designer);
  bool saved = false;
  WithModalDialog([&] { form.Edit(m.UpdateSQL); }, [&](QWidget&) {
    Activate(form);
    QTest::mouseClick(form.btnDataSetFields, Qt::LeftButton);
    form.cmbTableName->setFocus();
    QTest::qWait(100);
    saved = form.grab().save(folder.filePath("updatesql-options.png"));
    QTest::mouseClick(form.btnGenerateSQL, Qt::LeftButton);
    QTest::mouseClick(form.rgbStatementType->Button(1), Qt::LeftButton);
    QTest::qWait(100);
    saved = form.grab().save(folder.filePath("updatesql-sql.png")) && saved;
    form.done(mrCancel);
  });

  // A wide table: its column list is one line of more than six thousand characters, which the memo
  // draws by columns; the scroll bars still show the whole text in view from top to bottom.
  std::vector<std::string> columns;
  for (int i = 1; i <= 320; ++i) columns.push_back("CUSTOMER_COLUMN_" + std::to_string(i));
  auto* wide = new TFakeDataSet(m.Module.get(), "Wide", columns, "CUSTOMER_HISTORY", "CUSTOMER_COLUMN_1");
  m.UpdateSQL->SetDataSet(wide);
  TKVRUpdateSQLForm wideForm(m.Designer);
  WithModalDialog([&] { wideForm.Edit(m.UpdateSQL); }, [&](QWidget&) {
    Activate(wideForm);
    QTest::mouseClick(wideForm.btnDataSetFields, Qt::LeftButton);
    QTest::mouseClick(wideForm.btnGenerateSQL, Qt::LeftButton);
    QTest::mouseClick(wideForm.rgbStatementType->Button(0), Qt::LeftButton);
    QTest::qWait(100);
    saved = wideForm.grab().save(folder.filePath("updatesql-wide.png")) && saved;
    wideForm.done(mrCancel);
  });
  if (!saved) std::fprintf(stderr, "could not write the pictures into %s\n", argv[1]);
  return saved ? 0 : 1;
}
