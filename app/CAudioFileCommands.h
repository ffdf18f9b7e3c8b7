#pragma once
// File > Import Audio..., File > Export Audio... and files dropped on the
// window. An import turns any audio file libsndfile reads into the wave
// table (after the Import Audio dialog has said what it will be); the
// document then has no path, so Save asks for a name and the source file is
// never overwritten by its 8-bit conversion. An 8-bit mono WAV file dropped
// on the window is opened as File > Open opens it. Export writes the table,
// or the selected wavesample's pages, as 16-bit WAV.

#include <QObject>
#include <QString>

class CMainFrame;
class QMimeData;

class CAudioFileCommands : public QObject {
    Q_OBJECT
public:
    explicit CAudioFileCommands(CMainFrame* frame);

    // Asks for a file, then imports it.
    void OnImportAudio();
    // Shows the file in the Import Audio dialog and, when accepted, makes
    // it the wave table. False when nothing was imported (the reason shown,
    // or the dialog cancelled); the document is then unchanged.
    bool ImportFile(const QString& path);
    void OnExportAudio();
    // A file dropped on the window: opened as a document or imported.
    void OpenDropped(const QString& path);

    // The one local file a drag carries, if it carries exactly one.
    static bool DroppedFile(const QMimeData* data, QString* path);
    // The name Save proposes for an import of `source`: NAME-mirage.wav beside it.
    static QString SuggestedSavePath(const QString& source);

private:
    CMainFrame* m_pFrame;
};
