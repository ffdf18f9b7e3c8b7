/*
 * Lists the MIDI library's input and output devices in two pop-ups and opens the port on the one
 * chosen. Build fills a pop-up from ListDevices, and Refresh lists again when it is about to show,
 * rebuilding the items only if the list differs. A command id minus m_nFirstId indexes both
 * m_entries and m_names, so Fill replaces them together with the items. SelectCommand reopens the
 * port and calls SetInUse, and UpdateChecks then places the mark by name. SetPort has to come
 * before a selection, which is refused without a port.
 */
#include "MidiMenus.h"

#include "midi/MidiInPort.h"
#include "midi/MidiLibrary.h"
#include "midi/MidiOutPort.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

using namespace kestrel;

// m_pPopup is a QPointer, so it already reads null when the bar was destroyed first, and nothing
// is deleted twice.
CMidiDeviceMenuBase::~CMidiDeviceMenuBase() {
    // The pop-up may outlive the menu object (it belongs to the bar).
    QObject::disconnect(m_refresh);
    // A pop-up on a menu bar goes with the bar; one built without a bar is ours.
    if (m_pPopup && m_pPopup->parent() == nullptr)
        delete m_pPopup.data();
}

// The separator and the system lines carry no data and read as id 0, so 0 cannot serve as a
// device's id here.
QAction* CMidiDeviceMenuBase::FindItem(unsigned id) const {
    if (!m_pPopup)
        return nullptr;
    for (QAction* a : m_pPopup->actions()) {
        if (a->data().toUInt() == id)
            return a;
    }
    return nullptr;
}

bool CMidiDeviceMenuBase::IsChecked(unsigned id) const {
    QAction* a = FindItem(id);
    return a != nullptr && a->isChecked();
}

// With first id 100 and three names, 102 gives the third name, while 99 and 103 give "".
std::string CMidiDeviceMenuBase::GetName(unsigned id) const {
    if (id < m_nFirstId || id >= m_nFirstId + m_names.size())
        return std::string();
    return m_names[id - m_nFirstId];
}

void CMidiDeviceMenuBase::Build(QMenuBar* menuBar, int position, const QString& title,
                                unsigned firstId) {
    // A second Build must drop the earlier connection, because m_refresh holds only one and the
    // destructor can end only that one.
    QObject::disconnect(m_refresh);
    m_nFirstId = firstId;
    m_nCount = 0;
    m_bInUse = false;
    m_bLost = false;
    // The pop-up is part of the menu bar and goes with it.
    m_pPopup = new QMenu(title, menuBar);
    if (menuBar != nullptr) {
        const QList<QAction*> items = menuBar->actions();
        if (position >= 0 && position < items.size())
            menuBar->insertMenu(items.at(position), m_pPopup);
        else
            menuBar->addMenu(m_pPopup);
    }
    m_refresh = QObject::connect(m_pPopup, &QMenu::aboutToShow, [this] { Refresh(); });
    Fill(ListDevices());
}

void CMidiDeviceMenuBase::Fill(const std::vector<Entry>& entries) {
    m_pPopup->clear();
    m_entries = entries;
    m_names.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        // The whole name: two ports may share a cut-short description.
        AppendItem(entries[i].name.empty() ? entries[i].text : entries[i].name,
                   m_nFirstId + static_cast<unsigned>(i));
        m_names.push_back(entries[i].name);
    }
    m_nCount = static_cast<int>(entries.size());
    // These lines stay out of m_names and m_nCount, so no index or selectable id refers to them.
    AppendSystemEntries();
    OnListed(entries);
}

void CMidiDeviceMenuBase::AppendSystemEntries() {
    // Last, disabled: the MIDI system the ports come from, and with none, why
    // no port of the computer's is listed.
    const std::string system = kestrel::GetMidiLibrary()->GetMidiSystem();
    if (system.empty())
        return;
    m_pPopup->addSeparator();
    if (system == kestrel::kNoMidiSystem)
        m_pPopup->addAction(QString::fromUtf8(kestrel::kNoMidiSystemReason))->setEnabled(false);
    m_pPopup->addAction(QString::fromUtf8(system.c_str()))->setEnabled(false);
}

void CMidiDeviceMenuBase::AppendItem(const std::string& text, unsigned id) {
    // A port's name shows whole: an & in it is no mnemonic.
    QString name = QString::fromLocal8Bit(text.c_str());
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* a = m_pPopup->addAction(name);
    a->setData(id);
    a->setCheckable(true);
}

void CMidiDeviceMenuBase::Refresh() {
    if (!m_pPopup)
        return;
    std::vector<Entry> entries = ListDevices();
    // Items stay as they are while nothing changed, so an open pop-up (or a
    // test) keeps its actions.
    if (entries != m_entries)
        Fill(entries);
    // A device that is no longer listed has gone, even when nobody said so;
    // listed again later, it is offered but not taken.
    if (m_bInUse && std::find(m_names.begin(), m_names.end(), m_inUseName) == m_names.end())
        m_bLost = true;
    // Needed even when the list is unchanged: Fill makes unchecked items, and PortLost may answer
    // differently than last time.
    UpdateChecks();
}

void CMidiDeviceMenuBase::SetLost() {
    m_bLost = true;
    UpdateChecks();
}

void CMidiDeviceMenuBase::SetInUse(unsigned id, bool inUse) {
    m_bInUse = inUse;
    m_bLost = false;
    // Index and name are both remembered: the name finds the device after the list moves, the
    // index tells two devices of one name apart.
    m_nInUseIndex = static_cast<int>(id - m_nFirstId);
    m_inUseName = GetName(id);
    UpdateChecks();
}

void CMidiDeviceMenuBase::UpdateChecks() {
    int marked = -1;
    if (m_bInUse && !m_bLost && !PortLost()) {
        // The old index is tried first, then the first entry of that name. If B was in use at 2 in
        // {V, A, B} and X appears before A, index 2 now holds A, so the search finds B at 3 and 3
        // is kept for next time.
        if (m_nInUseIndex >= 0 && m_nInUseIndex < m_nCount &&
            m_names[static_cast<size_t>(m_nInUseIndex)] == m_inUseName)
            marked = m_nInUseIndex;
        else {
            const auto found = std::find(m_names.begin(), m_names.end(), m_inUseName);
            if (found != m_names.end())
                marked = static_cast<int>(found - m_names.begin());
        }
        m_nInUseIndex = marked;
    }
    if (!m_pPopup)
        return;
    // Qt toggles a checkable item by itself when it is clicked, so each action is set again,
    // including the one just clicked.
    for (QAction* a : m_pPopup->actions())
        a->setChecked(marked >= 0 &&
                      a->data().toUInt() == m_nFirstId + static_cast<unsigned>(marked));
}

std::vector<CMidiDeviceMenuBase::Entry> CMidiInMenu::ListDevices() {
    MidiLibrary* midi = GetMidiLibrary();
    std::vector<Entry> entries;
    const uint32_t count = midi->GetNumInDevices();
    // Entry i has to be device i, with none skipped, because SelectCommand passes the index to
    // Open as the device number.
    for (uint32_t i = 0; i < count; ++i) {
        char description[MIDI_DESCRIPTION_SIZE] = {};
        midi->GetMidiInDescription(i, description);
        description[MIDI_DESCRIPTION_SIZE - 1] = '\0';
        entries.push_back(Entry{description, midi->GetMidiInName(i)});
    }
    return entries;
}

bool CMidiInMenu::PortLost() const {
    return m_pPort != nullptr && m_pPort->IsOpen() &&
           GetMidiLibrary()->IsLost(m_pPort->GetHandle());
}

// True means the id belongs to this menu, not that the port opened. An id of the other menu
// returns false and leaves the port untouched.
bool CMidiInMenu::SelectCommand(unsigned id) {
    if (m_pPort == nullptr || id < m_nFirstId || id >= m_nFirstId + static_cast<unsigned>(m_nCount))
        return false;
    // The old device is closed before the new one is opened and is not reopened on failure.
    // Choosing the device in use runs the same steps, which is how a lost one is tried again.
    m_pPort->Stop();
    m_pPort->Close();
    m_pPort->Open(id - m_nFirstId, MIDI_OPEN_FLAGS);
    m_pPort->Start();
    // Checked whether or not the open succeeded.
    SetInUse(id, true);
    return true;
}

bool CMidiInMenu::SelectIndex(int index) {
    // Checked before the cast, since a negative index would turn into a huge unsigned number.
    if (index < 0 || index >= m_nCount)
        return false;
    return SelectCommand(m_nFirstId + static_cast<unsigned>(index));
}

std::vector<CMidiDeviceMenuBase::Entry> CMidiOutMenu::ListDevices() {
    MidiLibrary* midi = GetMidiLibrary();
    std::vector<Entry> entries;
    const uint32_t count = midi->GetNumOutDevices();
    for (uint32_t i = 0; i < count; ++i) {
        char description[MIDI_DESCRIPTION_SIZE] = {};
        midi->GetMidiOutDescription(i, description);
        description[MIDI_DESCRIPTION_SIZE - 1] = '\0';
        entries.push_back(Entry{description, midi->GetMidiOutName(i)});
    }
    // The mapper goes after the numbered devices so that their indexes still equal their device
    // numbers; OnListed looks for it only in the last entry.
    char mapper[MIDI_DESCRIPTION_SIZE] = {};
    if (midi->GetMidiOutDescription(MIDI_MAPPER, mapper) == 1) {
        mapper[MIDI_DESCRIPTION_SIZE - 1] = '\0';
        entries.push_back(Entry{mapper, midi->GetMidiOutName(MIDI_MAPPER), true});
    }
    return entries;
}

void CMidiOutMenu::OnListed(const std::vector<Entry>& entries) {
    // With first id 200, three devices and the mapper, the mapper's id is 200 + 4 - 1 = 203. 0
    // means none is listed.
    m_nMapperId = !entries.empty() && entries.back().mapper
                      ? static_cast<uint16_t>(m_nFirstId + entries.size() - 1)
                      : 0;
}

bool CMidiOutMenu::PortLost() const {
    return m_pPort != nullptr && m_pPort->IsOpen() &&
           GetMidiLibrary()->IsLost(m_pPort->GetHandle());
}

bool CMidiOutMenu::SelectCommand(unsigned id) {
    if (m_pPort == nullptr || id < m_nFirstId || id >= m_nFirstId + static_cast<unsigned>(m_nCount))
        return false;
    m_pPort->Reset();
    m_pPort->Close();
    // The mapper's index is no device number, so its id is translated to MIDI_MAPPER; other ids
    // give their index.
    const uint32_t device = (m_nMapperId != 0 && id == m_nMapperId) ? MIDI_MAPPER : id - m_nFirstId;
    const bool opened = m_pPort->Open(device, MIDI_OPEN_FLAGS);
    // A failed open leaves no mark.
    SetInUse(id, opened);
    return true;
}

bool CMidiOutMenu::SelectIndex(int index) {
    if (index < 0 || index >= m_nCount)
        return false;
    return SelectCommand(m_nFirstId + static_cast<unsigned>(index));
}
