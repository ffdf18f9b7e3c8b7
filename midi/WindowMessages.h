#pragma once
// Window messages on Qt's event loop. The ports, the form and the dialogs talk
// to each other with (message, wParam, lParam) triples: posted messages are
// queued events handled in order on the user-interface thread, sent messages
// are direct calls that return the handler's result.

#include "midi/MidiLibrary.h"

#include <QEvent>
#include <QObject>

#include <cstdint>

namespace kestrel {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr unsigned WM_USER = 0x400;

// From the MIDI device layer to a port's notification window: MM_MIM_DATA
// and MIDI_OUTPUT_READY (MidiLibrary.h).

// From the receiver, the sender and the form itself to the form.
constexpr unsigned WM_REPLY_RECEIVED = WM_USER + 256;     // 0x500: reply kind, byte count
constexpr unsigned WM_REPLY_STOPPED = WM_USER + 257;      // 0x501: reply kind, 0
constexpr unsigned WM_TRANSFER_COMPLETED = WM_USER + 258; // 0x502
constexpr unsigned WM_SHOW_PROGRAM = WM_USER + 259;       // 0x503
constexpr unsigned WM_SHOW_WAVESAMPLE = WM_USER + 260;    // 0x504
constexpr unsigned WM_WAVETABLE_SENT = WM_USER + 262;     // 0x506
constexpr unsigned WM_SEND_WAVETABLE = WM_USER + 263;     // 0x507
// A job's own: a parameter value report it waits for has come.
constexpr unsigned WM_PARAMETER_REPORT = WM_USER + 264;   // 0x508

// The event that carries a posted message.
class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(unsigned message, WPARAM wParam, LPARAM lParam)
        : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

    unsigned Message() const { return m_message; }
    WPARAM WParam() const { return m_wParam; }
    LPARAM LParam() const { return m_lParam; }

    static QEvent::Type EventType();

private:
    unsigned m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// Anything that handles window messages.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) = 0;
};

// For event() overrides of QObjects that are MessageTargets (widgets such as
// the form): hands a posted message to the target and returns true; returns
// false for any other event.
bool DispatchWindowMessage(MessageTarget* target, QEvent* e);

// A plain hidden window: a QObject that is a MessageTarget. A MIDI device's
// notices posted to it arrive as messages (notice, handle, 0).
class MessageWindow : public QObject, public MessageTarget, public MidiNoticeTarget {
    Q_OBJECT
public:
    explicit MessageWindow(QObject* parent = nullptr) : QObject(parent) {}

    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
    void PostNotice(unsigned notice, MidiHandle handle) override;

protected:
    bool event(QEvent* e) override;
};

// Queues the message for the window (a QObject that dispatches it to its
// WindowProc); it is dropped if the window is gone by then.
void PostMessage(QObject* window, unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

// Calls the window's handler at once and returns its result (0 for null).
LRESULT SendMessage(MessageTarget* window, unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

// The same number for the same name, process-wide, from 0xC000 upward.
unsigned RegisterWindowMessage(const char* name);

} // namespace kestrel
