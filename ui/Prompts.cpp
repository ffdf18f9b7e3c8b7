/*
 * Runs modal dialogs through one replaceable runner and carries the last used folder from one file
 * prompt to the next. PromptFileName chooses title and filters and leaves the rest to PromptFile,
 * which stores the folder of an accepted file in the settings. LastFolder reads it back when a
 * later prompt has no full path to start from.
 */
#include "ui/Prompts.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <utility>

namespace kestrel {
namespace {
// A static inside the function is built on first use, so the runner is ready even if it is called
// during static initialisation.
ModalRunner& Runner() {
    static ModalRunner runner;
    return runner;
}

const char* const kSection = "Kestrel";
const char* const kLastFolderKey = "Last Folder";
} // namespace

int RunModal(QDialog& dialog) {
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

ModalRunner SetModalRunner(ModalRunner runner) {
    return std::exchange(Runner(), std::move(runner));
}

QString PromptFileName(QWidget* parent, bool open, const QString& proposed) {
    QStringList filters;
    // Added first because the first filter is the one chosen, so opening shows both kinds of file
    // at once.
    if (open)
        filters << QStringLiteral("WAV File or Disk Image (*.wav *.img)");
    filters << QStringLiteral("WAV File (*.wav)");
    if (open)
        filters << QStringLiteral("Mirage Disk Image (*.img)");
    return PromptFile(parent, open ? QStringLiteral("Open") : QStringLiteral("Save As"), open,
                      proposed, filters, QStringLiteral("wav"));
}

QString PromptFile(QWidget* parent, const QString& title, bool open, const QString& proposed,
                   const QStringList& filters, const QString& suffix, bool confirmOverwrite) {
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffix);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A bare name such as take.wav is not absolute, so it is proposed in the last folder, while
    // /a/b/take.wav starts the dialog in /a/b. The directory is set before selectFile, which gets
    // the name alone.
    const QFileInfo info(proposed);
    if (!proposed.isEmpty() && info.isAbsolute())
        dialog.setDirectory(info.absolutePath());
    else if (const QString folder = LastFolder(); !folder.isEmpty())
        dialog.setDirectory(folder);
    if (!proposed.isEmpty())
        dialog.selectFile(info.fileName());
    if (RunModal(dialog) != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    const QString chosen = dialog.selectedFiles().value(0);
    if (!chosen.isEmpty())
        RememberFolder(chosen);
    return chosen;
}

QString LastFolder() {
    QSettings settings(QStringLiteral("Thornfield"), QStringLiteral("Kestrel"));
    settings.beginGroup(QLatin1String(kSection));
    const QString folder = settings.value(QLatin1String(kLastFolderKey)).toString();
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

void RememberFolder(const QString& chosenFile) {
    // The organisation, application, group and key must match those in LastFolder, or the stored
    // folder is not found again.
    QSettings settings(QStringLiteral("Thornfield"), QStringLiteral("Kestrel"));
    settings.beginGroup(QLatin1String(kSection));
    settings.setValue(QLatin1String(kLastFolderKey), QFileInfo(chosenFile).absolutePath());
}

int AskSaveChanges(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrel"), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    const int answer = RunModal(box);
    // Any other result, such as QDialog::Rejected from an installed runner, counts as Cancel, so
    // changes are discarded only on an explicit answer.
    return answer == QMessageBox::Save || answer == QMessageBox::Discard ? answer
                                                                          : QMessageBox::Cancel;
}

} // namespace kestrel
