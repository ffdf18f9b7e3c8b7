#pragma once
// One opened MIDI output device. Its hidden notification window is the window
// given to the library at open; the library's output-ready notice arrives
// there and becomes a call of OnOutputReady.

#include "midi/MidiLibrary.h"
#include "midi/NotifyWindow.h"
#include "midi/WindowMessages.h"

#include <QObject>
#include <QPointer>

#include <cstdint>

class CMidiOutPort : public kestrel::MessageTarget {
public:
    CMidiOutPort() = default;
    ~CMidiOutPort() override;
    CMidiOutPort(const CMidiOutPort&) = delete;
    CMidiOutPort& operator=(const CMidiOutPort&) = delete;

    // Creates the hidden window "CMaxMidiOutWnd" as a child of parent, which
    // also receives the notifications of the subclasses.
    void CreateNotifyWindow(QObject* parent);

    // Opens the device unless one is open; false when the open failed.
    bool Open(uint32_t device, uint32_t flags);
    void Close();
    void Reset();
    // True when taken (or when no device is open: the record counts as sent);
    // false when the library refused it for now.
    bool Put(const kestrel::MidiRecord* record);

    bool IsOpen() const { return m_bOpen; }
    kestrel::MidiHandle GetHandle() const { return m_hMidi; }
    kestrel::NotifyWindow* GetNotifyWindow() const { return m_pWindow; }
    QObject* GetParentWindow() const { return m_pParent; }

    virtual void OnOutputReady() {}

    kestrel::LRESULT WindowProc(unsigned message, kestrel::WPARAM wParam,
                                kestrel::LPARAM lParam) override;

protected:
    uint32_t m_hMidi = 0;
    bool m_bOpen = false;
    QPointer<QObject> m_pParent;

private:
    QPointer<kestrel::NotifyWindow> m_pWindow;
};
