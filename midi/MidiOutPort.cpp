/*
 * Guards one output handle of the MIDI library with m_bOpen, so a closed port makes no Reset, Put
 * or close call with a stale handle.
 */
#include "MidiOutPort.h"

using namespace kestrel;

CMidiOutPort::~CMidiOutPort() {
    Close();
    // The parent may have deleted its child window already; the QPointer is null then, which
    // prevents a second delete.
    if (m_pWindow) {
        m_pWindow->Detach();
        delete m_pWindow.data();
    }
}

void CMidiOutPort::CreateNotifyWindow(QObject* parent) {
    m_pParent = parent;
    m_pWindow = new NotifyWindow(this, "CMaxMidiOutWnd", parent);
}

bool CMidiOutPort::Open(uint32_t device, uint32_t flags) {
    if (!m_bOpen) {
        m_hMidi = GetMidiLibrary()->OpenMidiOut(m_pWindow.data(), device, 0, flags);
        if (m_hMidi <= MIDI_HANDLE_INVALID_MAX)
            m_hMidi = 0;
        else
            m_bOpen = true;
    }
    return m_bOpen;
}

void CMidiOutPort::Close() {
    if (m_bOpen) {
        // Has to come before m_bOpen is cleared, because Reset does nothing on a closed port.
        Reset();
        GetMidiLibrary()->CloseMidiOut(m_hMidi);
    }
    m_bOpen = false;
    m_hMidi = 0;
}

void CMidiOutPort::Reset() {
    if (m_bOpen)
        GetMidiLibrary()->ResetMidiOut(m_hMidi);
}

bool CMidiOutPort::Put(const MidiRecord* record) {
    if (!m_bOpen)
        return true;
    // Only the low 16 bits decide: 0x00010000 counts as taken, 67 as refused.
    return (GetMidiLibrary()->PutMidiOut(m_hMidi, record) & 0xFFFF) == 0;
}

LRESULT CMidiOutPort::WindowProc(unsigned message, WPARAM, LPARAM) {
    if (message == MIDI_OUTPUT_READY)
        OnOutputReady();
    return 0;
}
