#pragma once
// What a system-exclusive file holds, message by message and by kind, and
// what can be done with it: its configuration and program data loaded into
// the document (the form shows them), or its program data into a slot of a
// Sound Library image (the slot keeps its wave memory).

#include "sounds/SysExFile.h"

#include <QDialog>
#include <QString>

#include <functional>

class CSoundCommands;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class CSysExImportDlg : public QDialog {
    Q_OBJECT
public:
    CSysExImportDlg(kestrel::SysExFile file, const QString& fileName, CSoundCommands& commands,
                    QWidget* parent = nullptr);

    const kestrel::SysExFile& GetFile() const { return m_file; }

    // The first configuration reply and program dump of each half into the
    // document. False when the file holds none.
    bool LoadIntoDocument();
    // The first program dump of each half into sound 1-3 of the Sound
    // Library window used last (a new image when none is open).
    bool LoadIntoSoundLibrary(int slot);

    // Sending the file's messages to the sampler; the button shows only
    // once this is set.
    void SetSendHook(std::function<void(const kestrel::SysExFile&)> send);

    QLabel* GetSummary() const { return m_pSummary; }
    QTreeWidget* GetMessageList() const { return m_pList; }
    QPushButton* GetLoadDocumentButton() const { return m_pLoadDocument; }
    QPushButton* GetLoadLibraryButton() const { return m_pLoadLibrary; }
    QPushButton* GetSendButton() const { return m_pSend; }
    QComboBox* GetSlotBox() const { return m_pSlot; }

    // "6 messages: 1 configuration reply, 2 wave-table dumps".
    static QString SummaryText(const kestrel::SysExFile& file);

private:
    // The first whole message of a kind, or null.
    const kestrel::SysExFile::Message* First(kestrel::SysExKind kind) const;

    kestrel::SysExFile m_file;
    CSoundCommands& m_commands;
    std::function<void(const kestrel::SysExFile&)> m_send;
    QLabel* m_pSummary = nullptr;
    QTreeWidget* m_pList = nullptr;
    QPushButton* m_pLoadDocument = nullptr;
    QPushButton* m_pLoadLibrary = nullptr;
    QPushButton* m_pSend = nullptr;
    QComboBox* m_pSlot = nullptr;
};
