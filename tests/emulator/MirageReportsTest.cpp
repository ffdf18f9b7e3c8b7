// The virtual Mirage as a sampler with its advanced operating system: it
// answers the Value key with a parameter value report and tells program
// changes; and its two key tables, the program's (bank keys choose the
// wavesample) and the public one (they are the sequencer's keys, parameter
// 26 chooses the wavesample).

#include "MirageTestSupport.h"

#include "mirage/Reports.h"

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

std::vector<uint8_t> Keys(std::initializer_list<uint8_t> keys) {
    std::vector<uint8_t> m = {0xF0, 0x0F, 0x01, 0x01};
    m.insert(m.end(), keys.begin(), keys.end());
    m.push_back(0x7F);
    m.push_back(0xF7);
    return m;
}

std::vector<uint8_t> Report(bool upper, uint8_t parameter, uint8_t value) {
    return ParameterValueReportMessage({upper, parameter, value});
}

TEST(MirageReports, TheValueKeyReportsTheSelectedParameterAsTheDumpsCarryIt) {
    CollectingMirage m;
    const MirageState& s = m.model.State();
    // Master Tune, Channel (0-based, as in the dump), a program and a
    // wavesample parameter of the lower half.
    m.Send(Keys({0x0C, 2, 1, 0x0D}));
    EXPECT_EQ(m.Take(), Report(false, 21, s.config[1]));
    m.Send(Keys({0x0C, 8, 2, 0x0D}));
    EXPECT_EQ(m.Take(), Report(false, 82, s.config[12]));
    m.Send(Keys({0x0C, 3, 7, 0x0D}));
    EXPECT_EQ(m.Take(), Report(false, 37, s.halves[0].programs[0][7]));
    // The loop-off sequence: the loop's value before the Down key.
    const uint8_t loop = s.halves[0].wavesamples[0][WsValue::LoopSwitch];
    m.Send(Keys({0x0C, 6, 5, 0x0D, 0x0F}));
    EXPECT_EQ(m.Take(), Report(false, 65, loop));
    // Up and Down alone report nothing; Value again reports the new value.
    m.Send(Keys({0x0C, 2, 1, 0x0D}));
    m.Take();
    m.Send(Up(3));
    EXPECT_TRUE(m.Take().empty());
    m.Send(Keys({0x0D}));
    EXPECT_EQ(m.Take(), Report(false, 21, s.config[1]));
    EXPECT_EQ(m.model.GetCounters().reportsSent, 6u);
    EXPECT_EQ(m.model.GetCounters().requestsAnswered, 0u);

    // The upper half's flag.
    m.Send(Keys({0x14, 2, 0x0C, 6, 9, 0x0D}));
    EXPECT_EQ(m.Take(), Report(true, 69, s.halves[1].wavesamples[1][WsValue::RelativeAmplitude]));

    // No parameter, or none the panel has: nothing.
    CollectingMirage fresh;
    fresh.Send(Keys({0x0D}));
    fresh.Send(Keys({0x0C, 9, 9, 0x0D}));
    EXPECT_TRUE(fresh.Take().empty());
}

TEST(MirageReports, AReportComesBeforeTheReplyToTheRequestThatFollows) {
    CollectingMirage m;
    m.Send(Keys({0x0C, 6, 5, 0x0D, 0x0F}));
    m.Send(SysExWaveTableRequest());
    const std::vector<uint8_t> out = m.Take();
    const std::vector<uint8_t> report = Report(false, 65, MirageState::Initial().halves[0].wavesamples[0][WsValue::LoopSwitch]);
    ASSERT_GT(out.size(), report.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 9), report);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 9, out.end()), m.model.WaveTableReply());
}

TEST(MirageReports, ASamplerWithoutReportsOrASilentOneSaysNothing) {
    for (bool silent : {false, true}) {
        CollectingMirage m;
        MirageModel::Options o;
        (silent ? o.answerNothing : o.reports) = silent ? true : false;
        m.model.SetOptions(o);
        m.Send(Keys({0x0C, 2, 1, 0x0D}));
        m.model.SelectProgram(UpperHalf, 2);
        EXPECT_TRUE(m.Take().empty()) << (silent ? "silent" : "no reports");
        EXPECT_EQ(m.model.GetCounters().reportsSent, 0u);
        EXPECT_EQ(m.model.Panel().half, UpperHalf);
    }
}

TEST(MirageReports, AProgramChosenOnThePanelIsReportedAndMakesItsHalfActive) {
    CollectingMirage m;
    m.model.SelectProgram(UpperHalf, 2);
    EXPECT_EQ(m.Take(), ProgramChangeReportMessage({true, 2}));
    EXPECT_EQ(m.model.Panel().half, UpperHalf);
    EXPECT_EQ(m.model.Panel().program, 2);
    m.model.SelectProgram(LowerHalf, 9); // no such program: the last
    EXPECT_EQ(m.Take(), ProgramChangeReportMessage({false, 3}));
}

TEST(MirageParameter26, UpAndDownChooseTheWavesampleOfTheActiveHalfWithinOneToEight) {
    for (MirageModel::KeyTable keys :
         {MirageModel::KeyTable::BankKeys, MirageModel::KeyTable::Documented}) {
        CollectingMirage m;
        MirageModel::Options o;
        o.keys = keys;
        m.model.SetOptions(o);
        m.Send(Keys({0x0C, 2, 6, 0x0D}));
        EXPECT_EQ(m.Take(), Report(false, 26, 1));
        m.Send(Up(4));
        m.Send(Keys({0x0D}));
        EXPECT_EQ(m.Take(), Report(false, 26, 5));
        EXPECT_EQ(m.model.Panel().wavesample, 4);
        m.Send(Up(10));
        EXPECT_EQ(m.model.Panel().wavesample, 7);
        m.Send(Down(20));
        EXPECT_EQ(m.model.Panel().wavesample, 0);
        // The wave-table request sends the active half's current wavesample.
        m.model.SelectProgram(UpperHalf, 0);
        m.Take();
        m.Send(Keys({0x0C, 2, 6, 0x0D, 0x0E, 0x0E}));
        EXPECT_EQ(m.Take(), Report(true, 26, 1));
        CollectingMirage reference;
        reference.model.Panel().half = UpperHalf;
        reference.model.Panel().wavesample = 2;
        EXPECT_EQ(m.Ask(SysExWaveTableRequest()), reference.model.WaveTableReply());
        // Nothing in the sampler's blocks changed.
        EXPECT_EQ(m.model.State().halves[1].wavesamples, MirageState::Initial().halves[1].wavesamples);
    }
}

TEST(MirageKeyTables, InThePublicTableTheBankKeysAreTheSequencersAndSelectNothing) {
    CollectingMirage m;
    MirageModel::Options o;
    o.keys = MirageModel::KeyTable::Documented;
    m.model.SetOptions(o);
    m.Send(SysExSelectWavesampleRequest(true, 6)); // 14 06: Rec Seq, then a lone digit
    EXPECT_EQ(m.model.Panel().sequencer, FrontPanel::Sequencer::Recording);
    EXPECT_EQ(m.model.Panel().half, LowerHalf);
    EXPECT_EQ(m.model.Panel().wavesample, 0);
    m.Send(SysExSelectWavesampleRequest(false, 3)); // 15 03: Play Seq
    EXPECT_EQ(m.model.Panel().sequencer, FrontPanel::Sequencer::Playing);
    EXPECT_EQ(m.model.Panel().wavesample, 0);
    // So a wave-table request fetches whatever wavesample was current.
    CollectingMirage reference;
    EXPECT_EQ(m.Ask(SysExWaveTableRequest()), reference.model.WaveTableReply());

    // The program's table: the same keys select.
    CollectingMirage bank;
    bank.Send(SysExSelectWavesampleRequest(true, 6));
    EXPECT_EQ(bank.model.Panel().sequencer, FrontPanel::Sequencer::Stopped);
    EXPECT_EQ(bank.model.Panel().half, UpperHalf);
    EXPECT_EQ(bank.model.Panel().wavesample, 5);
}

} // namespace
} // namespace kestrel::test
