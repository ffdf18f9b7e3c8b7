/*
 * Lists the MIDI ports of JACK and ALSA and moves bytes through them with RtMidi. Output goes from
 * Put into a bounded queue, from which the SystemOutput's own thread cuts units, paces them and
 * sends them with the mutex released. Input arrives in RtMidi's callback, gathers under a mutex
 * and is fetched with Take after one notification per batch. Closing leaves the slow teardown to a
 * Reaper, whose threads must be joined later. A JackWatch client supplies the cycle count and the
 * shutdown state that JACK output depends on.
 */
#include "SystemPorts.h"

#include <rtmidi/RtMidi.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kestrel::sys {
namespace {

using Clock = std::chrono::steady_clock;

// Raised only while Connect tries to open its client. JACK's error callback serves the whole
// process and takes no user pointer, hence a global.
std::atomic<bool> g_jackQuiet{false};

void JackError(const char* text) {
    if (!g_jackQuiet.load())
        std::fprintf(stderr, "Kestrel: JACK: %s\n", text);
}
void JackInfo(const char*) {}

void RtMidiError_(RtMidiError::Type type, const std::string& text, void*) {
    // Warnings and errors alike: a failed call shows up as a port that is
    // not open, or as a loss.
    std::fprintf(stderr, "Kestrel: MIDI: %s%s\n", text.c_str(),
                 type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING ? ""
                                                                                    : " (error)");
}

// With position 0, rfind can match only at the very start, so this is a plain prefix test.
bool IsOwn(const std::string& name) {
    return name.rfind(OwnClientPrefix(), 0) == 0;
}

} // namespace

bool IsAlsaHardwarePortName(const std::string& name) {
    const size_t space = name.rfind(' ');
    if (space == std::string::npos || space + 1 >= name.size())
        return false;
    const char* p = name.c_str() + space + 1;
    if (*p < '0' || *p > '9' || std::strchr(p, ':') == nullptr)
        return false;
    // atoi stops at the colon, so a name ending in " 20:0" gives 20 and counts as hardware, while
    // " 128:0" does not. ALSA numbers user-space clients from 128 and keeps 0 for its system
    // client.
    const int client = std::atoi(p);
    return client > 0 && client < 128;
}

// The process id lets two running instances tell their own ports apart: each hides only its own
// from its lists.
const std::string& OwnClientPrefix() {
    static const std::string prefix = "Kestrel-" + std::to_string(getpid()) + "-";
    return prefix;
}

std::string NewClientName() {
    static std::atomic<unsigned> counter{0};
    return OwnClientPrefix() + std::to_string(++counter);
}

// --- Reaper ---------------------------------------------------------------

void Reaper::Run(std::function<void()> job) {
    // The flag is shared with the thread and raised once the job has returned, so JoinFinished can
    // pick out threads whose join takes next to no time.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([job = std::move(job), done]() {
        job();
        done->store(true);
    });
    Adopt(std::move(t), done);
}

void Reaper::Adopt(std::thread thread, std::shared_ptr<std::atomic<bool>> done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(Job{std::move(thread), std::move(done)});
}

// Finished threads are moved out under the lock and joined after it, so a join never holds up
// Adopt.
void Reaper::JoinFinished() {
    std::vector<Job> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (it->done->load()) {
                finished.push_back(std::move(*it));
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Job& j : finished)
        j.thread.join();
}

// Waits as long as the jobs take. It joins the jobs present at the swap; one adopted meanwhile
// stays in m_jobs for a later call.
void Reaper::JoinAll() {
    std::vector<Job> jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        jobs.swap(m_jobs);
    }
    for (Job& j : jobs)
        j.thread.join();
}

// --- JackWatch --------------------------------------------------------------

std::shared_ptr<JackWatch> JackWatch::Connect(std::function<void()> onShutdown,
                                              std::function<void()> onGraphChange) {
    jack_set_error_function(JackError);
    jack_set_info_function(JackInfo);
    // A failed connection is the normal answer when no server runs.
    g_jackQuiet.store(true);
    jack_status_t status;
    const std::string name = OwnClientPrefix() + "watch";
    // JackNoStartServer makes the call fail instead of launching a server, so merely looking for
    // JACK does not start it.
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    g_jackQuiet.store(false);
    if (client == nullptr)
        return nullptr;

    std::shared_ptr<JackWatch> w(new JackWatch());
    w->m_client = client;
    w->m_onShutdown = std::move(onShutdown);
    w->m_onGraphChange = std::move(onGraphChange);
    // The callbacks get a bare pointer, which stays good because the destructor closes the client
    // before the object goes. They are set before jack_activate, since JACK does not take new ones
    // on an active client.
    jack_set_process_callback(client, &JackWatch::Process, w.get());
    jack_on_info_shutdown(client, &JackWatch::Shutdown, w.get());
    jack_set_port_registration_callback(client, &JackWatch::Registration, w.get());
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        // Nulled so that w's destructor does not close the client a second time.
        w->m_client = nullptr;
        return nullptr;
    }
    return w;
}

JackWatch::~JackWatch() {
    if (m_client != nullptr)
        jack_client_close(m_client);
}

// Runs on JACK's realtime thread, so it only bumps an atomic counter and neither locks nor
// allocates. SystemOutput::Run watches the count to see whether the server still turns over.
int JackWatch::Process(uint32_t, void* arg) {
    static_cast<JackWatch*>(arg)->m_cycles.fetch_add(1);
    return 0;
}

void JackWatch::Shutdown(jack_status_t, const char*, void* arg) {
    auto* w = static_cast<JackWatch*>(arg);
    // The exchange lets only the first call through, and the flag is already up when m_onShutdown
    // runs.
    if (!w->m_down.exchange(true) && w->m_onShutdown)
        w->m_onShutdown();
}

void JackWatch::Registration(uint32_t, int registered, void* arg) {
    auto* w = static_cast<JackWatch*>(arg);
    // Only a port that goes away is reported; a newly registered one passes silently.
    if (!registered && w->m_onGraphChange)
        w->m_onGraphChange();
}

std::vector<PortInfo> JackWatch::Ports(bool outputs) const {
    std::vector<PortInfo> list;
    if (m_client == nullptr || Down())
        return list;
    // The direction is seen from the port: outputs = true lists ports that emit MIDI, the ones an
    // input of ours would open.
    const char** names = jack_get_ports(m_client, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                        outputs ? JackPortIsOutput : JackPortIsInput);
    if (names == nullptr)
        return list;
    for (const char** p = names; *p != nullptr; ++p) {
        const std::string name = *p;
        if (IsOwn(name))
            continue;
        PortInfo info;
        info.api = Api::Jack;
        info.name = name;
        // The port may have vanished since the list was made. The lookup then gives null and the
        // port is listed as not being hardware.
        jack_port_t* port = jack_port_by_name(m_client, *p);
        info.hardware = port != nullptr && (jack_port_flags(port) & JackPortIsPhysical) != 0;
        list.push_back(info);
    }
    jack_free(names);
    return list;
}

bool JackWatch::PortExists(const std::string& name) const {
    if (m_client == nullptr || Down())
        return false;
    return jack_port_by_name(m_client, name.c_str()) != nullptr;
}

// --- AlsaLister ---------------------------------------------------------------

AlsaLister::AlsaLister() = default;
AlsaLister::~AlsaLister() = default;

std::vector<PortInfo> AlsaLister::Ports(bool outputs) {
    std::vector<PortInfo> list;
    if (!m_tried) {
        // Tried once per run: without a sequencer the constructors throw,
        // and they never fall back to another system by themselves.
        m_tried = true;
        try {
            auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, OwnClientPrefix() + "list");
            auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, OwnClientPrefix() + "list");
            // Kept only as a pair: if a constructor throws or either object is on another API,
            // both members stay null and later calls return an empty list.
            if (in->getCurrentApi() == RtMidi::LINUX_ALSA &&
                out->getCurrentApi() == RtMidi::LINUX_ALSA) {
                in->setErrorCallback(RtMidiError_, nullptr);
                out->setErrorCallback(RtMidiError_, nullptr);
                m_in = std::move(in);
                m_out = std::move(out);
            }
        } catch (const RtMidiError&) {
        } catch (const std::exception&) {
        }
    }
    // Ports that emit MIDI are seen through RtMidi's input object, so outputs picks m_in and not
    // m_out.
    RtMidi* midi = outputs ? static_cast<RtMidi*>(m_in.get()) : static_cast<RtMidi*>(m_out.get());
    if (midi == nullptr)
        return list;
    try {
        const unsigned count = midi->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            PortInfo info;
            info.api = Api::Alsa;
            info.name = midi->getPortName(i);
            // A nameless port could not be opened later, since OpenByName finds ports by name.
            if (info.name.empty() || IsOwn(info.name))
                continue;
            info.hardware = IsAlsaHardwarePortName(info.name);
            list.push_back(info);
        }
    } catch (const std::exception&) {
    }
    return list;
}

// --- SystemOutput -------------------------------------------------------------

namespace {

// RtMidi opens ports by index, and indexes shift as ports come and go, so the name is looked up
// anew just before opening. Of two ports with the same name the first wins. The result comes from
// isPortOpen because, with an error callback set, RtMidi reports a failed open there and does not
// throw.
template <class Midi> bool OpenByName(Midi& midi, const std::string& name, const char* ourPort) {
    const unsigned count = midi.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (midi.getPortName(i) == name) {
            midi.openPort(i, ourPort);
            return midi.isPortOpen();
        }
    }
    return false;
}

RtMidi::Api ToRtApi(Api api) {
    return api == Api::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

} // namespace

std::shared_ptr<SystemOutput>
SystemOutput::Open(const PortInfo& port, std::shared_ptr<JackWatch> watch,
                   std::shared_ptr<OutputPacing> pacing, std::function<void()> onReady,
                   std::function<void(const std::string&)> onLost, std::string* error) {
    // Run needs the watch to budget what it sends, so a JACK port without a live one is refused
    // before any client is made.
    if (port.api == Api::Jack && (watch == nullptr || watch->Down())) {
        *error = "no JACK server";
        return nullptr;
    }
    std::unique_ptr<RtMidiOut> midi;
    try {
        midi = std::make_unique<RtMidiOut>(ToRtApi(port.api), NewClientName());
        // An object on another API would look for the port name in the wrong system, so a mismatch
        // ends the attempt.
        if (midi->getCurrentApi() != ToRtApi(port.api)) {
            *error = "this MIDI system is not available";
            return nullptr;
        }
        midi->setErrorCallback(RtMidiError_, nullptr);
        if (!OpenByName(*midi, port.name, "out")) {
            *error = "the port is gone";
            return nullptr;
        }
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }

    std::shared_ptr<SystemOutput> out(new SystemOutput());
    out->m_port = port;
    out->m_midi = std::move(midi);
    // An ALSA port gets no watch, and the null pointer is what makes Run skip the JACK cycle
    // budget.
    out->m_watch = port.api == Api::Jack ? std::move(watch) : nullptr;
    out->m_pacing = std::move(pacing);
    out->m_onReady = std::move(onReady);
    out->m_onLost = std::move(onLost);
    if (port.api == Api::Jack) {
        // The port rate is a ceiling: the user's setting can lower it in Run but not raise it.
        out->m_portRate = port.hardware ? kWireRate : kJackSoftwareRate;
        out->m_fragment = kJackFragment;
    } else {
        out->m_portRate = port.hardware ? kWireRate : kAlsaSoftwareRate;
        out->m_fragment = kAlsaFragment;
    }
    // The thread keeps the object alive until it ends, wherever it is joined.
    out->m_thread = std::thread([out]() { out->Run(); });
    return out;
}

SystemOutput::SystemOutput() : m_queue(kOutputQueueBytes) {}

// The thread's lambda holds a reference to this object, so once the thread has started, the
// destructor cannot run before Run has returned. The join then waits only for the thread's last
// steps.
SystemOutput::~SystemOutput() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // the writer let go of the last reference itself
        else
            m_thread.join();
    }
}

// False means the queue had no room for all the bytes and took none; m_refused then notes that a
// ready notice is owed. A lost device answers true, so a sender runs through to the end of its
// message and does not wait for room that never comes.
bool SystemOutput::Put(const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lost.load())
        return true; // nothing more goes to a lost device
    if (!m_queue.Push(bytes, count)) {
        m_refused = true;
        return false;
    }
    m_cv.notify_one();
    return true;
}

void SystemOutput::Reset() {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.Clear();
        // Run may be sending a unit at this moment with the mutex released. The new number tells
        // it that the unit is no longer at the front of the queue and must not be popped.
        ++m_generation;
        notify = m_refused;
        m_refused = false;
    }
    if (notify && m_onReady)
        m_onReady();
}

// True only for the call that first marks the loss; false if an earlier call or the writer thread
// got there before. m_onLost is not called here, as the caller learns of the loss from the result.
bool SystemOutput::MarkLost() {
    if (m_lost.exchange(true))
        return false;
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.Clear();
        ++m_generation;
        notify = m_refused;
        m_refused = false;
    }
    m_cv.notify_all();
    // A sender that waits for room carries on; its bytes are dropped.
    if (notify && m_onReady)
        m_onReady();
    return true;
}

size_t SystemOutput::Queued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.Size();
}

// Returns without waiting for the thread. Bytes still queued are dropped; Run sees m_stop, closes
// the port on its own thread and raises m_done, after which the reaper can join it.
void SystemOutput::Close(Reaper& reaper) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_queue.Clear();
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        reaper.Adopt(std::move(m_thread), m_done);
}

// The mutex is released during the wait, so Put and Reset can get in and the caller must check its
// state again. True means the whole time passed, false that a stop or a loss cut it short. A
// notify from Put does not satisfy the predicate, so the wait goes on to its deadline.
bool SystemOutput::WaitInterruptible(std::unique_lock<std::mutex>& lock, double seconds) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    return !m_cv.wait_until(lock, until, [this] { return m_stop || m_lost.load(); });
}

// Shares the exchange on m_lost with MarkLost: whichever finds the loss first reports it, and the
// other stays silent.
void SystemOutput::LoseFromWriter(const std::string& reason) {
    if (!m_lost.exchange(true) && m_onLost)
        m_onLost(reason);
}

// The writer thread. Each pass looks at the next unit, waits for its turn, sends it and only then
// pops it, so a unit takes up room in the queue until it is out.
void SystemOutput::Run() {
    MidiOutputSplitter splitter;
    std::vector<uint8_t> chunk(m_fragment);
    uint32_t pauseMs = 0;
    WirePacer pacer;
    pacer.SetRate(m_portRate);
    auto nowNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   Clock::now().time_since_epoch())
            .count();
    };
    uint64_t seenCycle = m_watch ? m_watch->Cycles() : 0;
    size_t sinceCycle = 0;
    uint64_t generation = 0;

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || m_lost.load() || !m_queue.Empty(); });
        if (m_stop)
            break;
        if (m_lost.load()) {
            // LoseFromWriter leaves the queue and a refused sender as they are, so both are
            // settled here before the thread ends.
            m_queue.Clear();
            if (m_refused) {
                m_refused = false;
                if (m_onReady)
                    m_onReady();
            }
            break;
        }
        // The queue was emptied since the last pass. Without the reset, a splitter in the middle
        // of a system-exclusive message would take the next bytes for the rest of the dropped one.
        if (generation != m_generation) {
            splitter.Reset();
            generation = m_generation;
        }
        const MidiOutputSplitter::Unit unit = splitter.Next(m_queue, m_fragment);
        if (unit.length == 0) {
            // The queue holds an incomplete unit and is not empty, so the wait at the loop head
            // would return at once and the thread would spin. A millisecond's pause gives the rest
            // time to arrive.
            WaitInterruptible(lock, 0.001);
            continue;
        }
        if (unit.startsMessage) {
            // New settings take effect from the next message on.
            const uint32_t user = m_pacing ? m_pacing->maxBytesPerSecond.load() : 0;
            // A user setting of 0 means no limit of its own. With a port rate of 3,000, a setting
            // of 1,000 gives 1,000, while 5,000 or 0 gives 3,000.
            const uint32_t rate = (user != 0 && user < m_portRate) ? user : m_portRate;
            if (rate != pacer.Rate())
                pacer.SetRate(rate);
            pauseMs = m_pacing ? m_pacing->pauseAfterMessageMs.load() : 0;
        }
        // Copied and not yet popped: the run may wrap around the end of the ring, while
        // sendMessage needs it in one piece.
        for (size_t i = 0; i < unit.length; ++i)
            chunk[i] = m_queue.Peek(i);

        // Paced as a wire of the rate: a unit goes once the bytes before it
        // have had their time, and an idle wire earns no burst beyond one unit.
        bool go = true;
        pacer.CatchUp(nowNs());
        for (int64_t wait = pacer.NextStart() - nowNs(); wait > 0;
             wait = pacer.NextStart() - nowNs()) {
            if (!WaitInterruptible(lock, static_cast<double>(wait) / 1e9)) {
                go = false;
                break;
            }
        }
        // JACK: never put more into RtMidi's ring than a live server takes.
        while (go && m_watch) {
            if (m_watch->Down()) {
                LoseFromWriter("the JACK server has shut down");
                go = false;
                break;
            }
            const uint64_t c = m_watch->Cycles();
            if (c != seenCycle) {
                seenCycle = c;
                sinceCycle = 0;
            }
            // A unit is charged its length plus 8, here and after the send, so a 3-byte message
            // costs 11. Only a new cycle sets the sum back to 0; while the server stands still,
            // the writer stops once the budget is used up and looks again every half millisecond.
            if (sinceCycle + unit.length + 8 <= kJackCycleBudget)
                break;
            if (!WaitInterruptible(lock, 0.0005))
                go = false;
        }
        // The waits let go of the mutex, so a Reset may have dropped the bytes that chunk was
        // copied from. The generation shows it, and the stale copy is not sent.
        if (!go || m_stop || m_lost.load() || generation != m_generation)
            continue; // the loop head sorts it out

        // Unlocked so that a slow driver call does not hold up Put, Reset or Close. chunk is local
        // to this thread, so its bytes cannot change during the send.
        lock.unlock();
        bool failed = false;
        try {
            m_midi->sendMessage(chunk.data(), unit.length);
        } catch (const std::exception& e) {
            failed = true;
            LoseFromWriter(e.what());
        }
        lock.lock();
        // Counted even if a Reset came during the send: the bytes have gone to the port and take
        // up its time all the same.
        pacer.Advance(unit.length);
        sinceCycle += unit.length + 8;
        if (failed)
            continue;
        if (generation == m_generation) {
            // Commit is given the queue with the unit still at its front, so it must come before
            // Pop. After a Reset during the send the front holds other bytes or none, and both
            // steps are skipped.
            splitter.Commit(m_queue, unit);
            m_queue.Pop(unit.length);
        }
        // The notice waits until the queue is less than half full, so a refused sender is not
        // woken for every few bytes of room. With a capacity of 4,096 it goes out at 2,047 bytes
        // or fewer.
        if (m_refused && m_queue.Size() < m_queue.Capacity() / 2) {
            m_refused = false;
            if (m_onReady)
                m_onReady();
        }
        if (unit.endsMessage && pauseMs > 0)
            WaitInterruptible(lock, pauseMs / 1000.0);
    }
    lock.unlock();
    // Closing the RtMidi port waits for JACK's next cycle (up to a second
    // when the server is gone): done here, never on the user-interface thread.
    m_midi.reset();
    m_watch.reset();
    // Raised last, because the reaper takes it to mean that the port is closed and the thread can
    // be joined without a wait.
    m_done->store(true);
}

// --- SystemInput --------------------------------------------------------------

std::shared_ptr<SystemInput> SystemInput::Open(const PortInfo& port, std::function<void()> onBytes,
                                               std::string* error) {
    std::shared_ptr<SystemInput> in(new SystemInput());
    in->m_port = port;
    in->m_onBytes = std::move(onBytes);
    try {
        // The 100 is the limit of RtMidi's own message queue, which is bypassed once a callback is
        // set.
        auto midi = std::make_unique<RtMidiIn>(ToRtApi(port.api), NewClientName(), 100);
        if (midi->getCurrentApi() != ToRtApi(port.api)) {
            *error = "this MIDI system is not available";
            return nullptr;
        }
        midi->setErrorCallback(RtMidiError_, nullptr);
        // Both before the port opens: nothing arrives unseen, and system-
        // exclusive messages are wanted while clock and sensing are not.
        midi->ignoreTypes(false, true, true);
        // RtMidi keeps a bare pointer, so the SystemInput must outlive the RtMidiIn. If the open
        // fails, midi goes first, being declared in the inner scope.
        midi->setCallback(&SystemInput::Callback, in.get());
        if (!OpenByName(*midi, port.name, "in")) {
            *error = "the port is gone";
            return nullptr;
        }
        in->m_midi = std::move(midi);
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }
    return in;
}

SystemInput::SystemInput() = default;

SystemInput::~SystemInput() {
    // Reset by hand, before any member is destroyed, because the callback uses m_mutex and m_bytes
    // until RtMidi is gone.
    m_midi.reset();
}

// Called by RtMidi, not by our own code. m_notified limits it to one m_onBytes per batch: messages
// that come before the next Take join the batch without another call. m_onBytes runs after the
// mutex is released, so it may call Take itself.
void SystemInput::Callback(double, std::vector<unsigned char>* message, void* user) {
    auto* self = static_cast<SystemInput*>(user);
    if (message == nullptr || message->empty() || !self->m_started.load() || self->m_closed.load())
        return;
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        DropCutOffSysEx(message->data(), message->size(), self->m_bytes);
        if (!self->m_notified) {
            self->m_notified = true;
            notify = true;
        }
    }
    if (notify && self->m_onBytes)
        self->m_onBytes();
}

// The swap hands over the batch and leaves out's emptied buffer behind for the next one.
// m_notified falls under the same lock, so a message that comes right after is announced again and
// none is left lying unnoticed.
void SystemInput::Take(std::vector<uint8_t>& out) {
    out.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    out.swap(m_bytes);
    m_notified = false;
}

void SystemInput::Close(Reaper& reaper) {
    // Raised first, so that the callback ignores what still arrives during the teardown. A second
    // Close finds m_midi empty and returns.
    m_closed.store(true);
    if (!m_midi)
        return;
    // The RtMidi object goes on another thread; this object stays alive
    // until then, since RtMidi's callback still points at it.
    std::shared_ptr<RtMidiIn> midi(std::move(m_midi));
    std::shared_ptr<SystemInput> self = shared_from_this();
    reaper.Run([midi, self]() mutable {
        midi.reset();
        self.reset();
    });
}

} // namespace kestrel::sys
