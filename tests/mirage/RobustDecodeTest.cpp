// Replies are never trusted: whatever arrives, of whatever length, decodes
// without reading outside the buffer. Each buffer below is allocated at
// exactly its length, so the sanitizer build catches any read past it.
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"

#include "mirage/MirageTestData.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using namespace mirage_test;

void DecodeBoth(const uint8_t* bytes, uint32_t length) {
    MirConfigParams c;
    MirProgramDump d;
    EXPECT_NE(c.FromSysEx(bytes, length), 0);
    EXPECT_NE(d.FromSysEx(bytes, length), 0);
    for (const auto& f : ConfigFields()) {
        if (f.decode == Decode::Flag) {
            EXPECT_LE(f.get(c), 1u) << f.name;
        }
    }
    for (int n = 1; n <= 8; ++n)
        EXPECT_LE(d.GetWaveSample(n).GetLoopSwitch(), 1u);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_LE(d.GetProgram(n).GetMono(), 1u);
        EXPECT_LE(d.GetProgram(n).GetMixSwitch(), 1u);
    }
}

TEST(RobustDecode, AnyLengthAndAnyBytes) {
    std::mt19937 random(12345);
    for (size_t length : {size_t{0}, size_t{1}, size_t{4}, size_t{5}, size_t{6}, size_t{60},
                          size_t{61}, size_t{62}, size_t{1254}, size_t{1255}, size_t{1256},
                          size_t{1} << 20}) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        for (int fill : {0x00, 0xFF, -1}) {
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[length == 0 ? 1 : length]);
            for (size_t i = 0; i < length; ++i)
                buffer[i] = fill >= 0 ? static_cast<uint8_t>(fill)
                                      : static_cast<uint8_t>(random());
            DecodeBoth(length == 0 ? nullptr : buffer.get(), static_cast<uint32_t>(length));
        }
    }
}

TEST(RobustDecode, NullBufferWithAnyLengthDecodesNothing) {
    for (uint32_t length : {0u, 5u, 61u, 1255u, 0xFFFFFFFFu}) {
        MirConfigParams c;
        c.SetMasterTune(9);
        EXPECT_NE(c.FromSysEx(nullptr, length), 0);
        EXPECT_EQ(c.GetMasterTune(), 0);
        EXPECT_EQ(c.GetChannel(), 1);
        MirProgramDump d;
        d.SetHeader(9);
        EXPECT_NE(d.FromSysEx(nullptr, length), 0);
        EXPECT_EQ(d.GetHeader(), 0);
    }
}

// All-FF payload: every value is FF, flags 1, Channel wraps to 0 as an
// 8-bit field and nothing is clamped.
TEST(RobustDecode, AllOnesReply) {
    Bytes reply(1255, 0xFF);
    MirConfigParams c;
    c.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
    EXPECT_EQ(c.GetMasterTune(), 0xFF);
    EXPECT_EQ(c.GetOmni(), 1u);
    EXPECT_EQ(c.GetBaudRate(), 0xFFu);
    EXPECT_EQ(c.GetChannel(), 0);
    MirProgramDump d;
    d.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
    EXPECT_EQ(d.GetWaveSample(8).GetSampleEnd(), 0xFFFF);
    EXPECT_EQ(d.GetProgram(4).GetAmplitudeEnvelopeRv(), 0xFF);
}

} // namespace
