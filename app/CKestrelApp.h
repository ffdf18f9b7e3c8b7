#pragma once
// The application object: start-up from the command line, the one document
// and its main window, the recent-file list, and the commands that belong to
// the application (New, Open, the recent files, Print Setup, About, Exit).

#include "app/CKestrelDoc.h"
#include "app/CRecentFileList.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <iosfwd>
#include <memory>

class CMainFrame;
class CSoundCommands;

class CKestrelApp : public QApplication {
    Q_OBJECT
public:
    static constexpr int kRecentFiles = 4;

    // Names the program "Kestrel" (organisation "Thornfield", so the settings
    // are QSettings("Thornfield", "Kestrel")) and installs the message box
    // that every part of the program reports through.
    CKestrelApp(int& argc, char** argv);
    ~CKestrelApp() override;

    // What the command line asks for.
    struct CommandLineInfo {
        bool run = false; // false: end at once with exitCode
        int exitCode = 0;
        bool showSplash = true;
        QString fileName; // empty: a new document
    };
    // Reads [--no-splash] [file.wav], --help and --version (the program name
    // first). Help, version and errors are written out here. Needs no
    // application object, so these answers need no window system.
    static CommandLineInfo ParseCommandLine(const QStringList& arguments, std::ostream& out,
                                            std::ostream& err);
    // Whether the command line only asks for help or the version.
    static bool IsInformationRequest(const QStringList& arguments);
    // The program's name, organisation and version, for the settings and the texts.
    static void SetNames();

    // Start-up with the command line (program name first): [--no-splash]
    // [file.wav], or --help, or --version. False when the program is to end
    // at once; ExitCode() then gives the status (0 after --help and
    // --version, non-zero when the command line was wrong or the named file
    // could not be opened).
    bool InitInstance(const QStringList& arguments);
    int ExitCode() const { return m_nExitCode; }
    // The end of a run: the main window and the document go.
    void ExitInstance();

    CKestrelDoc* GetDocument() const { return m_pDocument.get(); }
    CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }
    CRecentFileList& GetRecentFileList() { return m_recentFiles; }
    // Disk images and system-exclusive files.
    CSoundCommands& GetSoundCommands() { return *m_pSoundCommands; }

    // New (path empty) or Open on the one document; creates the document and
    // the main window the first time. Null when it failed (the reason shown):
    // the file could not be opened, or it was refused and the document kept
    // what it had (on the first call a refused file gives a new document).
    // A disk image (.img) opens in a Sound Library window and leaves the
    // document as it is.
    CKestrelDoc* OpenDocumentFile(const QString& path);

    bool OnCmdMsg(unsigned id);
    static bool HasCommandHandler(unsigned id);

    // Where --help, --version and command-line errors are written.
    void SetOutput(std::ostream* out, std::ostream* err);

protected:
    // Every event is shown to the splash screen first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecentFile(int index);
    void OnFilePrintSetup();
    void OnAppAbout();
    void OnAppExit();
    void RecentFilesChanged();

    std::unique_ptr<CKestrelDoc> m_pDocument;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::unique_ptr<CSoundCommands> m_pSoundCommands;
    CRecentFileList m_recentFiles{kRecentFiles};
    int m_nExitCode = 0;
    CKestrelDoc::OpenResult m_lastOpen = CKestrelDoc::OpenResult::Opened;
    std::ostream* m_pOut;
    std::ostream* m_pErr;
};

// The application object of the process, or null when there is none.
CKestrelApp* GetKestrelApp();
