/*
 * Checks how a chain of SampleSource stages settles on one sampling rate and channel count, and
 * how raw bytes pass from stage to stage. The first request for a rate or a channel count makes
 * the stages agree and fixes the answer, so setting it afterwards ends the process. Two small
 * subclasses drive this: one dictates the range offered, the other presets its own values and
 * produces countable bytes.
 */
#include "audio/SampleSource.h"

#include <gtest/gtest.h>

namespace {

// A source whose range narrowing is given, counting agreements.
class FixedRange : public SampleSource {
public:
    FixedRange(int32_t lo, int32_t hi, int32_t pref) : m_lo(lo), m_hi(hi), m_pref(pref) {}
    void MinMaxSamplingRate(int32_t& minimum, int32_t& maximum, int32_t& preferred) override {
        minimum = m_lo;
        maximum = m_hi;
        preferred = m_pref;
    }
    // The same three numbers serve for rates and for channels; a test asks for just one of the
    // two.
    void MinMaxChannels(int32_t& minimum, int32_t& maximum, int32_t& preferred) override {
        minimum = m_lo;
        maximum = m_hi;
        preferred = m_pref;
    }
    // Counts, then leaves the work to the base class, which fixes the rate.
    void AgreeRate() override {
        ++agreements;
        SampleSource::AgreeRate();
    }
    int agreements = 0;

private:
    int32_t m_lo, m_hi, m_pref;
};

// Own values of 0 mean no preference. The bytes it hands out are 1, 2, 3 and so on, so a receiver
// can tell where they came from.
class OwnRate : public SampleSource {
public:
    explicit OwnRate(int32_t rate = 0, int32_t channels = 0) {
        m_nRate = rate;
        m_nChannels = channels;
    }
    int32_t ReadRaw(uint8_t* buffer, int32_t count) override {
        for (int32_t i = 0; i < count; ++i)
            buffer[i] = static_cast<uint8_t>(i + 1);
        return count;
    }
};

TEST(SampleSource, LoneSourceAgreesWithinTheDefaultRange) {
    // 96000 is lowered to 44100, 4000 is raised to 8000, and 0 takes the preferred 44100.
    const struct {
        int32_t own, agreed;
    } cases[] = {{0, 44100}, {11025, 11025}, {96000, 44100}, {4000, 8000}, {8000, 8000}};
    for (const auto& c : cases) {
        OwnRate s(c.own);
        EXPECT_EQ(s.GetRate(), c.agreed) << c.own;
        EXPECT_TRUE(s.IsRateFixed());
    }
}

TEST(SampleSource, OverriddenRangeIsTakenAsItIs) {
    FixedRange high(96000, 96000, 96000);
    EXPECT_EQ(high.GetRate(), 96000);
    EXPECT_EQ(high.GetRate(), 96000);
    // The second request was answered from the fixed rate, without a new agreement.
    EXPECT_EQ(high.agreements, 1);
    FixedRange zero(0, 0, 0);
    EXPECT_EQ(zero.GetRate(), 0);
}

TEST(SampleSource, LoneSourceAgreesOnChannels) {
    // No preference gives mono, and 5 is lowered to 2.
    const struct { int32_t own, agreed; } cases[] = {{0, 1}, {2, 2}, {5, 2}};
    for (const auto& c : cases) {
        OwnRate s(0, c.own);
        EXPECT_EQ(s.GetChannels(), c.agreed) << c.own;
        EXPECT_TRUE(s.AreChannelsFixed());
    }
}

TEST(SampleSource, ChainAgreesFromItsLastStage) {
    OwnRate first(11025);
    OwnRate last(0);
    // One call sets both directions of the link.
    last.SetUpstream(&first);
    EXPECT_EQ(first.GetDownstream(), &last);
    // Asking the first stage still lets the last one agree, for both.
    EXPECT_EQ(first.GetRate(), 11025);
    EXPECT_TRUE(last.IsRateFixed());
    EXPECT_EQ(last.GetRate(), 11025);

    uint8_t buffer[3] = {};
    // The qualified name bypasses the override in OwnRate. The base version fetches from upstream,
    // hence the 3 in the last place; with no upstream it returns 0.
    EXPECT_EQ(last.SampleSource::ReadRaw(buffer, 3), 3);
    EXPECT_EQ(buffer[2], 3);
    SampleSource lone;
    EXPECT_EQ(lone.ReadRaw(buffer, 3), 0);
}

TEST(SampleSource, DestroyedStageUnlinksItself) {
    OwnRate last;
    {
        OwnRate first;
        last.SetUpstream(&first);
    }
    // The destructor of `first` must clear this pointer, or the read below would go through a dead
    // object.
    EXPECT_EQ(last.GetUpstream(), nullptr);
    uint8_t b[1];
    EXPECT_EQ(last.SampleSource::ReadRaw(b, 1), 0);
}

using SampleSourceDeathTest = testing::Test;

TEST_F(SampleSourceDeathTest, ProgrammingErrorsEndTheProcess) {
    // The child process then runs the test binary afresh instead of going on from a fork. Each
    // block below exits only its child, with its error output matched against the text.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OwnRate s(11025);
            s.GetRate();
            s.SetRate(11025);
        },
        testing::ExitedWithCode(1), "Can't change sampling rate.\n");
    EXPECT_EXIT(
        {
            OwnRate s;
            s.GetChannels();
            s.SetChannels(1);
        },
        testing::ExitedWithCode(1), "Can't change number of channels.\n");
    // A minimum of 9000 above a maximum of 8000 leaves no rate to agree on.
    EXPECT_EXIT(
        {
            FixedRange s(9000, 8000, 8000);
            s.GetRate();
        },
        testing::ExitedWithCode(1), "Couldn't negotiate sampling rate.\n");
    EXPECT_EXIT(
        {
            FixedRange s(2, 1, 1);
            s.GetChannels();
        },
        testing::ExitedWithCode(1), "Couldn't negotiate number of channels.\n");
}

} // namespace
