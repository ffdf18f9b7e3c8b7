// Kestrel's JACK client: one libjack client with a MIDI input and output
// port. The process callback moves events between the ports and two rings;
// a thread of ours hands incoming bytes on, so nothing of the layer ever
// runs on JACK's realtime thread. Never starts a server.

#include "midi/MidiClient.h"
#include "midi/MidiPacing.h"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <jack/uuid.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <semaphore.h>
#include <thread>

namespace kestrel::sys {
namespace {

// Global like the libjack error handler it controls, and atomic because libjack may report errors
// from threads of its own.
std::atomic<bool> g_quiet{false};

void JackError(const char* text) {
    if (!g_quiet.load())
        std::fprintf(stderr, "Kestrel: JACK: %s\n", text);
}
void JackInfo(const char*) {}

// Room for about a second of input at the fastest rate we write, and for
// many cycles' worth of output.
constexpr size_t kInputRing = 1u << 20;
// Each event takes two bytes more than its length, so a 3-byte message costs 5. A JACK ring holds
// one byte less than its size: 65,535 / 5 makes 13,107 such messages.
constexpr size_t kOutputRing = 1u << 16;

// Each ring has one writer and one reader, which is what lets it work without locks. Input goes
// from Process to ReadLoop, output from Write to Process. A second thread in Write at the same
// time would break this.
class JackClient final : public MidiClient {
public:
    JackClient() = default;
    ~JackClient() override { Close(); }

    // Ports, rings, semaphore and callbacks must all be there before jack_activate, because
    // Process may run from then on. The error pointer must not be null. Close undoes a
    // half-finished start and may run again from the destructor.
    bool Open(const ClientOptions& options, ClientCallbacks callbacks, std::string* error) {
        m_callbacks = std::move(callbacks);
        jack_set_error_function(JackError);
        jack_set_info_function(JackInfo);
        // With no server the failed open is the normal answer: not an error.
        g_quiet.store(true);
        jack_status_t status;
        m_client = jack_client_open(options.clientName.c_str(), JackNoStartServer, &status);
        g_quiet.store(false);
        if (m_client == nullptr) {
            *error = "no JACK server is running";
            return false;
        }
        // The server may change the name to keep it unique, so the one it gave is kept, not the
        // one asked for. Ports relies on this to recognise our own ports.
        m_name = jack_get_client_name(m_client);
        if (!options.inPort.empty()) {
            m_in = jack_port_register(m_client, options.inPort.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                      JackPortIsInput, 0);
            m_inRing = jack_ringbuffer_create(kInputRing);
        }
        if (!options.outPort.empty()) {
            m_out = jack_port_register(m_client, options.outPort.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                       JackPortIsOutput, 0);
            m_outRing = jack_ringbuffer_create(kOutputRing);
        }
        if ((!options.inPort.empty() && (m_in == nullptr || m_inRing == nullptr)) ||
            (!options.outPort.empty() && (m_out == nullptr || m_outRing == nullptr))) {
            *error = "JACK refused our MIDI ports";
            Close();
            return false;
        }
        if (options.emulator) {
            // Marks our ports with a property that Describe looks for, so that another Kestrel
            // client can tell an emulator from other software.
            for (jack_port_t* p : {m_in, m_out})
                if (p != nullptr)
                    jack_set_property(m_client, jack_port_uuid(p), kEmulatorJackProperty, "1",
                                      nullptr);
        }
        // Must come before the callbacks are set, as Process posts it. m_semReady tells Close
        // whether there is a semaphore to post and destroy.
        sem_init(&m_wake, 0, 0);
        m_semReady = true;
        jack_set_process_callback(m_client, &JackClient::Process, this);
        jack_on_info_shutdown(m_client, &JackClient::Shutdown, this);
        jack_set_port_registration_callback(m_client, &JackClient::PortRegistration, this);
        jack_set_port_connect_callback(m_client, &JackClient::PortConnect, this);
        jack_set_client_registration_callback(m_client, &JackClient::ClientRegistration, this);
        // Without an input port there is no input ring, and ReadLoop would have nothing to read
        // from.
        if (m_in != nullptr)
            m_reader = std::thread([this] { ReadLoop(); });
        if (jack_activate(m_client) != 0) {
            *error = "JACK did not take our client";
            Close();
            return false;
        }
        return true;
    }

    Api System() const override { return Api::Jack; }
    std::string ClientName() const override { return m_name; }
    std::string InPortName() const override { return m_in ? jack_port_name(m_in) : ""; }
    std::string OutPortName() const override { return m_out ? jack_port_name(m_out) : ""; }

    // The flags are seen from the peer: a port that sends is an output port to JACK. Returns an
    // empty list once the server is gone.
    std::vector<PortInfo> Ports(bool senders) override {
        std::vector<PortInfo> list;
        if (Down())
            return list;
        const char** names = jack_get_ports(m_client, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                            senders ? JackPortIsOutput : JackPortIsInput);
        if (names == nullptr)
            return list;
        // The colon is part of the comparison, so with our name "Kestrel" a port "Kestrel-2:midi
        // out" is not taken for ours.
        const std::string own = m_name + ":";
        for (const char** p = names; *p != nullptr; ++p) {
            if (std::strncmp(*p, own.c_str(), own.size()) == 0)
                continue;
            list.push_back(Describe(*p));
        }
        // The array belongs to us and is released with JACK's own function. Describe has copied
        // the names by then.
        jack_free(names);
        return list;
    }

    // JACK knows ports by their full name, so the address is the name itself and there is no
    // number to compare as with ALSA.
    bool Exists(const PortInfo& port) override {
        return !Down() && jack_port_by_name(m_client, port.address.c_str()) != nullptr;
    }

    std::vector<PortInfo> Connections(bool input) override {
        std::vector<PortInfo> list;
        jack_port_t* own = input ? m_in : m_out;
        if (Down() || own == nullptr)
            return list;
        const char** names = jack_port_get_all_connections(m_client, own);
        if (names == nullptr)
            return list;
        for (const char** p = names; *p != nullptr; ++p)
            list.push_back(Describe(*p));
        jack_free(names);
        return list;
    }

    bool Connect(bool input, const PortInfo& peer, std::string* error) override {
        jack_port_t* own = input ? m_in : m_out;
        if (Down() || own == nullptr) {
            *error = "no JACK server";
            return false;
        }
        const std::string ours = jack_port_name(own);
        // jack_connect takes the source first and the destination second, so the peer comes first
        // for input and our port first for output.
        const int r = input ? jack_connect(m_client, peer.address.c_str(), ours.c_str())
                            : jack_connect(m_client, ours.c_str(), peer.address.c_str());
        // EEXIST means that the two are connected already, which counts as success.
        if (r != 0 && r != EEXIST) {
            *error = "JACK cannot connect " + ours + " with " + peer.address;
            return false;
        }
        return true;
    }

    void Disconnect(bool input, const PortInfo& peer) override {
        jack_port_t* own = input ? m_in : m_out;
        if (Down() || own == nullptr)
            return;
        const std::string ours = jack_port_name(own);
        if (input)
            jack_disconnect(m_client, peer.address.c_str(), ours.c_str());
        else
            jack_disconnect(m_client, ours.c_str(), peer.address.c_str());
    }

    // Puts one event into the output ring and returns. Done means queued, not yet played: Process
    // takes it out in a later cycle. The call waits while the ring lacks room, until the server
    // goes down or abandon returns true.
    WriteResult Write(const uint8_t* bytes, size_t count, const std::function<bool()>& abandon,
                      std::string* error) override {
        if (m_outRing == nullptr || count == 0 || count > 0xFFFF) {
            *error = "nothing to write with";
            return WriteResult::Failed;
        }
        // The length travels in front of the event as two bytes, hence the limit of 0xFFFF above.
        const uint16_t length = static_cast<uint16_t>(count);
        // The process callback takes what fits into each cycle's buffer; we
        // wait while the ring has no room, as long as the server lives.
        while (jack_ringbuffer_write_space(m_outRing) < sizeof length + count) {
            // With the server gone Process no longer empties the ring, so waiting for room would
            // not end.
            if (Down()) {
                *error = "the JACK server has shut down";
                return WriteResult::Failed;
            }
            if (abandon && abandon()) {
                *error = "abandoned";
                return WriteResult::Failed;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        // Asked again because the loop above is skipped when there is room, and an event queued
        // for a dead server would be reported as done.
        if (Down()) {
            *error = "the JACK server has shut down";
            return WriteResult::Failed;
        }
        // The length goes in last so the callback never sees half an event:
        // both pieces are written before the write pointer covers them.
        jack_ringbuffer_data_t vec[2];
        // The free space may wrap round the end of the ring, so it comes as two pieces.
        jack_ringbuffer_get_write_vector(m_outRing, vec);
        // Low byte first, as Process reads it: 300 is 0x012C, stored as 2C 01, and 0x2C | (0x01 <<
        // 8) gives 300 again.
        uint8_t header[2] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
        // Copies to an offset counted across both pieces. If the first has 4 bytes left and a
        // 3-byte message is written, the header takes offsets 0 and 1 and the message 2, 3 and 4;
        // offset 4 becomes byte 0 of the second piece.
        auto put = [&](const uint8_t* src, size_t n, size_t at) {
            for (size_t i = 0; i < n; ++i, ++at) {
                if (at < vec[0].len)
                    vec[0].buf[at] = static_cast<char>(src[i]);
                else
                    vec[1].buf[at - vec[0].len] = static_cast<char>(src[i]);
            }
        };
        put(header, 2, 0);
        put(bytes, count, 2);
        // Makes the header and the event visible to Process in one step.
        jack_ringbuffer_write_advance(m_outRing, 2 + count);
        return WriteResult::Done;
    }

    size_t Fragment() const override { return kJackFragment; }
    uint32_t FastRate() const override { return kJackSoftwareRate; }
    bool Down() const override { return m_down.load(); }

private:
    PortInfo Describe(const char* name) const {
        PortInfo info;
        info.api = Api::Jack;
        info.name = name;
        info.address = name;
        if (jack_port_t* port = jack_port_by_name(m_client, name)) {
            info.hardware = (jack_port_flags(port) & JackPortIsPhysical) != 0;
            char* value = nullptr;
            char* type = nullptr;
            // A port without the property keeps the default value of emulator. The value and type
            // strings are ours to free when the call succeeds.
            if (jack_get_property(jack_port_uuid(port), kEmulatorJackProperty, &value, &type) == 0) {
                info.emulator = value != nullptr && std::strcmp(value, "1") == 0;
                jack_free(value);
                if (type != nullptr)
                    jack_free(type);
            }
        }
        return info;
    }

    // Closing the JACK client first ends the process callback, and joining the reader ends the
    // other user of the rings; only then can the rings and the semaphore go. It must not run
    // inside a callback of ours, as it would wait for the thread it is on.
    void Close() {
        m_stop.store(true);
        if (m_semReady)
            sem_post(&m_wake);
        if (m_client != nullptr) {
            jack_client_close(m_client);
            m_client = nullptr;
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_inRing)
            jack_ringbuffer_free(m_inRing);
        if (m_outRing)
            jack_ringbuffer_free(m_outRing);
        m_inRing = m_outRing = nullptr;
        if (m_semReady)
            sem_destroy(&m_wake);
        m_semReady = false;
    }

    // Runs on JACK's realtime thread once per cycle, so it must not lock, allocate or wait. It
    // uses only the lock-free rings, atomics and sem_post.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackClient*>(arg);
        if (self->m_in != nullptr) {
            // The buffer is valid for this cycle only and must be fetched anew each time.
            void* buffer = jack_port_get_buffer(self->m_in, frames);
            const uint32_t n = jack_midi_get_event_count(buffer);
            bool any = false;
            for (uint32_t i = 0; i < n; ++i) {
                jack_midi_event_t e;
                if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0)
                    continue;
                // An event that does not fit is dropped whole, so no half message gets into the
                // ring. The flag makes ReadLoop report the loss.
                if (jack_ringbuffer_write_space(self->m_inRing) < e.size) {
                    self->m_overrun.store(true);
                    continue;
                }
                // Input is stored without a length: ReadLoop hands on a plain run of bytes, in
                // which the borders between events are no longer marked.
                jack_ringbuffer_write(self->m_inRing, reinterpret_cast<const char*>(e.buffer),
                                      e.size);
                any = true;
            }
            if (any || self->m_overrun.load())
                sem_post(&self->m_wake);
        }
        if (self->m_out != nullptr) {
            void* buffer = jack_port_get_buffer(self->m_out, frames);
            // JACK wants the output buffer cleared in each cycle before events are written, even
            // if none follow.
            jack_midi_clear_buffer(buffer);
            // Whole events, in order, as many as the cycle's buffer takes.
            uint8_t* event = self->m_event;
            for (;;) {
                uint8_t header[2];
                // Peeking leaves the header in the ring. If the event does not fit into this
                // cycle's buffer, it is still there complete for the next one.
                if (jack_ringbuffer_peek(self->m_outRing, reinterpret_cast<char*>(header), 2) < 2)
                    break;
                const size_t length = header[0] | (header[1] << 8);
                if (jack_ringbuffer_read_space(self->m_outRing) < 2 + length)
                    break;
                if (jack_midi_max_event_size(buffer) < length)
                    break; // the next cycle
                jack_ringbuffer_read_advance(self->m_outRing, 2);
                jack_ringbuffer_read(self->m_outRing, reinterpret_cast<char*>(event), length);
                // Each event gets frame 0 of the cycle. JACK needs times that do not go backwards,
                // and equal times keep the order of writing.
                jack_midi_event_write(buffer, 0, event, length);
            }
        }
        return 0;
    }

    // Wakes on the semaphore or after 100 ms, then hands on all that is in the ring in one call.
    // Several posts may be served by one round; the later wake-ups then find the ring empty and do
    // nothing.
    void ReadLoop() {
        std::vector<uint8_t> bytes;
        while (!m_stop.load()) {
            timespec until;
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 100'000'000;
            // sem_timedwait takes an absolute time with less than a full second of nanoseconds:
            // 950,000,000 + 100,000,000 becomes 50,000,000 and one second more.
            if (until.tv_nsec >= 1'000'000'000) {
                until.tv_nsec -= 1'000'000'000;
                until.tv_sec += 1;
            }
            sem_timedwait(&m_wake, &until);
            if (m_stop.load())
                break;
            const size_t n = jack_ringbuffer_read_space(m_inRing);
            if (n > 0) {
                bytes.resize(n);
                jack_ringbuffer_read(m_inRing, reinterpret_cast<char*>(bytes.data()), n);
                if (m_callbacks.input)
                    m_callbacks.input(bytes.data(), n);
            }
            // Reads and clears the flag in one step, so an overrun that Process sets meanwhile is
            // kept for the next round.
            if (m_overrun.exchange(false) && m_callbacks.overrun)
                m_callbacks.overrun();
        }
    }

    // The exchange lets the shutdown callback run only once. From here Down() is true, and the
    // methods that check it make no further calls to the server.
    static void Shutdown(jack_status_t, const char*, void* arg) {
        auto* self = static_cast<JackClient*>(arg);
        if (!self->m_down.exchange(true) && self->m_callbacks.shutdown)
            self->m_callbacks.shutdown("the JACK server has shut down");
    }
    // Runs inside a JACK notification, not on m_reader. The graph callback must not make libjack
    // calls that wait for the server from here; it should pass the notice to another thread.
    static void Graph(void* arg) {
        auto* self = static_cast<JackClient*>(arg);
        if (self->m_callbacks.graph)
            self->m_callbacks.graph();
    }
    static void PortRegistration(jack_port_id_t, int, void* arg) { Graph(arg); }
    static void PortConnect(jack_port_id_t, jack_port_id_t, int, void* arg) { Graph(arg); }
    static void ClientRegistration(const char*, int, void* arg) { Graph(arg); }

    ClientCallbacks m_callbacks;
    jack_client_t* m_client = nullptr;
    std::string m_name;
    jack_port_t* m_in = nullptr;
    jack_port_t* m_out = nullptr;
    jack_ringbuffer_t* m_inRing = nullptr;
    jack_ringbuffer_t* m_outRing = nullptr;
    sem_t m_wake;
    bool m_semReady = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_down{false};
    std::atomic<bool> m_overrun{false};
    std::thread m_reader;
    // Holds the longest event that a two-byte length can describe, 65,535 bytes.
    uint8_t m_event[0x10000]; // the process callback's, off JACK's stack
};

} // namespace

// Returns null on failure, with the reason in error if the caller gave a pointer. Having no JACK
// server is one such failure, and the caller can then go on without JACK.
std::unique_ptr<MidiClient> OpenJackClient(const ClientOptions& options, ClientCallbacks callbacks,
                                           std::string* error) {
    auto client = std::make_unique<JackClient>();
    std::string reason;
    if (!client->Open(options, std::move(callbacks), error ? error : &reason))
        return nullptr;
    return client;
}

} // namespace kestrel::sys
