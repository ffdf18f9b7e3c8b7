// The virtual Mirage as device 0 of the MIDI layer: the program's own sender
// and receiver talk to it through the layer's record path, as they would to
// any device, with and without wire emulation and faults.

#include "MirageTestSupport.h"
#include "midi/MidiTestSupport.h"

#include "midi/SysExReceiver.h"
#include "midi/SysExSender.h"
#include "emulator/VirtualMirageDevice.h"
#include "mirage/MirConfigParams.h"

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

class VirtualMirageThroughTheLayer : public ::testing::Test {
protected:
    VirtualMirageThroughTheLayer() : m_device(std::make_shared<VirtualMirageDevice>()) {}

    void SetUp() override {
        m_layer = std::make_unique<LayerWith>(std::vector<std::shared_ptr<InProcessDevice>>{m_device});
        (*m_layer)->GetNumInDevices();
        (*m_layer)->GetNumOutDevices();
        m_sender.CreateNotifyWindow(&m_form);
        m_receiver.CreateNotifyWindow(&m_form);
        ASSERT_TRUE(m_receiver.Open(0, MIDI_OPEN_FLAGS));
        m_receiver.Start();
        ASSERT_TRUE(m_sender.Open(0, MIDI_OPEN_FLAGS));
    }

    void TearDown() override {
        m_sender.Close();
        m_receiver.Close();
        m_layer.reset();
    }

    // Sends a request and waits for the reply the receiver collects; empty
    // when none ends within the time.
    std::vector<uint8_t> Fetch(int kind, const SysExRequest& request, int timeoutMs = 5000) {
        const int before = m_form.Count(WM_REPLY_RECEIVED);
        m_receiver.Begin(kind, nullptr);
        m_sender.Send(&request, 0, nullptr);
        if (!PumpUntil([&] { return m_form.Count(WM_REPLY_RECEIVED) > before; }, timeoutMs))
            return {};
        return std::vector<uint8_t>(m_receiver.GetBuffer(),
                                    m_receiver.GetBuffer() + m_receiver.GetByteCount());
    }

    void Put(const SysExRequest& request) {
        m_sender.Send(&request, 0, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !m_sender.IsBusy(); }));
    }

    std::shared_ptr<VirtualMirageDevice> m_device;
    std::unique_ptr<LayerWith> m_layer;
    RecordingWindow m_form;
    CSysExSender m_sender;
    CSysExReceiver m_receiver;
};

TEST_F(VirtualMirageThroughTheLayer, IsListedByItsNameInBothLists) {
    char description[MIDI_DESCRIPTION_SIZE];
    ASSERT_EQ((*m_layer)->GetMidiInDescription(0, description), 1);
    EXPECT_STREQ(description, "Kestrel Virtual Mirage");
    ASSERT_EQ((*m_layer)->GetMidiOutDescription(0, description), 1);
    EXPECT_STREQ(description, "Kestrel Virtual Mirage");
}

// Listing and opening the device (what every start does) leaves the sampler
// unbuilt; the first request builds it, and it answers that request.
TEST_F(VirtualMirageThroughTheLayer, TheSamplerIsBuiltOnlyWhenFirstUsed) {
    EXPECT_FALSE(m_device->IsModelBuilt());
    EXPECT_EQ(m_device->Poll(), -1);
    const std::vector<uint8_t> reply = Fetch(4, SysExConfigRequest());
    EXPECT_TRUE(m_device->IsModelBuilt());
    EXPECT_EQ(reply, m_device->Model().ConfigurationReply());
}

TEST_F(VirtualMirageThroughTheLayer, ConfigurationBanksAndAKeyEditReachTheReceiver) {
    const MirageModel& model = m_device->Model();
    EXPECT_EQ(Fetch(4, SysExConfigRequest()), model.ConfigurationReply());
    EXPECT_EQ(Fetch(1, SysExProgramDumpRequest(0)), model.ProgramDumpReply(LowerHalf));
    EXPECT_EQ(Fetch(2, SysExProgramDumpRequest(1)), model.ProgramDumpReply(UpperHalf));

    Put(SysExKeysRequest(MirageKey::Param, 7, 3, MirageKey::Value)); // Sample Time Adjust
    Put(Down(4));
    const std::vector<uint8_t> reply = Fetch(4, SysExConfigRequest());
    MirConfigParams c;
    c.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
    EXPECT_EQ(c.GetSampleTimeAdjust(), 30);
}

TEST_F(VirtualMirageThroughTheLayer, AWholeHalfWaveTableGoesOutAndComesBackByteForByte) {
    m_device->Model().State().halves[UpperHalf].wavesamples[0][WsValue::EndPage] = 255;
    Put(SysExSelectWavesampleRequest(true, 1));
    const std::vector<uint8_t> fetched = Fetch(3, SysExWaveTableRequest());
    ASSERT_EQ(fetched.size(), 131078u);
    EXPECT_EQ(fetched, m_device->Model().WaveTableReply());

    std::vector<uint8_t> samples(65535);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint8_t>(1 + (i * 7) % 251);
    const std::vector<uint8_t> dump = BuildWaveTableDump(samples);
    SysExBytesRequest upload(dump.data(), dump.size());
    m_sender.Send(&upload, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return m_form.Count(WM_WAVETABLE_SENT) == 1; }));
    EXPECT_EQ(m_device->Model().GetCounters().dumpsTaken, 1u);
    EXPECT_EQ(Fetch(3, SysExWaveTableRequest()), dump);
}

TEST_F(VirtualMirageThroughTheLayer, WithTheWireEmulatedEverythingStillArrivesWhole) {
    MirageModel::Options o;
    o.wireFactor = 20; // 62,500 bytes/s: the same path, a twentieth of the wait
    m_device->Model().SetOptions(o);
    EXPECT_EQ(Fetch(1, SysExProgramDumpRequest(0)), m_device->Model().ProgramDumpReply(LowerHalf));

    // A dump larger than the layer's queue: the device takes it at the
    // wire's pace and the layer offers the rest again.
    const std::vector<uint8_t> dump = BuildWaveTableDump(std::vector<uint8_t>(8192, 0x81));
    SysExBytesRequest upload(dump.data(), dump.size());
    m_sender.Send(&upload, WM_WAVETABLE_SENT, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return m_form.Count(WM_WAVETABLE_SENT) == 1; }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return m_device->Model().GetCounters().dumpsTaken == 1; }));
    EXPECT_EQ(Fetch(3, SysExWaveTableRequest(), 10000), m_device->Model().WaveTableReply());
}

TEST_F(VirtualMirageThroughTheLayer, FaultsShowAsTheReceiverSeesThem) {
    const std::vector<uint8_t> full = m_device->Model().ConfigurationReply();
    MirageModel::Options o;
    o.strayAfter = 20; // active sensing inside: a record of its own, the reply whole
    m_device->Model().SetOptions(o);
    EXPECT_EQ(Fetch(4, SysExConfigRequest()), full);

    o = {};
    o.cutReplyAfter = 20;
    m_device->Model().SetOptions(o);
    std::vector<uint8_t> cut(full.begin(), full.begin() + 20);
    cut.push_back(0xF7);
    EXPECT_EQ(Fetch(4, SysExConfigRequest()), cut);

    o = {};
    o.neverFinishReply = true;
    m_device->Model().SetOptions(o);
    EXPECT_TRUE(Fetch(4, SysExConfigRequest(), 300).empty());
    EXPECT_TRUE(m_receiver.IsReceiving()); // armed until the user interrupts
    EXPECT_EQ(m_receiver.GetByteCount(), 60u);
    m_receiver.Interrupt();
}

TEST(VirtualMirageInstance, OneSamplerForTheWholeProgramKeepsItsState) {
    const auto& a = VirtualMirageDevice::Instance();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), VirtualMirageDevice::Instance().get());
    EXPECT_EQ(a->Name(), "Kestrel Virtual Mirage");
    const uint8_t tune = a->Model().State().config[1];
    {
        LayerWith layer({a});
        layer->GetNumOutDevices();
        RecordingWindow form;
        CSysExSender sender;
        sender.CreateNotifyWindow(&form);
        ASSERT_TRUE(sender.Open(0, MIDI_OPEN_FLAGS));
        SysExKeysRequest keys(MirageKey::Param, 2, 1, MirageKey::Value, MirageKey::Up);
        sender.Send(&keys, 0, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !sender.IsBusy(); }));
        sender.Close();
    }
    // Closed and taken out of the lists, it still remembers the edit.
    EXPECT_EQ(VirtualMirageDevice::Instance()->Model().State().config[1], tune + 1);
}

} // namespace
} // namespace kestrel::test
