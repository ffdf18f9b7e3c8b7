#include "MidiInPort.h"

using namespace kestrel;

CMidiInPort::~CMidiInPort() {
    Close();
    if (m_pWindow) {
        m_pWindow->Detach();
        delete m_pWindow.data();
    }
}

void CMidiInPort::CreateNotifyWindow(QObject* parent) {
    m_pParent = parent;
    m_pWindow = new NotifyWindow(this, "CMaxMidiInWnd", parent);
}

bool CMidiInPort::Open(uint32_t device, uint32_t flags) {
    if (!m_bOpen) {
        m_hMidi = GetMidiLibrary()->OpenMidiIn(m_pWindow.data(), device, 0, flags);
        if (m_hMidi <= MIDI_HANDLE_INVALID_MAX)
            m_hMidi = 0;
        else
            m_bOpen = true;
    }
    return m_bOpen;
}

void CMidiInPort::Start() {
    if (m_bOpen)
        GetMidiLibrary()->StartMidiIn(m_hMidi);
}

void CMidiInPort::Stop() {
    if (m_bOpen)
        GetMidiLibrary()->StopMidiIn(m_hMidi);
}

void CMidiInPort::Close() {
    if (m_bOpen) {
        Stop();
        GetMidiLibrary()->CloseMidiIn(m_hMidi);
    }
    m_bOpen = false;
    m_hMidi = 0;
}

bool CMidiInPort::OnMidiRecord(const MidiRecord*) {
    return true;
}

void CMidiInPort::Drain() {
    // A notice that was still queued when the port closed finds it closed and
    // never reaches the library with the old handle. The hook may close the
    // port, so the test is repeated for every record.
    while (m_bOpen) {
        const MidiRecord* record = GetMidiLibrary()->GetMidiIn(m_hMidi);
        if (record == nullptr)
            break;
        OnMidiRecord(record);
    }
}

LRESULT CMidiInPort::WindowProc(unsigned message, WPARAM, LPARAM) {
    if (message == MM_MIM_DATA)
        Drain();
    return 0;
}
