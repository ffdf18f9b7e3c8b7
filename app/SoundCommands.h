#pragma once
// The program's commands for whole sounds: disk images in Sound Library
// windows (File Open of an .img, New Disk Image), and system-exclusive files
// (File Export System Exclusive, Import System Exclusive). The application
// owns one; the windows it opens belong to the main window.

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class CSoundLibraryWnd;
class CKestrelDoc;
class CMainFrame;

class CSoundCommands : public QObject {
    Q_OBJECT
public:
    explicit CSoundCommands(QObject* parent = nullptr);
    ~CSoundCommands() override;

    // Whether a file is opened as a disk image (by its extension, .img).
    static bool IsImagePath(const QString& path);

    static bool HasCommandHandler(unsigned id);
    bool OnCmdMsg(unsigned id);

    // A window for the image at path (the one already showing it, if any).
    // Null when the image cannot be read; the reason is told.
    CSoundLibraryWnd* OpenImage(const QString& path);
    // A window for a new, empty image.
    CSoundLibraryWnd* NewImage();

    // The open windows, and the one the user worked in last (or null).
    std::vector<CSoundLibraryWnd*> Windows() const;
    CSoundLibraryWnd* ActiveWindow() const;
    // Asks every window with unsaved changes; true when all may close, and
    // then closes them.
    bool CloseAll();

    // Writes the replies kept from the sampler into a .syx file (path
    // empty: ask). False when there was nothing to write or it failed (told).
    bool ExportSysEx(const QString& path = QString());
    // Reads a .syx file (path empty: ask) and shows what it holds in the
    // import dialog, from which it can be loaded or sent.
    bool ImportSysEx(const QString& path = QString());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CSoundLibraryWnd* MakeWindow();
    void PromptOpenImage();
    static CMainFrame* Frame();
    static CKestrelDoc* Document();

    std::vector<QPointer<CSoundLibraryWnd>> m_windows;
    QPointer<CSoundLibraryWnd> m_pLastActive;
};
