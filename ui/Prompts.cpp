#include "ui/Prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <utility>

namespace kestrel {
namespace {
ModalRunner& Runner() {
    static ModalRunner runner;
    return runner;
}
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
    if (open)
        filters << QStringLiteral("WAV File or Disk Image (*.wav *.img)");
    filters << QStringLiteral("WAV File (*.wav)");
    if (open)
        filters << QStringLiteral("Mirage Disk Image (*.img)");
    return PromptFile(parent, open ? QStringLiteral("Open") : QStringLiteral("Save As"), open,
                      proposed, filters, QStringLiteral("wav"));
}

QString PromptFile(QWidget* parent, const QString& title, bool open, const QString& proposed,
                   const QStringList& filters, const QString& suffix) {
    QFileDialog dialog(parent, title);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffix);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!proposed.isEmpty()) {
        const QFileInfo info(proposed);
        if (info.isAbsolute())
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (RunModal(dialog) != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

int AskSaveChanges(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrel"), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    const int answer = RunModal(box);
    return answer == QMessageBox::Save || answer == QMessageBox::Discard ? answer
                                                                          : QMessageBox::Cancel;
}

} // namespace kestrel
