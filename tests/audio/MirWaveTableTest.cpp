/*
 * Checks how a wave table turns samples into a dump message and back. A dump of n samples has 2n +
 * 8 bytes: four header bytes, the page count and then each sample as two nybbles with the low one
 * first, a checksum, and an end byte. Hand-written messages fix the layout and its limits, and
 * random tables then confirm that sending and receiving undo each other. Samples enter through
 * Fill or FromSysEx and are checked through Dump, Snap or the getters.
 */
#include "audio/MirWaveTable.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace audiotest;

// The length argument works both ways: it goes in as the most samples to send and comes back as
// the message size in bytes. The const_cast is valid because the tables passed in are not
// themselves const objects.
Bytes Dump(const MirWaveTable& constTable, uint32_t limit) {
    auto& table = const_cast<MirWaveTable&>(constTable);
    std::vector<uint8_t> message;
    uint32_t length = limit;
    EXPECT_TRUE(table.ToSysEx(message, length));
    EXPECT_EQ(length, message.size());
    return message;
}

TEST(MirWaveTable, NewTableIsEmptyAndSendsNothing) {
    MirWaveTable t;
    EXPECT_STREQ(t.GetRuntimeClassName(), "MirWaveTable");
    EXPECT_EQ(t.GetData(), nullptr);
    EXPECT_EQ(t.GetLength(), 0u);
    EXPECT_EQ(t.GetPageCount(), 0);
    EXPECT_EQ(t.GetChecksum(), 0);
    EXPECT_EQ(t.GetSampleRate(), 0);
    std::vector<uint8_t> message;
    uint32_t length = 65535;
    EXPECT_FALSE(t.ToSysEx(message, length));
    // A refused dump leaves the caller's limit as it was.
    EXPECT_EQ(length, 65535u);
}

TEST(MirWaveTable, ReceivedDumpGivesItsSamplesPageCountAndChecksum) {
    MessageRecorder messages;
    // Header bytes are not examined; low nybble bytes are not masked.
    const Bytes dump = {0x12, 0x34, 0x56, 0x78, 0x0A, 0x05, 0x02, 0x01,
                        0x0F, 0x0F, 0x35, 0x01, 0x00, 0x00, 0x6B, 0x00};
    MirWaveTable t;
    EXPECT_TRUE(t.FromSysEx(dump.data(), static_cast<uint32_t>(dump.size())));
    ASSERT_NE(t.GetData(), nullptr);
    EXPECT_EQ(t.GetLength(), 4u);
    // 0x02, 0x01 join to 0x12. In the third pair 0x35 keeps its high bits, and combining it with
    // 0x10 still gives 0x35, where adding would give 0x45.
    EXPECT_EQ(Bytes(t.GetData(), t.GetData() + 4), (Bytes{0x12, 0xFF, 0x35, 0x00}));
    // Nybbles 0x0A, 0x05 give 0x5A: the count is taken from the message, not worked out from the 4
    // samples.
    EXPECT_EQ(t.GetPageCount(), 0x5A);
    EXPECT_EQ(t.GetChecksum(), 0x6B); // as received, not verified
    EXPECT_TRUE(messages.texts.empty());

    // An odd length: the checksum is still the byte before the last.
    const Bytes odd = {0xF0, 0x0F, 0x01, 0x06, 0x00, 0x00, 0x04, 0x03, 0x11, 0x22, 0xF7};
    EXPECT_TRUE(t.FromSysEx(odd.data(), static_cast<uint32_t>(odd.size())));
    // (11 - 8) / 2 rounds down to 1, so the byte 0x11 belongs to no sample.
    EXPECT_EQ(t.GetLength(), 1u);
    EXPECT_EQ(t.GetData()[0], 0x34);
    EXPECT_EQ(t.GetChecksum(), 0x22);
}

TEST(MirWaveTable, DumpTooShortForOneSampleEmptiesTheTable) {
    // Eight bytes leave no room for a sample and nine only for half of one; ten is the shortest
    // dump that decodes.
    for (uint32_t length : {0u, 5u, 8u, 9u}) {
        SCOPED_TRACE(length);
        MessageRecorder messages;
        MirWaveTable t;
        const Bytes good = {0xF0, 0x0F, 0x01, 0x06, 0x02, 0x01, 0x04, 0x03, 0x11, 0xF7};
        // The table is filled first, so that the failed decode can be seen to clear old samples.
        ASSERT_TRUE(t.FromSysEx(good.data(), 10));
        t.SetSampleRate(29412);
        const Bytes shortDump(length, 0x01);
        const kestrel::Error error = t.Decode(shortDump.data(), length);
        EXPECT_EQ(error.Code(), kestrel::ErrorCode::ShortWaveTable);
        EXPECT_EQ(error.Text(), "Failed to get valid length of wave table");
        // The caller tells the user; the wave table shows nothing itself.
        EXPECT_TRUE(messages.texts.empty());
        EXPECT_FALSE(t.FromSysEx(shortDump.data(), length));
        EXPECT_EQ(t.GetData(), nullptr);
        EXPECT_EQ(t.GetLength(), 0u);
        // Page count, checksum and rate keep their values.
        EXPECT_EQ(t.GetPageCount(), 0x12);
        EXPECT_EQ(t.GetChecksum(), 0x11);
        EXPECT_EQ(t.GetSampleRate(), 29412);
    }
    MessageRecorder messages;
    MirWaveTable t;
    // A null pointer counts as too short, whatever length comes with it.
    EXPECT_FALSE(t.FromSysEx(nullptr, 100));
    EXPECT_EQ(t.Decode(nullptr, 100).Code(), kestrel::ErrorCode::ShortWaveTable);
    EXPECT_TRUE(messages.texts.empty());
}

TEST(MirWaveTable, OneSampleDump) {
    MirWaveTable t;
    Fill(t, {0x12}, 0);
    // The checksum adds the nybbles from the page count on: 0 + 0 + 2 + 1 = 3.
    EXPECT_EQ(Dump(t, 65535), (Bytes{0xF0, 0x0F, 0x01, 0x06, 0x00, 0x00, 0x02, 0x01, 0x03, 0xF7}));
}

TEST(MirWaveTable, LimitBelowTheLengthSendsOnlyTheFirstSamples) {
    MirWaveTable t;
    Fill(t, {0x12, 0x34, 0x56}, 0);
    // Two samples make 2 * 2 + 8 = 12 bytes, and the checksum covers only what is sent: 2 + 1 + 4
    // + 3 = 0x0A.
    EXPECT_EQ(Dump(t, 2),
              (Bytes{0xF0, 0x0F, 0x01, 0x06, 0x00, 0x00, 0x02, 0x01, 0x04, 0x03, 0x0A, 0xF7}));

    Bytes samples(600, 0x00);
    samples[299] = 0x7F; // the last sample sent
    samples[300] = 0x7F; // the first one left out
    Fill(t, samples, 0);
    const Bytes m = Dump(t, 300);
    ASSERT_EQ(m.size(), 608u);
    EXPECT_EQ(m[4], 0x01); // 300 = 0x12C: one page
    EXPECT_EQ(m[5], 0x00);
    // 1 + 15 + 7 = 23; including the sample left out would add another 22. The page count likewise
    // follows the 300 samples sent, not the 600 held.
    EXPECT_EQ(m[606], (1 + 0x0F + 0x07) % 128);
    EXPECT_EQ(m[607], 0xF7);

    std::vector<uint8_t> message;
    // A limit of zero leaves nothing to send, so the call fails although the table holds samples.
    uint32_t length = 0;
    EXPECT_FALSE(t.ToSysEx(message, length));
}

TEST(MirWaveTable, FullTableDump) {
    MirWaveTable t;
    Fill(t, Bytes(65535, 0xFF), 0);
    const Bytes m = Dump(t, 65535);
    ASSERT_EQ(m.size(), 131078u);
    EXPECT_EQ(m[4], 0x0F);
    EXPECT_EQ(m[5], 0x0F);
    // The sum is 65536 * 30, a multiple of 128, so the checksum expected here is 0.
    EXPECT_EQ(m[131076], (2 * 0x0F + 65535ull * 2 * 0x0F) % 128);
    EXPECT_EQ(m.back(), 0xF7);
}

TEST(MirWaveTable, RandomTablesSurviveTheRoundTrip) {
    // A fixed seed repeats the same tables on each run, so a failing size can be reproduced.
    std::mt19937 rng(20240531);
    for (int round = 0; round < 40; ++round) {
        // The first rounds cover 1 to 5 samples; the rest reach 70000, beyond what a 16-bit length
        // could hold.
        const uint32_t n = round < 5 ? round + 1 : 1 + rng() % 70000;
        SCOPED_TRACE(n);
        Bytes samples(n);
        for (auto& s : samples)
            s = static_cast<uint8_t>(rng());
        MirWaveTable sent;
        Fill(sent, samples, 8000);
        const Bytes m = Dump(sent, 0xFFFFFFFF);
        ASSERT_EQ(m.size(), 2ull * n + 8);
        EXPECT_EQ(m[2 * n + 6] & 0x80, 0);
        uint32_t sum = 0;
        // The checksum range starts at the page count and ends with the last sample nybble,
        // leaving out the four header bytes.
        for (size_t i = 4; i <= 2 * n + 5; ++i) {
            ASSERT_LE(m[i], 0x0F) << "byte " << i;
            sum += m[i];
        }
        EXPECT_EQ(m[2 * n + 6], sum % 128);

        MirWaveTable received;
        ASSERT_TRUE(received.FromSysEx(m.data(), static_cast<uint32_t>(m.size())));
        EXPECT_EQ(Snap(received).data, samples);
        // The page count keeps only 8 bits: 70000 >> 8 is 273, which is stored as 17.
        EXPECT_EQ(received.GetPageCount(), static_cast<uint8_t>(n >> 8));
        EXPECT_EQ(received.GetChecksum(), m[2 * n + 6]);
    }
}

TEST(MirWaveTable, SetSamplesTakesTheBufferAndComputesItsOwnChecksum) {
    MirWaveTable t;
    Fill(t, {0xFF}, 11025);
    // The page count is 0 here, so the sum is 255 + 15 = 270, and 270 % 128 = 14.
    EXPECT_EQ(t.GetChecksum(), (0xFF + 0x0F) % 128);
    EXPECT_EQ(t.GetSampleRate(), 11025);

    // The running sum wraps at 8 bits; the result is the whole sum modulo 128.
    const Bytes samples = Pattern(40000, 7);
    Fill(t, samples, 29412);
    const uint8_t p = static_cast<uint8_t>(40000 >> 8);
    // Each byte is added whole plus its high nybble, the page count included: 40000 >> 8 is 156,
    // which adds 156 + 9 = 165.
    uint64_t sum = p + (p >> 4);
    for (uint8_t d : samples)
        sum += d + (d >> 4);
    EXPECT_EQ(t.GetLength(), 40000u);
    EXPECT_EQ(t.GetPageCount(), p);
    EXPECT_EQ(t.GetChecksum(), sum % 128);
    EXPECT_EQ(Snap(t).data, samples);
    // The shown checksum is not the one a dump carries.
    const Bytes m = Dump(t, 65535);
    // A dump adds low and high nybbles instead, so the sums differ by 16 times the total of the
    // high nybbles. They agree modulo 128 when that total is a multiple of 8, so this check
    // depends on the chosen pattern.
    EXPECT_NE(m[2 * 40000 + 6], t.GetChecksum());
}

} // namespace
