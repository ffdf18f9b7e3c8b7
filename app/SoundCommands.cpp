/*
 * Carries out the commands that move whole sounds between the sampler and disk images, and
 * system-exclusive messages to and from files. OnCmdMsg picks the command. Images are shown in
 * Sound Library windows, which are tracked by weak pointers and call back through hooks. Transfers
 * are wrapped as jobs and handed to the form view, so a command returns before its transfer has
 * ended. A backup therefore stores its result in a deliver function that the job carries along.
 */
#include "app/SoundCommands.h"

#include "app/CKestrelApp.h"
#include "app/CKestrelDoc.h"
#include "app/CMainFrame.h"
#include "app/CKestrelFormView.h"
#include "app/CSoundDialogs.h"
#include "app/CSoundLibraryWnd.h"
#include "app/CSysExImportDlg.h"
#include "ui/Message.h"
#include "res/resource.h"
#include "session/SoundJobs.h"
#include "sounds/SysExFile.h"
#include "ui/Prompts.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>

namespace {

// These are the ids OnCmdMsg handles. A command added to one must be added to the other, or
// HasCommandHandler and OnCmdMsg disagree.
const unsigned kCommands[] = {ID_FILE_NEW_IMAGE, ID_FILE_IMPORT_SYSEX, ID_FILE_EXPORT_SYSEX,
                              ID_MIDI_BACKUP, ID_MIDI_RESTORE};

void Tell(const QString& text) {
    kestrel::ShowMessage(text.toStdString());
}

const QString kSysExFilter = QStringLiteral("System Exclusive (*.syx)");

} // namespace

CSoundCommands::CSoundCommands(QObject* parent) : QObject(parent) {}

CSoundCommands::~CSoundCommands() = default;

// Only the ending counts, in either case: "KIT.IMG" is an image path. The content is first
// examined when the file is loaded.
bool CSoundCommands::IsImagePath(const QString& path) {
    return path.endsWith(QLatin1String(".img"), Qt::CaseInsensitive);
}

bool CSoundCommands::HasCommandHandler(unsigned id) {
    for (unsigned c : kCommands)
        if (c == id)
            return true;
    return false;
}

// True means the id belongs here, not that the command succeeded: a cancelled prompt still returns
// true.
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
    case ID_MIDI_BACKUP:
        BackUpSampler();
        return true;
    case ID_MIDI_RESTORE:
        RestoreSound();
        return true;
    default:
        return false;
    }
}

// Null when there is no application object or it has no frame, so callers that use the frame's
// members test it first.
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
    // The list runs from the oldest window to the newest. Destroyed windows have turned null in
    // their QPointer and are passed over.
    std::vector<CSoundLibraryWnd*> windows;
    for (const QPointer<CSoundLibraryWnd>& w : m_windows)
        if (w)
            windows.push_back(w.data());
    return windows;
}

// Once the last active window has been destroyed, the newest one still alive takes its place.
CSoundLibraryWnd* CSoundCommands::ActiveWindow() const {
    if (m_pLastActive)
        return m_pLastActive.data();
    const std::vector<CSoundLibraryWnd*> windows = Windows();
    return windows.empty() ? nullptr : windows.back();
}

// MakeWindow installs this filter on its windows. The activation is only noted; the base class
// returns false, so the window still receives the event.
bool CSoundCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        if (auto* window = qobject_cast<CSoundLibraryWnd*>(watched))
            m_pLastActive = window;
    return QObject::eventFilter(watched, event);
}

CSoundLibraryWnd* CSoundCommands::MakeWindow() {
    auto* window = new CSoundLibraryWnd(Document(), Frame());
    CSoundLibraryWnd::Hooks hooks;
    // The hooks capture this object, so they may be called only while it exists.
    hooks.newImage = [this] { NewImage(); };
    hooks.openImage = [this] { PromptOpenImage(); };
    hooks.send = [this](CSoundLibraryWnd& w, int sound, int half) { SendSound(w, sound, half); };
    hooks.backUp = [this](CSoundLibraryWnd& w, int slot) { BackUpInto(w, slot); };
    window->SetHooks(std::move(hooks));
    window->installEventFilter(this);
    // Entries of destroyed windows are dropped whenever a window is made, which keeps the list
    // from growing over a long session.
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [](const QPointer<CSoundLibraryWnd>& w) { return w.isNull(); }),
                    m_windows.end());
    m_windows.emplace_back(window);
    // The new window counts as the active one before it is shown, without waiting for an
    // activation event.
    m_pLastActive = window;
    return window;
}

CSoundLibraryWnd* CSoundCommands::WindowFor(const QString& path) const {
    // Paths are compared in absolute form, so a relative spelling finds the same window, provided
    // the window keeps its own path absolute.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (CSoundLibraryWnd* w : Windows())
        if (w->GetPathName() == absolute)
            return w;
    return nullptr;
}

CSoundLibraryWnd* CSoundCommands::OpenImage(const QString& path) {
    // A file has one window at most: a second request brings the existing one to the front and
    // does not read the file again.
    if (CSoundLibraryWnd* w = WindowFor(path)) {
        w->show();
        w->raise();
        w->activateWindow();
        m_pLastActive = w;
        return w;
    }
    CSoundLibraryWnd* window = MakeWindow();
    if (!window->LoadImage(path)) {
        // Deleting the window clears its QPointers in m_windows and m_pLastActive, so nothing else
        // has to be undone after a failed load.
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
    // The cast gives both branches of the choice one type, as the window and the frame are
    // different classes.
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
    // All windows are asked before the first one closes, so a single refusal leaves every window
    // open.
    for (CSoundLibraryWnd* w : windows)
        if (!w->CanClose())
            return false;
    for (CSoundLibraryWnd* w : windows)
        w->CloseWithoutAsking();
    return true;
}

// ---- Whole sounds to and from the sampler -----------------------------------------------

bool CSoundCommands::StartJob(std::shared_ptr<kestrel::Job> job) {
    CMainFrame* frame = Frame();
    CKestrelFormView* view = frame ? frame->GetActiveView() : nullptr;
    // Without a frame or a view the job is dropped and the answer is false. Otherwise the view
    // decides whether it takes the job.
    return view != nullptr && view->StartSessionJob(std::move(job));
}

bool CSoundCommands::SendSound(CSoundLibraryWnd& window, int sound, int half) {
    // The copy ensures that the sound is taken from the same image the dialog showed, whatever
    // happens to the window's image meanwhile.
    const kestrel::DiskImage image = window.GetImage();
    CRestoreDlg dialog(image, window.GetTitle(), sound, half, &window);
    if (kestrel::RunModal(dialog) != QDialog::Accepted)
        return false;
    kestrel::RestoreArgs args;
    if (!image.GetSound(dialog.Sound(), args.sound) || args.sound.IsBlank())
        return false;
    // Half 0 sends the lower half only, 1 the upper only, and any other value both. A blank half
    // is left out: with both asked for and a blank upper half, only the lower is sent.
    args.lower = dialog.Half() != 1 && !args.sound.Lower().IsBlank();
    args.upper = dialog.Half() != 0 && !args.sound.Upper().IsBlank();
    // Reached, for example, when only the upper half was asked for and it is blank.
    if (!args.lower && !args.upper)
        return false;
    args.verify = dialog.Verify();
    args.what = QStringLiteral("Sound %1 of %2").arg(dialog.Sound()).arg(window.GetTitle()).toStdString();
    return StartJob(std::make_shared<kestrel::SoundRestoreJob>(std::move(args)));
}

namespace {

// The closing words of a backup: where the sound went, and the notes.
std::string BackupMessage(const QString& where, const kestrel::BackupResult& result,
                          const QString& after) {
    std::string text = ("The sampler's sound is now " + where + "." + after).toStdString();
    for (const std::string& note : result.notes)
        text += "\n" + note;
    return text;
}

} // namespace

bool CSoundCommands::BackUpInto(CSoundLibraryWnd& window, int slot) {
    // An image that has never been saved has no path yet; the dialog is told so.
    const bool fresh = window.GetPathName().isEmpty();
    CBackupDlg dialog(window.GetImage(), window.GetTitle(), fresh, slot, &window);
    if (kestrel::RunModal(dialog) != QDialog::Accepted)
        return false;
    const int chosen = dialog.Slot();
    const bool configuration = dialog.StoreConfiguration();
    // The backup ends long after this function has returned, and the user may have closed the
    // window by then. The weak pointer lets the delivery find that out.
    QPointer<CSoundLibraryWnd> target(&window);
    // The slot and the configuration choice are captured by value because the dialog no longer
    // exists when the job delivers.
    auto deliver = [target, chosen, configuration](const kestrel::BackupResult& result,
                                                   std::string& message) {
        if (!target)
            return kestrel::Error(kestrel::ErrorCode::NoWaveData,
                                  "The Sound Library window was closed before the backup ended, "
                                  "so the sampler's sound was not kept.");
        // The window tells why it cannot take the sound.
        if (!target->StoreSound(chosen, result.sound,
                                configuration ? result.configuration.data() : nullptr,
                                configuration ? result.configuration.size() : 0))
            return kestrel::Error(kestrel::ErrorCode::NoWaveData, std::string());
        // The sound is only in the window's image at this point, not in its file, hence the advice
        // to save.
        message = BackupMessage(QStringLiteral("sound %1 of %2").arg(chosen).arg(target->GetTitle()),
                                result, QStringLiteral(" Save the image to keep it."));
        // A default-constructed Error reports success to the job.
        return kestrel::Error();
    };
    return StartJob(std::make_shared<kestrel::SoundBackupJob>(std::move(deliver)));
}

// Unlike BackUpInto, this writes the image file itself, and no window needs to be open for it.
bool CSoundCommands::BackUpSampler(const QString& requested) {
    QString path = requested;
    if (path.isEmpty()) {
        path = kestrel::PromptFile(Frame(), QStringLiteral("Back Up Sampler into Disk Image"), false,
                                   QStringLiteral("Mirage.img"),
                                   {QStringLiteral("Mirage Disk Image (*.img)")},
                                   QStringLiteral("img"), false);
        if (path.isEmpty())
            return false;
    }
    const QString name = QFileInfo(path).fileName();
    // An existing image must be one that can take the sound, before the
    // sampler is asked for anything.
    kestrel::DiskImage image;
    const bool exists = QFileInfo::exists(path);
    if (exists) {
        std::string error;
        if (!image.Load(QFile::encodeName(path).toStdString(), error)) {
            Tell(QStringLiteral("Cannot back up into %1.\n%2").arg(name, QString::fromStdString(error)));
            return false;
        }
    }
    // The delivery works on the file and then gives the result to an open window, which would
    // replace changes that exist only in that window.
    if (CSoundLibraryWnd* open = WindowFor(path); open != nullptr && open->IsModified()) {
        Tell(QStringLiteral("%1 is open in the Sound Library with changes that are not saved. Save "
                            "or close it first, or use Back Up Sampler into Slot... in its window.")
                 .arg(name));
        return false;
    }
    CBackupDlg dialog(image, name, !exists, 0, Frame());
    if (kestrel::RunModal(dialog) != QDialog::Accepted)
        return false;
    const int slot = dialog.Slot();
    // A new image gets the sampler's configuration whatever the dialog says; an existing one only
    // when the user asked for it.
    const bool configuration = dialog.StoreConfiguration() || !exists;
    const std::string file = QFile::encodeName(path).toStdString();
    auto deliver = [this, path, name, file, slot, configuration](
                       const kestrel::BackupResult& result, std::string& message) {
        // The file as it is now (another program may have changed it
        // meanwhile), or a new image.
        kestrel::DiskImage target;
        std::string error;
        // The file is looked for again when the backup arrives. If it is not there, the empty
        // target serves as the new image.
        if (QFileInfo::exists(path) && !target.Load(file, error))
            return kestrel::Error(kestrel::ErrorCode::NoWaveData,
                                  "The backup was not written: " + error);
        // All changes are made in memory and saved last, so a slot that cannot take the sound
        // leaves the file as it was.
        if (!target.SetSound(slot, result.sound, error))
            return kestrel::Error(kestrel::ErrorCode::NoWaveData, error);
        if (configuration)
            target.SetConfigurationFromReply(result.configuration.data(), result.configuration.size());
        if (!target.Save(file, error))
            return kestrel::Error(kestrel::ErrorCode::NoWaveData, error);
        // This comes after the save, so a newly opened window loads the file just written. A
        // window that already shows the image is given the new content directly.
        if (CSoundLibraryWnd* open = WindowFor(path))
            open->ReplaceImage(target, false);
        else if (CSoundLibraryWnd* window = OpenImage(path))
            window->Select(slot);
        message = BackupMessage(QStringLiteral("sound %1 of %2").arg(slot).arg(name), result, QString());
        return kestrel::Error();
    };
    return StartJob(std::make_shared<kestrel::SoundBackupJob>(std::move(deliver)));
}

bool CSoundCommands::RestoreSound(const QString& requested) {
    QString path = requested;
    if (path.isEmpty()) {
        path = kestrel::PromptFile(Frame(), QStringLiteral("Restore Sound from Disk Image"), true,
                                   QString(), {QStringLiteral("Mirage Disk Image (*.img)")},
                                   QStringLiteral("img"));
        if (path.isEmpty())
            return false;
    }
    // If the image is already open, its window is reused as it stands, so changes not yet saved
    // are part of what is sent.
    CSoundLibraryWnd* window = OpenImage(path);
    if (window == nullptr)
        return false; // told why
    // The -1 names neither half; SendSound's tests would read it as both.
    return SendSound(*window, window->SelectedSound(), -1);
}

// ---- System-exclusive files ---------------------------------------------------------------

bool CSoundCommands::ExportSysEx(const QString& requested) {
    CKestrelDoc* doc = Document();
    if (doc == nullptr)
        return false;
    const kestrel::ReplyLog& log = doc->GetReplyLog();
    // An empty log and a log without a single whole message get different advice. Both are settled
    // before the user is asked for a file name.
    if (log.IsEmpty()) {
        Tell(QStringLiteral("Nothing has come from the sampler yet. Get the Mirage "
                            "configuration or a wave table first; the replies are what is exported."));
        return false;
    }
    size_t leftOut = 0;
    // Only whole messages go into the file and leftOut counts the rest: of 12 replies with 2 cut
    // short, 10 are written and leftOut is 2.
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
    // Damaged replies do not make the export fail. They are worth a message box, while a complete
    // export is told in the status bar only.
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
    // The dialog takes over the loaded messages, so file must not be used after this line.
    CSysExImportDlg dialog(std::move(file), QFileInfo(path).fileName(), *this, Frame());
    // Each file the dialog passes to this hook becomes a job of its own. Nothing is captured, so
    // the hook does not depend on this object.
    dialog.SetSendHook([](const kestrel::SysExFile& f) { StartJob(kestrel::MakeSysExFileSend(f)); });
    kestrel::RunModal(dialog);
    // True says that the file was read and shown, whether or not anything was sent from the
    // dialog.
    return true;
}
