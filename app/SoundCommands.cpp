#include "app/SoundCommands.h"

#include "app/CKestrelApp.h"
#include "app/CKestrelDoc.h"
#include "app/CMainFrame.h"
#include "app/CSoundLibraryWnd.h"
#include "app/CSysExImportDlg.h"
#include "mirage/Message.h"
#include "res/resource.h"
#include "sounds/SysExFile.h"
#include "ui/Prompts.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>

namespace {

const unsigned kCommands[] = {ID_FILE_NEW_IMAGE, ID_FILE_IMPORT_SYSEX, ID_FILE_EXPORT_SYSEX};

void Tell(const QString& text) {
    kestrel::ShowMessage(text.toStdString());
}

const QString kSysExFilter = QStringLiteral("System Exclusive (*.syx)");

} // namespace

CSoundCommands::CSoundCommands(QObject* parent) : QObject(parent) {}

CSoundCommands::~CSoundCommands() = default;

bool CSoundCommands::IsImagePath(const QString& path) {
    return path.endsWith(QLatin1String(".img"), Qt::CaseInsensitive);
}

bool CSoundCommands::HasCommandHandler(unsigned id) {
    for (unsigned c : kCommands)
        if (c == id)
            return true;
    return false;
}

bool CSoundCommands::OnCmdMsg(unsigned id) {
    switch (id) {
    case ID_FILE_NEW_IMAGE:
        NewImage();
        return true;
    case ID_FILE_IMPORT_SYSEX:
        ImportSysEx();
        return true;
    case ID_FILE_EXPORT_SYSEX:
        ExportSysEx();
        return true;
    default:
        return false;
    }
}

CMainFrame* CSoundCommands::Frame() {
    CKestrelApp* app = GetKestrelApp();
    return app ? app->GetMainFrame() : nullptr;
}

CKestrelDoc* CSoundCommands::Document() {
    CKestrelApp* app = GetKestrelApp();
    return app ? app->GetDocument() : nullptr;
}

// ---- Windows ---------------------------------------------------------------------------

std::vector<CSoundLibraryWnd*> CSoundCommands::Windows() const {
    std::vector<CSoundLibraryWnd*> windows;
    for (const QPointer<CSoundLibraryWnd>& w : m_windows)
        if (w)
            windows.push_back(w.data());
    return windows;
}

CSoundLibraryWnd* CSoundCommands::ActiveWindow() const {
    if (m_pLastActive)
        return m_pLastActive.data();
    const std::vector<CSoundLibraryWnd*> windows = Windows();
    return windows.empty() ? nullptr : windows.back();
}

bool CSoundCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        if (auto* window = qobject_cast<CSoundLibraryWnd*>(watched))
            m_pLastActive = window;
    return QObject::eventFilter(watched, event);
}

CSoundLibraryWnd* CSoundCommands::MakeWindow() {
    auto* window = new CSoundLibraryWnd(Document(), Frame());
    CSoundLibraryWnd::Hooks hooks;
    hooks.newImage = [this] { NewImage(); };
    hooks.openImage = [this] { PromptOpenImage(); };
    window->SetHooks(std::move(hooks));
    window->installEventFilter(this);
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [](const QPointer<CSoundLibraryWnd>& w) { return w.isNull(); }),
                    m_windows.end());
    m_windows.emplace_back(window);
    m_pLastActive = window;
    return window;
}

CSoundLibraryWnd* CSoundCommands::OpenImage(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (CSoundLibraryWnd* w : Windows())
        if (w->GetPathName() == absolute) {
            w->show();
            w->raise();
            w->activateWindow();
            m_pLastActive = w;
            return w;
        }
    CSoundLibraryWnd* window = MakeWindow();
    if (!window->LoadImage(path)) {
        delete window;
        return nullptr;
    }
    window->show();
    return window;
}

CSoundLibraryWnd* CSoundCommands::NewImage() {
    CSoundLibraryWnd* window = MakeWindow();
    window->ShowNewImage();
    window->show();
    return window;
}

void CSoundCommands::PromptOpenImage() {
    const QString path = kestrel::PromptFile(
        m_pLastActive ? static_cast<QWidget*>(m_pLastActive.data()) : Frame(),
        QStringLiteral("Open Disk Image"), true, QString(),
        {QStringLiteral("Mirage Disk Image (*.img)")}, QStringLiteral("img"));
    if (path.isEmpty())
        return;
    // Through the application, so the image joins the recent files.
    if (CKestrelApp* app = GetKestrelApp())
        app->OpenDocumentFile(path);
}

bool CSoundCommands::CloseAll() {
    const std::vector<CSoundLibraryWnd*> windows = Windows();
    for (CSoundLibraryWnd* w : windows)
        if (!w->CanClose())
            return false;
    for (CSoundLibraryWnd* w : windows)
        w->CloseWithoutAsking();
    return true;
}

// ---- System-exclusive files ---------------------------------------------------------------

bool CSoundCommands::ExportSysEx(const QString& requested) {
    CKestrelDoc* doc = Document();
    if (doc == nullptr)
        return false;
    const kestrel::ReplyLog& log = doc->GetReplyLog();
    if (log.IsEmpty()) {
        Tell(QStringLiteral("Nothing has come from the sampler yet. Get the Mirage "
                            "configuration or a wave table first; the replies are what is exported."));
        return false;
    }
    size_t leftOut = 0;
    const kestrel::SysExFile file = log.ToSysExFile(&leftOut);
    if (file.Messages().empty()) {
        Tell(QStringLiteral("None of the replies kept from the sampler is a whole message, so "
                            "there is nothing to export. Fetch them again."));
        return false;
    }
    QString path = requested;
    if (path.isEmpty()) {
        path = kestrel::PromptFile(Frame(), QStringLiteral("Export System Exclusive"), false,
                                   QStringLiteral("Mirage.syx"), {kSysExFilter},
                                   QStringLiteral("syx"));
        if (path.isEmpty())
            return false;
    }
    std::string error;
    if (!file.Save(QFile::encodeName(path).toStdString(), error)) {
        Tell(QString::fromStdString(error));
        return false;
    }
    if (CMainFrame* frame = Frame())
        frame->SetStatusText(QStringLiteral("Exported %1 messages").arg(file.Messages().size()));
    if (leftOut > 0)
        Tell(QStringLiteral("%1 wrote %2 messages. %3 of the replies kept were cut short or "
                            "damaged and were left out; fetch them again to include them.")
                 .arg(QFileInfo(path).fileName())
                 .arg(file.Messages().size())
                 .arg(leftOut));
    return true;
}

bool CSoundCommands::ImportSysEx(const QString& requested) {
    QString path = requested;
    if (path.isEmpty()) {
        path = kestrel::PromptFile(Frame(), QStringLiteral("Import System Exclusive"), true,
                                   QString(), {kSysExFilter}, QStringLiteral("syx"));
        if (path.isEmpty())
            return false;
    }
    kestrel::SysExFile file;
    std::string error;
    if (!file.Load(QFile::encodeName(path).toStdString(), error)) {
        Tell(QString::fromStdString(error));
        return false;
    }
    CSysExImportDlg dialog(std::move(file), QFileInfo(path).fileName(), *this, Frame());
    kestrel::RunModal(dialog);
    return true;
}
