/*
 * Puts direct sends, queued messages and notes through one sender, and passes what the ports
 * report on to one listener. Direct sends enter at SendNow and queued ones at Enqueue; both end in
 * Put, and PumpQueue goes on when a sending step ends. The entry in flight, the dump flag and the
 * pumping flag are the shared state that decides whether a message may cut, has to wait or goes
 * out again. CreateNotifyWindows has to run before completions or replies are awaited, since they
 * arrive through the link's window.
 */
#include "session/SamplerLink.h"

#include "midi/MidiLibrary.h"
#include "midi/NotifyWindow.h"

namespace kestrel {

SamplerLink::SamplerLink() : m_sender(*this) {}

SamplerLink::~SamplerLink() {
    // The ports close and drop their windows first (members in reverse
    // order would leave the link's window for last anyway).
    m_sender.Close();
    m_receiver.Close();
    // The pointer is null once a parent has deleted the window, so the window is not deleted
    // twice.
    if (m_pWindow) {
        static_cast<NotifyWindow*>(m_pWindow.data())->Detach();
        delete m_pWindow.data();
    }
}

void SamplerLink::CreateNotifyWindows(QObject* parent) {
    if (m_pWindow)
        return;
    m_pWindow = new NotifyWindow(this, "KestrelLinkWnd", parent);
    m_sender.CreateNotifyWindow(m_pWindow);
    m_receiver.CreateNotifyWindow(m_pWindow);
}

void SamplerLink::QueueingSender::OnOutputReady() {
    CSysExSender::OnOutputReady();
    m_link.PumpQueue();
}

void SamplerLink::RequeueCutMessage() {
    // A busy sender means the entry was still going out, so it returns to the head and keeps its
    // place. With an idle sender it is already out and is just dropped.
    if (m_inFlight && m_sender.IsBusy())
        m_queue.push_front(std::move(*m_inFlight));
    m_inFlight.reset();
}

void SamplerLink::Put(Outgoing& e) {
    switch (e.kind) {
    case Outgoing::Kind::SysEx:
        m_bDumpOut = IsDataMessage(e.message);
        m_sender.Send(&e.message, e.completion, e.status);
        break;
    case Outgoing::Kind::NoteOn:
        m_bDumpOut = false;
        m_sender.NoteOn(e.channel, e.note, e.velocity);
        break;
    case Outgoing::Kind::NoteOff:
        m_bDumpOut = false;
        m_sender.NoteOff(e.channel, e.note, e.velocity);
        break;
    }
}

void SamplerLink::PumpQueue() {
    // Sending from the queue runs the sender's step, which comes back here.
    if (m_bPumping)
        return;
    m_bPumping = true;
    // Clears what the last message left behind, so that a finished dump no longer holds anything
    // back.
    if (!m_sender.IsBusy()) {
        m_inFlight.reset();
        m_bDumpOut = false;
    }
    // A message can finish inside Put. The nested call then returns at the guard above, and this
    // loop takes the next entry instead of recursing.
    while (!m_sender.IsBusy() && !m_queue.empty()) {
        m_inFlight = std::move(m_queue.front());
        m_queue.pop_front();
        Put(*m_inFlight);
        if (!m_sender.IsBusy())
            m_inFlight.reset();
    }
    m_bPumping = false;
}

void SamplerLink::SendNow(Outgoing e) {
    // A dump out is never cut: what comes meanwhile waits behind it.
    if (DumpOut()) {
        m_queue.push_back(std::move(e));
        return;
    }
    RequeueCutMessage();
    // Keeps a step that ends inside Put from starting the queue in the middle of this send; the
    // PumpQueue call below catches up.
    m_bPumping = true;
    Put(e); // the sender keeps its own copy of the bytes
    m_bPumping = false;
    PumpQueue();
}

void SamplerLink::Send(const SysExRequest& message, unsigned completion, StatusSink* status) {
    Outgoing e;
    e.message = message;
    e.completion = completion;
    e.status = status;
    SendNow(std::move(e));
}

void SamplerLink::Enqueue(const SysExRequest& message) {
    Outgoing e;
    e.message = message;
    m_queue.push_back(std::move(e));
    PumpQueue();
}

void SamplerLink::NoteOn(int channel, int note, int velocity) {
    SendNow(Outgoing::Note(Outgoing::Kind::NoteOn, channel, note, velocity));
}

void SamplerLink::NoteOff(int channel, int note, int velocity) {
    SendNow(Outgoing::Note(Outgoing::Kind::NoteOff, channel, note, velocity));
}

void SamplerLink::Post(unsigned message) {
    PostMessage(m_pWindow, message);
}

void SamplerLink::BeginReply(int kind, StatusSink* status) {
    m_receiver.Begin(kind, status);
    ReceivingChanged();
}

void SamplerLink::InterruptReply() {
    m_receiver.Interrupt();
    ReceivingChanged();
}

void SamplerLink::ReceivingChanged() {
    if (m_receivingChanged)
        m_receivingChanged();
}

size_t SamplerLink::QueuedOutputBytes() const {
    if (!m_sender.IsOpen())
        return 0;
    return GetMidiLibrary()->GetQueuedBytes(m_sender.GetHandle());
}

bool SamplerLink::OutputDrained() const {
    // A lost or closed device counts as drained, so that a wait for it ends; callers ask
    // OutputLost to tell the two apart.
    return OutputLost() || !m_sender.IsOpen() || QueuedOutputBytes() == 0;
}

bool SamplerLink::InputLost() const {
    return m_receiver.IsOpen() && GetMidiLibrary()->IsLost(m_receiver.GetHandle());
}

bool SamplerLink::OutputLost() const {
    return m_sender.IsOpen() && GetMidiLibrary()->IsLost(m_sender.GetHandle());
}

void SamplerLink::SetStatusHandler(std::function<void(const char*)> handler) {
    m_statusLine.handler = std::move(handler);
}

LRESULT SamplerLink::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_REPLY_RECEIVED:
        // Told before the listener, and also when no listener is set.
        ReceivingChanged();
        if (m_pListener)
            m_pListener->OnReplyReceived(static_cast<int>(wParam), static_cast<uint32_t>(lParam));
        return 0;
    case WM_REPLY_STOPPED:
        ReceivingChanged();
        if (m_pListener)
            m_pListener->OnReplyStopped(static_cast<int>(wParam));
        return 0;
    default:
        if (m_pListener)
            m_pListener->OnLinkMessage(message);
        return 0;
    }
}

} // namespace kestrel
