/*
 * Starts the program and carries out its application commands. InitInstance reads the command
 * line, loads the recent files and calls OpenDocumentFile, which builds the single document and
 * main window when they are absent and then makes a new document or loads a file; disk images go
 * to the sound commands instead. Menu commands come in through OnCmdMsg, and New, Open and the
 * recent files reach the same function. How an attempt to open a file ended is left in m_lastOpen,
 * so the recent list can tell a file that cannot be opened from a refused one or a cancelled
 * prompt.
 */
#include "app/CKestrelApp.h"

#include "app/CAboutDlg.h"
#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "app/SoundCommands.h"
#include "ui/Message.h"
#include "res/resource.h"
#include "ui/CSplashScreen.h"
#include "ui/PrintSupport.h"
#include "ui/Prompts.h"
#include "ui/StartupTrace.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <QThreadPool>

#include <iostream>

namespace {

// The parent is the window in front: an open modal dialog first, then the active window, then the
// main frame. Before a main frame exists the parent can stay null.
void ShowMessageBox(const std::string& text) {
    QWidget* parent = QApplication::activeModalWidget();
    if (parent == nullptr)
        parent = QApplication::activeWindow();
    if (parent == nullptr)
        if (CKestrelApp* app = GetKestrelApp())
            parent = app->GetMainFrame();
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kestrel"), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    kestrel::RunModal(box);
}

// HasCommandHandler answers from this list while OnCmdMsg acts by its switch, so a command added
// to one must be added to the other.
const unsigned kAppCommands[] = {
    ID_APP_ABOUT,          ID_FILE_NEW,           ID_FILE_OPEN,
    ID_FILE_PRINT_SETUP,   ID_APP_EXIT,           ID_FILE_MRU_FILE1,
    ID_FILE_MRU_FILE1 + 1, ID_FILE_MRU_FILE1 + 2, ID_FILE_MRU_FILE1 + 3,
};

} // namespace

// The pictures, forms and help live in the library's resources.
static void InitResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // the unnamed one.
    Q_INIT_RESOURCE(kestrel);
}

CKestrelApp* GetKestrelApp() {
    // The cast gives null when there is no application object or it is of another class.
    return qobject_cast<CKestrelApp*>(QCoreApplication::instance());
}

CKestrelApp::CKestrelApp(int& argc, char** argv)
    : QApplication(argc, argv), m_pSoundCommands(std::make_unique<CSoundCommands>()),
      m_pOut(&std::cout), m_pErr(&std::cerr) {
    kestrel::StartupMark("application");
    InitResources();
    SetNames();
    setApplicationDisplayName(QStringLiteral("Kestrel"));
    // Wayland compositors and docks find the menu entry and icon by this name.
    setDesktopFileName(QStringLiteral(KESTREL_APP_ID));
    kestrel::SetMessageHandler(ShowMessageBox);
    installEventFilter(this);
    // Qt's raster painting splits every large fill among the threads of the
    // global pool, one per processor, and waits for them. For a window of
    // small controls the fills are short, and starting and waking a dozen
    // threads costs far more than they share: the first frame took twice as
    // long. One helper thread keeps the split and drops the cost.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

CKestrelApp::~CKestrelApp() {
    // Takes the window down while m_pSoundCommands still exists, as the window's route calls into
    // it.
    ExitInstance();
    removeEventFilter(this);
}

void CKestrelApp::SetOutput(std::ostream* out, std::ostream* err) {
    // Null brings the standard stream back, so neither pointer is left null.
    m_pOut = out ? out : &std::cout;
    m_pErr = err ? err : &std::cerr;
}

void CKestrelApp::SetNames() {
    QCoreApplication::setApplicationName(QStringLiteral("Kestrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Thornfield"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
}

bool CKestrelApp::IsInformationRequest(const QStringList& arguments) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("-h") || a == QLatin1String("--help") || a == QLatin1String("-?") ||
            a == QLatin1String("--help-all") || a == QLatin1String("-v") ||
            a == QLatin1String("--version"))
            return true;
    }
    return false;
}

CKestrelApp::CommandLineInfo CKestrelApp::ParseCommandLine(const QStringList& arguments,
                                                           std::ostream& out, std::ostream& err) {
    // run starts as false, so every early return below ends the program: with status 0 after help
    // or version, and with 2 after an error.
    CommandLineInfo info;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kestrel talks over MIDI to an Ensoniq Mirage sampler: it shows every "
                       "value of the sampler on one form, edits them, and fetches and sends "
                       "wave tables as WAV files."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption noSplash(QStringLiteral("no-splash"),
                                      QStringLiteral("Start without the splash screen."));
    parser.addOption(noSplash);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A WAV file to open as the wave table, or a "
                                                "Mirage disk image (.img) to open in the "
                                                "Sound Library."),
                                 QStringLiteral("[file.wav]"));
    // parse only reports, where process would print and exit by itself; the texts can then go to
    // the given streams.
    const bool parsed = parser.parse(arguments);
    // Help is tested before the number of files, so --help with two file names still prints the
    // help and gives status 0.
    if (parsed && parser.isSet(help)) {
        out << parser.helpText().toStdString();
        return info;
    }
    if (parsed && parser.isSet(version)) {
        out << "Kestrel 1.0\n";
        return info;
    }
    if (!parsed || parser.positionalArguments().size() > 1) {
        const QString error =
            parsed ? QStringLiteral("Only one file can be opened.") : parser.errorText();
        err << "kestrel: " << error.toStdString() << "\n"
            << "Try 'kestrel --help' for more information.\n";
        info.exitCode = 2;
        return info;
    }
    info.run = true;
    info.showSplash = !parser.isSet(noSplash);
    // value(0) gives an empty name when no file was named, which later means a new document.
    info.fileName = parser.positionalArguments().value(0);
    return info;
}

bool CKestrelApp::InitInstance(const QStringList& arguments) {
    const CommandLineInfo info = ParseCommandLine(arguments, *m_pOut, *m_pErr);
    m_nExitCode = info.exitCode;
    if (!info.run)
        return false;
    // 1. The splash screen follows the command line.
    CSplashScreen::SetSplashEnabled(info.showSplash);
    // 2.-4. Settings live under "Thornfield"/"Kestrel"; the recent files are
    // read from there.
    m_recentFiles.ReadList();
    // 5.-6. The one document: new, or the file named on the command line.
    if (OpenDocumentFile(info.fileName) == nullptr) {
        // 1 marks a document that could not be opened, apart from 2 for a wrong command line.
        m_nExitCode = 1;
        return false;
    }
    return true;
}

void CKestrelApp::ExitInstance() {
    // The window was built on a pointer to the document, so it has to go first.
    m_pMainFrame.reset();
    m_pDocument.reset();
}

CKestrelDoc* CKestrelApp::OpenDocumentFile(const QString& path) {
    if (CSoundCommands::IsImagePath(path)) {
        // The main window first (with a new document), then the image's own.
        const bool first = !m_pMainFrame;
        // Calling itself with an empty path takes the ordinary route to a new document and window
        // before the image is tried.
        if (first && OpenDocumentFile(QString()) == nullptr)
            return nullptr;
        if (m_pSoundCommands->OpenImage(path) == nullptr) {
            // Told why. A file that is there but no image stays in the recent
            // list; the program still starts.
            m_lastOpen = QFileInfo::exists(path) ? CKestrelDoc::OpenResult::Refused
                                                 : CKestrelDoc::OpenResult::CannotOpen;
            // At start-up the document is returned even so, and InitInstance goes on; later, null
            // tells the caller that nothing opened.
            return first ? m_pDocument.get() : nullptr;
        }
        m_lastOpen = CKestrelDoc::OpenResult::Opened;
        m_recentFiles.Add(path);
        RecentFilesChanged();
        return m_pDocument.get();
    }
    // Opening a file replaces the document's wave table.
    if (m_pMainFrame && m_pDocument && !path.isEmpty() && !m_pDocument->SaveModified()) {
        m_lastOpen = CKestrelDoc::OpenResult::Opened; // cancelled: nothing to forget
        return nullptr;
    }
    bool created = false;
    if (!m_pDocument) {
        m_pDocument = std::make_unique<CKestrelDoc>();
        // The prompts read m_pMainFrame when they run, because the document is created before the
        // window.
        m_pDocument->SetSavePrompt([this](const QString& proposed) {
            return kestrel::PromptFileName(m_pMainFrame.get(), false, proposed);
        });
        m_pDocument->SetSaveChangesPrompt([this](const QString& text) {
            return kestrel::AskSaveChanges(m_pMainFrame.get(), text);
        });
        m_pDocument->onTitleChanged = [this] {
            if (m_pMainFrame)
                m_pMainFrame->OnUpdateFrameTitle();
        };
        m_pDocument->onAddToRecentFiles = [this](const QString& added) {
            m_recentFiles.Add(added);
            RecentFilesChanged();
        };
    }
    if (!m_pMainFrame) {
        created = true;
        m_pMainFrame = std::make_unique<CMainFrame>(m_pDocument.get());
        kestrel::StartupMark("main frame");
        // Any value but 0 is a failure; the window is dropped so that a later call builds a new
        // one.
        if (m_pMainFrame->OnCreate() != 0) {
            m_pMainFrame.reset();
            return nullptr;
        }
        // The window gets its way back to the application as three calls: run a command, ask
        // whether a command is handled, and have the sound commands close everything.
        m_pMainFrame->SetAppRoute({[this](unsigned id) { return OnCmdMsg(id); },
                                   [](unsigned id) { return HasCommandHandler(id); },
                                   [this] { return m_pSoundCommands->CloseAll(); }});
        m_pMainFrame->UpdateRecentFileMenu(m_recentFiles);
    }
    // A refused file leaves the document as it was; at start-up that is a
    // new one, so the program still starts.
    CKestrelDoc::OpenResult opened = CKestrelDoc::OpenResult::Opened;
    if (!path.isEmpty()) {
        opened = m_pDocument->OnOpenDocument(path);
        if (opened == CKestrelDoc::OpenResult::CannotOpen) {
            // A window made by this call goes again before it was ever shown; at start-up
            // InitInstance turns the null into status 1.
            if (created)
                m_pMainFrame.reset();
            m_lastOpen = opened;
            return nullptr;
        }
    }
    m_lastOpen = opened;
    // With a window already there, a refused file stops here: path, title and recent list stay as
    // they were.
    if (opened == CKestrelDoc::OpenResult::Refused && !created)
        return nullptr;
    if (path.isEmpty() || opened == CKestrelDoc::OpenResult::Refused) {
        if (!m_pDocument->OnNewDocument())
            return nullptr;
    } else {
        m_pDocument->SetPathName(path);
        m_recentFiles.Add(path);
        RecentFilesChanged();
    }
    // The view's initial update, then the window is shown.
    kestrel::StartupMark("main frame's parts");
    m_pMainFrame->GetActiveView()->OnInitialUpdate();
    m_pMainFrame->OnUpdateFrameTitle();
    kestrel::StartupMark("initial update");
    if (created) {
        m_pMainFrame->show();
        kestrel::StartupMark("shown");
    }
    return m_pDocument.get();
}

void CKestrelApp::RecentFilesChanged() {
    m_recentFiles.WriteList();
    if (m_pMainFrame)
        m_pMainFrame->UpdateRecentFileMenu(m_recentFiles);
}

bool CKestrelApp::HasCommandHandler(unsigned id) {
    if (CSoundCommands::HasCommandHandler(id))
        return true;
    for (unsigned c : kAppCommands)
        if (c == id)
            return true;
    return false;
}

bool CKestrelApp::OnCmdMsg(unsigned id) {
    // The sound commands are asked first, here and in HasCommandHandler, so both agree on who owns
    // an identifier.
    if (m_pSoundCommands->OnCmdMsg(id))
        return true;
    switch (id) {
    case ID_APP_ABOUT:
        OnAppAbout();
        return true;
    case ID_FILE_NEW:
        OnFileNew();
        return true;
    case ID_FILE_OPEN:
        OnFileOpen();
        return true;
    case ID_FILE_PRINT_SETUP:
        OnFilePrintSetup();
        return true;
    case ID_APP_EXIT:
        OnAppExit();
        return true;
    default:
        break;
    }
    // The recent files have consecutive identifiers; ID_FILE_MRU_FILE1 + 2 opens entry 2, counted
    // from 0.
    if (id >= static_cast<unsigned>(ID_FILE_MRU_FILE1) &&
        id < static_cast<unsigned>(ID_FILE_MRU_FILE1 + ID_FILE_MRU_COUNT)) {
        OnOpenRecentFile(static_cast<int>(id) - ID_FILE_MRU_FILE1);
        return true;
    }
    return false;
}

void CKestrelApp::OnFileNew() {
    // Asked here because OpenDocumentFile asks only when it is given a path.
    if (m_pDocument && !m_pDocument->SaveModified())
        return;
    OpenDocumentFile(QString());
}

void CKestrelApp::OnFileOpen() {
    const QString path = kestrel::PromptFileName(m_pMainFrame.get(), true, QString());
    // An empty path means the prompt was cancelled; passed on, it would start a new document
    // without asking to save.
    if (!path.isEmpty())
        OpenDocumentFile(path);
}

void CKestrelApp::OnOpenRecentFile(int index) {
    const QString path = m_recentFiles.GetPath(index);
    if (path.isEmpty())
        return;
    // An entry whose file has gone is dropped; one that was refused stays.
    if (OpenDocumentFile(path) == nullptr && m_lastOpen == CKestrelDoc::OpenResult::CannotOpen) {
        // The index still names the same entry, because a failed open adds nothing to the list.
        m_recentFiles.Remove(index);
        RecentFilesChanged();
    }
}

void CKestrelApp::OnFilePrintSetup() {
    kestrel::FilePrintSetup(kestrel::SharedPrinter(), m_pMainFrame.get());
}

void CKestrelApp::OnAppAbout() {
    CAboutDlg dialog(m_pMainFrame.get());
    kestrel::RunModal(dialog);
}

// close sends the window a close event, which a window can turn down, so Exit does not force the
// end.
void CKestrelApp::OnAppExit() {
    if (m_pMainFrame)
        m_pMainFrame->close();
}

bool CKestrelApp::eventFilter(QObject* watched, QEvent* event) {
    CSplashScreen::FilterAppMessage(event);
    // The base class filters nothing, so the event still goes on to its receiver.
    return QApplication::eventFilter(watched, event);
}
