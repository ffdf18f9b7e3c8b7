#pragma once
// System MIDI ports behind the device layer: ALSA sequencer and JACK ports
// reached through RtMidi, and a small libjack client of our own that tells
// whether a JACK server runs, lists its ports, counts its process cycles and
// reports its shutdown. Internal to the device layer; free of Qt.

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

class RtMidiIn;
class RtMidiOut;
#include <jack/types.h>

namespace kestrel::sys {

enum class Api { Alsa, Jack };

struct PortInfo {
    Api api = Api::Alsa;
    std::string name;      // the full port name RtMidi lists
    bool hardware = false; // a physical port: paced at the wire rate
};

// Rates, fragments and the queue size: MidiPacing.h.
// Bytes we let RtMidi's JACK ring (16 KiB) take between two process cycles
// that we have seen; with a dead server no cycle comes and we stop before
// the ring is full (RtMidi would wait for space forever).
constexpr size_t kJackCycleBudget = 6144;

// Settings that every writer reads at the start of each message.
struct OutputPacing {
    std::atomic<uint32_t> maxBytesPerSecond{0}; // 0: the port's own rate
    std::atomic<uint32_t> pauseAfterMessageMs{0};
};

// ALSA names read "client:port cc:pp"; clients below 128 are the kernel's,
// that is hardware ports.
bool IsAlsaHardwarePortName(const std::string& name);

// A prefix shared by every JACK or ALSA client this process opens, so that
// our own ports are never listed; and a new unique client name.
const std::string& OwnClientPrefix();
std::string NewClientName();

// Threads that finish work the user-interface thread must not wait for
// (closing RtMidi ports can take a second when a JACK server is gone).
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

class JackWatch {
public:
    // Null when no JACK server runs; never starts one. The callbacks run on
    // JACK's threads.
    static std::shared_ptr<JackWatch> Connect(std::function<void()> onShutdown,
                                              std::function<void()> onGraphChange);
    ~JackWatch();
    JackWatch(const JackWatch&) = delete;
    JackWatch& operator=(const JackWatch&) = delete;

    bool Down() const { return m_down.load(); }
    uint64_t Cycles() const { return m_cycles.load(); }
    // MIDI ports that send (outputs) or take (inputs) data, ours left out.
    std::vector<PortInfo> Ports(bool outputs) const;
    bool PortExists(const std::string& name) const;

private:
    JackWatch() = default;
    static int Process(uint32_t frames, void* arg);
    static void Shutdown(jack_status_t code, const char* reason, void* arg);
    static void Registration(uint32_t port, int registered, void* arg);

    jack_client_t* m_client = nullptr;
    std::atomic<bool> m_down{false};
    std::atomic<uint64_t> m_cycles{0};
    std::function<void()> m_onShutdown;
    std::function<void()> m_onGraphChange;
};

// The ALSA sequencer's ports, through RtMidi; empty when there is none.
class AlsaLister {
public:
    AlsaLister(const AlsaLister&) = delete;
    AlsaLister& operator=(const AlsaLister&) = delete;

public:
    AlsaLister();
    ~AlsaLister();
    std::vector<PortInfo> Ports(bool outputs);

private:
    bool m_tried = false;
    std::unique_ptr<RtMidiIn> m_in;
    std::unique_ptr<RtMidiOut> m_out;
};

// An open output port with its queue and writer thread.
class SystemOutput {
public:
    // Null (with a reason) when the port cannot be opened. onReady is called
    // from the writer thread when the queue has drained below half after a
    // refusal.
    static std::shared_ptr<SystemOutput>
    Open(const PortInfo& port, std::shared_ptr<JackWatch> watch,
         std::shared_ptr<OutputPacing> pacing, std::function<void()> onReady,
         std::function<void(const std::string&)> onLost, std::string* error);
    ~SystemOutput();

    // All bytes of one record, or none (then false: refused, notice later).
    // After a loss everything is taken and dropped.
    bool Put(const uint8_t* bytes, size_t count);
    void Reset();
    // Stops every call into RtMidi and drops the queue; the writer then lets
    // go of the RtMidi port on its own thread and ends. Returns false when it
    // was lost already.
    bool MarkLost();
    bool Lost() const { return m_lost.load(); }
    size_t Queued() const;
    uint32_t PortRate() const { return m_portRate; }
    // Ends the writer; it closes the RtMidi port on its own thread.
    void Close(Reaper& reaper);
    const PortInfo& Port() const { return m_port; }

private:
    SystemOutput();
    void Run();
    bool WaitInterruptible(std::unique_lock<std::mutex>& lock, double seconds);
    void LoseFromWriter(const std::string& reason);

    PortInfo m_port;
    std::unique_ptr<RtMidiOut> m_midi;
    std::shared_ptr<JackWatch> m_watch;
    std::shared_ptr<OutputPacing> m_pacing;
    std::function<void()> m_onReady;
    std::function<void(const std::string&)> m_onLost;
    uint32_t m_portRate = kWireRate;
    size_t m_fragment = kAlsaFragment;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    ByteRing m_queue;
    bool m_refused = false;
    bool m_stop = false;
    uint64_t m_generation = 0; // bumped by Reset and loss: the queue was emptied
    std::atomic<bool> m_lost{false};
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_done = std::make_shared<std::atomic<bool>>(false);
};

// An open input port: RtMidi's callback copies bytes under a lock; the
// user-interface thread takes them.
class SystemInput : public std::enable_shared_from_this<SystemInput> {
public:
    // onBytes is called from RtMidi's thread when bytes wait and no earlier
    // call is still unanswered by Take.
    static std::shared_ptr<SystemInput> Open(const PortInfo& port, std::function<void()> onBytes,
                                             std::string* error);
    ~SystemInput();

    void SetStarted(bool started) { m_started.store(started); }
    void Take(std::vector<uint8_t>& out);
    // Stops taking bytes and lets go of the RtMidi port on another thread.
    void MarkLost(Reaper& reaper) { Close(reaper); }
    void Close(Reaper& reaper);
    const PortInfo& Port() const { return m_port; }

private:
    SystemInput();
    static void Callback(double stamp, std::vector<unsigned char>* message, void* user);

    PortInfo m_port;
    std::unique_ptr<RtMidiIn> m_midi;
    std::function<void()> m_onBytes;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_closed{false};
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    bool m_notified = false;
};

} // namespace kestrel::sys
