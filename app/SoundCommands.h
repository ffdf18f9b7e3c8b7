#pragma once
// The program's commands for whole sounds: disk images in Sound Library
// windows (File Open of an .img, New Disk Image), system-exclusive files
// (File Export System Exclusive, Import System Exclusive), and a whole
// sound to and from the sampler (Midi Back Up Sampler, Restore Sound, and
// the Sound Library's own). The transfers are the session's jobs, run on
// the form's session so that they show as the form's own transfers. The
// application owns one; the windows it opens belong to the main window.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace kestrel {
class Job;
}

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

    // A sound of the window's image to the sampler: asks which (sound 1-3,
    // half -1 both, 0 lower, 1 upper proposed) and whether to verify, then
    // starts the restore. False when nothing was started.
    bool SendSound(CSoundLibraryWnd& window, int sound, int half);
    // The sampler's sound into a slot of the window's image (in memory:
    // the window then has unsaved changes), after asking which slot.
    bool BackUpInto(CSoundLibraryWnd& window, int slot);
    // Midi Back Up Sampler: into a new or existing image file (path empty:
    // ask), written via a temporary file once the backup is complete, then
    // shown in its window. An existing file stays as it was until then.
    bool BackUpSampler(const QString& path = QString());
    // Midi Restore Sound: an image (path empty: ask) opens in its window,
    // and one of its sounds goes to the sampler as SendSound does.
    bool RestoreSound(const QString& path = QString());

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
    CSoundLibraryWnd* WindowFor(const QString& path) const;
    static bool StartJob(std::shared_ptr<kestrel::Job> job);
    void PromptOpenImage();
    static CMainFrame* Frame();
    static CKestrelDoc* Document();

    std::vector<QPointer<CSoundLibraryWnd>> m_windows;
    QPointer<CSoundLibraryWnd> m_pLastActive;
};
