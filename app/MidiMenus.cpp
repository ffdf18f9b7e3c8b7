#include "MidiMenus.h"

#include "midi/MidiInPort.h"
#include "midi/MidiLibrary.h"
#include "midi/MidiOutPort.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using namespace kestrel;

CMidiDeviceMenuBase::~CMidiDeviceMenuBase() {
    // A pop-up on a menu bar goes with the bar; one built without a bar is ours.
    if (m_pPopup && m_pPopup->parent() == nullptr)
        delete m_pPopup.data();
}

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

void CMidiDeviceMenuBase::CreatePopup(QMenuBar* menuBar, int position, const QString& title,
                                      unsigned firstId) {
    m_nFirstId = firstId;
    m_nCount = 0;
    // The pop-up is part of the menu bar and goes with it.
    m_pPopup = new QMenu(title, menuBar);
    if (menuBar != nullptr) {
        const QList<QAction*> items = menuBar->actions();
        if (position >= 0 && position < items.size())
            menuBar->insertMenu(items.at(position), m_pPopup);
        else
            menuBar->addMenu(m_pPopup);
    }
}

void CMidiDeviceMenuBase::AppendItem(const char* text, unsigned id) {
    // A port's name shows whole: an & in it is no mnemonic.
    QString name = QString::fromLocal8Bit(text);
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* a = m_pPopup->addAction(name);
    a->setData(id);
    a->setCheckable(true);
}

void CMidiDeviceMenuBase::SetCheck(unsigned id, bool checked) {
    if (QAction* a = FindItem(id))
        a->setChecked(checked);
}

void CMidiInMenu::Build(QMenuBar* menuBar, int position, const QString& title, unsigned firstId) {
    CreatePopup(menuBar, position, title, firstId);
    MidiLibrary* midi = GetMidiLibrary();
    const int count = static_cast<int>(midi->GetNumInDevices());
    for (int i = 0; i < count; ++i) {
        // The whole name: two ports may share a cut-short description.
        AppendItem(midi->GetMidiInName(static_cast<uint32_t>(i)).c_str(),
                   firstId + static_cast<unsigned>(i));
    }
    m_nCount = count;
}

bool CMidiInMenu::SelectCommand(unsigned id) {
    if (m_pPort == nullptr || id < m_nFirstId || id >= m_nFirstId + static_cast<unsigned>(m_nCount))
        return false;
    for (unsigned item = m_nFirstId; item < m_nFirstId + static_cast<unsigned>(m_nCount); ++item) {
        if (item == id) {
            m_pPort->Stop();
            m_pPort->Close();
            m_pPort->Open(id - m_nFirstId, MIDI_OPEN_FLAGS);
            m_pPort->Start();
            // Checked whether or not the open succeeded.
            SetCheck(item, true);
        } else {
            SetCheck(item, false);
        }
    }
    return true;
}

bool CMidiInMenu::SelectIndex(int index) {
    if (index < 0 || index >= m_nCount)
        return false;
    return SelectCommand(m_nFirstId + static_cast<unsigned>(index));
}

void CMidiOutMenu::Build(QMenuBar* menuBar, int position, const QString& title, unsigned firstId) {
    CreatePopup(menuBar, position, title, firstId);
    MidiLibrary* midi = GetMidiLibrary();
    int count = static_cast<int>(midi->GetNumOutDevices());
    for (int i = 0; i < count; ++i) {
        AppendItem(midi->GetMidiOutName(static_cast<uint32_t>(i)).c_str(),
                   firstId + static_cast<unsigned>(i));
    }
    m_nMapperId = 0;
    char mapper[MIDI_DESCRIPTION_SIZE] = {};
    if (midi->GetMidiOutDescription(MIDI_MAPPER, mapper) == 1) {
        mapper[MIDI_DESCRIPTION_SIZE - 1] = '\0';
        const unsigned id = firstId + static_cast<unsigned>(count);
        AppendItem(mapper, id);
        m_nMapperId = static_cast<uint16_t>(id);
        count += 1;
    }
    m_nCount = count;
}

bool CMidiOutMenu::SelectCommand(unsigned id) {
    if (m_pPort == nullptr || id < m_nFirstId || id >= m_nFirstId + static_cast<unsigned>(m_nCount))
        return false;
    for (unsigned item = m_nFirstId; item < m_nFirstId + static_cast<unsigned>(m_nCount); ++item) {
        if (item == id) {
            m_pPort->Reset();
            m_pPort->Close();
            const uint32_t device =
                (m_nMapperId != 0 && id == m_nMapperId) ? MIDI_MAPPER : id - m_nFirstId;
            const bool opened = m_pPort->Open(device, MIDI_OPEN_FLAGS);
            SetCheck(item, opened);
        } else {
            SetCheck(item, false);
        }
    }
    return true;
}

bool CMidiOutMenu::SelectIndex(int index) {
    if (index < 0 || index >= m_nCount)
        return false;
    return SelectCommand(m_nFirstId + static_cast<unsigned>(index));
}
