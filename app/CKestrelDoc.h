#pragma once
// The program's only document: everything fetched from the sampler or to be
// sent to it. Its file form is the wave table's WAV file; the configuration
// and the two program banks live only in memory. It is marked modified when
// it holds a wave table fetched from the sampler or imported, or edits made
// on the form, that have not been saved since; New, Open and Exit then ask
// whether to save. The sampler's data and their change notices are those of
// kestrel::SamplerData.

#include "session/SamplerData.h"

#include <QString>

#include <functional>
#include <vector>

// A view of the document, told when the document has changed.
class CDocumentView {
public:
    virtual ~CDocumentView() = default;
    virtual void OnUpdate() = 0;
};

class CKestrelDoc : public kestrel::SamplerData, private kestrel::ChangeListener {
public:
    // The fields of the document-template string (resource string 128).
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName,
    };
    static const char* const kTemplateString;
    static QString GetDocString(DocStringIndex index);

    // The extension of the name proposed for an untitled document.
    static const char* const kDefaultSuffix; // "wav"

    CKestrelDoc();
    ~CKestrelDoc() override;
    CKestrelDoc(const CKestrelDoc&) = delete;
    CKestrelDoc& operator=(const CKestrelDoc&) = delete;

    QString GetTitle() const { return m_title; }
    QString GetPathName() const { return m_pathName; }
    // Sets the path and takes the title from its file name; an empty path
    // gives the untitled title.
    void SetPathName(const QString& path);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified);
    // Before the document is replaced or the program ends: when it is
    // modified, asks "Save changes to NAME?" and saves on Save. False when the
    // user cancelled (or the save did not happen): nothing may go on.
    bool SaveModified();
    // Asks the question with Save, Discard and Cancel; returns
    // QMessageBox::Save, Discard or Cancel. The application installs its
    // box; without one nothing is asked and the changes are dropped.
    using SaveChangesPrompt = std::function<int(const QString& text)>;
    void SetSaveChangesPrompt(SaveChangesPrompt prompt) { m_saveChangesPrompt = std::move(prompt); }
    // After an import: no path, so Save asks for a name, proposing
    // `suggested` (and titled after it). Any path set later forgets it.
    void SetImported(const QString& suggested);
    QString GetSuggestedPath() const { return m_suggestedPath; }

    void AddView(CDocumentView* view);
    void RemoveView(CDocumentView* view);
    void UpdateAllViews();

    // File New: only the title and the path are reset; the data stay.
    bool OnNewDocument();
    // File Open: the wave table is read from the file, and the reason shown
    // when that fails. Only an opened file may become the document's path: a
    // refused one (no usable WAV file) leaves the data, and its path must
    // stay where it was, so that a later Save cannot overwrite the file.
    enum class OpenResult { Opened, Refused, CannotOpen };
    OpenResult OnOpenDocument(const QString& path);
    // Writes the wave table to path. False (with the reason shown) when the
    // target cannot be written or the writing failed part way.
    bool OnSaveDocument(const QString& path);
    // The wave table serialises itself by path (after a load, its change
    // notice goes out), every view is told, then the user is told what the
    // wave table had to say.
    kestrel::FileResult Serialize(const QString& path, bool storing);

    // Save: an untitled document asks for a name first.
    bool DoFileSave();
    // Save As (empty path: ask, proposing the current name).
    bool DoSave(const QString& path);

    // The document's commands: Save and Save As. True when handled.
    bool OnCmdMsg(unsigned id);
    static bool HasCommandHandler(unsigned id);

    // Asks for a file name to save under; empty when cancelled. The
    // application installs its dialog; by default nothing is asked.
    using SavePrompt = std::function<QString(const QString& proposed)>;
    void SetSavePrompt(SavePrompt prompt) { m_savePrompt = std::move(prompt); }

    // Told whenever the title or the path changes, and after a successful
    // open or save (for the recent-file list).
    std::function<void()> onTitleChanged;
    std::function<void(const QString& path)> onAddToRecentFiles;

private:
    void OnDataChanged(const kestrel::ChangeNotice& notice) override;

    bool m_bModified = false;
    SaveChangesPrompt m_saveChangesPrompt;
    QString m_title = QStringLiteral("Untitled");
    QString m_pathName;
    QString m_suggestedPath;
    std::vector<CDocumentView*> m_views;
    SavePrompt m_savePrompt;
};
