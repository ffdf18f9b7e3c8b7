// Replies as a real sampler on a real cable sends them, through a session:
// reports and other devices' messages beside the replies, replies that
// arrive damaged, cut short or cut off by a note, the other half's program
// dump; and the wavesample chosen with parameter 26 on a sampler that
// follows the public key table, with and without reports.

#include "SessionTestSupport.h"

#include "emulator/MirageModel.h"
#include "emulator/MirageState.h"
#include "midi/SysExListener.h"
#include "mirage/KeySequences.h"
#include "mirage/Reports.h"

#include <QElapsedTimer>

#include <functional>
#include <map>

namespace kestrel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The virtual Mirage behind a cable that can change its messages on the
// way: reply k (0 for the first the sampler sends) goes through Tamper[k].
class TamperedMirage : public InProcessDevice {
public:
    using Tamper = std::function<Bytes(const Bytes&)>;

    TamperedMirage() {
        m_model.SetSink([this](const uint8_t* b, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                m_message.push_back(b[i]);
                if (b[i] == 0xF7)
                    Pass();
            }
        });
    }
    std::string Name() const override { return "Tampered Mirage"; }
    void SetSink(Sink sink) override { m_sink = std::move(sink); }
    // Whole system-exclusive messages reach the sampler unless lost says so.
    size_t Write(const uint8_t* bytes, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i] == 0xF0 || !m_in.empty())
                m_in.push_back(bytes[i]);
            else
                m_model.Write(bytes + i, 1);
            if (bytes[i] == 0xF7 && !m_in.empty()) {
                if (!lost || !lost(m_in))
                    m_model.Write(m_in.data(), m_in.size());
                m_in.clear();
            }
        }
        return count;
    }
    int Poll() override { return m_model.Poll(); }

    MirageModel& Model() { return m_model; }
    // Message k of what the sampler sends (reports count too).
    std::map<size_t, Tamper> tamper;
    // Messages to the sampler that never arrive.
    std::function<bool(const Bytes&)> lost;

private:
    void Pass() {
        Bytes m;
        m.swap(m_message);
        const auto t = tamper.find(m_sent++);
        if (t != tamper.end())
            m = t->second(m);
        if (m_sink && !m.empty())
            m_sink(m.data(), m.size());
    }

    MirageModel m_model;
    Sink m_sink;
    Bytes m_message;
    Bytes m_in;
    size_t m_sent = 0;
};

class RecordingSysEx : public SysExListener {
public:
    void OnSysExMessage(const uint8_t* bytes, size_t length) override {
        messages.emplace_back(bytes, bytes + length);
    }
    std::vector<Bytes> messages;
};

class RealSamplerReplies : public SessionOnDevice {
protected:
    RealSamplerReplies() : SessionOnDevice(std::make_shared<TamperedMirage>()) {}

    TamperedMirage& Cable() { return static_cast<TamperedMirage&>(*m_device); }
    MirageModel& Mirage() { return Cable().Model(); }

    void SetUp() override {
        SessionOnDevice::SetUp();
        m_session.Link().AddSysExListener(&m_heard);
        Mirage().SetMessageObserver([this](MirageModel::Direction d, const uint8_t* b, size_t n) {
            if (d == MirageModel::Direction::Received)
                m_read.emplace_back(b, b + n);
        });
    }
    void TearDown() override {
        Mirage().SetMessageObserver({});
        m_session.Link().RemoveSysExListener(&m_heard);
        SessionOnDevice::TearDown();
    }

    void SetOptions(const std::function<void(MirageModel::Options&)>& change) {
        MirageModel::Options o = Mirage().GetOptions();
        change(o);
        Mirage().SetOptions(o);
    }

    Bytes SamplerSamples(int half, int wavesample) {
        const MirageHalf& h = Mirage().State().halves[static_cast<size_t>(half)];
        const MirageHalf::Span span = h.WavesampleSpan(static_cast<size_t>(wavesample - 1));
        return Bytes(h.memory.begin() + static_cast<long>(span.offset),
                     h.memory.begin() + static_cast<long>(span.offset + span.count));
    }
    Bytes TableSamples() {
        const MirWaveTable& t = m_data.GetWaveTable();
        return t.GetData() ? Bytes(t.GetData(), t.GetData() + t.GetLength()) : Bytes();
    }
    // The lower half's first wavesample with its loop switch on or off (1-8).
    int WavesampleWithLoop(bool on) {
        for (int n = 1; n <= 8; ++n)
            if ((Mirage().State().halves[0].wavesamples[n - 1][WsValue::LoopSwitch] != 0) == on)
                return n;
        return 0;
    }
    size_t Count(const Bytes& message) const {
        return static_cast<size_t>(std::count(m_read.begin(), m_read.end(), message));
    }

    RecordingSysEx m_heard;
    std::vector<Bytes> m_read;
};

Bytes BytesOf(const SysExRequest& r) { return Bytes(r.GetBytes(), r.GetBytes() + r.GetLength()); }

const Bytes kReport = {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7}; // captured
const Bytes kProgramChange = {0xF0, 0x0F, 0x01, 0x07, 0x12, 0xF7};

// Puts `before` in front of a message.
TamperedMirage::Tamper Prepend(Bytes before) {
    return [before](const Bytes& m) {
        Bytes out = before;
        out.insert(out.end(), m.begin(), m.end());
        return out;
    };
}

TEST_F(RealSamplerReplies, ReportsAndOtherMessagesRightBeforeTheRepliesChangeNothing) {
    // Before the configuration: a report; before the lower bank: another
    // maker's message and a universal identity reply; before the upper bank:
    // a program change report.
    Cable().tamper[0] = Prepend(kReport);
    Cable().tamper[1] = Prepend({0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7, 0xF0, 0x7E, 0x00, 0x06,
                                 0x02, 0x0F, 0x01, 0xF7});
    Cable().tamper[2] = Prepend(kProgramChange);
    ASSERT_TRUE(Run(MakeConfigurationFetch()));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(m_observer.messages, std::vector<std::string>{"Received Mirage Configuration"});
    SamplerData reference;
    reference.GetProgramBank(0).FromSysEx(Mirage().ProgramDumpReply(LowerHalf).data(), 1255);
    reference.GetProgramBank(1).FromSysEx(Mirage().ProgramDumpReply(UpperHalf).data(), 1255);
    for (int half : {0, 1})
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ(m_data.GetProgramBank(half).GetWaveSample(n).ToString(),
                      reference.GetProgramBank(half).GetWaveSample(n).ToString());
    EXPECT_EQ(m_data.GetConfigParams().GetSampleTimeAdjust(),
              Mirage().State().config[ConfigValue::SampleTimeAdjust]);
    // Everything that was no reply went to whoever listens.
    EXPECT_EQ(m_heard.messages,
              (std::vector<Bytes>{kReport, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7},
                                  {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x0F, 0x01, 0xF7},
                                  kProgramChange}));

    // Before a wave table asked for, the report of the loop-off keys (the
    // sampler's own) and the captured one.
    m_heard.messages.clear();
    Cable().tamper.clear();
    const int n = WavesampleWithLoop(true);
    ASSERT_GT(n, 0);
    Selection s;
    s.wavesample = n;
    ASSERT_TRUE(Run(MakeWaveTableFetch(s)));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(m_observer.messages, std::vector<std::string>{"Got Wave Table"});
    EXPECT_EQ(TableSamples(), SamplerSamples(LowerHalf, n));
    ASSERT_EQ(m_heard.messages.size(), 2u) << "the loop-off and loop-on keys' reports";
    EXPECT_EQ(m_heard.messages[0], ParameterValueReportMessage({false, 65, 1}));
}

TEST_F(RealSamplerReplies, ADamagedProgramDumpChangesNothingAndSaysWhatToTry) {
    // 38 bytes above 0x0F inside the lower bank's dump, as a noisy USB
    // interface put them into a real capture: 1,293 bytes.
    Cable().tamper[1] = [](const Bytes& m) {
        Bytes out = m;
        for (size_t i = 0; i < 38; ++i)
            out.insert(out.begin() + static_cast<long>(20 + i * 31), uint8_t{0x40});
        return out;
    };
    ASSERT_TRUE(Run(MakeConfigurationFetch()));
    EXPECT_EQ(m_observer.error.Code(), ErrorCode::DamagedReply);
    EXPECT_EQ(m_observer.error.Text(),
              "The lower program dump arrived damaged (1,293 bytes, 38 of them not part of a "
              "dump). Nothing was changed. Try again; if it happens again, lower the rate in "
              "MIDI Settings.");
    EXPECT_TRUE(m_observer.messages.empty());
    // The lower bank is as it was (nothing fetched yet: every loop off), and
    // the upper bank was not asked for.
    for (int w = 1; w <= 8; ++w)
        EXPECT_EQ(m_data.GetProgramBank(0).GetWaveSample(w).GetLoopSwitch(), 0u);
    EXPECT_EQ(m_data.GetProgramBank(0).GetProgram(1).GetResonance(), 0);
    EXPECT_EQ(Count(BytesOf(SysExProgramDumpRequest(1))), 0u);

    // The other half's dump in answer to the lower request.
    Cable().tamper.clear();
    const size_t next = Mirage().GetCounters().requestsAnswered;
    Cable().tamper[next + 1] = [this](const Bytes&) { return Mirage().ProgramDumpReply(UpperHalf); };
    ASSERT_TRUE(Run(MakeConfigurationFetch()));
    EXPECT_EQ(m_observer.error.Text(),
              "The sampler sent the upper program dump when the lower one was asked for. Nothing "
              "was changed. Try again.");
    EXPECT_EQ(m_data.GetProgramBank(0).GetProgram(1).GetResonance(), 0);
}

TEST_F(RealSamplerReplies, AWaveTableCutOnTheWayIsShortOfItsPageCountAndTheLoopGoesBackOn) {
    const int n = WavesampleWithLoop(true);
    ASSERT_GT(n, 0);
    Selection s;
    s.wavesample = n;
    m_data.GetProgramBank(0).GetWaveSample(n).SetLoopSwitch(1);
    const size_t pages = SamplerSamples(LowerHalf, n).size() >> 8;
    ASSERT_GE(pages, 2u);
    // 11 samples arrive, then the checksum and F7.
    SetOptions([](MirageModel::Options& o) { o.cutReplyAfter = 29; });
    ASSERT_TRUE(Run(MakeWaveTableFetch(s)));
    EXPECT_EQ(m_observer.error.Code(), ErrorCode::DamagedReply);
    EXPECT_EQ(m_observer.error.Text(),
              "The wave table arrived short (30 bytes; its page count of " +
                  std::to_string(pages) + " needs at least " +
                  GroupedNumber(2 * pages * 256 + 8) +
                  "). Nothing was changed. Try again; if it happens again, lower the rate in "
                  "MIDI Settings.");
    EXPECT_EQ(m_observer.messages, std::vector<std::string>{});
    EXPECT_EQ(m_data.GetWaveTable().GetData(), nullptr) << "the table is as it was";
    EXPECT_EQ(m_observer.progressEnds, 1);
    // The sampler's loop is on again, and the panel back on parameter 21.
    EXPECT_EQ(m_read.back(), BytesOf(ParameterReturnSequence()));
    EXPECT_EQ(Count(BytesOf(LoopOnSequence())), 1u);
    EXPECT_EQ(Mirage().State().halves[0].wavesamples[n - 1][WsValue::LoopSwitch], 1);
}

// A note from a keyboard on the same cable ends the dump by MIDI's rule:
// the fetch ends at once, damaged, instead of waiting for an F7 that will
// never come.
TEST_F(RealSamplerReplies, AReplyCutOffByANoteEndsTheFetchAtOnce) {
    const int n = WavesampleWithLoop(false);
    ASSERT_GT(n, 0);
    Selection s;
    s.wavesample = n;
    SetOptions([](MirageModel::Options& o) {
        o.strayAfter = 500;
        o.strayBytes = {0x90, 0x3C, 0x40};
    });
    ASSERT_TRUE(Run(MakeWaveTableFetch(s), 3000));
    EXPECT_EQ(m_observer.error.Code(), ErrorCode::DamagedReply);
    EXPECT_EQ(m_observer.error.Text(),
              "The wave table was cut off after 500 bytes by another MIDI message (a note or a "
              "controller on the same cable). Nothing was changed. Make sure nothing else sends "
              "to Kestrel's MIDI input during a transfer, then try again.");
    EXPECT_EQ(m_data.GetWaveTable().GetData(), nullptr);
    EXPECT_FALSE(m_session.Link().IsReceiving());

    // The same for a configuration reply.
    SetOptions([](MirageModel::Options& o) { o.strayAfter = 30; });
    ASSERT_TRUE(Run(MakeConfigurationFetch(), 3000));
    EXPECT_EQ(m_observer.error.Text(),
              "The configuration was cut off after 30 bytes by another MIDI message (a note or a "
              "controller on the same cable). Nothing was changed. Make sure nothing else sends "
              "to Kestrel's MIDI input during a transfer, then try again.");
    EXPECT_EQ(m_data.GetConfigParams().GetSampleTimeAdjust(), 0) << "as it was";
}

// ---- The wavesample by parameter 26 -------------------------------------------------

class PublicKeyTable : public RealSamplerReplies {
protected:
    void SetUp() override {
        RealSamplerReplies::SetUp();
        SetOptions([](MirageModel::Options& o) { o.keys = MirageModel::KeyTable::Documented; });
        // The fetched state, so that the loop guard knows each loop.
        ASSERT_TRUE(Run(MakeConfigurationFetch()));
        ASSERT_FALSE(m_observer.error) << m_observer.error.Text();
        m_read.clear();
        m_heard.messages.clear();
    }
    static Selection Upper(int wavesample) {
        Selection s;
        s.upper = true;
        s.wavesample = wavesample;
        return s;
    }
};

TEST_F(PublicKeyTable, TheBankKeysStartTheSequencerAndFetchTheWrongWavesample) {
    // What the setting is there for: the program's default keys on such a
    // sampler.
    ASSERT_TRUE(Run(MakeWaveTableFetch(Upper(3))));
    EXPECT_EQ(Mirage().Panel().sequencer, FrontPanel::Sequencer::Recording);
    EXPECT_EQ(TableSamples(), SamplerSamples(LowerHalf, 1));
    EXPECT_NE(TableSamples(), SamplerSamples(UpperHalf, 3));
}

TEST_F(PublicKeyTable, Parameter26ChoosesTheWavesampleOfTheActiveHalfAndReadsItBack) {
    Mirage().SelectProgram(UpperHalf, 0);
    PumpFor(10);
    ASSERT_TRUE(Run(MakeWaveTableFetch(Upper(3), WavesampleSelection::Parameter26)));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(m_observer.messages, std::vector<std::string>{"Got Wave Table"});
    EXPECT_EQ(TableSamples(), SamplerSamples(UpperHalf, 3));
    EXPECT_EQ(Mirage().Panel().sequencer, FrontPanel::Sequencer::Stopped);
    ASSERT_GE(m_read.size(), 4u);
    const Bytes ask = BytesOf(WavesampleParameterSequence());
    EXPECT_EQ(m_read[0], ask);
    EXPECT_EQ(m_read[1], BytesOf(SysExStepsRequest(false, 2)));
    EXPECT_EQ(m_read[2], ask) << "read back";
    EXPECT_EQ(Count(BytesOf(SysExWaveTableRequest())), 1u);
    EXPECT_EQ(m_observer.statuses.front(), "Selecting Wave Table");

    // A send goes into the wavesample chosen the same way.
    Bytes upload(SamplerSamples(UpperHalf, 5).size(), 0x61);
    std::unique_ptr<uint8_t[]> samples(new uint8_t[upload.size()]);
    std::copy(upload.begin(), upload.end(), samples.get());
    m_data.GetWaveTable().SetSamples(std::move(samples), static_cast<uint32_t>(upload.size()),
                                     29412);
    WaveTableSendArgs args;
    args.selection = Upper(5);
    args.by = WavesampleSelection::Parameter26;
    ASSERT_TRUE(Run(std::make_shared<WaveTableSendJob>(args)));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(m_observer.messages, std::vector<std::string>{"Transfer Completed"});
    EXPECT_EQ(SamplerSamples(UpperHalf, 5), upload);
    EXPECT_EQ(Mirage().Panel().wavesample, 4);
}

TEST_F(PublicKeyTable, WithTheOtherHalfActiveItStopsAndAsksForAProgramOfThatHalf) {
    ASSERT_EQ(Mirage().Panel().half, LowerHalf);
    ASSERT_TRUE(Run(MakeWaveTableFetch(Upper(3), WavesampleSelection::Parameter26)));
    EXPECT_EQ(m_observer.error.Code(), ErrorCode::WrongHalfActive);
    EXPECT_EQ(m_observer.error.Text(),
              "The upper wavesample 3 cannot be selected: the sampler's lower half is active. "
              "Select a program of the upper half on the sampler, then try again.");
    EXPECT_EQ(Count(BytesOf(SysExWaveTableRequest())), 0u);
    EXPECT_EQ(Count(BytesOf(LoopOffSequence())), 0u);
    EXPECT_EQ(m_data.GetWaveTable().GetData(), nullptr);
    EXPECT_FALSE(m_session.Link().IsReceiving());
}

TEST_F(PublicKeyTable, ASamplerWithoutReportsIsSteppedFromTheBottom) {
    SetOptions([](MirageModel::Options& o) { o.reports = false; });
    Mirage().Panel().wavesample = 6; // wherever it was
    Selection s;
    s.wavesample = 2;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Run(MakeWaveTableFetch(s, WavesampleSelection::Parameter26)));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_GE(clock.elapsed(), 2 * kReportTimeout.count()) << "it asked twice";
    EXPECT_EQ(TableSamples(), SamplerSamples(LowerHalf, 2));
    // Param 2 6 Value; seven down (five and two), one up; Param 2 6 Value.
    const Bytes ask = BytesOf(WavesampleParameterSequence());
    Bytes expected = ask;
    for (const Bytes& part : {BytesOf(SysExStepsRequest(true, 7)), BytesOf(SysExStepsRequest(false, 1)), ask})
        expected.insert(expected.end(), part.begin(), part.end());
    Bytes read;
    for (size_t i = 0; i < 5 && i < m_read.size(); ++i)
        read.insert(read.end(), m_read[i].begin(), m_read[i].end());
    EXPECT_EQ(read, expected);
}

TEST_F(PublicKeyTable, LostKeyPressesArePutRightAndAWavesampleThatNeverComesIsTold) {
    // The first message of Up keys is lost: the read-back finds the
    // wavesample where it was and steps again.
    int ups = 0;
    Cable().lost = [&ups](const Bytes& m) {
        return m.size() > 4 && m[3] == 0x01 && m[4] == 0x0E && ups++ == 0;
    };
    Selection s;
    s.wavesample = 8;
    ASSERT_TRUE(Run(MakeWaveTableFetch(s, WavesampleSelection::Parameter26)));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(TableSamples(), SamplerSamples(LowerHalf, 8));
    EXPECT_EQ(Count(BytesOf(WavesampleParameterSequence())), 3u);
    EXPECT_EQ(ups, 3) << "seven up (five lost, two came), then five more";

    // A cable that loses every message of Up keys: after three tries the
    // user is told, and nothing is fetched.
    Mirage().Panel().wavesample = 0;
    Cable().lost = [](const Bytes& m) { return m.size() > 4 && m[3] == 0x01 && m[4] == 0x0E; };
    m_read.clear();
    s.wavesample = 4;
    ASSERT_TRUE(Run(MakeWaveTableFetch(s, WavesampleSelection::Parameter26)));
    EXPECT_EQ(m_observer.error.Code(), ErrorCode::NotSelected);
    EXPECT_EQ(m_observer.error.Text(),
              "The sampler did not select wavesample 4 (it still shows 1). Nothing was changed. "
              "Try again; if it happens again, lower the rate in MIDI Settings.");
    EXPECT_EQ(Count(BytesOf(WavesampleParameterSequence())), 1u + kWavesampleChecks);
    EXPECT_EQ(Count(BytesOf(SysExWaveTableRequest())), 0u);
    Cable().lost = nullptr;
}

} // namespace
} // namespace kestrel::test
