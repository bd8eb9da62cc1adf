#pragma once
// The question whether to save a module's unsaved changes, with a key for each answer.
#include <QMessageBox>

// Save, Discard or Cancel: Alt with the underlined letter (or the letter alone) answers, Enter
// saves and Escape cancels.
QMessageBox::StandardButton AskToSaveChanges(QWidget* parent, const QString& title, const QString& question);
