#pragma once
// System MIDI ports behind the device layer, over the systems' clients
// (MidiClient.h): one client per system, shared by every open device of it;
// the open outputs with their queues and writer threads, and the open inputs
// their client's bytes go to. Internal to the device layer; free of Qt.

#include "midi/MidiClient.h"
#include "midi/MidiPacing.h"
#include "midi/MidiStream.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::sys {

// Rates, fragments and the queue size: MidiPacing.h.

// Settings that every writer reads at the start of each message.
struct OutputPacing {
    // 0: the port's own rate; otherwise this, up to the system's fast rate.
    std::atomic<uint32_t> maxBytesPerSecond{0};
    std::atomic<uint32_t> pauseAfterMessageMs{0};
};

// Threads that finish work the user-interface thread must not wait for
// (closing a JACK client can take a second when its server is gone).
class Reaper {
public:
    ~Reaper() { JoinAll(); }
    void Run(std::function<void()> job);
    void Adopt(std::thread thread, std::shared_ptr<std::atomic<bool>> done);
    void JoinFinished();
    void JoinAll();

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_mutex;
    std::vector<Job> m_jobs;
};

class SystemInput;

// The rate a system port is written at before the user's setting: the wire's,
// because a real sampler may sit behind any port (a bridge, PipeWire, a2j, a
// USB interface); the system's fast rate only for kestrel-mirage's ports.
uint32_t PortRate(const PortInfo& port, const MidiClient& client);

// One system's client and the open inputs it hands its bytes to.
class SystemClient {
public:
    // Null (with the reason) when the system is not there. graph and
    // shutdown are called on the client's threads.
    static std::shared_ptr<SystemClient> Open(Api api, const ClientOptions& options,
                                              std::function<void()> graph,
                                              std::function<void(const std::string&)> shutdown,
                                              std::string* error);
    ~SystemClient();
    SystemClient(const SystemClient&) = delete;
    SystemClient& operator=(const SystemClient&) = delete;

    MidiClient& Client() { return *m_client; }
    Api System() const { return m_client->System(); }
    bool Down() const { return m_client->Down(); }

    void AddInput(const std::shared_ptr<SystemInput>& input);
    void RemoveInput(const SystemInput* input);

private:
    SystemClient() = default;
    void Deliver(const uint8_t* bytes, size_t count);
    void Overrun();

    std::unique_ptr<MidiClient> m_client;
    std::mutex m_mutex;
    std::vector<std::weak_ptr<SystemInput>> m_inputs;
};

// An open output device: a queue, and a writer thread that takes it apart
// into whole short messages and system-exclusive fragments and writes them
// through the client, paced.
class SystemOutput {
public:
    // onReady is called from the writer thread when the queue has drained
    // below half after a refusal; onLost when a write failed.
    static std::shared_ptr<SystemOutput>
    Open(const PortInfo& port, std::shared_ptr<SystemClient> client,
         std::shared_ptr<OutputPacing> pacing, std::function<void()> onReady,
         std::function<void(const std::string&)> onLost);
    ~SystemOutput();

    // All bytes of one record, or none (then false: refused, notice later).
    // After a loss everything is taken and dropped.
    bool Put(const uint8_t* bytes, size_t count);
    void Reset();
    // Drops the queue and stops writing. False when it was lost already.
    bool MarkLost();
    bool Lost() const { return m_lost.load(); }
    size_t Queued() const;
    uint32_t PortRate() const { return m_portRate; }
    // Ends the writer (joined by the reaper).
    void Close(Reaper& reaper);
    const PortInfo& Port() const { return m_port; }

private:
    SystemOutput();
    void Run();
    bool WaitInterruptible(std::unique_lock<std::mutex>& lock, double seconds);
    void LoseFromWriter(const std::string& reason);

    PortInfo m_port;
    std::shared_ptr<SystemClient> m_client;
    std::shared_ptr<OutputPacing> m_pacing;
    std::function<void()> m_onReady;
    std::function<void(const std::string&)> m_onLost;
    uint32_t m_portRate = kWireRate;
    uint32_t m_fastest = kWireRate;
    size_t m_fragment = kAlsaFragment;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    ByteRing m_queue;
    bool m_refused = false;
    bool m_stop = false;
    uint64_t m_generation = 0; // bumped by Reset and loss: the queue was emptied
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_abandon{false};
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_done = std::make_shared<std::atomic<bool>>(false);
};

// An open input device: its client's thread appends bytes under a lock; the
// user-interface thread takes them.
class SystemInput {
public:
    // onBytes is called from the client's thread when bytes wait and no
    // earlier call is still unanswered by Take.
    SystemInput(const PortInfo& port, std::function<void()> onBytes);

    void SetStarted(bool started) { m_started.store(started); }
    void Push(const uint8_t* bytes, size_t count);
    // Input lost on the way in: a status byte that no reply may hold, so
    // that the reply it cut short is taken as damaged.
    void Overrun();
    void Take(std::vector<uint8_t>& out);
    void Close() { m_closed.store(true); }
    const PortInfo& Port() const { return m_port; }

    // Stands in the byte stream for input that was lost: an undefined
    // system common status, which ends a system-exclusive message.
    static constexpr uint8_t kLostInput = 0xF4;

private:
    PortInfo m_port;
    std::function<void()> m_onBytes;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_closed{false};
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    bool m_notified = false;
};

} // namespace kestrel::sys
