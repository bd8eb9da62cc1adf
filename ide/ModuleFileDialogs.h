#pragma once
// The dialogs of a module's file: the files to open and to save as, whether to save unsaved
// changes (a key for each answer), and whether to overwrite a file that changed on disk.
#include <QMessageBox>

// Save, Discard or Cancel: Alt with the underlined letter (or the letter alone) answers, Enter
// saves and Escape cancels.
QMessageBox::StandardButton AskToSaveChanges(QWidget* parent, const QString& title, const QString& question);

// Overwrite or Cancel, Cancel the default: true when the user chose to overwrite.
bool AskToOverwrite(QWidget* parent, const QString& title, const QString& question);

// The module file chosen to open, starting in `folder`; empty when none was.
QString ChooseModuleToOpen(QWidget* parent, const QString& folder);
// The file chosen to save the module as, with .kvm added to a name without a suffix; empty when
// none was.
QString ChooseModuleToSave(QWidget* parent, const QString& file);
