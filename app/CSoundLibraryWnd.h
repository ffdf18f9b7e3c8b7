#pragma once
// The Sound Library: one window per Mirage disk image. It lists the image's
// three sound slots, each half's wavesamples (pages, size, loop, top key)
// and the image's configuration block, and it is where a sound goes to the
// sampler or comes from it. The image is changed only in memory until the
// user saves it; closing with unsaved changes asks first.

#include "sounds/DiskImage.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class CKestrelDoc;
class QAction;
class QCloseEvent;
class QLabel;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

class CSoundLibraryWnd : public QMainWindow {
    Q_OBJECT
public:
    // The window's commands, also its menu entries.
    enum Command {
        NewImage,
        OpenImage,
        Save,
        SaveAs,
        Close,
        ExportWavesample,
        OpenWavesampleInForm,
        SendSound,
        SendLowerHalf,
        SendUpperHalf,
        BackUpIntoSlot,
        CommandCount,
    };

    // What the window asks of the rest of the program: other windows, and
    // the conversation with the sampler. Unset hooks leave their commands
    // disabled.
    struct Hooks {
        std::function<void()> newImage;
        std::function<void()> openImage;
        // Sends sound 1-3 of this window's image: half -1 both, 0 lower, 1 upper.
        std::function<void(CSoundLibraryWnd& window, int sound, int half)> send;
        // Backs the sampler up into this window's image (slot 1-3 proposed).
        std::function<void(CSoundLibraryWnd& window, int slot)> backUp;
    };

    // The document is where Open Wavesample in the Form puts the wave table.
    explicit CSoundLibraryWnd(CKestrelDoc* document, QWidget* parent = nullptr);
    ~CSoundLibraryWnd() override;

    void SetHooks(Hooks hooks);

    // Reads the image at path and shows it. False (the reason told, the
    // window as it was) when it is no image this program can read.
    bool LoadImage(const QString& path);
    // A new, empty image: no sounds, no operating system.
    void ShowNewImage();

    const kestrel::DiskImage& GetImage() const { return m_image; }
    QString GetPathName() const { return m_pathName; }
    QString GetTitle() const;
    bool IsModified() const { return m_bModified; }

    // Stores a sound, or one half, in slot 1-3 and marks the image changed.
    // With a configuration reply the image's configuration block takes its
    // values too. False (the reason told) when the data cannot be stored.
    bool StoreSound(int slot, const kestrel::Sound& sound, const uint8_t* configuration = nullptr,
                    size_t configurationLength = 0);
    bool StoreHalf(int slot, const kestrel::SoundHalf& half);
    // Replaces the whole image (as a job that wrote the file has left it).
    void ReplaceImage(const kestrel::DiskImage& image, bool modified);

    // Save writes to the image's file (asking for a name when it has none),
    // Save As asks (or takes the given path). Via a temporary file and a
    // rename, so a failed save leaves an existing file as it was.
    bool DoSave();
    bool DoSaveAs(const QString& path = QString());
    // Asks whether to save unsaved changes; false when the user cancels.
    bool CanClose();
    // Closes without asking (the question was asked already).
    void CloseWithoutAsking();

    // The selection: sound 1-3 (0 none), half 0 lower / 1 upper (-1 none),
    // wavesample 1-8 (0 none).
    int SelectedSound() const;
    int SelectedHalf() const;
    int SelectedWavesample() const;
    bool Select(int sound, int half = -1, int wavesample = 0);

    // The selected wavesample as a WAV file (path empty: ask), at the rate of
    // the image's Sample Time Adjust.
    bool ExportWavesampleAsWav(const QString& path = QString());
    // The selected wavesample becomes the document's wave table.
    bool OpenWavesampleAsWaveTable();

    QAction* GetAction(Command command) const { return m_actions[command]; }
    QTreeWidget* GetSoundTree() const { return m_pTree; }
    QTableWidget* GetConfigurationTable() const { return m_pConfiguration; }
    QLabel* GetSystemLabel() const { return m_pSystem; }

    // "5–40", the text a page range is shown with.
    static QString PagesText(const kestrel::PageRange& pages);

signals:
    // The title or the changed state moved (the program's window list follows).
    void titleChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildWindow();
    void ShowImage();
    void FillSlot(QTreeWidgetItem* item, int sound);
    void FillConfiguration();
    void UpdateTitle();
    void UpdateActions();
    void SetModified(bool modified);
    void OnCommand(Command command);
    // The selected half's data; false when no non-blank half is selected.
    bool SelectedHalfData(kestrel::SoundHalf& half) const;
    uint32_t ImageSampleRate() const;
    void Tell(const QString& text) const;

    CKestrelDoc* m_pDocument;
    kestrel::DiskImage m_image;
    QString m_pathName;
    bool m_bModified = false;
    bool m_bAsked = false;
    Hooks m_hooks;
    QAction* m_actions[CommandCount] = {};
    QTreeWidget* m_pTree = nullptr;
    QTableWidget* m_pConfiguration = nullptr;
    QLabel* m_pSystem = nullptr;
};
