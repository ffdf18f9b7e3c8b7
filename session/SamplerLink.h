#pragma once
// The line to the sampler: the system-exclusive receiver and sender, the
// link's own hidden window that their notices come to, and a queue.
//
// Send replaces whatever the sender is still putting, as the sender does;
// the transfers use it where that is how they work. Enqueue sends a message
// whole after everything queued before it, and only when the sender is idle:
// at once when it is, otherwise when the sender has finished what it has. A
// queued message that a later Send cuts short goes out again, whole, after it.
//
// A dump (a message that carries data into the sampler's memory) is never
// cut: while one is out, every Send, note and queued message waits behind it
// in the queue, in the order it came, and goes out once the dump has.
//
// What the ports report comes to the listener: the end of a reply, the stop
// of a reply, and every other message posted to the link's window (the
// completion messages of sends, and what a job posts to itself).

#include "midi/StatusSink.h"
#include "midi/SysExReceiver.h"
#include "midi/SysExSender.h"
#include "midi/WindowMessages.h"
#include "mirage/SysExRequest.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace kestrel {

class LinkListener {
public:
    virtual ~LinkListener() = default;
    // WM_REPLY_RECEIVED: the receiver ended a reply of kind with count bytes.
    virtual void OnReplyReceived(int kind, uint32_t count) = 0;
    // WM_REPLY_STOPPED: the receiver was interrupted.
    virtual void OnReplyStopped(int kind) = 0;
    // Any other message posted to the link's window.
    virtual void OnLinkMessage(unsigned message) = 0;
};

class SamplerLink : public MessageTarget {
public:
    SamplerLink();
    ~SamplerLink() override;
    SamplerLink(const SamplerLink&) = delete;
    SamplerLink& operator=(const SamplerLink&) = delete;

    // The link's hidden window as a child of parent (null: none), and under
    // it the ports' notification windows, the sender's first. Once.
    void CreateNotifyWindows(QObject* parent);
    // Where the ports' notices and the jobs' own messages go (null before
    // CreateNotifyWindows).
    QObject* GetWindow() const { return m_pWindow; }

    CSysExReceiver& Receiver() { return m_receiver; }
    const CSysExReceiver& Receiver() const { return m_receiver; }
    CSysExSender& Sender() { return m_sender; }
    const CSysExSender& Sender() const { return m_sender; }

    void SetListener(LinkListener* listener) { m_pListener = listener; }
    // Called whenever the receiver may have been armed or disarmed.
    void SetReceivingChanged(std::function<void()> changed) {
        m_receivingChanged = std::move(changed);
    }

    // --- output ------------------------------------------------------------
    // completion (0: none) is posted to the link's window once the message
    // is out; status (null: none) gets the sender's byte counts.
    void Send(const SysExRequest& message, unsigned completion = 0, StatusSink* status = nullptr);
    void Enqueue(const SysExRequest& message);
    void NoteOn(int channel, int note, int velocity);
    void NoteOff(int channel, int note, int velocity);
    // Queued messages (and notes) not yet handed to the sender.
    size_t QueuedMessages() const { return m_queue.size(); }
    // A dump is being put: whatever is sent now waits behind it.
    bool DumpOut() const { return m_bDumpOut && m_sender.IsBusy(); }
    // Posts a message to the link's window; the listener gets it in turn.
    void Post(unsigned message);

    // --- input -------------------------------------------------------------
    // Arms the receiver for a reply of kind; status (null: none) gets its
    // byte counts.
    void BeginReply(int kind, StatusSink* status);
    // Disarms the receiver, which posts WM_REPLY_STOPPED.
    void InterruptReply();
    bool IsReceiving() const { return m_receiver.IsReceiving(); }
    // Every system-exclusive message that comes in and is not the awaited
    // reply, armed or not: the sampler's parameter value and program change
    // reports, other devices' messages. Not owned; remove before it goes.
    void AddSysExListener(SysExListener* listener) { m_receiver.AddListener(listener); }
    void RemoveSysExListener(SysExListener* listener) { m_receiver.RemoveListener(listener); }

    // --- the devices -------------------------------------------------------
    // Bytes the output device has taken and not yet sent.
    size_t QueuedOutputBytes() const;
    // Nothing of what was sent waits in the output device any more, or it
    // never will leave: the device is gone or closed.
    bool OutputDrained() const;
    bool InputLost() const;
    bool OutputLost() const;

    // Texts for the status line (the receiver's and sender's byte counts)
    // go to this handler; the sink outlives every job that hands it on.
    void SetStatusHandler(std::function<void(const char*)> handler);
    StatusSink* StatusLine() { return &m_statusLine; }

    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;

private:
    // The sender, told when a sending step has ended, so that the queue
    // goes on once it is idle.
    class QueueingSender : public CSysExSender {
    public:
        explicit QueueingSender(SamplerLink& link) : m_link(link) {}
        void OnOutputReady() override;

    private:
        SamplerLink& m_link;
    };
    class StatusLineSink : public StatusSink {
    public:
        void SetStatusText(const char* text) override {
            if (text != nullptr && handler)
                handler(text);
        }
        std::function<void(const char*)> handler;
    };

    struct Outgoing {
        enum class Kind { SysEx, NoteOn, NoteOff };
        Kind kind = Kind::SysEx;
        SysExRequest message;
        unsigned completion = 0;
        StatusSink* status = nullptr;
        int channel = 0, note = 0, velocity = 0;

        static Outgoing Note(Kind kind, int channel, int note, int velocity) {
            Outgoing e;
            e.kind = kind;
            e.channel = channel;
            e.note = note;
            e.velocity = velocity;
            return e;
        }
    };

    // A direct send or note cuts the queued message in flight: it goes back
    // to the head of the queue.
    void RequeueCutMessage();
    void PumpQueue();
    // Hands one entry to the sender, which is idle or putting something
    // that may be cut.
    void Put(Outgoing& entry);
    // A direct send or note: it cuts a queued message in flight, and waits
    // behind a dump that is out.
    void SendNow(Outgoing entry);
    void ReceivingChanged();

    CSysExReceiver m_receiver;
    QueueingSender m_sender;
    QPointer<QObject> m_pWindow;
    LinkListener* m_pListener = nullptr;
    std::function<void()> m_receivingChanged;
    std::deque<Outgoing> m_queue;
    std::optional<Outgoing> m_inFlight; // the queued entry the sender is putting
    bool m_bDumpOut = false;            // what the sender puts is a dump
    bool m_bPumping = false;
    StatusLineSink m_statusLine;
};

} // namespace kestrel
