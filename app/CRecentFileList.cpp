/*
 * Keeps a short list of file paths, newest first, and copies it to and from numbered values in the
 * settings. Adding and removing change only the list in memory, so a change outlasts the program
 * once WriteList has run.
 */
#include "app/CRecentFileList.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const char* const kSection = "Recent File List";
constexpr int kLongest = 48;

QString Key(int i) {
    return QStringLiteral("File%1").arg(i + 1);
}
} // namespace

void CRecentFileList::ReadList() {
    QSettings settings("Thornfield", "Kestrel");
    settings.beginGroup(kSection);
    m_files.clear();
    for (int i = 0; i < m_size; ++i) {
        const QString path = settings.value(Key(i)).toString();
        if (!path.isEmpty() && !m_files.contains(path))
            m_files.append(path);
    }
}

void CRecentFileList::WriteList() const {
    QSettings settings("Thornfield", "Kestrel");
    settings.beginGroup(kSection);
    // Values past the end of the list are removed; otherwise a shortened list would regain its old
    // entries at the next ReadList.
    for (int i = 0; i < m_size; ++i) {
        if (i < m_files.size())
            settings.setValue(Key(i), m_files[i]);
        else
            settings.remove(Key(i));
    }
}

void CRecentFileList::Add(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    m_files.removeAll(full);
    m_files.prepend(full);
    while (m_files.size() > m_size)
        m_files.removeLast();
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < m_files.size())
        m_files.removeAt(index);
}

QString CRecentFileList::GetDisplayName(int index) const {
    QString name = QDir::toNativeSeparators(m_files.value(index));
    if (QFileInfo(name).absolutePath() == QDir::currentPath())
        name = QFileInfo(name).fileName();
    if (name.size() > kLongest) {
        // With a limit of 48 this keeps 22 characters on the left and 23 on the right of the three
        // dots.
        const int keep = (kLongest - 3) / 2;
        name = name.left(keep) + QStringLiteral("...") + name.right(kLongest - 3 - keep);
    }
    // Doubled so that the menu shows the ampersand instead of taking it as a shortcut mark.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(name);
}
