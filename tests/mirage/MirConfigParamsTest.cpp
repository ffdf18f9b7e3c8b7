#include "mirage/MirConfigParams.h"

#include "mirage/MirageTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using mirage_test::Bytes;
using mirage_test::ConfigFields;
using mirage_test::Decode;
using mirage_test::Reply;

constexpr size_t kValues = 28;

Bytes ConfigReply(const std::vector<uint8_t>& values) { return Reply(0x02, values); }

// Every field decoded from a reply that holds v at `index` and 0 elsewhere.
void ExpectOnlyIndex(const MirConfigParams& c, int index, uint8_t v) {
    for (const auto& f : ConfigFields())
        EXPECT_EQ(f.get(c), f.Expected(index, v)) << f.name << " after value " << index;
}

TEST(MirConfigParams, NewObjectHoldsZero) {
    MirConfigParams c;
    for (const auto& f : ConfigFields())
        EXPECT_EQ(f.get(c), 0u) << f.name;
    EXPECT_STREQ(c.GetRuntimeClassName(), "SysExReturn");
}

// One value at a time: each field comes from its own index and from no
// other. The value 7 also shows flags becoming 1, Baud Rate staying 7 and
// Channel being the value plus one.
TEST(MirConfigParams, EachFieldComesFromItsOwnValue) {
    for (int index = 0; index < static_cast<int>(kValues); ++index) {
        std::vector<uint8_t> values(kValues, 0);
        values[index] = 7;
        MirConfigParams c;
        EXPECT_NE(c.FromSysEx(ConfigReply(values).data(), static_cast<uint32_t>(kValues * 2 + 5)),
                  0);
        ExpectOnlyIndex(c, index, 7);
    }
}

TEST(MirConfigParams, DistinctValuePerIndex) {
    std::vector<uint8_t> values(kValues);
    for (size_t i = 0; i < kValues; ++i)
        values[i] = static_cast<uint8_t>(0xA0 + i);
    const Bytes reply = ConfigReply(values);
    ASSERT_EQ(reply.size(), 61u);
    MirConfigParams c;
    c.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
    for (const auto& f : ConfigFields()) {
        const uint8_t v = values[f.indices[0]];
        const uint32_t expected = f.decode == Decode::Flag ? 1u
                                  : f.decode == Decode::Channel ? uint32_t{static_cast<uint8_t>(v + 1)}
                                                                : uint32_t{v};
        EXPECT_EQ(f.get(c), expected) << f.name;
    }
}

struct ValueCase {
    int index;
    uint8_t value;
    uint32_t (*get)(const MirConfigParams&);
    uint32_t expected;
};

TEST(MirConfigParams, ChannelFlagsAndBaudRate) {
    const ValueCase cases[] = {
        {12, 0, [](const MirConfigParams& c) { return uint32_t{c.GetChannel()}; }, 1},
        {12, 15, [](const MirConfigParams& c) { return uint32_t{c.GetChannel()}; }, 16},
        {11, 7, [](const MirConfigParams& c) { return c.GetOmni(); }, 1},
        {11, 0x80, [](const MirConfigParams& c) { return c.GetOmni(); }, 1},
        {8, 1, [](const MirConfigParams& c) { return c.GetMicLine(); }, 1},
        {8, 0, [](const MirConfigParams& c) { return c.GetMicLine(); }, 0},
        {25, 7, [](const MirConfigParams& c) { return c.GetBaudRate(); }, 7},
        {25, 0xFF, [](const MirConfigParams& c) { return c.GetBaudRate(); }, 0xFF},
        // Out of the edit range, stored as received.
        {1, 200, [](const MirConfigParams& c) { return uint32_t{c.GetMasterTune()}; }, 200},
    };
    for (const ValueCase& k : cases) {
        std::vector<uint8_t> values(kValues, 0);
        values[k.index] = k.value;
        MirConfigParams c;
        const Bytes reply = ConfigReply(values);
        c.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
        EXPECT_EQ(k.get(c), k.expected) << "value " << k.index << " = " << int{k.value};
    }
}

// A full reply first, so that any field a later reply does not overwrite
// would still show its old value.
MirConfigParams Filled() {
    std::vector<uint8_t> values(kValues, 0x33);
    MirConfigParams c;
    const Bytes reply = ConfigReply(values);
    c.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
    return c;
}

TEST(MirConfigParams, FiveByteReplyDecodesNothing) {
    const Bytes reply = {0xF0, 0x0F, 0x01, 0x02, 0xF7};
    MirConfigParams c = Filled();
    EXPECT_NE(c.FromSysEx(reply.data(), 5), 0);
    ExpectOnlyIndex(c, -1, 0);
}

// Cut off after `length` bytes (with the closing F7 as the last one): values
// whose high byte lies inside are decoded, the rest are 0.
TEST(MirConfigParams, CutOffReplyLeavesTheRestZero) {
    std::vector<uint8_t> values(kValues);
    for (size_t i = 0; i < kValues; ++i)
        values[i] = static_cast<uint8_t>(0x10 + i);
    const Bytes full = ConfigReply(values);
    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        Bytes cut(full.begin(), full.begin() + length);
        if (length > 4)
            cut.back() = 0xF7;
        std::vector<uint8_t> expected(kValues, 0);
        for (size_t i = 0; i < kValues && 5 + 2 * i < length; ++i)
            expected[i] = kestrel::NybbleValue(cut[4 + 2 * i], cut[5 + 2 * i]);
        MirConfigParams c = Filled();
        c.FromSysEx(cut.empty() ? nullptr : cut.data(), static_cast<uint32_t>(cut.size()));
        for (const auto& f : ConfigFields()) {
            const uint8_t v = expected[f.indices[0]];
            EXPECT_EQ(f.get(c), f.Expected(f.indices[0], v)) << f.name;
        }
    }
}

TEST(MirConfigParams, CutOffReplyTakesF7AsTheLastHighByte) {
    std::vector<uint8_t> values(kValues, 0);
    values[12] = 0x03;
    Bytes reply = ConfigReply(values);
    // Master Tune .. value 12 low byte, then F7 where value 12's high byte was.
    reply.resize(4 + 2 * 12 + 2);
    reply.back() = 0xF7;
    MirConfigParams c;
    c.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
    EXPECT_EQ(c.GetChannel(), 0x73 + 1);
    EXPECT_EQ(c.GetThru(), 0u);
}

TEST(MirConfigParams, PayloadBeyondTheLastValueIsIgnored) {
    std::vector<uint8_t> values(kValues);
    for (size_t i = 0; i < kValues; ++i)
        values[i] = static_cast<uint8_t>(3 * i + 1);
    std::vector<uint8_t> longer = values;
    longer.insert(longer.end(), {0x55, 0x66, 0x77, 0xFF});
    MirConfigParams exact, extra;
    const Bytes a = ConfigReply(values), b = ConfigReply(longer);
    exact.FromSysEx(a.data(), static_cast<uint32_t>(a.size()));
    extra.FromSysEx(b.data(), static_cast<uint32_t>(b.size()));
    for (const auto& f : ConfigFields())
        EXPECT_EQ(f.get(extra), f.get(exact)) << f.name;
}

// Each setter writes its own field and nothing else, and stores what it is
// given without clamping: 8-bit fields keep the low byte, 32-bit flags and
// Baud Rate the whole value.
TEST(MirConfigParams, SettersStoreTheirOwnFieldUnclamped) {
    for (const auto& target : ConfigFields()) {
        MirConfigParams c;
        target.set(c, 0x1F3);
        for (const auto& f : ConfigFields()) {
            const uint32_t expected = &f == &target ? f.Stored(0x1F3) : 0u;
            EXPECT_EQ(f.get(c), expected) << "set " << target.name << ", read " << f.name;
        }
    }
}

TEST(RateTable, RowsAreTheRoundedRatesWithRow47As21276) {
    const auto& t = kestrel::kSampleRateTable;
    ASSERT_EQ(t.size(), 80u);
    for (size_t i = 0; i < t.size(); ++i) {
        const int v = 20 + static_cast<int>(i);
        EXPECT_EQ(t[i].value, v);
        const auto rounded = static_cast<uint32_t>(std::lround(1000000.0 / v));
        EXPECT_EQ(t[i].rate, v == 47 ? 21276u : rounded) << "row " << v;
    }
}

TEST(RateTable, SampleTimeToRate) {
    struct {
        int from, to;
        uint32_t rate;
    } const ranges[] = {{0, 20, 50000}, {45, 45, 22222}, {47, 47, 21276},
                        {99, 99, 10101}, {100, 255, 10101}};
    MirConfigParams c;
    for (const auto& r : ranges) {
        for (int v = r.from; v <= r.to; ++v) {
            c.SetSampleTimeAdjust(static_cast<uint8_t>(v));
            EXPECT_EQ(c.SampleTimeToRate(), r.rate) << v;
            EXPECT_EQ(kestrel::SampleTimeToRate(static_cast<uint8_t>(v)), r.rate) << v;
        }
    }
    for (const auto& row : kestrel::kSampleRateTable) {
        c.SetSampleTimeAdjust(row.value);
        EXPECT_EQ(c.SampleTimeToRate(), row.rate);
    }
}

TEST(RateTable, RateToSampleTime) {
    struct {
        uint32_t rate;
        uint8_t value;
    } const cases[] = {
        {50000, 20}, {50001, 20}, {96000, 20}, {std::numeric_limits<uint32_t>::max(), 20},
        {47620, 20}, {47619, 21}, {44100, 22}, {45455, 22}, {21277, 46}, {21276, 47},
        {22050, 45}, {10102, 98}, {10101, 99}, {10100, 99}, {8000, 99}, {0, 99},
    };
    for (const auto& k : cases)
        EXPECT_EQ(RateToSampleTime(k.rate), k.value) << k.rate;
}

// Every row's rate gives its own value; one more than a row's rate lies
// between two rows and gives the faster one.
TEST(RateTable, LookupsAgreeOnEveryRow) {
    for (const auto& row : kestrel::kSampleRateTable) {
        EXPECT_EQ(RateToSampleTime(row.rate), row.value);
        EXPECT_EQ(kestrel::SampleTimeToRate(row.value), row.rate);
        EXPECT_EQ(RateToSampleTime(row.rate + 1), row.value == 20 ? 20 : row.value - 1);
        EXPECT_EQ(RateToSampleTime(row.rate - 1), row.value);
    }
}

} // namespace
