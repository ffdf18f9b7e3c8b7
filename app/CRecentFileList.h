#pragma once
// The File menu's list of recently used files, kept in the settings
// (section "Recent File List", values "File1" to "File4"), newest first.

#include <QString>
#include <QStringList>

class CRecentFileList {
public:
    explicit CRecentFileList(int size = 4) : m_size(size) {}

    void ReadList();        // from the settings
    void WriteList() const; // to the settings

    // Puts the path first, removing an older entry for the same file.
    void Add(const QString& path);
    void Remove(int index);

    int GetSize() const { return m_size; }
    int GetCount() const { return m_files.size(); }
    QString GetPath(int index) const { return m_files.value(index); }
    // "&1 name" for the menu; long paths are shortened in the middle.
    QString GetDisplayName(int index) const;

private:
    int m_size;
    QStringList m_files;
};
