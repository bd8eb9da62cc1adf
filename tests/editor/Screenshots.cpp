// Takes pictures of the editor dialog's two pages, for the documentation:
//   xvfb-run -a kovrel_editor_screenshots <folder>
// writes <folder>/updatesql-options.png and <folder>/updatesql-sql.png.
#include "editor/KVRUpdateSQLForm.h"
#include "runtime/TKVRUpdateSQL.h"
#include "tests/editor/EditorTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <cstdio>

// Runs one editing session over the test module and saves the dialog twice: with the fields read,
// then with the generated modify statement. Cancelling at the end keeps the module unchanged. The
// exit code is 2 for wrong arguments, 1 if a picture was not written and 0 otherwise.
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
  // Stays false if the callback does not run, which then counts as failure.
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
    // Saving stands before saved, so the second picture is attempted even after the first failed.
    saved = form.grab().save(folder.filePath("updatesql-sql.png")) && saved;
    form.done(mrCancel);
  });
  if (!saved) std::fprintf(stderr, "could not write the pictures into %s\n", argv[1]);
  return saved ? 0 : 1;
}
