// Kestrel's own MIDI path against kestrel-mirage in another process, over a
// real MIDI system (a private JACK server, or the ALSA sequencer:
// support/TestMidiSystem.h): the device layer lists the program's ports, and the
// program's sender and receiver fetch the configuration and both banks,
// make a key edit, and move a whole wavesample out and back, byte for byte.

#include "MirageProcess.h"
#include "support/EventPump.h"
#include "support/LayerHelpers.h"
#include "support/TestMidiSystem.h"

#include "emulator/MirageModel.h"
#include "midi/MidiDeviceLayer.h"
#include "midi/SysExReceiver.h"
#include "midi/SysExSender.h"
#include "midi/WindowMessages.h"
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "mirage/Nybble.h"
#include "mirage/SysExRequest.h"

#include "midi/MidiClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <unistd.h>

namespace kestrel::test {
namespace {

class Form : public MessageWindow {
public:
    LRESULT WindowProc(unsigned message, WPARAM, LPARAM) override {
        if (message == WM_REPLY_RECEIVED)
            ++replies;
        if (message == WM_WAVETABLE_SENT)
            ++sent;
        return 0;
    }
    int replies = 0;
    int sent = 0;
};

// The position of the first device whose description holds `name`, or -1.
int FindDevice(bool output, const std::string& name) {
    MidiDeviceLayer& layer = MidiDeviceLayer::Instance();
    const uint32_t n = output ? layer.GetNumOutDevices() : layer.GetNumInDevices();
    for (uint32_t i = 0; i < n; ++i) {
        char d[MIDI_DESCRIPTION_SIZE];
        if (output ? layer.GetMidiOutDescription(i, d) : layer.GetMidiInDescription(i, d))
            if (std::string(d).find(name) != std::string::npos)
                return static_cast<int>(i);
    }
    return -1;
}

class KestrelAgainstKestrelMirage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_server.Available())
            GTEST_SKIP() << m_server.Log();
        ASSERT_TRUE(m_server.Start()) << m_server.Log();
        m_name = "km" + std::to_string(getpid());
        ASSERT_TRUE(m_tool.Start(KESTREL_MIRAGE_PROGRAM, {m_server.ToolFlag(), "--name", m_name}))
            << m_tool.Output();
        // The tool's ports are there once it says it is ready; JACK may take
        // a moment to list them.
        int in = -1, out = -1;
        ASSERT_TRUE(PumpUntil(
            [&] {
                in = FindDevice(false, m_name + "-out:out");
                out = FindDevice(true, m_name + "-in:in");
                return in >= 0 && out >= 0;
            },
            5000));
        m_sender.CreateNotifyWindow(&m_form);
        m_receiver.CreateNotifyWindow(&m_form);
        ASSERT_TRUE(m_receiver.Open(static_cast<uint32_t>(in), MIDI_OPEN_FLAGS));
        m_receiver.Start();
        ASSERT_TRUE(m_sender.Open(static_cast<uint32_t>(out), MIDI_OPEN_FLAGS));
    }

    void TearDown() override {
        m_sender.Close();
        m_receiver.Close();
        MidiDeviceLayer::Instance().CloseAll();
        if (m_tool.Running()) {
            EXPECT_EQ(m_tool.Stop(), 0) << m_tool.Output();
        }
    }

    std::vector<uint8_t> Fetch(int kind, const SysExRequest& request, int timeoutMs = 15000) {
        const int before = m_form.replies;
        m_receiver.Begin(kind, nullptr);
        m_sender.Send(&request, 0, nullptr);
        if (!PumpUntil([&] { return m_form.replies > before; }, timeoutMs))
            return {};
        return std::vector<uint8_t>(m_receiver.GetBuffer(),
                                    m_receiver.GetBuffer() + m_receiver.GetByteCount());
    }

    void Put(const SysExRequest& request) {
        m_sender.Send(&request, 0, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !m_sender.IsBusy(); }, 5000));
    }

    TestMidiSystem m_server;
    MirageProcess m_tool;
    std::string m_name;
    Form m_form;
    CSysExSender m_sender;
    CSysExReceiver m_receiver;
};

TEST_F(KestrelAgainstKestrelMirage, ConfigurationBanksKeyEditAndAWholeWavesampleBothWays) {
    MirageModel reference; // the sampler the tool starts with

    const std::vector<uint8_t> config = Fetch(4, SysExConfigRequest());
    EXPECT_EQ(config, reference.ConfigurationReply());
    MirConfigParams c;
    c.FromSysEx(config.data(), static_cast<uint32_t>(config.size()));
    EXPECT_EQ(c.GetSampleTimeAdjust(), 34);
    EXPECT_EQ(c.GetChannel(), 1);

    const std::vector<uint8_t> lower = Fetch(1, SysExProgramDumpRequest(0));
    const std::vector<uint8_t> upper = Fetch(2, SysExProgramDumpRequest(1));
    EXPECT_EQ(lower, reference.ProgramDumpReply(LowerHalf));
    EXPECT_EQ(upper, reference.ProgramDumpReply(UpperHalf));
    MirProgramDump bank;
    bank.FromSysEx(upper.data(), static_cast<uint32_t>(upper.size()));
    EXPECT_EQ(bank.GetWaveSample(3).GetWavesampleStart(),
              reference.State().halves[UpperHalf].wavesamples[2][WsValue::StartPage]);

    // Channel 1 -> 5, as the form sends it: selection, then four up steps.
    Put(SysExKeysRequest(MirageKey::Param, 8, 2, MirageKey::Value));
    Put(SysExStepsRequest(false, 4));
    const std::vector<uint8_t> edited = Fetch(4, SysExConfigRequest());
    c.FromSysEx(edited.data(), static_cast<uint32_t>(edited.size()));
    EXPECT_EQ(c.GetChannel(), 5);

    // The biggest wavesample of the upper half: 48 pages, 24,584 bytes.
    Put(SysExSelectWavesampleRequest(true, 4));
    reference.Panel().half = UpperHalf;
    reference.Panel().wavesample = 3;
    const std::vector<uint8_t> fetched = Fetch(3, SysExWaveTableRequest());
    ASSERT_EQ(fetched.size(), 2 * 48 * 256u + 8);
    EXPECT_EQ(fetched, reference.WaveTableReply());

    // A new one in, then fetched again.
    const size_t n = (fetched.size() - 8) / 2;
    std::vector<uint8_t> dump = {0xF0, 0x0F, 0x01, 0x06, LowNybble(static_cast<uint8_t>(n >> 8)),
                                 HighNybble(static_cast<uint8_t>(n >> 8))};
    for (size_t i = 0; i < n; ++i) {
        const uint8_t s = static_cast<uint8_t>(0x80 + 100 * ((i / 50) % 2 ? 1 : -1) + i % 7);
        dump.push_back(LowNybble(s));
        dump.push_back(HighNybble(s));
    }
    dump.push_back(MirageModel::WaveTableChecksum(dump.data(), dump.size() + 2));
    dump.push_back(0xF7);
    SysExBytesRequest upload(dump.data(), dump.size());
    m_sender.Send(&upload, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return m_form.sent == 1; }, 15000));
    EXPECT_EQ(Fetch(3, SysExWaveTableRequest()), dump);
}

// The longest message there is: a wave table of the whole 64 KiB, 131,078
// bytes, out to the sampler and back, byte for byte, at the rate the layer
// gives kestrel-mirage's ports.
TEST_F(KestrelAgainstKestrelMirage, AWholeSampleMemoryBothWaysByteForByte) {
    // Lower wavesample 1 over every page, loaded as a program upload.
    MirageModel reference;
    reference.State().halves[LowerHalf].wavesamples[0][WsValue::StartPage] = 0;
    reference.State().halves[LowerHalf].wavesamples[0][WsValue::EndPage] = 255;
    const std::vector<uint8_t> program = reference.ProgramDumpReply(LowerHalf);
    SysExBytesRequest upload(program.data(), program.size());
    Put(upload);
    Put(SysExSelectWavesampleRequest(false, 1));

    const size_t n = kMaxDumpSamples;
    std::vector<uint8_t> dump = {0xF0, 0x0F, 0x01, 0x06, LowNybble(static_cast<uint8_t>(n >> 8)),
                                 HighNybble(static_cast<uint8_t>(n >> 8))};
    for (size_t i = 0; i < n; ++i) {
        const uint8_t v = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255); // never 0
        dump.push_back(LowNybble(v));
        dump.push_back(HighNybble(v));
    }
    dump.push_back(MirageModel::WaveTableChecksum(dump.data(), dump.size() + 2));
    dump.push_back(0xF7);
    ASSERT_EQ(dump.size(), 131078u);
    SysExBytesRequest big(dump.data(), dump.size());
    m_sender.Send(&big, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return m_form.sent == 1; }, 60000));
    const std::vector<uint8_t> back = Fetch(3, SysExWaveTableRequest(), 60000);
    ASSERT_EQ(back.size(), dump.size()) << m_tool.Output();
    EXPECT_TRUE(back == dump) << "the bytes differ";
}

// Our ports as another client of the system sees them, connections made
// from outside, and a device choice that moves our connection.
TEST(KestrelClients, PortsFromTheFirstCountOneClientPerLayerAndConnectionsThatFollowTheChoice) {
    TestMidiSystem system;
    if (!system.Available())
        GTEST_SKIP() << system.Log();
    ASSERT_TRUE(system.Start()) << system.Log();
    const std::string tool = "kc" + std::to_string(getpid());
    MirageProcess mirage;
    ASSERT_TRUE(mirage.Start(KESTREL_MIRAGE_PROGRAM, {system.ToolFlag(), "--name", tool, "-v"}))
        << mirage.Output();

    // A bare client of the system that sees what others see, and takes bytes.
    std::mutex mutex;
    std::vector<uint8_t> probed;
    sys::ClientOptions options;
    options.clientName = "probe";
    options.inPort = "in";
    sys::ClientCallbacks callbacks;
    callbacks.input = [&](const uint8_t* b, size_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        probed.insert(probed.end(), b, b + n);
    };
    std::string error;
    std::unique_ptr<sys::MidiClient> probe =
        system.Alsa() ? sys::OpenAlsaClient(options, std::move(callbacks), &error)
                      : sys::OpenJackClient(options, std::move(callbacks), &error);
    ASSERT_TRUE(probe) << error;
    auto kestrelPorts = [&](bool senders) {
        std::vector<sys::PortInfo> ours;
        for (const sys::PortInfo& p : probe->Ports(senders))
            if (p.name.rfind("Kestrel", 0) == 0)
                ours.push_back(p);
        return ours;
    };
    ASSERT_TRUE(kestrelPorts(true).empty());

    // The first count opens our client, with both ports.
    MidiDeviceLayer first;
    first.GetNumInDevices();
    const std::string outName = system.Alsa() ? "Kestrel:midi out" : "Kestrel:midi_out";
    const std::string inName = system.Alsa() ? "Kestrel:midi in" : "Kestrel:midi_in";
    ASSERT_TRUE(PumpUntil([&] { return kestrelPorts(true).size() == 1; }, 3000));
    EXPECT_EQ(kestrelPorts(true)[0].name.rfind(outName, 0), 0u) << kestrelPorts(true)[0].name;
    ASSERT_EQ(kestrelPorts(false).size(), 1u);
    EXPECT_EQ(kestrelPorts(false)[0].name.rfind(inName, 0), 0u) << kestrelPorts(false)[0].name;
    EXPECT_EQ(first.GetMidiSystem(), system.Name());
    EXPECT_EQ(FindDeviceNamed(first, true, "Kestrel"), -1) << "our own ports are not listed";

    // A second instance is a client of its own, listed by the first.
    MidiDeviceLayer second;
    second.GetNumInDevices();
    ASSERT_TRUE(PumpUntil([&] { return kestrelPorts(true).size() == 2; }, 3000));
    EXPECT_NE(kestrelPorts(true)[0].name, kestrelPorts(true)[1].name);
    EXPECT_GE(FindDeviceNamed(first, true, "Kestrel"), 0);

    // Choosing a device connects our output with it alone.
    int changes = 0;
    first.AddPortsListener([&] { ++changes; });
    const int toTool = FindDeviceNamed(first, true, tool + "-in:in");
    const int toProbe = FindDeviceNamed(first, true, probe->InPortName());
    ASSERT_GE(toTool, 0);
    ASSERT_GE(toProbe, 0);
    MessageWindow window;
    MidiHandle h = first.OpenMidiOut(&window, static_cast<uint32_t>(toTool), 0, MIDI_OPEN_FLAGS);
    ASSERT_GT(h, MIDI_HANDLE_INVALID_MAX);
    EXPECT_EQ(first.GetConnectedOutDevice(), toTool);
    first.CloseMidiOut(h);
    EXPECT_EQ(first.GetConnectedOutDevice(), -1) << "our connection goes with the device";
    h = first.OpenMidiOut(&window, static_cast<uint32_t>(toProbe), 0, MIDI_OPEN_FLAGS);
    ASSERT_GT(h, MIDI_HANDLE_INVALID_MAX);
    EXPECT_EQ(first.GetConnectedOutDevice(), toProbe);
    const MidiRecord note{0, 0x90, 60, 100, 0};
    EXPECT_EQ(first.PutMidiOut(h, &note), 0u);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return probed.size() >= 3;
    }));
    PumpFor(300);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(probed, (std::vector<uint8_t>{0x90, 60, 100}));
    }
    EXPECT_EQ(mirage.Output().find("<- 90"), std::string::npos) << "nothing went to the other port";
    first.CloseMidiOut(h);

    // A connection made outside is seen and told.
    const int before = changes;
    ASSERT_TRUE(system.ConnectOutside(system.OwnPort(false), first.GetMidiOutName(toTool)));
    ASSERT_TRUE(PumpUntil([&] { return first.GetConnectedOutDevice() == toTool; }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return changes > before; }, 3000)) << "the listeners are told";
    const int fromTool = FindDeviceNamed(first, false, tool + "-out:out");
    ASSERT_TRUE(system.ConnectOutside(first.GetMidiInName(fromTool), system.OwnPort(true)));
    EXPECT_TRUE(PumpUntil([&] { return first.GetConnectedInDevice() == fromTool; }, 3000));

    probe.reset();
    first.CloseAll();
    second.CloseAll();
    first.FinishClosing();
    second.FinishClosing();
    EXPECT_EQ(mirage.Stop(), 0) << mirage.Output();
}

} // namespace
} // namespace kestrel::test
