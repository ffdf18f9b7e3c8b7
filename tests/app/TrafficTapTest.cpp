// The traffic tap of the MIDI layer under the real form against the virtual
// Mirage: a whole configuration fetch and a whole wave-table send (at the
// emulated wire speed, so the output queue refuses and batches split), every
// byte in both directions, in order, as the sampler read and answered it.

#include "AppTestSupport.h"
#include "MirageWire.h"

#include "midi/MidiDeviceLayer.h"
#include "midi/MidiLibrary.h"
#include "midi/MidiTraffic.h"
#include "mirage/MirConfigParams.h"

#include <string>
#include <vector>

using namespace kestrel::test;

namespace {

using kestrel::MidiDirection;

struct Message {
    MidiDirection direction;
    kestrel::MidiHandle handle;
    Bytes bytes;
};

// Everything the tap hands over, joined again into whole messages in the
// order they began.
class Tap : public kestrel::MidiTrafficListener {
public:
    Tap() { kestrel::GetMidiLibrary()->AddTrafficListener(this); }
    ~Tap() override { kestrel::GetMidiLibrary()->RemoveTrafficListener(this); }

    void OnMidiTraffic(const std::vector<kestrel::MidiTrafficRecord>& records) override {
        ++batches;
        for (const kestrel::MidiTrafficRecord& r : records) {
            if (r.time < m_lastTime)
                timesInOrder = false;
            m_lastTime = r.time;
            devices.push_back(r.device);
            size_t& open = r.direction == MidiDirection::Out ? m_openOut : m_openIn;
            for (uint8_t b : r.bytes) {
                if (b == 0xF0 || open == kNone) {
                    messages.push_back({r.direction, r.handle, {}});
                    open = messages.size() - 1;
                }
                messages[open].bytes.push_back(b);
                if (b == 0xF7)
                    open = kNone;
            }
        }
    }

    std::vector<Bytes> Of(MidiDirection direction) const {
        std::vector<Bytes> v;
        for (const Message& m : messages)
            if (m.direction == direction)
                v.push_back(m.bytes);
        return v;
    }
    std::string Order() const {
        std::string s;
        for (const Message& m : messages)
            s += m.direction == MidiDirection::Out ? '>' : '<';
        return s;
    }

    std::vector<Message> messages;
    std::vector<std::string> devices;
    bool timesInOrder = true;
    int batches = 0;

private:
    static constexpr size_t kNone = ~size_t(0);
    int64_t m_lastTime = 0;
    size_t m_openOut = kNone; // the message each direction is in, by position
    size_t m_openIn = kNone;
};

// A lower-half wavesample (1-8) whose loop is on in the sampler.
int WavesampleWithLoopOn() {
    for (int n = 0; n < 8; ++n)
        if (VirtualMirage().State().halves[0].wavesamples[n][kestrel::WsValue::LoopSwitch] != 0)
            return n + 1;
    return 0;
}

// The number of samples the sampler holds for a lower-half wavesample.
size_t Room(int wavesample) {
    const kestrel::MirageHalf& h = VirtualMirage().State().halves[0];
    return h.WavesampleSpan(static_cast<size_t>(wavesample - 1)).count;
}

} // namespace

class TrafficTapTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(Start()); }
    void cleanup() { App().ExitInstance(); }

    void aConfigurationFetchByteForByteInOrder() {
        CKestrelFormView* view = View();
        const Bytes config = VirtualMirage().ConfigurationReply();
        const Bytes lower = VirtualMirage().ProgramDumpReply(0);
        const Bytes upper = VirtualMirage().ProgramDumpReply(1);
        MirageWire wire;
        Tap tap;
        FetchConfiguration();
        PumpFor(20);

        QCOMPARE(tap.Order(), std::string("><><><"));
        QCOMPARE(ToHex(tap.Of(MidiDirection::Out)),
                 ToHex(std::vector<Bytes>{Hex("F0 0F 01 00 F7"), Hex("F0 0F 01 03 F7"),
                                          Hex("F0 0F 01 13 F7")}));
        QVERIFY(tap.Of(MidiDirection::In) == (std::vector<Bytes>{config, lower, upper}));
        QVERIFY(tap.Of(MidiDirection::In) == wire.Sent());
        QVERIFY(tap.Of(MidiDirection::Out) == wire.Received());
        for (const Message& m : tap.messages)
            QCOMPARE(m.handle, m.direction == MidiDirection::Out ? view->GetSender().GetHandle()
                                                                 : view->GetReceiver().GetHandle());
        for (const std::string& d : tap.devices)
            QCOMPARE(d, std::string("Kestrel Virtual Mirage"));
        QVERIFY(tap.timesInOrder);
    }

    void aWaveTableSendAtWireSpeedByteForByteInOrder() {
        CKestrelFormView* view = View();
        FetchConfiguration();
        // A wavesample with its loop on: the send turns it off and on again.
        const int n = WavesampleWithLoopOn();
        QVERIFY(n > 0);
        Frame()->OnCommand(kWavesampleButtons[n - 1]);
        const QString path = ScratchPath(QStringLiteral("tap.wav"));
        const size_t room = Room(n);
        WriteWav(path, Pattern(room, 21), 22222);
        QVERIFY(App().OpenDocumentFile(path) != nullptr);
        const int oldValue = view->m_nSampleTimeAdjust;
        const int newValue = RateToSampleTime(22222);
        Bytes dump;
        auto length = static_cast<uint32_t>(room);
        QVERIFY(view->GetDocument()->GetWaveTable().ToSysEx(dump, length) != 0);
        dump.resize(length);

        kestrel::MirageModel::Options wireSpeed;
        wireSpeed.wireFactor = 20; // 62.5 KB/s: the output queue fills and refuses
        VirtualMirage().SetOptions(wireSpeed);
        MirageWire wire;
        Tap tap;
        MessageRecorder messages;
        Frame()->OnCommand(IDC_SEND_WAVE_TABLE);
        QVERIFY(WaitForEnd(messages));
        QCOMPARE(messages.Texts(), QStringList{"Transfer Completed"});
        PumpFor(100);

        const std::vector<Bytes> expected =
            std::vector<Bytes>{Hex("F0 0F 01 01 0C 06 05 0D 0F 7F F7"), dump,
                               Hex("F0 0F 01 01 0C 06 05 0D 0E 7F F7")} +
            EditKeys(73, oldValue, newValue);
        QCOMPARE(ToHex(tap.Of(MidiDirection::Out)), ToHex(expected));
        QVERIFY(tap.Of(MidiDirection::Out) == expected);
        QVERIFY(tap.Of(MidiDirection::Out) == wire.Received());
        QVERIFY(tap.Of(MidiDirection::In).empty());
        QVERIFY(tap.timesInOrder);
        // The dump is twice the output queue: it went out over several turns.
        QVERIFY(dump.size() > 2 * kestrel::MidiDeviceLayer::kOutputQueueBytes);
        QVERIFY(tap.batches >= 3);
        VirtualMirage().SetOptions({});
    }

    void cleanupTestCase() { App().ExitInstance(); }
};

KESTREL_APP_TEST_MAIN(TrafficTapTest)
#include "TrafficTapTest.moc"
