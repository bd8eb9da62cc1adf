/*
 * Hooks a password dialog into TSQLConnection: the installed function asks the user, hands the
 * password back through its reference argument and returns whether one was given.
 */
#include "ide/LoginPrompt.h"

#include "host/db/TSQLConnection.h"
#include "ide/BusyCursor.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

void InstallLoginPrompt() {
  TSQLConnection::SetLoginPrompt([](const TSQLConnection& connection, std::string& password) {
    // The prompt may come in the middle of a round trip: the user needs the ordinary cursor.
    TBusyCursor arrow(Qt::ArrowCursor);
    bool ok = false;
    const QString user = QString::fromStdString(connection.UserName());
    // One arg call fills both places, so a %2 inside a user name is not taken for a placeholder.
    const QString label = QApplication::translate("LoginPrompt", "Password for %1 on %2:")
                              .arg(user.isEmpty() ? QApplication::translate("LoginPrompt", "the default user") : user,
                                   QString::fromStdString(connection.DisplayName()));
    const QString text = QInputDialog::getText(QApplication::activeWindow(),
                                               QApplication::translate("LoginPrompt", "Database Login"), label,
                                               QLineEdit::Password, QString(), &ok);
    // Cancel leaves the password untouched; an empty password confirmed with OK still counts as an
    // answer.
    if (!ok) return false;
    password = text.toStdString();
    return true;
  });
}
