/*
 * Carries MIDI bytes between the device layer and a system's client. Outgoing records go from Put
 * into a bounded queue; each output's writer thread cuts them into units, paces them and writes
 * them through the shared client. Incoming bytes go from the client's callback through Deliver to
 * the registered inputs and wait there for Take. Each object guards its queue or list with its own
 * mutex. An output is ended with Close, which leaves its thread to a Reaper to be joined later.
 */
#include "SystemPorts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kestrel::sys {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// --- Reaper ---------------------------------------------------------------

void Reaper::Run(std::function<void()> job) {
    // Shared by the thread and the job list, so the flag stays valid whichever of them lets go
    // first.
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

// Moves the finished jobs out under the lock and joins them outside it, so Adopt is not held up. A
// set flag means the job itself has returned, so each join waits just for the thread to exit.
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

// Waits for running jobs too, however long they take. A job adopted after the swap is left for the
// next call.
void Reaper::JoinAll() {
    std::vector<Job> jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        jobs.swap(m_jobs);
    }
    for (Job& j : jobs)
        j.thread.join();
}

// --- SystemClient ------------------------------------------------------------

uint32_t PortRate(const PortInfo& port, const MidiClient& client) {
    return port.emulator ? client.FastRate() : kWireRate;
}

std::shared_ptr<SystemClient> SystemClient::Open(Api api, const ClientOptions& options,
                                                 std::function<void()> graph,
                                                 std::function<void(const std::string&)> shutdown,
                                                 std::string* error) {
    std::shared_ptr<SystemClient> c(new SystemClient());
    ClientCallbacks callbacks;
    // A raw pointer, because a shared one held by the client's callbacks would form a cycle and
    // keep both alive.
    SystemClient* raw = c.get(); // the client goes first in the destructor
    callbacks.input = [raw](const uint8_t* bytes, size_t count) { raw->Deliver(bytes, count); };
    callbacks.overrun = [raw]() { raw->Overrun(); };
    callbacks.graph = std::move(graph);
    callbacks.shutdown = std::move(shutdown);
    c->m_client = api == Api::Jack ? OpenJackClient(options, std::move(callbacks), error)
                                   : OpenAlsaClient(options, std::move(callbacks), error);
    if (!c->m_client)
        return nullptr;
    return c;
}

// The explicit reset matters: members are destroyed in reverse order of declaration, so otherwise
// the mutex and the input list would go while the client's threads could still use them.
SystemClient::~SystemClient() {
    m_client.reset(); // its threads end here: nothing calls Deliver after
}

void SystemClient::AddInput(const std::shared_ptr<SystemInput>& input) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.push_back(input);
}

// Also drops entries whose input is already gone. Deliver holds the same lock while it pushes, so
// once this returns no push to the removed input is under way.
void SystemClient::RemoveInput(const SystemInput* input) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.erase(std::remove_if(m_inputs.begin(), m_inputs.end(),
                                  [input](const std::weak_ptr<SystemInput>& w) {
                                      auto p = w.lock();
                                      return !p || p.get() == input;
                                  }),
                   m_inputs.end());
}

// The inputs' onBytes runs inside this lock, so it must not add or remove inputs of this client:
// the mutex is not recursive.
void SystemClient::Deliver(const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& w : m_inputs)
        if (auto input = w.lock())
            input->Push(bytes, count);
}

void SystemClient::Overrun() {
    std::fprintf(stderr, "Kestrel: MIDI input came faster than the system could hold it; "
                         "some was lost\n");
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& w : m_inputs)
        if (auto input = w.lock())
            input->Overrun();
}

// --- SystemOutput -------------------------------------------------------------

std::shared_ptr<SystemOutput>
SystemOutput::Open(const PortInfo& port, std::shared_ptr<SystemClient> client,
                   std::shared_ptr<OutputPacing> pacing, std::function<void()> onReady,
                   std::function<void(const std::string&)> onLost) {
    // Everything the writer reads without the lock is set before the thread starts, and the
    // client's rates and fragment are read before the pointer is moved away. As the thread holds a
    // reference of its own, dropping the returned pointer does not stop it; Close does.
    std::shared_ptr<SystemOutput> out(new SystemOutput());
    out->m_port = port;
    out->m_portRate = sys::PortRate(port, client->Client());
    out->m_fastest = client->Client().FastRate();
    out->m_fragment = client->Client().Fragment();
    out->m_client = std::move(client);
    out->m_pacing = std::move(pacing);
    out->m_onReady = std::move(onReady);
    out->m_onLost = std::move(onLost);
    // The thread keeps the object alive until it ends, wherever it is joined.
    out->m_thread = std::thread([out]() { out->Run(); });
    return out;
}

SystemOutput::SystemOutput() : m_queue(kOutputQueueBytes) {}

SystemOutput::~SystemOutput() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_abandon.store(true);
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // the writer let go of the last reference itself
        else
            m_thread.join();
    }
}

// A refusal is remembered in m_refused, which is what later earns the sender its onReady call,
// from the writer, Reset or MarkLost.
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

// The new generation tells a writer that is pacing or writing that its unit is no longer at the
// front of the queue. onReady runs here on the caller's thread and after the lock is released, so
// it may call Put at once.
void SystemOutput::Reset() {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.Clear();
        ++m_generation;
        notify = m_refused;
        m_refused = false;
    }
    if (notify && m_onReady)
        m_onReady();
}

bool SystemOutput::MarkLost() {
    // The exchange lets one caller win, so a loss is handled once even if the writer finds it at
    // the same moment.
    if (m_lost.exchange(true))
        return false;
    // Set before the lock is taken, so that a write in progress can see it and give up.
    m_abandon.store(true);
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

// A sender still waiting after a refusal gets no onReady from here. A second call finds no
// joinable thread and hands nothing over.
void SystemOutput::Close(Reaper& reaper) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_abandon.store(true);
        m_queue.Clear();
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        reaper.Adopt(std::move(m_thread), m_done);
}

// True when the full time has passed, false when a stop or loss cut it short. The lock is free
// during the wait, so Put and Reset can run; neither ends the wait early, and callers must check
// the generation again afterwards.
bool SystemOutput::WaitInterruptible(std::unique_lock<std::mutex>& lock, double seconds) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    return !m_cv.wait_until(lock, until, [this] { return m_stop || m_lost.load(); });
}

// Called with m_mutex held, so onLost must not call anything that locks this output. It is skipped
// when MarkLost came first.
void SystemOutput::LoseFromWriter(const std::string& reason) {
    if (!m_lost.exchange(true) && m_onLost)
        m_onLost(reason);
}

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
    uint64_t generation = 0;

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || m_lost.load() || !m_queue.Empty(); });
        if (m_stop)
            break;
        // Frees a sender that was refused before the writer itself found the loss; what it then
        // puts is taken and dropped.
        if (m_lost.load()) {
            m_queue.Clear();
            if (m_refused) {
                m_refused = false;
                if (m_onReady)
                    m_onReady();
            }
            break;
        }
        // The queue was emptied since the last unit, so what the splitter remembers of a half-sent
        // message no longer fits the bytes that follow.
        if (generation != m_generation) {
            splitter.Reset();
            generation = m_generation;
        }
        const MidiOutputSplitter::Unit unit = splitter.Next(m_queue, m_fragment);
        // The queue is not empty, so the wait at the loop head would return at once; this short
        // sleep keeps the thread from spinning until more bytes come.
        if (unit.length == 0) {
            WaitInterruptible(lock, 0.001);
            continue;
        }
        if (unit.startsMessage) {
            // New settings take effect from the next message on.
            const uint32_t user = m_pacing ? m_pacing->maxBytesPerSecond.load() : 0;
            // The user's rate may exceed the port's own but not the system's: with a fastest rate
            // of 4,000, a setting of 5,000 gives 4,000, and 0 gives the port's rate.
            const uint32_t rate = user != 0 ? std::min(user, m_fastest) : m_portRate;
            if (rate != pacer.Rate())
                pacer.SetRate(rate);
            pauseMs = m_pacing ? m_pacing->pauseAfterMessageMs.load() : 0;
        }
        // Copied, not popped: the bytes stay queued until they are written, while the write works
        // from the copy without the lock. The splitter was given m_fragment, the size of chunk, as
        // its limit.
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
        if (!go || m_stop || m_lost.load() || generation != m_generation)
            continue; // the loop head sorts it out

        // Unlocked so that a slow write does not block Put, Reset or Queued on the user-interface
        // thread.
        lock.unlock();
        std::string error;
        const bool failed =
            m_client->Client().Write(chunk.data(), unit.length, [this] { return m_abandon.load(); },
                                     &error) != MidiClient::WriteResult::Done;
        lock.lock();
        pacer.Advance(unit.length);
        // A write given up because of Close or MarkLost fails too, but is not reported as a new
        // loss.
        if (failed) {
            // Never counted as sent: the transfer ends with the device lost.
            if (!m_stop && !m_lost.load())
                LoseFromWriter(error);
            continue;
        }
        // After a Reset during the write the queue may already hold new bytes, and popping would
        // remove those instead.
        if (generation == m_generation) {
            splitter.Commit(m_queue, unit);
            m_queue.Pop(unit.length);
        }
        // Waiting for half the room spares the sender a refusal per record: with a capacity of
        // 8,192, the notice comes at 4,095 bytes left, not at 4,096. The lock is held here, so
        // onReady must not call Put directly.
        if (m_refused && m_queue.Size() < m_queue.Capacity() / 2) {
            m_refused = false;
            if (m_onReady)
                m_onReady();
        }
        // Uses the pause read when this message began. Dividing by 1000.0 keeps the fraction: 20
        // ms gives 0.02 s, where whole numbers would give 0.
        if (unit.endsMessage && pauseMs > 0)
            WaitInterruptible(lock, pauseMs / 1000.0);
    }
    lock.unlock();
    // The last reference to a client of a dead server may be this one, and
    // closing it can take a while: here, never on the user-interface thread.
    m_client.reset();
    // Set last, since JoinFinished takes it to mean that the join will be short.
    m_done->store(true);
}

// --- SystemInput --------------------------------------------------------------

SystemInput::SystemInput(const PortInfo& port, std::function<void()> onBytes)
    : m_port(port), m_onBytes(std::move(onBytes)) {}

// Bytes that arrive before the start or after Close are dropped. Three pushes before a Take cause
// one onBytes call, made after this input's lock is released so that it may call Take.
void SystemInput::Push(const uint8_t* bytes, size_t count) {
    if (count == 0 || !m_started.load() || m_closed.load())
        return;
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
        if (!m_notified) {
            m_notified = true;
            notify = true;
        }
    }
    if (notify && m_onBytes)
        m_onBytes();
}

// Goes through Push, so the mark lands in the stream after the bytes that did arrive.
void SystemInput::Overrun() {
    const uint8_t lost = kLostInput;
    Push(&lost, 1);
}

// The swap leaves the caller's cleared buffer to collect the next bytes, so two buffers take
// turns. Clearing m_notified under the same lock ensures that the next byte pushed brings a new
// call.
void SystemInput::Take(std::vector<uint8_t>& out) {
    out.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    out.swap(m_bytes);
    m_notified = false;
}

} // namespace kestrel::sys
