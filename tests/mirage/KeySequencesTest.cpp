/*
 * Compares the key sequences built for the Mirage with their exact bytes. Each message is framed
 * by F0 0F 01 01 and 7F F7, with key codes between. A parameter change yields two requests, the
 * selection and then the steps from the old value to the new one; an unchanged value yields none.
 * Steps are packed five to a message, and those messages are joined within a single request.
 */
#include "mirage/KeySequences.h"

#include "mirage/MirageTestData.h"

#include <gtest/gtest.h>

namespace {

using mirage_test::Bytes;
using mirage_test::BytesOf;

// Keeps one entry per request, so a comparison also fails when the right bytes are divided among
// requests differently.
std::vector<Bytes> All(const std::vector<SysExRequest>& requests) {
    std::vector<Bytes> out;
    for (const SysExRequest& r : requests)
        out.push_back(BytesOf(r));
    return out;
}

// A full message of five steps: 0x0E raises the value and 0x0F lowers it. Longer changes repeat it
// and end with a shorter message for the remainder.
const Bytes kUp5 = {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x7F, 0xF7};
const Bytes kDown5 = {0xF0, 0x0F, 0x01, 0x01, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x7F, 0xF7};

Bytes Select(uint8_t tens, uint8_t units) {
    return {0xF0, 0x0F, 0x01, 0x01, 0x0C, tens, units, 0x0D, 0x7F, 0xF7};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(KeySequences, FixedSequences) {
    EXPECT_EQ(BytesOf(kestrel::LoopOffSequence()),
              (Bytes{0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x06, 0x05, 0x0D, 0x0F, 0x7F, 0xF7}));
    EXPECT_EQ(BytesOf(kestrel::LoopOnSequence()),
              (Bytes{0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x06, 0x05, 0x0D, 0x0E, 0x7F, 0xF7}));
    EXPECT_EQ(BytesOf(kestrel::ParameterReturnSequence()),
              (Bytes{0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x7F, 0xF7}));
    EXPECT_EQ(BytesOf(kestrel::WaveTableSelectSequence(true, 8)),
              (Bytes{0xF0, 0x0F, 0x01, 0x01, 0x14, 0x08, 0x7F, 0xF7}));
    EXPECT_EQ(BytesOf(kestrel::WaveTableSelectSequence(false, 3)),
              (Bytes{0xF0, 0x0F, 0x01, 0x01, 0x15, 0x03, 0x7F, 0xF7}));
    EXPECT_EQ(BytesOf(kestrel::WaveTableSelectSequence(false, 1)),
              (Bytes{0xF0, 0x0F, 0x01, 0x01, 0x15, 0x01, 0x7F, 0xF7}));
}

struct ChangeCase {
    const char* name;
    std::vector<SysExRequest> requests;
    std::vector<Bytes> expected;
};

TEST(KeySequences, ParameterAndSwitchChanges) {
    // The arguments are old value, new value, and the tens and units of the parameter number. From
    // 40 to 52 is 12 steps, sent as 5 + 5 + 2; from 1 to 16 is 15, three full messages with no
    // empty one after them. For a switch, true as the first argument gives one step down and false
    // one step up.
    const ChangeCase cases[] = {
        {"Master Tune 40 -> 52", kestrel::SendParameterChange(40, 52, 2, 1),
         {Select(2, 1),
          Concat({kUp5, kUp5, {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x7F, 0xF7}})}},
        {"Channel 1 -> 16", kestrel::SendParameterChange(1, 16, 8, 2),
         {Select(8, 2), Concat({kUp5, kUp5, kUp5})}},
        {"Master Tune 45 -> 40", kestrel::SendParameterChange(45, 40, 2, 1),
         {Select(2, 1), kDown5}},
        {"Sample Time Adjust 50 -> 45", kestrel::SendParameterChange(50, 45, 7, 3),
         {Select(7, 3), kDown5}},
        {"Omni off", kestrel::SendSwitchChange(true, 8, 1),
         {Select(8, 1), {0xF0, 0x0F, 0x01, 0x01, 0x0F, 0x7F, 0xF7}}},
        {"Mic", kestrel::SendSwitchChange(false, 7, 5),
         {Select(7, 5), {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x7F, 0xF7}}},
        // Start (85, 86) 0102 -> 0305: the low byte first, then the high byte.
        {"Start low 02 -> 05", kestrel::SendParameterChange(0x02, 0x05, 8, 6),
         {Select(8, 6), {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x0E, 0x7F, 0xF7}}},
        {"Start high 01 -> 03", kestrel::SendParameterChange(0x01, 0x03, 8, 5),
         {Select(8, 5), {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x7F, 0xF7}}},
        {"unchanged", kestrel::SendParameterChange(255, 255, 8, 6), {}},
        {"unchanged at zero", kestrel::SendParameterChange(0, 0, 2, 1), {}},
    };
    for (const ChangeCase& c : cases)
        EXPECT_EQ(All(c.requests), c.expected) << c.name;
}

// The whole 8-bit range in one edit: the steps stay one request of
// n + 6 * ceil(n / 5) bytes.
TEST(KeySequences, FullRangeChange) {
    for (bool down : {false, true}) {
        const auto r = down ? kestrel::SendParameterChange(255, 0, 9, 6)
                            : kestrel::SendParameterChange(0, 255, 9, 6);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(BytesOf(r[0]), Select(9, 6));
        EXPECT_EQ(BytesOf(r[1]), BytesOf(SysExStepsRequest(down, 255)));
        // 255 steps fill 51 messages of five, each with 6 framing bytes: 255 + 306 = 561.
        EXPECT_EQ(r[1].GetLength(), 255 + 6 * 51);
    }
}

} // namespace

namespace {

// WavesampleSteps gives the steps without a selection, so parameter 26 is selected by its own
// sequence. WavesampleFromTheBottom doesn't know the current number: it sends seven steps down,
// enough to get from 8 to 1, as 5 + 2.
TEST(KeySequences, TheWavesampleByParameter26) {
    EXPECT_EQ(BytesOf(kestrel::WavesampleParameterSequence()), Select(2, 6));
    EXPECT_TRUE(kestrel::WavesampleSteps(3, 3).empty());
    EXPECT_EQ(All(kestrel::WavesampleSteps(1, 7)),
              (std::vector<Bytes>{Concat({kUp5, {0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x7F, 0xF7}})}));
    EXPECT_EQ(All(kestrel::WavesampleSteps(8, 3)), (std::vector<Bytes>{kDown5}));
    // Out of 1-8: the nearest end.
    EXPECT_EQ(All(kestrel::WavesampleSteps(0, 9)), All(kestrel::WavesampleSteps(1, 8)));
    // From wherever it is: down to 1, then up.
    EXPECT_EQ(All(kestrel::WavesampleFromTheBottom(1)),
              (std::vector<Bytes>{Concat({kDown5, {0xF0, 0x0F, 0x01, 0x01, 0x0F, 0x0F, 0x7F, 0xF7}})}));
    // The way down stays a request of its own, and the second request climbs 4 - 1 = 3 steps.
    const auto toFour = All(kestrel::WavesampleFromTheBottom(4));
    ASSERT_EQ(toFour.size(), 2u);
    EXPECT_EQ(toFour[1], (Bytes{0xF0, 0x0F, 0x01, 0x01, 0x0E, 0x0E, 0x0E, 0x7F, 0xF7}));
}

} // namespace
