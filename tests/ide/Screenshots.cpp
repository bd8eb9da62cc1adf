// Takes the pictures of the designer for the documentation. Run under a real X server:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/kovrel_ide_screenshots MODULE.kvm docs/images
// The module should be a copy: the pictures show it with generated statements.
#include "host/packages/PackageLoader.h"
#include "ide/InstallLayout.h"
#include "ide/MainWindow.h"
#include "runtime/TKVRUpdateSQL.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

// The screen around the given widgets, so that popups and dialogs come out with the window.
bool SaveScreen(const QList<QWidget*>& widgets, const QString& file) {
  QRect area;
  for (QWidget* w : widgets) area |= w->frameGeometry();
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  return screen.copy(area.adjusted(-2, -2, 2, 2) & screen.rect()).save(file);
}

// Once the modal dialog that the caller opens next is up: its picture, then Cancel.
void GrabNextDialog(const QString& file, int& status) {
  QTimer::singleShot(300, [file, &status] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->grab().save(file)) status = 1;
    if (dialog) dialog->reject();
  });
}

}  // namespace

int main(int argc, char** argv) {
  // The pictures show the designer as it first starts, whatever the user's settings say.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MODULE.kvm FOLDER\n", argv[0]);
    return 2;
  }
  const QString module = argv[1];
  const QString folder = argv[2];
  int status = 0;
  {
    TMainWindow window;
    window.ErrorSink = [&](const QString& message) {
      std::fprintf(stderr, "%s\n", qPrintable(message));
      status = 1;
    };
    window.move(0, 0);
    window.show();
    if (!window.LoadPackage(DefaultPackageFile()) || !window.OpenModule(module)) return 1;
    TComponent* update = window.Module()->FindComponent("updOrderLines");
    if (!update) return 1;
    window.SelectComponent(update);
    QTest::qWait(300);

    std::unique_ptr<QMenu> menu = window.ComponentMenu(update);
    QListWidget* view = window.ModuleView();
    view->doItemsLayout();
    const QRect item = view->visualItemRect(view->currentItem());
    menu->popup(view->viewport()->mapToGlobal(item.center()));
    QTest::qWait(300);
    if (!SaveScreen({&window, menu.get()}, folder + "/ide-menu.png")) status = 1;
    menu->hide();

    QTimer::singleShot(300, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        status = 1;
        return;
      }
      QTest::mouseClick(dialog->findChild<QPushButton*>("btnDataSetFields"), Qt::LeftButton);
      QTest::qWait(100);
      // The fields and keys as Get Dataset Fields read them from the module's database, over the
      // designer that holds the module.
      dialog->move(window.geometry().center() - dialog->rect().center() + QPoint(120, 60));
      QTest::qWait(200);
      if (!SaveScreen({&window, dialog}, folder + "/ide-editor-fields.png")) status = 1;
      QTest::mouseClick(dialog->findChild<QPushButton*>("btnGenerateSQL"), Qt::LeftButton);
      for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
        if (button->text() == "&Modify") QTest::mouseClick(button, Qt::LeftButton);
      }
      QTest::qWait(300);
      // Without a window manager the dialog has no frame; alone it reads better than over the window.
      if (!dialog->grab().save(folder + "/ide-editor.png")) status = 1;
      dialog->reject();
    });
    menu->actions().value(0)->trigger();

    // The Notes table's names only work quoted: its statements as the dialog writes them with
    // Quote Field Names off, and what Check Statements says of them.
    auto* notes = qobject_cast<TKVRUpdateSQL*>(window.Module()->FindComponent("updNotes"));
    if (!notes) return 1;
    notes->ModifySQL()->SetText("UPDATE \"Notes\"\r\nSET\r\n  Order = :Order,\r\n  Note Text = :Note Text\r\n"
                                "WHERE\r\n  NoteId = :OLD_NoteId");
    notes->DeleteSQL()->SetText("DELETE FROM \"Notes\"\r\nWHERE");
    window.SelectComponent(notes);
    window.resize(1000, 640);
    window.CheckComponent(notes, false);
    QTest::qWait(300);
    if (!SaveScreen({&window}, folder + "/ide-messages.png")) status = 1;

    // A message opens the editor at its place: the modify statement, its line and column.
    GrabNextDialog(folder + "/ide-message-place.png", status);
    QTreeWidget* messages = window.Messages()->List();
    for (int i = 0; i < messages->topLevelItemCount(); ++i) {
      if (messages->topLevelItem(i)->text(2) != "modify 4:3") continue;
      emit messages->itemActivated(messages->topLevelItem(i), 0);
      break;
    }

    // Help > Packages, at the size it opens with.
    GrabNextDialog(folder + "/ide-packages.png", status);
    if (auto* packages = window.findChild<QAction*>("helpPackages")) packages->trigger();
    // Several components taken with a rubber band: the inspector shows what they share.
    window.Messages()->hide();
    window.SelectComponent(nullptr);
    QTest::qWait(200);
    QWidget* viewport = view->viewport();
    const auto centreOf = [&](const char* name) {
      view->doItemsLayout();
      QListWidgetItem* found = view->findItems(name, Qt::MatchExactly).value(0);
      return found ? view->visualItemRect(found).center() : QPoint();
    };
    const QPoint from = centreOf("qryOrders") + QPoint(-50, -22);
    const QPoint to = centreOf("qryOrderLines") + QPoint(20, 20);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, from + QPoint(10, 10));
    QTest::mouseMove(viewport, to);
    QTest::qWait(300);
    if (!SaveScreen({&window}, folder + "/ide-multiselect.png")) status = 1;
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);

    // The selected ones dragged to a place of their own, caught before the button is let go.
    const QPoint grip = centreOf("qryOrders");
    QTest::mousePress(viewport, Qt::LeftButton, {}, grip);
    QTest::mouseMove(viewport, grip + QPoint(8, 8));
    QTest::mouseMove(viewport, grip + QPoint(150, 175));
    QTest::qWait(300);
    if (!SaveScreen({&window}, folder + "/ide-drag.png")) status = 1;
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, grip + QPoint(150, 175));
  }
  TPackageLoader::Instance().UnloadAll();
  return status;
}
