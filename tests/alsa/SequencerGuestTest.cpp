// The kernel sequencer that the ALSA tests run against (tools/alsa-vm/run.sh
// boots it with snd-seq and snd-virmidi): the clients are there, and bytes go
// both ways between a virtual raw MIDI port and a sequencer client. The ALSA
// client's own tests build on exactly this, so when they fail this tells
// whether the guest or our code is at fault.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded guest under software emulation; only a guard
// against waiting forever, never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(10);

constexpr int kFirstVirmidiClient = 16;
constexpr int kVirmidiPorts = 4;

bool InGuest() {
    const char* v = std::getenv("KESTREL_ALSA_VM");
    return v != nullptr && std::string(v) == "1";
}

// alsa-lib keeps the parsed configuration for the life of the process; give
// it back so that the leak checker sees only what the tests lose.
class AlsaConfigRelease : public ::testing::Environment {
public:
    void TearDown() override { snd_config_update_free_global(); }
};
const auto* const kRelease = ::testing::AddGlobalTestEnvironment(new AlsaConfigRelease);

struct PortInfo {
    std::string name;
    unsigned caps = 0;
};

struct ClientInfo {
    std::string name;
    snd_seq_client_type_t type = SND_SEQ_USER_CLIENT;
    int card = -1;
    std::map<int, PortInfo> ports;
};

class SequencerGuest : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside the guest a machine without the sequencer or without
        // snd-virmidi skips; inside, either is a broken guest and fails.
        if (!InGuest() && access("/dev/snd/seq", F_OK) != 0)
            GTEST_SKIP() << "no ALSA sequencer here; tools/alsa-vm/run.sh runs this in a guest";
        ASSERT_EQ(snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK), 0)
            << "cannot open the sequencer";
        snd_seq_set_client_name(m_seq, "kestrel guest check");
        m_client = snd_seq_client_id(m_seq);
        ASSERT_GE(m_client, 128) << "a program's client is a user client";
        if (!InGuest() && Clients().count(kFirstVirmidiClient) == 0)
            GTEST_SKIP() << "snd-virmidi is not loaded here";
    }

    void TearDown() override {
        if (m_seq != nullptr)
            snd_seq_close(m_seq);
        for (int fd : m_fds)
            close(fd);
    }

    std::map<int, ClientInfo> Clients() const {
        std::map<int, ClientInfo> all;
        snd_seq_client_info_t* c;
        snd_seq_port_info_t* p;
        snd_seq_client_info_alloca(&c);
        snd_seq_port_info_alloca(&p);
        snd_seq_client_info_set_client(c, -1);
        while (snd_seq_query_next_client(m_seq, c) >= 0) {
            const int id = snd_seq_client_info_get_client(c);
            ClientInfo& info = all[id];
            info.name = snd_seq_client_info_get_name(c);
            info.type = snd_seq_client_info_get_type(c);
            info.card = snd_seq_client_info_get_card(c);
            snd_seq_port_info_set_client(p, id);
            snd_seq_port_info_set_port(p, -1);
            while (snd_seq_query_next_port(m_seq, p) >= 0)
                info.ports[snd_seq_port_info_get_port(p)] = {snd_seq_port_info_get_name(p),
                                                             snd_seq_port_info_get_capability(p)};
        }
        return all;
    }

    int MakePort(unsigned caps) {
        const int port = snd_seq_create_simple_port(m_seq, "check", caps,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC |
                                                        SND_SEQ_PORT_TYPE_APPLICATION);
        EXPECT_GE(port, 0);
        return port;
    }

    int OpenRaw(int device, int flags) {
        const std::string path = "/dev/snd/midiC0D" + std::to_string(device);
        const int fd = open(path.c_str(), flags);
        EXPECT_GE(fd, 0) << "cannot open " << path;
        if (fd >= 0)
            m_fds.push_back(fd);
        return fd;
    }

    // Events reaching our client, turned back into MIDI bytes, until `want`
    // bytes came or the guard ran out. Every event's source goes into
    // `sources` and its type into `types`.
    Bytes ReadEvents(size_t want, std::vector<snd_seq_addr_t>* sources = nullptr,
                     std::vector<int>* types = nullptr) {
        snd_midi_event_t* decoder = nullptr;
        EXPECT_EQ(snd_midi_event_new(4096, &decoder), 0);
        if (decoder == nullptr)
            return {};
        snd_midi_event_no_status(decoder, 1); // every message with its status byte
        Bytes got;
        std::vector<pollfd> fds(snd_seq_poll_descriptors_count(m_seq, POLLIN));
        snd_seq_poll_descriptors(m_seq, fds.data(), fds.size(), POLLIN);
        const auto until = Clock::now() + kPatience;
        while (got.size() < want && Clock::now() < until) {
            snd_seq_event_t* ev = nullptr;
            const int r = snd_seq_event_input(m_seq, &ev);
            if (r == -EAGAIN) {
                poll(fds.data(), fds.size(), 100);
                continue;
            }
            EXPECT_GE(r, 0) << "sequencer input: " << snd_strerror(r);
            if (r < 0)
                break;
            if (sources)
                sources->push_back(ev->source);
            if (types)
                types->push_back(ev->type);
            if (ev->type == SND_SEQ_EVENT_SYSEX) {
                // A system-exclusive event carries its bytes as they are.
                const auto* data = static_cast<const uint8_t*>(ev->data.ext.ptr);
                got.insert(got.end(), data, data + ev->data.ext.len);
                continue;
            }
            uint8_t buf[16];
            const long n = snd_midi_event_decode(decoder, buf, sizeof buf, ev);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
        snd_midi_event_free(decoder);
        return got;
    }

    snd_seq_t* m_seq = nullptr;
    int m_client = -1;
    std::vector<int> m_fds;
};

// A note, a system-exclusive message longer than one sequencer event holds
// (the kernel cuts it into several), a program change and a note off.
Bytes Traffic() {
    Bytes b = {0x90, 0x3C, 0x64};
    b.push_back(0xF0);
    for (int i = 0; i < 1500; ++i)
        b.push_back(static_cast<uint8_t>((i * 11) & 0x7F));
    b.push_back(0xF7);
    for (uint8_t x : {0xC0, 0x05, 0x80, 0x3C, 0x40})
        b.push_back(x);
    return b;
}

TEST_F(SequencerGuest, HasTheSystemTheThroughPortsAndFourVirtualRawMidiKernelClients) {
    const auto clients = Clients();
    ASSERT_EQ(clients.count(0), 1u);
    EXPECT_EQ(clients.at(0).name, "System");
    ASSERT_EQ(clients.at(0).ports.count(1), 1u) << "the Announce port that tells of exits";
    EXPECT_EQ(clients.at(0).ports.at(1).name, "Announce");

    ASSERT_EQ(clients.count(14), 1u);
    EXPECT_EQ(clients.at(14).name, "Midi Through");
    EXPECT_EQ(clients.at(14).ports.size(), 2u) << "the guest loads snd-seq-dummy with two ports";

    const unsigned both = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                          SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    for (int n = 0; n < kVirmidiPorts; ++n) {
        const int id = kFirstVirmidiClient + n;
        SCOPED_TRACE("client " + std::to_string(id));
        ASSERT_EQ(clients.count(id), 1u);
        const ClientInfo& c = clients.at(id);
        EXPECT_EQ(c.name, "Virtual Raw MIDI 0-" + std::to_string(n));
        EXPECT_EQ(c.type, SND_SEQ_KERNEL_CLIENT) << "as a USB interface's client is";
        EXPECT_EQ(c.card, 0);
        ASSERT_EQ(c.ports.count(0), 1u);
        EXPECT_EQ(c.ports.at(0).name, "VirMIDI 0-" + std::to_string(n));
        EXPECT_EQ(c.ports.at(0).caps & both, both);
    }

    ASSERT_EQ(clients.count(m_client), 1u);
    EXPECT_EQ(clients.at(m_client).name, "kestrel guest check");
    EXPECT_EQ(clients.at(m_client).type, SND_SEQ_USER_CLIENT);
}

TEST_F(SequencerGuest, BytesWrittenToTheRawSideArriveInOrderAsEventsFromClient16) {
    const int port = MakePort(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    ASSERT_EQ(snd_seq_connect_from(m_seq, port, kFirstVirmidiClient, 0), 0);
    const int raw = OpenRaw(0, O_WRONLY);
    ASSERT_GE(raw, 0);

    const Bytes sent = Traffic();
    ASSERT_EQ(write(raw, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));

    std::vector<snd_seq_addr_t> sources;
    std::vector<int> types;
    const Bytes got = ReadEvents(sent.size(), &sources, &types);
    EXPECT_EQ(got, sent);
    ASSERT_FALSE(sources.empty());
    for (const snd_seq_addr_t& a : sources) {
        EXPECT_EQ(a.client, kFirstVirmidiClient);
        EXPECT_EQ(a.port, 0);
    }
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(types.front(), SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(types[1], SND_SEQ_EVENT_SYSEX);
    EXPECT_GT(std::count(types.begin(), types.end(), SND_SEQ_EVENT_SYSEX), 1)
        << "a long message comes in several events";
    EXPECT_EQ(types[types.size() - 2], SND_SEQ_EVENT_PGMCHANGE);
    EXPECT_EQ(types.back(), SND_SEQ_EVENT_NOTEOFF);
}

TEST_F(SequencerGuest, EventsSentToClient16AreReadFromTheRawSideAndNowhereElse) {
    const int port = MakePort(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    ASSERT_EQ(snd_seq_connect_to(m_seq, port, kFirstVirmidiClient, 0), 0);
    const int raw = OpenRaw(0, O_RDONLY | O_NONBLOCK);
    const int other = OpenRaw(1, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(raw, 0);
    ASSERT_GE(other, 0);
    // A virtual raw MIDI port's input takes events only once a read or poll
    // has started it; before that they are dropped.
    uint8_t none;
    EXPECT_EQ(read(raw, &none, 1), -1);
    EXPECT_EQ(read(other, &none, 1), -1);

    snd_midi_event_t* encoder = nullptr;
    ASSERT_EQ(snd_midi_event_new(4096, &encoder), 0);
    const Bytes sent = Traffic();
    // One event per message, as a program sends them; the system-exclusive
    // message in one event of its full length.
    size_t at = 0;
    while (at < sent.size()) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        const long used = snd_midi_event_encode(encoder, sent.data() + at, sent.size() - at, &ev);
        ASSERT_GT(used, 0);
        at += used;
        if (ev.type == SND_SEQ_EVENT_NONE)
            continue;
        snd_seq_ev_set_source(&ev, port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        int r;
        while ((r = snd_seq_event_output_direct(m_seq, &ev)) == -EAGAIN)
            usleep(1000);
        ASSERT_GE(r, 0) << snd_strerror(r);
    }
    snd_midi_event_free(encoder);

    Bytes got;
    const auto until = Clock::now() + kPatience;
    while (got.size() < sent.size() && Clock::now() < until) {
        pollfd p{raw, POLLIN, 0};
        poll(&p, 1, 100);
        uint8_t buf[512];
        const ssize_t n = read(raw, buf, sizeof buf);
        if (n > 0)
            got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(read(other, &none, 1), -1) << "client 17's raw side got bytes meant for 16";
}

} // namespace
