#pragma once
// Every modal dialog the program runs goes through one function, so tests
// can answer file dialogs, print dialogs and the About box without a modal
// loop ever blocking them.

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

namespace kestrel {

// Runs a dialog modally and returns its result (QDialog::Accepted or
// Rejected). The default is dialog.exec().
using ModalRunner = std::function<int(QDialog& dialog)>;
int RunModal(QDialog& dialog);
// Installs a runner and returns the previous one (empty for the default).
ModalRunner SetModalRunner(ModalRunner runner);

// Asks for a WAV file to open (open) or a name to save under (proposed is
// preselected). Filter "WAV File (*.wav)", default extension wav; opening
// also offers Mirage disk images (*.img). Empty when cancelled. The dialog
// starts in the folder of proposed when that is a full path, else in the
// last folder used.
QString PromptFileName(QWidget* parent, bool open, const QString& proposed);

// The same for any kind of file: the dialog's title, its filters (the first
// is chosen) and the extension added to a name typed without one. A save
// dialog asks before an existing file is chosen unless confirmOverwrite is
// false (a file that is added to, not replaced).
QString PromptFile(QWidget* parent, const QString& title, bool open, const QString& proposed,
                   const QStringList& filters, const QString& suffix,
                   bool confirmOverwrite = true);

// Asks whether to save changes before something is closed: returns
// QMessageBox::Save, QMessageBox::Discard or QMessageBox::Cancel.
int AskSaveChanges(QWidget* parent, const QString& text);

// The folder of the file last chosen in any of the program's file dialogs,
// kept in the settings from run to run; empty when there is none or it is gone.
QString LastFolder();
// Remembers the folder of a file the user has just chosen.
void RememberFolder(const QString& chosenFile);

} // namespace kestrel
