// End to end over a private JACK server (dummy driver): through the device
// layer, out of one JACK port, through a peer that passes every event on,
// and back in through another; and the faults: the server killed during a
// transfer, the peer's ports gone, no server at all.
#include "midi/MidiDeviceLayer.h"
#include "midi/SysExReceiver.h"
#include "midi/SysExSender.h"

#include "MidiTestSupport.h"
#include "support/JackServer.h"
#include "support/LayerHelpers.h"
#include "support/ScriptedDevice.h"

#include "midi/MidiClient.h"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kestrel::test {
namespace {

// A JACK client with a MIDI input and output: every event that comes in
// goes out in the same cycle.
class ThruPeer {
public:
    // physical: the ports say they are hardware, as those of a MIDI
    // interface bridged into JACK do. emulator: they say they are
    // kestrel-mirage's.
    explicit ThruPeer(const std::string& name, bool physical = false, bool emulator = false) {
        // JackNoStartServer makes the open fail when no server runs, rather than launch one. The
        // constructor then returns with all pointers null, and the caller learns of it through
        // Ok().
        jack_status_t status;
        m_client = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (m_client == nullptr)
            return;
        const unsigned long hw = physical ? (JackPortIsPhysical | JackPortIsTerminal) : 0;
        // JACK names a port's direction from its owner's side: others write into "in", so the
        // device layer lists it as an output device, and "out" as an input device.
        m_in = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | hw, 0);
        m_out =
            jack_port_register(m_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | hw, 0);
        // The property hangs on each port's uuid, so both ports are marked, and before the client
        // is activated.
        if (emulator)
            for (jack_port_t* p : {m_in, m_out})
                jack_set_property(m_client, jack_port_uuid(p), sys::kEmulatorJackProperty, "1",
                                  nullptr);
        // The callback has to be set before activation, and the ports registered before both: once
        // the client is active, JACK may call Process at any moment from its own thread.
        jack_set_process_callback(m_client, &ThruPeer::Process, this);
        jack_activate(m_client);
        // Without JackUseExactName the server may hand out another name when the requested one is
        // taken. The port names are built from the name actually given.
        m_name = jack_get_client_name(m_client);
    }
    ~ThruPeer() { Close(); }
    // May be called more than once: a test closes the peer early to make its ports vanish, and the
    // destructor comes through here again.
    void Close() {
        if (m_client != nullptr)
            jack_client_close(m_client);
        m_client = nullptr;
    }
    bool Ok() const { return m_client != nullptr && m_in != nullptr && m_out != nullptr; }
    std::string InName() const { return m_name + ":in"; }
    std::string OutName() const { return m_name + ":out"; }

private:
    // Runs on JACK's real-time thread, so it takes no lock and allocates nothing. The test thread
    // sees its results only through the two atomics.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<ThruPeer*>(arg);
        void* in = jack_port_get_buffer(self->m_in, frames);
        void* out = jack_port_get_buffer(self->m_out, frames);
        // JACK requires a MIDI output buffer to be cleared in each cycle before events are
        // written. Without this, events of an earlier cycle could go out again.
        jack_midi_clear_buffer(out);
        const uint32_t n = jack_midi_get_event_count(in);
        for (uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, in, i) == 0) {
                jack_midi_event_write(out, e.time, e.buffer, e.size);
                self->events.fetch_add(1);
                size_t largest = self->largest.load();
                // Raises the maximum without a lock. A failed exchange reloads largest, so the
                // test is made again with the current value: with 300 stored, an event of 1,024
                // bytes replaces it and one of 200 ends the loop at once.
                while (e.size > largest && !self->largest.compare_exchange_weak(largest, e.size)) {
                }
            }
        }
        return 0;
    }

public:
    std::atomic<size_t> events{0};
    std::atomic<size_t> largest{0}; // the longest event seen

private:
    jack_client_t* m_client = nullptr;
    jack_port_t* m_in = nullptr;
    jack_port_t* m_out = nullptr;
    std::string m_name;
};

// Returns the index of the first device whose description matches, or -1, which the callers catch
// with ASSERT_GE(..., 0). Indices are counted separately for inputs and outputs.
int FindDevice(bool output, const std::string& name) {
    MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
    const uint32_t n = output ? layer.GetNumOutDevices() : layer.GetNumInDevices();
    for (uint32_t i = 0; i < n; ++i) {
        char d[MIDI_DESCRIPTION_SIZE];
        if (output)
            layer.GetMidiOutDescription(i, d);
        else
            layer.GetMidiInDescription(i, d);
        // A description holds at most MIDI_DESCRIPTION_SIZE - 1 characters, so only that much of
        // the name is compared: a longer name matches its cut form, a shorter one must match in
        // full.
        if (name.compare(0, MIDI_DESCRIPTION_SIZE - 1, d) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Keeps system-exclusive input as a flat byte stream, one byte from data1 of each record with
// status 0xF0. Records of other kinds are only counted, so a test can show that none slipped in.
class Collector : public CMidiInPort {
public:
    bool OnMidiRecord(const MidiRecord* r) override {
        if (r->status == 0xF0)
            bytes.push_back(r->data1);
        else
            ++others;
        return true;
    }
    std::vector<uint8_t> bytes;
    int others = 0;
};

class JackTransport : public ::testing::Test {
protected:
    void SetUp() override {
        // The server has to be up before the peer is made, as the peer does not start one. A
        // failed ASSERT here keeps the test body from running.
        ASSERT_TRUE(server.Start()) << server.Log();
        peer = std::make_unique<ThruPeer>("kestrel-test-thru");
        ASSERT_TRUE(peer->Ok());
        sender.CreateNotifyWindow(&form);
        receiver.CreateNotifyWindow(&form);
    }
    void TearDown() override {
        sender.Close();
        receiver.Close();
        // The devices are closed while the peer still exists, and FinishClosing follows once both
        // sides have let go.
        peer.reset();
        layer->FinishClosing();
        if (HasFailure())
            std::fprintf(stderr, "JACK server log:\n%s\n", server.Log().c_str());
    }

    // Opens the sender on the peer's input and the given port on its output.
    void OpenBoth(CMidiInPort& in) {
        const int out = FindDevice(true, peer->InName());
        const int inIndex = FindDevice(false, peer->OutName());
        ASSERT_GE(out, 0);
        ASSERT_GE(inIndex, 0);
        // The input is open and started before the output exists, so nothing sent can come back
        // before someone listens.
        ASSERT_TRUE(in.Open(static_cast<uint32_t>(inIndex), MIDI_OPEN_FLAGS));
        in.Start();
        ASSERT_TRUE(sender.Open(static_cast<uint32_t>(out), MIDI_OPEN_FLAGS));
    }

    // Members are destroyed in reverse order: the sender and receiver go before the window and the
    // layer they use, and the server, declared first, goes last.
    JackServer server;
    std::unique_ptr<ThruPeer> peer;
    LayerWith layer{{}, nullptr, true};
    RecordingWindow form;
    CSysExSender sender;
    CSysExReceiver receiver;
};

TEST_F(JackTransport, A131078ByteMessageGoesOutAndComesBackByteForByte) {
    OpenBoth(receiver);
    // A software port, of a peer that may be a bridge to a real sampler.
    EXPECT_EQ(layer->GetPortRate(sender.GetHandle()), 3125u);
    // The user's rate goes beyond the wire's (131 KB at the wire take 42 s,
    // beyond the wait below).
    layer->SetOutputSettings(OutputSettings{1000000, 0});
    // rfind with position 0 looks only at the start of the name, so this is a "starts with" test.
    for (uint32_t i = 0; i < layer->GetNumInDevices(); ++i)
        EXPECT_NE(layer->GetMidiInName(i).rfind("Kestrel:", 0), 0u)
            << "our own ports are not listed: " << layer->GetMidiInName(i);

    const std::vector<uint8_t> bytes = SamplerReplyBytes(131078);
    SysExBytesRequest message(bytes.data(), bytes.size());
    RecordingStatus status;
    // The receiver is armed before the first byte leaves, so the start of the reply cannot be
    // missed.
    receiver.Begin(3, &status);
    sender.Send(&message, WM_WAVETABLE_SENT, &status);
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_REPLY_RECEIVED) == 1; }, 20000))
        << "got " << receiver.GetByteCount();
    EXPECT_EQ(form.Count(WM_WAVETABLE_SENT), 1);
    ASSERT_EQ(receiver.GetByteCount(), bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(receiver.GetBuffer(), receiver.GetBuffer() + bytes.size()),
              bytes);
    EXPECT_FALSE(layer->IsLost(sender.GetHandle()));
    EXPECT_LE(peer->largest.load(), 1024u) << "system-exclusive fragments of at most 1,024 bytes";
    // 131,078 / 1,024 is a little over 128, so fragments within the limit above must number at
    // least 129.
    EXPECT_GE(peer->events.load(), 128u);
}

TEST_F(JackTransport, TwoThousandBackToBackKeyMessagesArriveInOrderNoneLost) {
    Collector in;
    in.CreateNotifyWindow(&form);
    OpenBoth(in);
    layer->SetOutputSettings(OutputSettings{1000000, 0});
    std::vector<uint8_t> expected;
    for (int i = 0; i < 2000; ++i) {
        // The pair of arguments repeats only every 220 messages (i = 0 gives 0, 0; i = 23 gives 1,
        // 1), so neighbours differ and a swapped or missing message shows in the byte comparison.
        SysExKeysRequest keys(static_cast<uint8_t>(i % 22), static_cast<uint8_t>((i / 22) % 10));
        expected.insert(expected.end(), keys.GetBytes(), keys.GetBytes() + keys.GetLength());
        sender.Send(&keys, 0, nullptr);
        // keys lives for one pass of the loop, so the sender must be done with it before the pass
        // ends.
        if (sender.IsBusy()) {
            ASSERT_TRUE(PumpUntil([&] { return !sender.IsBusy(); }));
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return in.bytes.size() >= expected.size(); }, 20000))
        << "got " << in.bytes.size() << " of " << expected.size();
    // The wait above ends as soon as enough bytes are in. This extra time lets surplus ones
    // arrive, so that the exact comparison catches duplicates too.
    PumpFor(50);
    EXPECT_EQ(in.bytes, expected);
    EXPECT_EQ(in.others, 0);
    // TearDown closes only the fixture's own receiver, so this local port must be closed before it
    // goes out of scope.
    in.Close();
}

TEST_F(JackTransport, AReplyCutOffOnTheWayDoesNotComeInFrontOfTheNextOne) {
    OpenBoth(receiver);
    // Seven bytes with no closing 0xF7, so the receiver is left in the middle of a message.
    const uint8_t cut[] = {0xF0, 0x0F, 0x01, 0x05, 0x01, 0x02, 0x03};
    SysExBytesRequest partial(cut, sizeof cut);
    SysExConfigRequest request;
    receiver.Begin(4, nullptr);
    sender.Send(&partial, 0, nullptr);
    PumpFor(50);
    receiver.Interrupt();
    receiver.Begin(4, nullptr);
    sender.Send(&request, 0, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_REPLY_RECEIVED) == 1; }));
    // Had the seven stale bytes stayed in front, the count would be 12 instead of 5.
    ASSERT_EQ(receiver.GetByteCount(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(receiver.GetBuffer(), receiver.GetBuffer() + 5),
              (std::vector<uint8_t>{0xF0, 0x0F, 0x01, 0x00, 0xF7}));
}

TEST_F(JackTransport, TheServerKilledMidTransferIsReportedAndSurvived) {
    OpenBoth(receiver);
    layer->SetOutputSettings(OutputSettings{20000, 0}); // 131 KB would take 6.5 s
    const std::vector<uint8_t> bytes = SamplerReplyBytes(131078);
    SysExBytesRequest message(bytes.data(), bytes.size());
    receiver.Begin(3, nullptr);
    sender.Send(&message, WM_WAVETABLE_SENT, nullptr);
    // Half way there on both sides: the receiver counts the message as it
    // comes in.
    ASSERT_TRUE(PumpUntil([&] { return sender.GetIndex() > 10000; }));
    ASSERT_TRUE(PumpUntil([&] { return receiver.GetByteCount() > 8000; }));

    ::testing::internal::CaptureStderr();
    server.Kill();
    const MidiHandle out = sender.GetHandle();
    // The outcomes are kept in variables and checked later: a failing ASSERT here would leave the
    // test with stderr still captured.
    const bool lost = PumpUntil([&] { return layer->IsLost(out); }, 10000);
    // Whatever the sender had left is taken and dropped, so it finishes.
    const bool finished = PumpUntil([&] { return !sender.IsBusy(); }, 10000);
    PumpFor(100);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(lost);
    EXPECT_TRUE(finished);
    EXPECT_NE(err.find("lost (the JACK server has shut down)"), std::string::npos) << err;
    EXPECT_TRUE(receiver.IsReceiving()) << "the reply never ended";
    EXPECT_EQ(form.Count(WM_REPLY_RECEIVED), 0);
    receiver.Interrupt();
    sender.Close();
    receiver.Close();
    peer.reset();
    layer->FinishClosing(); // nothing of ours is left on the dead server

    // A later open of another device works: the in-process one, and a port
    // of a new server.
    auto device = std::make_shared<ScriptedDevice>("Fresh");
    layer->RegisterInProcessDevice(device);
    ASSERT_EQ(FindDevice(true, "Fresh"), 0);
    ASSERT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));
    sender.NoteOn(1, 60, 64);
    // Channel 1 is sent as 0x90, so channels count from one in the call and from zero in the
    // status byte. The bytes are checked without pumping: the note reaches an in-process device at
    // once.
    EXPECT_EQ(device->Written(), (std::vector<uint8_t>{0x90, 60, 64}));
    sender.Close();
    layer->UnregisterInProcessDevice(device.get());

    JackServer second(true);
    ASSERT_TRUE(second.Start()) << second.Log();
    peer = std::make_unique<ThruPeer>("kestrel-test-thru");
    ASSERT_TRUE(peer->Ok());
    // The count above found no server; it is asked again once the event
    // loop has turned, as it has before a user can open a menu.
    PumpFor(1);
    layer->SetOutputSettings(OutputSettings{});
    OpenBoth(receiver);
    SysExConfigRequest request;
    // Drops the notifications of the broken transfer, so that Count sees only those of the new
    // one.
    form.posted.clear();
    receiver.Begin(4, nullptr);
    sender.Send(&request, 0, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_REPLY_RECEIVED) == 1; }));
    EXPECT_EQ(receiver.GetByteCount(), 5u);
}

TEST_F(JackTransport, APeerWhosePortsVanishIsReportedAndWritingStops) {
    OpenBoth(receiver);
    layer->SetOutputSettings(OutputSettings{20000, 0});
    const std::vector<uint8_t> bytes = SamplerReplyBytes(40000);
    SysExBytesRequest message(bytes.data(), bytes.size());
    receiver.Begin(3, nullptr);
    sender.Send(&message, WM_WAVETABLE_SENT, nullptr);
    // At 20,000 bytes a second the 40,000 bytes take about 2 s, so at 8,000 most of the transfer
    // is still to come when the ports go.
    ASSERT_TRUE(PumpUntil([&] { return sender.GetIndex() > 8000; }));

    ::testing::internal::CaptureStderr();
    peer->Close();
    const MidiHandle out = sender.GetHandle();
    const MidiHandle in = receiver.GetHandle();
    const bool lost = PumpUntil([&] { return layer->IsLost(out) && layer->IsLost(in); }, 10000);
    const bool finished = PumpUntil([&] { return !sender.IsBusy(); }, 10000);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(lost);
    EXPECT_TRUE(finished);
    EXPECT_NE(err.find("lost (its port is gone)"), std::string::npos) << err;
    // Nothing may stay queued for a port that is gone.
    EXPECT_EQ(layer->GetQueuedBytes(out), 0u);
    EXPECT_TRUE(receiver.IsReceiving()) << "the rest of the message never came";

    // The next open of another port on the same server works.
    sender.Close();
    receiver.Close();
    peer = std::make_unique<ThruPeer>("kestrel-test-thru2");
    ASSERT_TRUE(peer->Ok());
    layer->SetOutputSettings(OutputSettings{});
    OpenBoth(receiver);
    SysExConfigRequest request;
    form.posted.clear();
    receiver.Begin(4, nullptr);
    sender.Send(&request, 0, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_REPLY_RECEIVED) == 1; }));
    EXPECT_EQ(receiver.GetByteCount(), 5u);
}

// Lower bounds only: a loaded machine makes a transfer slower, never faster.
TEST_F(JackTransport, PacingFollowsThePortKindAndTheUsersSettings) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    };

    OpenBoth(receiver);
    layer->SetOutputSettings(OutputSettings{10000, 0});
    const std::vector<uint8_t> bytes = SamplerReplyBytes(5000);
    SysExBytesRequest message(bytes.data(), bytes.size());
    receiver.Begin(3, nullptr);
    auto start = Clock::now();
    sender.Send(&message, 0, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_REPLY_RECEIVED) == 1; }));
    // The first 1,024 bytes may leave in one burst, so only the other 3,976 are sure to be paced:
    // at least 0.3976 s.
    EXPECT_GE(seconds(start), (5000.0 - 1024.0) / 10000.0) << "a slower rate of the user's";
    EXPECT_EQ(receiver.GetByteCount(), 5000u);

    Collector in;
    in.CreateNotifyWindow(&form);
    receiver.Close();
    sender.Close();
    OpenBoth(in);
    layer->SetOutputSettings(OutputSettings{0, 40});
    start = Clock::now();
    size_t expected = 0;
    for (int i = 0; i < 10; ++i) {
        SysExKeysRequest keys(static_cast<uint8_t>(i));
        expected += static_cast<size_t>(keys.GetLength());
        sender.Send(&keys, 0, nullptr);
        // Each short message is finished with when Send returns, so the pauses have to show in the
        // arrival times, not in a busy sender.
        ASSERT_FALSE(sender.IsBusy());
    }
    ASSERT_TRUE(PumpUntil([&] { return in.bytes.size() == expected; }));
    // Ten messages have nine pauses between them, 0.36 s; the one after the last cannot be seen
    // from the receiving end.
    EXPECT_GE(seconds(start), 9 * 0.040) << "a pause after each message";
    in.Close();
    sender.Close();

    layer->SetOutputSettings(OutputSettings{});
    ThruPeer hardware("kestrel-test-interface", true);
    ASSERT_TRUE(hardware.Ok());
    const int out = FindDevice(true, hardware.InName());
    ASSERT_GE(out, 0);
    ASSERT_TRUE(sender.Open(static_cast<uint32_t>(out), MIDI_OPEN_FLAGS));
    EXPECT_EQ(layer->GetPortRate(sender.GetHandle()), 3125u) << "the wire rate for hardware";
    sender.Close();
    // The one peer taken to be fast: kestrel-mirage, which says so.
    ThruPeer emulator("kestrel-test-emulator", false, true);
    ASSERT_TRUE(emulator.Ok());
    const int fast = FindDevice(true, emulator.InName());
    ASSERT_GE(fast, 0);
    ASSERT_TRUE(sender.Open(static_cast<uint32_t>(fast), MIDI_OPEN_FLAGS));
    EXPECT_EQ(layer->GetPortRate(sender.GetHandle()), 1000000u);
    sender.Close();
    // hardware and emulator are local and end with this test, so the closing is completed while
    // their ports still exist.
    layer->FinishClosing();
}

TEST(JackAbsent, WithNoServerOnlyInProcessDevicesAreListedAndNoServerStarts) {
    // The process id keeps the name from matching a server that happens to run. libjack takes its
    // default server name from this variable, so it is set before the layer is made.
    const std::string name = "kestrel-test-none-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    auto device = std::make_shared<ScriptedDevice>("Kestrel Virtual Mirage");
    ::testing::internal::CaptureStderr();
    {
        // The inner scope destroys the sender and the layer before stderr is read, so whatever
        // they print while closing is checked as well.
        LayerWith layer({device}, nullptr, true);
        const uint32_t inCount = layer->GetNumInDevices();
        const uint32_t outCount = layer->GetNumOutDevices();
        if (access("/dev/snd/seq", F_OK) != 0) {
            // No ALSA sequencer either (as on the build machines): only ours.
            EXPECT_EQ(inCount, 1u);
            EXPECT_EQ(outCount, 1u);
        }
        char d[MIDI_DESCRIPTION_SIZE];
        layer->GetMidiOutDescription(0, d);
        EXPECT_STREQ(d, "Kestrel Virtual Mirage");
        RecordingWindow form;
        CSysExSender sender;
        sender.CreateNotifyWindow(&form);
        EXPECT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));
        // outCount is one past the last valid index, so the open must fail; results up to
        // MIDI_HANDLE_INVALID_MAX are not handles.
        EXPECT_LE(layer->OpenMidiOut(&form, outCount, 0, MIDI_OPEN_FLAGS), MIDI_HANDLE_INVALID_MAX);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("JACK server not running"), std::string::npos)
        << "nothing asks for a server that is not there: " << err;
    jack_status_t status;
    // The probe looks for the same server name and may not start one itself, so it could connect
    // only if the layer had caused a server to run.
    jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
    EXPECT_EQ(probe, nullptr) << "no server was started";
    if (probe != nullptr)
        jack_client_close(probe);
}

} // namespace
} // namespace kestrel::test
