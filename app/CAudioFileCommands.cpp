/*
 * Carries audio between files on disk and the document's wave table. Importing opens the file,
 * lets the user choose options in a dialog, converts into a local buffer and hands the samples to
 * the document only after the conversion has succeeded, so a failure or a cancel leaves the table
 * alone. A dropped file takes either that path or the application's normal open. Exporting picks
 * the whole table or one wavesample's bytes, proposes a name and writes them at a rate taken from
 * the table or the form.
 */
#include "app/CAudioFileCommands.h"

#include "app/CBusyCursor.h"
#include "app/CKestrelApp.h"
#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "app/CWaveformDock.h"
#include "mirage/Message.h"
#include "mirage/MirConfigParams.h"
#include "ui/AudioImport.h"
#include "ui/CExportAudioDlg.h"
#include "ui/CImportAudioDlg.h"
#include "ui/Prompts.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cstring>
#include <memory>

namespace {

// Encodes the path in the bytes the file system uses, since the importer and exporter take a
// std::string rather than a QString.
std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString Name(const QString& path) {
    return QFileInfo(path).fileName();
}

} // namespace

CAudioFileCommands::CAudioFileCommands(CMainFrame* frame) : QObject(frame), m_pFrame(frame) {}

// Leaves path untouched when it returns false, and accepts a null path from a caller that only
// wants the yes or no.
bool CAudioFileCommands::DroppedFile(const QMimeData* data, QString* path) {
    if (data == nullptr || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return false;
    if (path)
        *path = urls.first().toLocalFile();
    return true;
}

// Only the last suffix is dropped: /a/kick.v2.aif gives /a/kick.v2-mirage.wav.
QString CAudioFileCommands::SuggestedSavePath(const QString& source) {
    const QFileInfo info(source);
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral("-mirage.wav"));
}

void CAudioFileCommands::OnImportAudio() {
    QFileDialog dialog(m_pFrame, QStringLiteral("Import Audio"));
    dialog.setNameFilters(
        {QStringLiteral("Audio files (*.wav *.wave *.aif *.aiff *.aifc *.flac *.ogg *.oga *.opus "
                        "*.mp3 *.au *.snd *.caf *.w64 *.rf64 *.voc)"),
         QStringLiteral("All files (*)")});
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (kestrel::RunModal(dialog) != QDialog::Accepted)
        return;
    const QString path = dialog.selectedFiles().value(0);
    if (!path.isEmpty())
        ImportFile(path);
}

bool CAudioFileCommands::ImportFile(const QString& path) {
    CKestrelDoc* doc = m_pFrame->GetDocument();
    CKestrelFormView* form = m_pFrame->GetActiveView();
    if (doc == nullptr || form == nullptr)
        return false;
    kestrel::AudioImporter importer;
    std::string error;
    if (!importer.Open(Native(path), error)) {
        kestrel::ShowMessage("Cannot import " + Name(path).toStdString() +
                             ": libsndfile cannot read it.\n" + error);
        return false;
    }
    CImportAudioDlg dialog(path, importer.Info(), form->m_nSampleTimeAdjust, m_pFrame);
    if (kestrel::RunModal(dialog) != QDialog::Accepted)
        return false;
    kestrel::ImportOptions options;
    options.sampleTimeAdjust = dialog.SampleTimeAdjust();
    options.normalise = dialog.Normalise();
    std::vector<uint8_t> samples;
    kestrel::ImportPlan plan;
    {
        const CBusyCursor busy;
        if (!importer.Convert(options, samples, plan, error)) {
            kestrel::ShowMessage("Cannot import " + Name(path).toStdString() + ".\n" + error);
            return false;
        }
    }
    // The table takes ownership of a plain array, so the vector's bytes are copied into one it can
    // keep.
    auto buffer = std::make_unique<uint8_t[]>(samples.size());
    std::memcpy(buffer.get(), samples.data(), samples.size());
    // As an opened WAV file does: the samples and their rate; the next send
    // sets the sampler's Sample Time Adjust to the chosen value.
    doc->GetWaveTable().SetSamples(std::move(buffer), static_cast<uint32_t>(samples.size()),
                                   plan.rate);
    // Also clears the document's path, which is what makes the next Save prompt instead of
    // writing.
    doc->SetImported(SuggestedSavePath(path));
    doc->UpdateAllViews();
    return true;
}

void CAudioFileCommands::OpenDropped(const QString& path) {
    kestrel::AudioImporter probe;
    std::string error;
    // A failed probe says nothing here, because ImportFile opens the file again and reports the
    // reason.
    if (probe.Open(Native(path), error) && probe.Info().plainMirageWav) {
        if (CKestrelApp* app = GetKestrelApp())
            app->OpenDocumentFile(path);
        return;
    }
    ImportFile(path);
}

void CAudioFileCommands::OnExportAudio() {
    CKestrelDoc* doc = m_pFrame->GetDocument();
    CKestrelFormView* form = m_pFrame->GetActiveView();
    CWaveformDock* dock = m_pFrame->GetWaveformDock();
    if (doc == nullptr || form == nullptr || dock == nullptr)
        return;
    const MirWaveTable& table = doc->GetWaveTable();
    if (table.GetData() == nullptr || table.GetLength() == 0) {
        kestrel::ShowMessage("There is no wave table to export. Get one from the Mirage, open a "
                             "WAV file or import an audio file first.");
        return;
    }
    uint32_t begin = 0;
    uint32_t end = 0;
    // begin and end are kept from here for a wavesample-only export; when this returns false the
    // dialog is given a length of 0.
    const bool inTable = dock->WavesampleRange(begin, end);
    CExportAudioDlg dialog(table.GetLength(), form->GetSelectedWavesample(),
                           form->m_nWavesampleStart, form->m_nWavesampleEnd,
                           inTable ? end - begin : 0, m_pFrame);
    if (kestrel::RunModal(dialog) != QDialog::Accepted)
        return;
    if (!dialog.WavesampleOnly()) {
        begin = 0;
        end = table.GetLength();
    }
    // The name comes from the saved path, else the import suggestion, else the title. /a/kick.wav
    // proposes /a/kick-16bit.wav; with only the title Untitled there is no folder, so the proposal
    // is plain Untitled-16bit.wav.
    QString base = doc->GetPathName();
    if (base.isEmpty())
        base = doc->GetSuggestedPath();
    const QFileInfo info(base.isEmpty() ? doc->GetTitle() : base);
    const QString name = info.completeBaseName() + QStringLiteral("-16bit.wav");
    const QString proposed = base.isEmpty() ? name : info.absoluteDir().filePath(name);
    const QString path = kestrel::PromptFileName(m_pFrame, false, proposed);
    if (path.isEmpty())
        return;
    // A table whose rate is 0 falls back to the rate that the form's Sample Time Adjust gives.
    const int rate = table.GetSampleRate() > 0
                         ? table.GetSampleRate()
                         : static_cast<int>(kestrel::SampleTimeToRate(
                               static_cast<uint8_t>(form->m_nSampleTimeAdjust)));
    std::string error;
    if (!kestrel::ExportWav16(Native(path), table.GetData() + begin, end - begin, rate, error))
        kestrel::ShowMessage("Cannot export to " + Name(path).toStdString() + ".\n" + error);
}
