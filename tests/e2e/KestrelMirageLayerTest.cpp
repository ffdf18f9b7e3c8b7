// Kestrel's own MIDI path against kestrel-mirage in another process, over a
// real MIDI system (a private JACK server, or the ALSA sequencer:
// support/TestMidiSystem.h): the device layer lists the program's ports, and the
// program's sender and receiver fetch the configuration and both banks,
// make a key edit, and move a whole wavesample out and back, byte for byte.

#include "MirageProcess.h"
#include "support/EventPump.h"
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

#include <gtest/gtest.h>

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

    std::vector<uint8_t> Fetch(int kind, const SysExRequest& request) {
        const int before = m_form.replies;
        m_receiver.Begin(kind, nullptr);
        m_sender.Send(&request, 0, nullptr);
        if (!PumpUntil([&] { return m_form.replies > before; }, 15000))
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

} // namespace
} // namespace kestrel::test
