/*
 * Ties the wave table to a file name, a title and a modified flag, and decides when the user must
 * be asked. Loading and saving both go through Serialize, which passes the work to the wave table,
 * tells the views and shows the messages. The prompts and callbacks are functions set from
 * outside, and each is checked before it is called. The document listens to its own change notices
 * to learn of unsaved work. A successful open leaves the path alone, so the caller has to set it
 * with SetPathName afterwards.
 */
#include "app/CKestrelDoc.h"

#include "audio/WaveTableFile.h"
#include "ui/Message.h"
#include "res/resource.h"

#include <QFile>
#include <QMessageBox>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

// Fields are found by position: the empty second one has to stay, or those after it shift.
const char* const CKestrelDoc::kTemplateString =
    "Kestrel\n\nMirage\n WAV File (.wav)\n.wav\nKestrel.Document\nMirage Document";
const char* const CKestrelDoc::kDefaultSuffix = "wav";

QString CKestrelDoc::GetDocString(DocStringIndex index) {
    // Splitting keeps empty fields, so index 4 gives ".wav"; an index past the end gives an empty
    // string.
    const QStringList fields = QString::fromLatin1(kTemplateString).split(QLatin1Char('\n'));
    return fields.value(static_cast<int>(index));
}

CKestrelDoc::CKestrelDoc() { AddChangeListener(this); }

CKestrelDoc::~CKestrelDoc() { RemoveChangeListener(this); }

void CKestrelDoc::OnDataChanged(const kestrel::ChangeNotice& notice) {
    // A fetched wave table and an edit of one value are what a close would
    // lose; a table read from its file and a configuration fetch are not.
    const bool fetchedTable = notice.what == kestrel::ChangeNotice::What::WaveTable &&
                              notice.origin == kestrel::WaveTableOrigin::Sampler;
    // Notices only ever raise the flag; a new document, an open and a save clear it.
    if (fetchedTable || notice.parameter != 0)
        SetModifiedFlag(true);
}

void CKestrelDoc::SetModifiedFlag(bool modified) {
    if (m_bModified == modified)
        return;
    m_bModified = modified;
    if (onTitleChanged)
        onTitleChanged();
}

// True means the caller may go on. A save that fails or is cancelled gives false, so the changes
// are not dropped, and without a prompt set nothing is asked.
bool CKestrelDoc::SaveModified() {
    if (!m_bModified || !m_saveChangesPrompt)
        return true;
    const int answer = m_saveChangesPrompt(QStringLiteral("Save changes to %1?").arg(m_title));
    if (answer == QMessageBox::Save)
        return DoFileSave();
    return answer == QMessageBox::Discard;
}

void CKestrelDoc::SetPathName(const QString& path) {
    m_suggestedPath.clear();
    // Kept absolute, so that a later change of the working directory does not alter which file
    // Save writes.
    m_pathName = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    // The template gives no document name, so an untitled document is "Untitled".
    m_title = m_pathName.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(m_pathName).fileName();
    if (onTitleChanged)
        onTitleChanged();
}

void CKestrelDoc::SetImported(const QString& suggested) {
    m_pathName.clear();
    m_suggestedPath = QFileInfo(suggested).absoluteFilePath();
    m_title = QFileInfo(m_suggestedPath).fileName();
    m_bModified = true; // the imported sound is in no file yet
    if (onTitleChanged)
        onTitleChanged();
}

void CKestrelDoc::AddView(CDocumentView* view) {
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CKestrelDoc::RemoveView(CDocumentView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void CKestrelDoc::UpdateAllViews() {
    // A copy, so a view that adds or removes one during its update does not upset the loop.
    const std::vector<CDocumentView*> views = m_views;
    for (CDocumentView* view : views)
        view->OnUpdate();
}

bool CKestrelDoc::OnNewDocument() {
    // Written directly, since SetPathName calls the title callback just below.
    m_bModified = false;
    SetPathName(QString());
    return true;
}

CKestrelDoc::OpenResult CKestrelDoc::OnOpenDocument(const QString& path) {
    QFile file(path);
    // Opened here only to learn whether the system allows it and, if not, why; the wave table then
    // reads the file by name.
    if (!file.open(QIODevice::ReadOnly)) {
        kestrel::ShowMessage(
            QStringLiteral("Cannot open %1.\n%2.").arg(path, file.errorString()).toStdString());
        return OpenResult::CannotOpen;
    }
    file.close();
    const kestrel::FileResult result = Serialize(path, false);
    if (result.Ok()) {
        SetModifiedFlag(false);
        return OpenResult::Opened;
    }
    // The application treats the two apart: a recent file that gives CannotOpen leaves the list, a
    // Refused one stays.
    return result.error.Code() == kestrel::ErrorCode::CannotOpen ? OpenResult::CannotOpen
                                                                  : OpenResult::Refused;
}

bool CKestrelDoc::OnSaveDocument(const QString& path) {
    // The target must be writable before the wave table is asked to write it;
    // nothing is truncated here, so a refused save leaves an old file alone.
    const QFileInfo info(path);
    QString reason;
    if (info.isDir()) {
        reason = QStringLiteral("It is a folder");
    } else if (info.exists()) {
        QFile file(path);
        // ReadWrite does not empty an existing file, as WriteOnly alone would.
        if (!file.open(QIODevice::ReadWrite))
            reason = file.errorString();
    } else {
        const QFileInfo folder(info.absolutePath());
        if (!folder.isDir())
            reason = QStringLiteral("The folder does not exist");
        else if (!folder.isWritable())
            reason = QStringLiteral("The folder is not writable");
    }
    if (!reason.isEmpty()) {
        kestrel::ShowMessage(kestrel::CannotSaveText(path.toStdString(), reason.toStdString()));
        return false;
    }
    return Serialize(path, true).Ok();
}

kestrel::FileResult CKestrelDoc::Serialize(const QString& path, bool storing) {
    const std::string file = QFile::encodeName(path).toStdString();
    const kestrel::FileResult result = GetWaveTable().Serialize(file, storing);
    // A load that worked replaced the table's content; one that failed left it.
    if (!storing && result.Ok())
        NotifyChanged(kestrel::ChangeNotice::Table(kestrel::WaveTableOrigin::File));
    // The views are told also after a failure, then the user learns why.
    UpdateAllViews();
    for (const std::string& text : result.Messages())
        kestrel::ShowMessage(text);
    return result;
}

bool CKestrelDoc::DoFileSave() {
    if (m_pathName.isEmpty())
        return DoSave(QString());
    return DoSave(m_pathName);
}

bool CKestrelDoc::DoSave(const QString& requested) {
    QString path = requested;
    if (path.isEmpty()) {
        // The proposal is the current path, else the name suggested for an import, else the title
        // with the suffix, such as Untitled.wav.
        QString proposed = m_pathName;
        if (proposed.isEmpty())
            proposed = m_suggestedPath;
        if (proposed.isEmpty())
            proposed = m_title + QLatin1Char('.') + QLatin1String(kDefaultSuffix);
        if (!m_savePrompt)
            return false;
        path = m_savePrompt(proposed);
        if (path.isEmpty())
            return false; // cancelled
    }
    if (!OnSaveDocument(path))
        return false;
    // Cleared before SetPathName, so its title callback already finds the saved state.
    m_bModified = false;
    SetPathName(path);
    if (onAddToRecentFiles)
        onAddToRecentFiles(m_pathName);
    return true;
}

bool CKestrelDoc::HasCommandHandler(unsigned id) {
    return id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS;
}

bool CKestrelDoc::OnCmdMsg(unsigned id) {
    // A cancelled or failed save still counts as handled, so both identifiers give true.
    switch (id) {
    case ID_FILE_SAVE:
        DoFileSave();
        return true;
    case ID_FILE_SAVE_AS:
        DoSave(QString());
        return true;
    default:
        return false;
    }
}
