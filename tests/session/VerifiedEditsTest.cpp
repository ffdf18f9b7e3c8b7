// Edits read back from the sampler's reports, against the virtual Mirage:
// with key presses lost, many random edits over both halves still leave the
// sampler holding what the data hold (and without read-back they do not);
// an edit of another block selects it first, and a half changed on the
// sampler's panel is noticed before any step goes there; a value the sampler
// will not take fails after three corrections and can be taken from the
// sampler; a sampler without reports makes the first edit
// wait once and no later one; an edit and a note made while a wave table goes
// out wait behind the dump, and a report that comes during a transfer sends
// nothing into it.

#include "SessionTestSupport.h"

#include "emulator/MirageState.h"
#include "emulator/VirtualMirageDevice.h"
#include "mirage/ParameterTable.h"

#include <QElapsedTimer>

#include <algorithm>
#include <random>

namespace kestrel::test {
namespace {

using Bytes = std::vector<uint8_t>;

class RecordingEdits : public EditObserver {
public:
    void OnEditOutcome(const EditOutcome& o) override { outcomes.push_back(o); }
    void OnEditStatus(const std::string& text) override { statuses.push_back(text); }
    std::vector<EditOutcome> outcomes;
    std::vector<std::string> statuses;
};

class VerifiedEdits : public SessionOnDevice {
protected:
    VerifiedEdits() : SessionOnDevice(std::make_shared<VirtualMirageDevice>()) {}
    MirageModel& Mirage() { return static_cast<VirtualMirageDevice&>(*m_device).Model(); }
    EditQueue& Queue() { return m_session.Edits().Queue(); }
    uint8_t& MasterTune() {
        return Mirage().State().config[static_cast<size_t>(FindParameter(21)->valueIndex)];
    }

    void SetUp() override {
        SessionOnDevice::SetUp();
        Queue().SetObserver(&m_edits);
        Queue().SetVerify(true);
        // Replies come at once in the process: a short wait is plenty.
        Queue().SetReportTimeout(std::chrono::milliseconds(40));
    }
    void TearDown() override {
        Queue().SetObserver(nullptr);
        Mirage().SetMessageObserver({});
        SessionOnDevice::TearDown();
    }
    void Options(unsigned dropEvery, bool reports = true, double wire = 0) {
        MirageModel::Options o = Mirage().GetOptions();
        o.dropEveryNthKey = dropEvery;
        o.reports = reports;
        o.wireFactor = wire;
        Mirage().SetOptions(o);
    }
    void Fetch() {
        ASSERT_TRUE(Run(MakeConfigurationFetch()));
        ASSERT_FALSE(m_observer.error) << m_observer.error.Text();
    }
    bool WaitIdle(int ms = 60000) {
        return PumpUntil([&] { return Queue().Idle(); }, ms);
    }

    // Every parameter of every block that edits reach (the program the
    // sampler has selected, which no key changes: program 1).
    std::vector<EditCommand> Blocks() {
        std::vector<EditCommand> all;
        for (const ParameterInfo& p : MirageParameters()) {
            if (p.kind == ParamKind::ShownOnly)
                continue;
            EditCommand c;
            c.parameter = p.number;
            if (p.scope == ParamScope::Configuration) {
                all.push_back(c);
                continue;
            }
            for (int half = 0; half < 2; ++half)
                for (int w = 1; w <= (p.scope == ParamScope::Wavesample ? 8 : 1); ++w) {
                    c.half = half;
                    c.wavesample = w;
                    all.push_back(c);
                }
        }
        return all;
    }

    // n random edits, each from the data's value to a random one in range.
    void RandomEdits(int n, unsigned seed) {
        std::mt19937 random(seed);
        const std::vector<EditCommand> blocks = Blocks();
        for (int i = 0; i < n; ++i) {
            EditCommand c = blocks[random() % blocks.size()];
            const ParameterInfo& p = *FindParameter(c.parameter);
            c.oldValue = m_session.Edits().StoredValue(c);
            c.newValue = p.minimum + random() % (p.maximum - p.minimum + 1u);
            ASSERT_FALSE(m_session.Edits().Execute(c));
            // The user edits faster than the sampler answers, now and then.
            if (random() % 4 == 0)
                PumpFor(1);
        }
    }

    // The data's values, then fetched again: the blocks that differ.
    std::vector<std::string> Drift() {
        std::vector<uint32_t> wanted;
        const std::vector<EditCommand> blocks = Blocks();
        for (const EditCommand& c : blocks)
            wanted.push_back(m_session.Edits().StoredValue(c));
        Options(0);
        Fetch();
        std::vector<std::string> differ;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const uint32_t now = m_session.Edits().StoredValue(blocks[i]);
            if (now != wanted[i])
                differ.push_back(std::to_string(blocks[i].parameter) + " half " +
                                 std::to_string(blocks[i].half) + " wavesample " +
                                 std::to_string(blocks[i].wavesample) + ": " + std::to_string(now) +
                                 " not " + std::to_string(wanted[i]));
        }
        return differ;
    }

    RecordingEdits m_edits;
};

class LostKeys : public VerifiedEdits, public ::testing::WithParamInterface<unsigned> {};

TEST_P(LostKeys, ReadBackKeepsTheSamplerWithTheDataAndWithoutItTheyDrift) {
    Fetch();
    Options(GetParam());
    RandomEdits(200, 1234 + GetParam());
    ASSERT_TRUE(WaitIdle());
    EXPECT_GT(Mirage().GetCounters().keysDropped, 100u);
    int corrected = 0;
    for (const EditOutcome& o : m_edits.outcomes) {
        EXPECT_NE(o.state, EditState::Failed)
            << o.command.parameter << " " << o.command.oldValue << "->" << o.command.newValue
            << " sampler " << (o.samplerValue ? int(*o.samplerValue) : -1) << " half "
            << o.command.half << " ws " << o.command.wavesample;
        EXPECT_NE(o.state, EditState::Sent) << o.command.parameter;
        corrected += o.state == EditState::Corrected;
    }
    EXPECT_GT(corrected, 0);
    const std::vector<std::string> verified = Drift();
    EXPECT_TRUE(verified.empty()) << verified.size() << " differ, first " << verified.front();

    // The same without read-back: the fault is real.
    Queue().SetVerify(false);
    Options(GetParam());
    RandomEdits(200, 99 + GetParam());
    ASSERT_TRUE(WaitIdle());
    EXPECT_GT(Drift().size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(EveryNth, LostKeys, ::testing::Values(5u, 10u));

TEST_F(VerifiedEdits, AValueTheSamplerWillNotTakeFailsAndCanBeTakenFromIt) {
    Fetch();
    // Resonance to one past its range: the sampler stops at the top.
    const ParameterInfo& p = *FindParameter(37);
    EditCommand c;
    c.parameter = 37;
    c.half = 1;
    c.oldValue = m_session.Edits().StoredValue(c);
    c.newValue = p.maximum + 1u;
    ASSERT_FALSE(m_session.Edits().Execute(c));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(m_edits.outcomes.size(), 1u);
    const EditOutcome& o = m_edits.outcomes[0];
    EXPECT_EQ(o.state, EditState::Failed);
    EXPECT_EQ(o.corrections, EditQueue::kMaxCorrections);
    ASSERT_TRUE(o.samplerValue.has_value());
    EXPECT_EQ(*o.samplerValue, p.maximum);
    EXPECT_EQ(m_edits.statuses,
              std::vector<std::string>{"The sampler did not take Resonance (37): it holds " +
                                       std::to_string(p.maximum) + ", not " +
                                       std::to_string(p.maximum + 1) + "."});
    // Taking the sampler's value stores it and sends nothing.
    const uint64_t keys = Mirage().GetCounters().keysPressed;
    m_listener.notices.clear();
    ASSERT_FALSE(m_session.Edits().Adopt(o.command, *o.samplerValue));
    PumpFor(10);
    EXPECT_EQ(m_session.Edits().StoredValue(c), p.maximum);
    EXPECT_EQ(m_listener.notices.size(), 1u);
    EXPECT_EQ(Mirage().GetCounters().keysPressed, keys);
}

TEST_F(VerifiedEdits, AnEditOfAnotherHalfSelectsItAndAWrongHalfIsCorrected) {
    Fetch();
    auto edit = [&](int half, int wavesample, uint32_t to) {
        EditCommand c;
        c.parameter = 67; // Coarse Tune
        c.half = half;
        c.wavesample = wavesample;
        c.oldValue = m_session.Edits().StoredValue(c);
        c.newValue = to;
        ASSERT_FALSE(m_session.Edits().Execute(c));
        ASSERT_TRUE(WaitIdle());
    };
    const ParameterInfo& p = *FindParameter(67);
    auto raw = [&](int half, int wavesample) {
        return Mirage().State().halves[static_cast<size_t>(half)].wavesamples[static_cast<size_t>(
            wavesample - 1)][static_cast<size_t>(p.valueIndex)];
    };
    edit(0, 1, 3);
    edit(1, 4, 2);
    EXPECT_EQ(raw(0, 1), 3);
    EXPECT_EQ(raw(1, 4), 2);
    // Someone selects the lower half on the sampler's panel: the read before
    // the steps says so, the upper half is selected again, and no step
    // reaches the lower half.
    Mirage().Panel().half = LowerHalf;
    const uint8_t lower = raw(0, 4);
    edit(1, 4, 5);
    EXPECT_EQ(raw(1, 4), 5);
    EXPECT_EQ(raw(0, 4), lower);
    ASSERT_EQ(m_edits.outcomes.size(), 3u);
    for (const EditOutcome& o : m_edits.outcomes)
        EXPECT_EQ(o.state, EditState::Confirmed);
}

TEST_F(VerifiedEdits, ASamplerWithoutReportsMakesTheFirstEditWaitOnceOnly) {
    Options(0, false);
    Queue().SetReportTimeout(std::chrono::milliseconds(100));
    EditCommand c;
    c.parameter = 21;
    c.oldValue = MasterTune();
    c.newValue = c.oldValue + 3;
    QElapsedTimer clock;
    clock.start();
    ASSERT_FALSE(m_session.Edits().Execute(c));
    EXPECT_EQ(Queue().Pending(), 1u);
    ASSERT_TRUE(WaitIdle());
    EXPECT_GE(clock.elapsed(), 100 * EditQueue::kReadsBeforeNoReports);
    EXPECT_EQ(Queue().SamplerReports(), EditQueue::Reports::No);
    ASSERT_EQ(m_edits.outcomes.size(), 1u);
    EXPECT_EQ(m_edits.outcomes[0].state, EditState::Sent);
    EXPECT_EQ(m_edits.statuses.size(), 1u);
    // The later edits are sent at once, nothing waits for them.
    for (int i = 0; i < 3; ++i) {
        c.oldValue = c.newValue;
        c.newValue += 1;
        ASSERT_FALSE(m_session.Edits().Execute(c));
        EXPECT_EQ(Queue().Pending(), 0u);
    }
    ASSERT_EQ(m_edits.outcomes.size(), 4u);
    EXPECT_EQ(m_edits.outcomes.back().state, EditState::Sent);
    PumpFor(20);
    EXPECT_EQ(MasterTune(), c.newValue);
    EXPECT_EQ(m_edits.statuses.size(), 1u);
    // A configuration fetch tries reports again.
    Options(0, true);
    Fetch();
    EXPECT_EQ(Queue().SamplerReports(), EditQueue::Reports::Unknown);
}

TEST_F(VerifiedEdits, AnEditAndANoteDuringAWaveTableSendWaitBehindTheDump) {
    Fetch();
    // Upper wavesample 2, at the wire's own speed so that the dump takes a
    // while.
    Mirage().Panel().half = UpperHalf;
    Mirage().Panel().wavesample = 1;
    const MirageHalf::Span span = Mirage().State().halves[UpperHalf].WavesampleSpan(1);
    Bytes upload(std::min<size_t>(span.count, 1024));
    for (size_t i = 0; i < upload.size(); ++i)
        upload[i] = static_cast<uint8_t>(0x30 + i % 0x90);
    std::unique_ptr<uint8_t[]> samples(new uint8_t[upload.size()]);
    std::copy(upload.begin(), upload.end(), samples.get());
    m_data.GetWaveTable().SetSamples(std::move(samples), static_cast<uint32_t>(upload.size()),
                                     22222);
    m_data.GetProgramBank(1).GetWaveSample(2).SetLoopSwitch(0);
    Options(0, true, 1.0);
    std::vector<Bytes> read;
    Mirage().SetMessageObserver([&](MirageModel::Direction d, const uint8_t* b, size_t n) {
        if (d == MirageModel::Direction::Received)
            read.emplace_back(b, b + n);
    });
    WaveTableSendArgs args;
    args.selection.upper = true;
    args.selection.wavesample = 2;
    m_observer.Clear();
    m_session.Jobs().Start(std::make_shared<WaveTableSendJob>(args));
    ASSERT_TRUE(PumpUntil([&] {
        const std::string step = m_session.Jobs().CurrentStep();
        return step == "dump" || step == "drain";
    }));
    EditCommand c;
    c.parameter = 21;
    c.oldValue = MasterTune();
    c.newValue = c.oldValue + 2;
    ASSERT_FALSE(m_session.Edits().Execute(c));
    m_session.Link().NoteOn(1, 60, 64);
    EXPECT_EQ(Queue().Pending(), 1u); // held in the edit queue
    ASSERT_TRUE(PumpUntil([&] { return m_observer.finished > 0; }, 20000));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Mirage().GetCounters().dumpsTaken, 1u);
    EXPECT_EQ(Mirage().GetCounters().dumpsRejected, 0u);
    const MirageHalf& upper = Mirage().State().halves[UpperHalf];
    EXPECT_TRUE(std::equal(upload.begin(), upload.end(),
                           upper.memory.begin() + static_cast<long>(span.offset)));
    EXPECT_EQ(MasterTune(), c.newValue);
    ASSERT_EQ(m_edits.outcomes.size(), 2u); // Master Tune, then Sample Time Adjust
    EXPECT_EQ(m_edits.outcomes[0].command.parameter, 21);
    EXPECT_EQ(m_edits.outcomes[0].state, EditState::Confirmed);
    EXPECT_EQ(m_edits.outcomes[1].command.parameter, 73);
    EXPECT_EQ(m_edits.outcomes[1].state, EditState::Confirmed);
    // The dump came whole, and before the note and the edit's keys.
    size_t dumpAt = read.size();
    for (size_t i = 0; i < read.size(); ++i)
        if (read[i].size() == 2 * upload.size() + 8)
            dumpAt = i;
    ASSERT_LT(dumpAt, read.size());
    const Bytes master = {0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x0D, 0x7F, 0xF7};
    size_t masterAt = 0;
    for (size_t i = 0; i < read.size(); ++i)
        if (read[i] == master && masterAt == 0)
            masterAt = i;
    EXPECT_GT(masterAt, dumpAt);
    ASSERT_FALSE(Mirage().Notes().empty());
    EXPECT_EQ(Mirage().Notes().back().note, 60);
}

TEST_F(VerifiedEdits, AFetchStartedDuringAWaveTableSendWaitsForTheWholeDump) {
    Fetch();
    Mirage().Panel().half = UpperHalf;
    Mirage().Panel().wavesample = 1;
    Bytes upload(1024, 0x55);
    std::unique_ptr<uint8_t[]> samples(new uint8_t[upload.size()]);
    std::copy(upload.begin(), upload.end(), samples.get());
    m_data.GetWaveTable().SetSamples(std::move(samples), static_cast<uint32_t>(upload.size()),
                                     29412);
    m_data.GetProgramBank(1).GetWaveSample(2).SetLoopSwitch(0);
    // 2,056 bytes at the wire's speed take 0.66 s, longer than the reply
    // time-out: the fetch's request waits behind them, and its wait with it.
    Options(0, true, 1.0);
    m_session.Jobs().SetReplyTimeout(std::chrono::milliseconds(300));
    WaveTableSendArgs args;
    args.selection.upper = true;
    args.selection.wavesample = 2;
    m_observer.Clear();
    m_session.Jobs().Start(std::make_shared<WaveTableSendJob>(args));
    ASSERT_TRUE(PumpUntil([&] {
        const std::string step = m_session.Jobs().CurrentStep();
        return step == "dump" || step == "drain";
    }));
    ASSERT_TRUE(Run(MakeConfigurationFetch()));
    EXPECT_FALSE(m_observer.error) << m_observer.error.Text();
    EXPECT_EQ(m_observer.successes, std::vector<std::string>{"Received Mirage Configuration"});
    EXPECT_EQ(Mirage().GetCounters().dumpsTaken, 1u);
    EXPECT_EQ(Mirage().GetCounters().dumpsRejected, 0u);
    const MirageHalf::Span span = Mirage().State().halves[UpperHalf].WavesampleSpan(1);
    EXPECT_TRUE(std::equal(upload.begin(), upload.end(),
                           Mirage().State().halves[UpperHalf].memory.begin() +
                               static_cast<long>(span.offset)));
}

TEST_F(VerifiedEdits, AReportDuringAHoldSendsNothingUntilItEnds) {
    Fetch();
    Options(0, true, 1.0);
    bool hold = false;
    Queue().SetHold([&] { return hold; });
    std::vector<Bytes> read;
    Mirage().SetMessageObserver([&](MirageModel::Direction d, const uint8_t* b, size_t n) {
        if (d == MirageModel::Direction::Received)
            read.emplace_back(b, b + n);
    });
    EditCommand c;
    c.parameter = 21;
    c.oldValue = MasterTune();
    c.newValue = c.oldValue + 4;
    ASSERT_FALSE(m_session.Edits().Execute(c));
    // The first read is out; a transfer begins before its report is back.
    hold = true;
    const uint64_t reports = Mirage().GetCounters().reportsSent;
    ASSERT_TRUE(PumpUntil([&] { return Mirage().GetCounters().reportsSent > reports; }));
    PumpFor(60);
    EXPECT_EQ(read.size(), 1u);
    EXPECT_EQ(MasterTune(), c.oldValue);
    EXPECT_EQ(Queue().Pending(), 1u);
    hold = false;
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(MasterTune(), c.newValue);
    ASSERT_EQ(m_edits.outcomes.size(), 1u);
    EXPECT_EQ(m_edits.outcomes[0].state, EditState::Confirmed);
}

} // namespace
} // namespace kestrel::test
