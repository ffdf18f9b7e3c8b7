// The program data of one half as raw values: decoded from a dump reply by
// the same rule as MirProgramDump, and sent back as a program data upload
// that is byte for byte the reply it came from.
#include "mirage/MirProgramDump.h"

#include "mirage/MirageTestData.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace mirage_test;

std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> values(kDumpValues);
    for (int i = 0; i < kDumpValues; ++i)
        values[i] = static_cast<uint8_t>(i * 53 + 7);
    return values;
}

MirProgramData FromValues(const std::vector<uint8_t>& values) {
    MirProgramData d;
    std::copy(values.begin(), values.end(), d.GetValues().begin());
    return d;
}

TEST(MirProgramData, TheUploadIsTheDumpReplyOfItsHalf) {
    const std::vector<uint8_t> values = Pattern();
    const MirProgramData data = FromValues(values);
    // Written out from the format: F0 0F 01 05|15, low nybble then high, F7.
    EXPECT_EQ(data.ToUpload(false), Reply(0x05, values));
    EXPECT_EQ(data.ToUpload(true), Reply(0x15, values));
    EXPECT_EQ(data.ToUpload(false).size(), 1255u);
}

// A fetched dump goes back unchanged and restores exactly what it held.
TEST(MirProgramData, AFetchedDumpDecodesToValuesThatEncodeToTheSameBytes) {
    for (uint8_t type : {uint8_t{0x05}, uint8_t{0x15}}) {
        const Bytes reply = Reply(type, Pattern());
        MirProgramData decoded;
        EXPECT_EQ(decoded.Decode(reply.data(), reply.size()), 625u);
        EXPECT_EQ(decoded.ToUpload(type == 0x15), reply);

        MirProgramData taken;
        bool upper = type != 0x15;
        ASSERT_TRUE(taken.FromMessage(reply.data(), reply.size(), upper));
        EXPECT_EQ(upper, type == 0x15);
        EXPECT_TRUE(taken == decoded);
    }
}

TEST(MirProgramData, TheDumpDecodesItsFieldsFromTheSameLayout) {
    const Bytes reply = Reply(0x05, Pattern());
    MirProgramDump fromReply;
    fromReply.FromSysEx(reply.data(), static_cast<uint32_t>(reply.size()));
    MirProgramDump fromData;
    fromData.FromProgramData(FromValues(Pattern()));
    for (int n = 1; n <= 8; ++n)
        for (const auto& f : WavesampleFields())
            EXPECT_EQ(f.get(fromData.GetWaveSample(n)), f.get(fromReply.GetWaveSample(n)))
                << "wavesample " << n << " " << f.name;
    for (int n = 1; n <= 4; ++n)
        for (const auto& f : ProgramFields())
            EXPECT_EQ(f.get(fromData.GetProgram(n)), f.get(fromReply.GetProgram(n)))
                << "program " << n << " " << f.name;
    EXPECT_EQ(fromData.GetHeader(), Pattern()[0]);

    // The blocks are where the format puts them.
    const MirProgramData data = FromValues(Pattern());
    EXPECT_EQ(data.Wavesample(3), data.GetValues().data() + kWavesampleBlockStart + 2 * kWavesampleBlockSize);
    EXPECT_EQ(data.Program(4), data.GetValues().data() + kProgramBlockStart + 3 * kProgramBlockSize);
    EXPECT_EQ(data.Wavesample(0), data.Wavesample(1));
    EXPECT_EQ(data.Program(5), data.Program(1));
}

TEST(MirProgramData, AShortReplyDecodesWhatItReachesAndZeroesTheRest) {
    const Bytes reply = Reply(0x05, Pattern());
    MirProgramData d = FromValues(std::vector<uint8_t>(625, 0xEE));
    EXPECT_EQ(d.Decode(reply.data(), 4 + 2 * 100 + 1), 100u);
    EXPECT_EQ(d.GetValue(99), Pattern()[99]);
    EXPECT_EQ(d.GetValue(100), 0);
    EXPECT_EQ(d.GetValue(624), 0);
    EXPECT_EQ(d.Decode(nullptr, 0), 0u);
    EXPECT_EQ(d.GetValue(0), 0);
}

// Taking an upload is strict: anything but a whole, clean message changes nothing.
TEST(MirProgramData, OnlyAWholeUploadIsTaken) {
    const Bytes good = Reply(0x15, Pattern());
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    const std::vector<Case> cases = {
        {"a byte short", [](Bytes& b) { b.erase(b.begin() + 600); }},
        {"a byte too many", [](Bytes& b) { b.insert(b.begin() + 600, 0x01); }},
        {"a stray data byte", [](Bytes& b) { b[700] = 0x40; }},
        {"no end", [](Bytes& b) { b.back() = 0x00; }},
        {"a request's type", [](Bytes& b) { b[3] = 0x13; }},
        {"another maker", [](Bytes& b) { b[1] = 0x43; }},
        {"another model", [](Bytes& b) { b[2] = 0x02; }},
        {"no start", [](Bytes& b) { b[0] = 0x00; }},
        {"empty", [](Bytes& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.spoil(b);
        MirProgramData d = FromValues(std::vector<uint8_t>(625, 0xEE));
        bool upper = false;
        EXPECT_FALSE(d.FromMessage(b.empty() ? nullptr : b.data(), b.size(), upper)) << c.what;
        EXPECT_TRUE(d == FromValues(std::vector<uint8_t>(625, 0xEE))) << c.what;
    }
}

} // namespace
