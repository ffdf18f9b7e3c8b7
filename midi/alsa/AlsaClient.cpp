// Kestrel's ALSA sequencer client: one client with a "midi in" and a
// "midi out" port. Output goes straight to the kernel event by event
// (snd_seq_event_output_direct: nothing waits in alsa-lib's buffer, so no
// drain can leave bytes behind); a full pool is waited out with poll and the
// event tried again. Input is read on a thread of ours through poll, each
// event decoded into bytes as it arrives. Exits of clients and ports come in
// from the System Announce port.

#include "midi/MidiClient.h"
#include "midi/MidiPacing.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace kestrel::sys {
namespace {

// The most the kernel lets a client have in its input pool (cells of 28
// bytes; a 256-byte event takes ten): about 180 full system-exclusive events,
// well over a second at the fastest rate we write, while our thread reads as
// events arrive. The read buffer takes all of it at once.
constexpr int kInputPool = 2000;
constexpr int kOutputPool = 2000;
// 2000 cells of 28 bytes make 56,000 bytes, so a full input pool fits into these 262,144 with room
// to spare.
constexpr size_t kInputBuffer = 256 * 1024;

// kestrel-mirage's ports say what they are with their type: a sampler in
// software. A real sampler's port is an interface's (a kernel client).
constexpr unsigned kEmulatorType = SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_SAMPLE;

std::string Address(int client, int port) {
    return std::to_string(client) + ":" + std::to_string(port);
}

// Reads back what Address writes: "128:0" gives client 128 and port 0. Anything without two
// numbers around a colon returns false, and the outputs must not be used then.
bool ParseAddress(const std::string& address, int* client, int* port) {
    return std::sscanf(address.c_str(), "%d:%d", client, port) == 2;
}

void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Ports, Connect and Write run on the caller's thread, while input is read on m_reader. All three
// callbacks (input, overrun, graph) are called from m_reader, so the client must not be destroyed
// from inside one of them: Close joins that thread.
class AlsaClient final : public MidiClient {
public:
    AlsaClient() = default;
    ~AlsaClient() override { Close(); }

    // Builds everything in the order the reader thread needs it and starts that thread last. On
    // failure it fills in the error, which must not be null here, and returns false with nothing
    // left open. Close puts the members back to their empty state, so the destructor can run it a
    // second time.
    bool Open(const ClientOptions& options, ClientCallbacks callbacks, std::string* error) {
        m_callbacks = std::move(callbacks);
        // alsa-lib prints its own line when /dev/snd/seq is missing; the
        // menus say it in their own words.
        snd_lib_error_set_handler(SilentAlsaError);
        // Non-blocking mode is what lets ReadLoop drain events until -EAGAIN and lets Write get an
        // error back instead of hanging when a pool is full.
        int r = snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
        // The handler is global to alsa-lib, so the default one is put back at once, and errors
        // from other calls are printed as usual.
        snd_lib_error_set_handler(nullptr);
        if (r < 0) {
            m_seq = nullptr;
            *error = std::string("no ALSA sequencer (") + snd_strerror(r) + ")";
            return false;
        }
        snd_seq_set_client_name(m_seq, options.clientName.c_str());
        m_client = snd_seq_client_id(m_seq);
        snd_seq_set_client_pool_input(m_seq, kInputPool);
        snd_seq_set_client_pool_output(m_seq, kOutputPool);
        snd_seq_set_input_buffer_size(m_seq, kInputBuffer);
        const unsigned type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION |
                              (options.emulator ? kEmulatorType : SND_SEQ_PORT_TYPE_SOFTWARE);
        // Our input port always exists: the System Announce port talks to it.
        const std::string inName = options.inPort.empty() ? "announce" : options.inPort;
        // Without a wanted input port the port is only for announcements: it lacks the SUBS_WRITE
        // capability, so other clients cannot subscribe to it, and NO_EXPORT hides it from port
        // lists.
        const unsigned inCaps = options.inPort.empty()
                                    ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT
                                    : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        m_in = snd_seq_create_simple_port(m_seq, inName.c_str(), inCaps, type);
        // Stays empty when the port serves only for announcements. Handle, Connections and
        // InPortName test this name, not m_in, to learn whether there is an input port for MIDI.
        m_inName = options.inPort;
        if (!options.outPort.empty()) {
            m_out = snd_seq_create_simple_port(m_seq, options.outPort.c_str(),
                                               SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                               type);
            m_outName = options.outPort;
        }
        if (m_in < 0 || (!options.outPort.empty() && m_out < 0)) {
            *error = "the ALSA sequencer refused our ports";
            Close();
            return false;
        }
        // From here on, clients and ports that come, go or change reach m_in as events, and Handle
        // turns them into a graph notice.
        snd_seq_connect_from(m_seq, m_in, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        // Small buffers are enough, since the coder objects see only short messages: Write and
        // Handle take system exclusive around them.
        if (snd_midi_event_new(64, &m_encoder) < 0 || snd_midi_event_new(64, &m_decoder) < 0) {
            *error = "out of memory";
            Close();
            return false;
        }
        snd_midi_event_no_status(m_encoder, 1);
        // Makes the decoder write a status byte for each message. Two note-ons come out as 90 3C
        // 40 90 3E 40, not as 90 3C 40 3E 40 with the second status left out.
        snd_midi_event_no_status(m_decoder, 1);
        // Close writes a byte into this pipe to get the reader out of poll without waiting for its
        // timeout.
        if (pipe(m_wake) != 0) {
            *error = "no pipe";
            Close();
            return false;
        }
        // Comes last because ReadLoop uses the sequencer, the decoder and the pipe without
        // checking them.
        m_reader = std::thread([this] { ReadLoop(); });
        return true;
    }

    Api System() const override { return Api::Alsa; }
    // Asks the sequencer each time, so the result is the name the client has now. It is empty if
    // the query fails.
    std::string ClientName() const override {
        snd_seq_client_info_t* info;
        snd_seq_client_info_alloca(&info);
        if (snd_seq_get_client_info(m_seq, info) < 0)
            return std::string();
        return snd_seq_client_info_get_name(info);
    }
    std::string InPortName() const override {
        return m_inName.empty() ? "" : ClientName() + ":" + m_inName;
    }
    std::string OutPortName() const override {
        return m_out < 0 ? "" : ClientName() + ":" + m_outName;
    }

    // Lists the ports of others that can be connected: those that send if senders is true,
    // otherwise those that receive. The alloca structures belong to this call's stack frame, so
    // they are made once before the loops and are not freed.
    std::vector<PortInfo> Ports(bool senders) override {
        std::vector<PortInfo> list;
        const unsigned need = senders ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                      : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        snd_seq_client_info_t* ci;
        snd_seq_port_info_t* pi;
        snd_seq_client_info_alloca(&ci);
        snd_seq_port_info_alloca(&pi);
        // The queries return the next entry after the one given, so -1 starts with the first
        // client, and likewise with the first port of each client below.
        snd_seq_client_info_set_client(ci, -1);
        while (snd_seq_query_next_client(m_seq, ci) >= 0) {
            const int client = snd_seq_client_info_get_client(ci);
            if (client == SND_SEQ_CLIENT_SYSTEM || client == m_client)
                continue;
            snd_seq_port_info_set_client(pi, client);
            snd_seq_port_info_set_port(pi, -1);
            while (snd_seq_query_next_port(m_seq, pi) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(pi);
                // Both bits are needed: a port that can be read but not subscribed to could not be
                // connected by Connect.
                if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
                    continue;
                const unsigned type = snd_seq_port_info_get_type(pi);
                if (!(type & (SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH |
                              SND_SEQ_PORT_TYPE_APPLICATION)))
                    continue;
                list.push_back(Describe(ci, pi));
            }
        }
        return list;
    }

    bool Exists(const PortInfo& port) override {
        int client, number;
        if (!ParseAddress(port.address, &client, &number))
            return false;
        snd_seq_client_info_t* ci;
        snd_seq_port_info_t* pi;
        snd_seq_client_info_alloca(&ci);
        snd_seq_port_info_alloca(&pi);
        // A number is given again to the next client: the name must match too.
        return snd_seq_get_any_client_info(m_seq, client, ci) >= 0 &&
               snd_seq_get_any_port_info(m_seq, client, number, pi) >= 0 &&
               Describe(ci, pi).name == port.name;
    }

    // Asks the kernel for the peers subscribed to our own port, so connections made by other
    // programs are listed too. The list is empty if we have no such port.
    std::vector<PortInfo> Connections(bool input) override {
        std::vector<PortInfo> list;
        // An input port that serves only for announcements counts as no port.
        const int own = input ? (m_inName.empty() ? -1 : m_in) : m_out;
        if (own < 0)
            return list;
        snd_seq_query_subscribe_t* q;
        snd_seq_query_subscribe_alloca(&q);
        snd_seq_addr_t root{static_cast<unsigned char>(m_client), static_cast<unsigned char>(own)};
        snd_seq_query_subscribe_set_root(q, &root);
        // The query type is seen from our port: WRITE subscriptions are those that write into it,
        // so the addresses returned are the senders. READ gives the receivers of our output.
        snd_seq_query_subscribe_set_type(q, input ? SND_SEQ_QUERY_SUBS_WRITE
                                                  : SND_SEQ_QUERY_SUBS_READ);
        snd_seq_query_subscribe_set_index(q, 0);
        snd_seq_client_info_t* ci;
        snd_seq_port_info_t* pi;
        snd_seq_client_info_alloca(&ci);
        snd_seq_port_info_alloca(&pi);
        while (snd_seq_query_port_subscribers(m_seq, q) >= 0) {
            const snd_seq_addr_t* a = snd_seq_query_subscribe_get_addr(q);
            // Leaves out our own subscription to the announce port, and a peer that vanished
            // between the two queries.
            if (a->client != SND_SEQ_CLIENT_SYSTEM &&
                snd_seq_get_any_client_info(m_seq, a->client, ci) >= 0 &&
                snd_seq_get_any_port_info(m_seq, a->client, a->port, pi) >= 0)
                list.push_back(Describe(ci, pi));
            // Each query returns one subscriber by index. The loop ends when the index runs past
            // the last one and the query fails.
            snd_seq_query_subscribe_set_index(q, snd_seq_query_subscribe_get_index(q) + 1);
        }
        return list;
    }

    bool Connect(bool input, const PortInfo& peer, std::string* error) override {
        int client, port;
        if (!ParseAddress(peer.address, &client, &port)) {
            *error = "no such port";
            return false;
        }
        const int r = input ? snd_seq_connect_from(m_seq, m_in, client, port)
                            : snd_seq_connect_to(m_seq, m_out, client, port);
        // -EBUSY means that the subscription exists already, which is the state the caller asked
        // for.
        if (r < 0 && r != -EBUSY) {
            *error = std::string("the ALSA sequencer cannot connect it: ") + snd_strerror(r);
            return false;
        }
        return true;
    }

    void Disconnect(bool input, const PortInfo& peer) override {
        int client, port;
        if (!ParseAddress(peer.address, &client, &port))
            return;
        if (input)
            snd_seq_disconnect_from(m_seq, m_in, client, port);
        else
            snd_seq_disconnect_to(m_seq, m_out, client, port);
    }

    // Sends the bytes as one event to all subscribers of m_out and returns when the kernel has
    // taken it. While there is no room it keeps trying, until abandon returns true; with no
    // abandon function it has no limit of its own. m_encoder is used without a lock, so only one
    // thread may write at a time.
    WriteResult Write(const uint8_t* bytes, size_t count, const std::function<bool()>& abandon,
                      std::string* error) override {
        if (m_out < 0 || count == 0) {
            *error = "nothing to write with";
            return WriteResult::Failed;
        }
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        const uint8_t head = bytes[0];
        bool encoded = false;
        // Data bytes and the pieces of a system-exclusive message (F0 at its start, F7 alone) skip
        // the encoder.
        if (head >= 0x80 && head != 0xF0 && head != 0xF7) {
            // A whole short message: one event of its kind.
            snd_midi_event_reset_encode(m_encoder);
            const long used = snd_midi_event_encode(m_encoder, bytes, static_cast<long>(count), &ev);
            // The encoder stops after the first complete message. 90 3C 40 uses all 3 bytes and
            // gives a note-on; 90 3C uses both but gives no event; 90 3C 40 90 3E 40 stops at 3 of
            // 6. The last two therefore travel as raw bytes, so nothing is lost.
            encoded = used == static_cast<long>(count) && ev.type != SND_SEQ_EVENT_NONE;
            if (!encoded)
                snd_seq_ev_clear(&ev);
        }
        if (!encoded) {
            // System exclusive, a piece of one, or bytes that make no whole
            // message: a SYSEX event carries them as they are.
            snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(count), const_cast<uint8_t*>(bytes));
        }
        snd_seq_ev_set_source(&ev, m_out);
        // Addressed to subscribers and sent without a queue: the event goes out at once, and the
        // pacing is left to the caller.
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        for (;;) {
            const int r = snd_seq_event_output_direct(m_seq, &ev);
            if (r >= 0)
                return WriteResult::Done;
            // These errors mean no room for now. Any other one would come back on each try, so it
            // ends the write.
            if (r != -EAGAIN && r != -ENOMEM && r != -EWOULDBLOCK) {
                *error = std::string("the ALSA sequencer refused an event: ") + snd_strerror(r);
                return WriteResult::Failed;
            }
            // Our pool or the receiver's is full: wait for room and try the
            // same event again.
            if (abandon && abandon()) {
                *error = "abandoned";
                return WriteResult::Failed;
            }
            WaitForRoom();
        }
    }

    size_t Fragment() const override { return kAlsaFragment; }
    uint32_t FastRate() const override { return kAlsaSoftwareRate; }
    // The sequencer is in the kernel, so there is no server that could shut down as with JACK.
    bool Down() const override { return false; }

private:
    // Makes the same name for a port each time, with the address at its end, such as "Synth:out
    // 20:0". Exists compares this whole string, so its format must be the same wherever a PortInfo
    // is made.
    PortInfo Describe(snd_seq_client_info_t* ci, snd_seq_port_info_t* pi) const {
        PortInfo info;
        info.api = Api::Alsa;
        const int client = snd_seq_port_info_get_client(pi);
        const int port = snd_seq_port_info_get_port(pi);
        info.name = std::string(snd_seq_client_info_get_name(ci)) + ":" +
                    snd_seq_port_info_get_name(pi) + " " + Address(client, port);
        info.address = Address(client, port);
        info.hardware = snd_seq_client_info_get_type(ci) == SND_SEQ_KERNEL_CLIENT;
        // Both type bits must be set. Our ordinary ports carry SOFTWARE too, so testing for either
        // bit would take them for an emulator.
        info.emulator =
            !info.hardware && (snd_seq_port_info_get_type(pi) & kEmulatorType) == kEmulatorType;
        return info;
    }

    // Waits at most 5 ms for our own pool to get room, so Write gets to ask abandon again soon.
    void WaitForRoom() {
        const int n = snd_seq_poll_descriptors_count(m_seq, POLLOUT);
        std::vector<pollfd> fds(static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0)
            snd_seq_poll_descriptors(m_seq, fds.data(), static_cast<unsigned>(n), POLLOUT);
        const int ready = n > 0 ? poll(fds.data(), fds.size(), 5) : 0;
        // A full receiver leaves our own pool with room, so poll says yes at
        // once: give the receiver a moment before the next try.
        if (ready != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    // The order matters: m_stop is set before the wake byte is written, so the reader sees it when
    // poll returns, and the thread is joined before the pipe, the decoder and the sequencer that
    // it uses are released.
    void Close() {
        m_stop.store(true);
        if (m_wake[1] >= 0) {
            const char c = 0;
            (void)!write(m_wake[1], &c, 1);
        }
        if (m_reader.joinable())
            m_reader.join();
        for (int& fd : m_wake) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
        if (m_encoder)
            snd_midi_event_free(m_encoder);
        if (m_decoder)
            snd_midi_event_free(m_decoder);
        m_encoder = m_decoder = nullptr;
        if (m_seq)
            snd_seq_close(m_seq);
        m_seq = nullptr;
    }

    // Runs on the reader thread. Appends the MIDI bytes of one event to bytes, or notes that the
    // graph has changed. Announcements are dealt with first, since they come to the same port and
    // must not be taken for MIDI input.
    void Handle(const snd_seq_event_t* ev, std::vector<uint8_t>& bytes) {
        if (ev->source.client == SND_SEQ_CLIENT_SYSTEM) {
            switch (ev->type) {
            case SND_SEQ_EVENT_CLIENT_START:
            case SND_SEQ_EVENT_CLIENT_EXIT:
            case SND_SEQ_EVENT_CLIENT_CHANGE:
            case SND_SEQ_EVENT_PORT_START:
            case SND_SEQ_EVENT_PORT_EXIT:
            case SND_SEQ_EVENT_PORT_CHANGE:
            case SND_SEQ_EVENT_PORT_SUBSCRIBED:
            case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
                m_graphChanged = true;
                break;
            default:
                break;
            }
            return;
        }
        if (m_inName.empty() || ev->dest.port != m_in)
            return;
        switch (ev->type) {
        case SND_SEQ_EVENT_SYSEX: {
            const auto* p = static_cast<const uint8_t*>(ev->data.ext.ptr);
            // Copied at once, because the event's data lies in alsa-lib's input buffer and is
            // valid only until the next read.
            bytes.insert(bytes.end(), p, p + ev->data.ext.len);
            return;
        }
        case SND_SEQ_EVENT_CLOCK:
        case SND_SEQ_EVENT_SENSING:
            return; // timing and sensing are not wanted
        default: {
            // One event can unpack into several messages: an NRPN event becomes four control
            // changes, 12 bytes with their status bytes. An event with no MIDI form gives a
            // negative count and adds nothing.
            uint8_t buffer[16];
            const long n = snd_midi_event_decode(m_decoder, buffer, sizeof buffer, ev);
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            return;
        }
        }
    }

    // Each round waits in poll, drains all pending events into one run of bytes and then makes the
    // callbacks: input first, then overrun, then graph. One input call can thus hold several
    // messages, or a piece of a long one.
    void ReadLoop() {
        const int n = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(static_cast<size_t>(n) + 1);
        snd_seq_poll_descriptors(m_seq, fds.data(), static_cast<unsigned>(n), POLLIN);
        fds[static_cast<size_t>(n)] = pollfd{m_wake[0], POLLIN, 0};
        std::vector<uint8_t> bytes;
        while (!m_stop.load()) {
            // The timeout makes the loop look at m_stop at least every 200 ms, even if no wake
            // byte comes.
            poll(fds.data(), fds.size(), 200);
            if (m_stop.load())
                break;
            bool overrun = false;
            for (;;) {
                snd_seq_event_t* ev = nullptr;
                const int r = snd_seq_event_input(m_seq, &ev);
                if (r == -ENOSPC) {
                    overrun = true; // the kernel dropped events for us
                    continue;
                }
                if (r < 0 || ev == nullptr)
                    break; // -EAGAIN: all read
                Handle(ev, bytes);
            }
            if (!bytes.empty() && m_callbacks.input)
                m_callbacks.input(bytes.data(), bytes.size());
            bytes.clear();
            if (overrun && m_callbacks.overrun)
                m_callbacks.overrun();
            if (m_graphChanged) {
                // Cleared before the call. A burst of announcements read in one round gives a
                // single graph notice.
                m_graphChanged = false;
                if (m_callbacks.graph)
                    m_callbacks.graph();
            }
        }
    }

    ClientCallbacks m_callbacks;
    snd_seq_t* m_seq = nullptr;
    int m_client = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_inName, m_outName;
    snd_midi_event_t* m_encoder = nullptr;
    snd_midi_event_t* m_decoder = nullptr;
    // Read end and write end; -1 means not open, which Close relies on.
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    // Needs no atomic: only the reader thread touches it, in Handle and ReadLoop.
    bool m_graphChanged = false;
    std::thread m_reader;
};

} // namespace

// The caller may pass a null error; the reason then goes into a local string, since Open writes
// through the pointer unchecked. Returns null on failure.
std::unique_ptr<MidiClient> OpenAlsaClient(const ClientOptions& options, ClientCallbacks callbacks,
                                           std::string* error) {
    auto client = std::make_unique<AlsaClient>();
    std::string reason;
    if (!client->Open(options, std::move(callbacks), error ? error : &reason))
        return nullptr;
    return client;
}

} // namespace kestrel::sys
