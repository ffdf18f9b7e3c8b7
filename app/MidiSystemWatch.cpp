#include "MidiSystemWatch.h"

#include "app/MidiMenus.h"
#include "midi/MidiLibrary.h"

#include <QAction>
#include <QMenu>

#include <string>

namespace {

// Whether the item for device `index` of a menu is the library's device of
// that index: a menu built from an earlier count may list other ports.
bool SameDevice(const CMidiDeviceMenuBase& menu, int index, const std::string& name) {
    if (index < 0 || index >= menu.GetCount())
        return false;
    return menu.GetName(menu.GetFirstId() + static_cast<unsigned>(index)) == name;
}

} // namespace

CMidiSystemWatch::~CMidiSystemWatch() {
    if (m_library != nullptr && m_listener != 0)
        m_library->RemovePortsListener(m_listener);
}

void CMidiSystemWatch::Start(CMidiInMenu* in, CMidiOutMenu* out,
                             std::function<void(unsigned id)> choose) {
    m_in = in;
    m_out = out;
    m_choose = std::move(choose);
    m_library = kestrel::GetMidiLibrary();
    m_listener = m_library->AddPortsListener([this] { Follow(); });
}

void CMidiSystemWatch::Follow() {
    if (m_library == nullptr || !m_choose)
        return;
    // A fresh count, so that the connected device's position is today's.
    m_library->GetNumInDevices();
    m_library->GetNumOutDevices();
    const int in = m_library->GetConnectedInDevice();
    if (m_in != nullptr && in >= 0 && SameDevice(*m_in, in, m_library->GetMidiInName(in))) {
        const unsigned id = m_in->GetFirstId() + static_cast<unsigned>(in);
        if (!m_in->IsChecked(id))
            m_choose(id);
    }
    const int out = m_library->GetConnectedOutDevice();
    if (m_out != nullptr && out >= 0 && SameDevice(*m_out, out, m_library->GetMidiOutName(out))) {
        const unsigned id = m_out->GetFirstId() + static_cast<unsigned>(out);
        if (!m_out->IsChecked(id))
            m_choose(id);
    }
}
