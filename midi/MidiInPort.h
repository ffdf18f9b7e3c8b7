#pragma once
// One opened MIDI input device. Its hidden notification window is the window
// given to the library at open; each input notice drains every waiting
// record into OnMidiRecord, in arrival order.

#include "midi/MidiLibrary.h"
#include "midi/NotifyWindow.h"
#include "midi/WindowMessages.h"

#include <QObject>
#include <QPointer>

#include <cstdint>

class CMidiInPort : public kestrel::MessageTarget {
public:
    CMidiInPort() = default;
    ~CMidiInPort() override;
    CMidiInPort(const CMidiInPort&) = delete;
    CMidiInPort& operator=(const CMidiInPort&) = delete;

    // Creates the hidden window "CMaxMidiInWnd" as a child of parent, which
    // also receives the notifications of the subclasses.
    void CreateNotifyWindow(QObject* parent);

    bool Open(uint32_t device, uint32_t flags);
    void Start();
    void Stop();
    void Close();

    bool IsOpen() const { return m_bOpen; }
    kestrel::MidiHandle GetHandle() const { return m_hMidi; }
    kestrel::NotifyWindow* GetNotifyWindow() const { return m_pWindow; }
    QObject* GetParentWindow() const { return m_pParent; }

    // True: the record did not end anything. The drain ignores the result.
    virtual bool OnMidiRecord(const kestrel::MidiRecord* record);

    kestrel::LRESULT WindowProc(unsigned message, kestrel::WPARAM wParam,
                                kestrel::LPARAM lParam) override;

protected:
    uint32_t m_hMidi = 0;
    bool m_bOpen = false;
    QPointer<QObject> m_pParent;

private:
    void Drain();

    QPointer<kestrel::NotifyWindow> m_pWindow;
};
