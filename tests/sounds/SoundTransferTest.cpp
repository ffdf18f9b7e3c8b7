// Planning and checking the transfer of a whole sound: the dumps a half
// needs, what a fetched dump must be, a half put together from its dumps,
// and what differs between what was sent and what came back.

#include "sounds/SoundTransfer.h"

#include "sounds/SoundFixture.h"

#include <gtest/gtest.h>

using namespace kestrel;
using kestrel::test::FixtureHalf;

namespace {

// A half whose wavesamples have the given page ranges (the others copies of the first).
SoundHalf HalfWith(KeyboardHalf which, const std::vector<PageRange>& ranges,
                   std::vector<bool> loops = {}) {
    SoundHalf h = FixtureHalf(which, 3);
    for (int n = 1; n <= 8; ++n) {
        // The ranges are dealt out in turn. With three of them, wavesamples 4 and 7 take the first
        // again, 5 and 8 the second, and 6 the third.
        const PageRange& r = ranges[static_cast<size_t>(n - 1) % ranges.size()];
        uint8_t* ws = h.ProgramData().Wavesample(n);
        ws[15] = static_cast<uint8_t>(r.first);
        ws[16] = static_cast<uint8_t>(r.last);
        // An empty list switches the loop off in all eight wavesamples; otherwise the flags are
        // dealt out in turn like the ranges, but by their own count.
        ws[8] = loops.empty() ? 0 : (loops[static_cast<size_t>(n - 1) % loops.size()] ? 1 : 0);
    }
    return h;
}

// Builds a wave dump as the sampler sends it: four header bytes, the page count, two bytes for
// each sample, a checksum and F7. Its length is therefore 8 + 2 × samples, so 512 samples make
// 1,032 bytes.
std::vector<uint8_t> Dump(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> m = {0xF0, 0x0F, 0x01, 0x06};
    // The count is in whole pages of 256 samples, sent low nybble first: 768 samples give 3, sent
    // as 03 00.
    const uint8_t pages = static_cast<uint8_t>((samples.size() >> 8) & 0xFF);
    m.push_back(pages & 0x0F);
    m.push_back(pages >> 4);
    for (uint8_t s : samples) {
        // Each sample is split into nybbles, low one first, so 2A hex goes out as 0A 02 and no
        // data byte can be mistaken for a status byte.
        m.push_back(s & 0x0F);
        m.push_back(s >> 4);
    }
    m.push_back(0x55); // a checksum nobody can vouch for
    m.push_back(0xF7);
    return m;
}

// The values run from 1 to 255 and are never 0. They step by 13 and repeat after 255 samples, not
// 256, so a page stored one page too early or too late does not match.
std::vector<uint8_t> Samples(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(1 + (i * 13 + seed) % 255);
    return v;
}

} // namespace

TEST(SoundTransferTest, ADumpPerWavesampleNotWithinAnother) {
    // 2 lies inside 1; 4 equals 3 (the lower number moves it); 5-8 repeat 1-4.
    const SoundHalf h = HalfWith(KeyboardHalf::Upper, {{0, 39}, {10, 20}, {40, 60}, {40, 60}},
                                 {true, false, false, true});
    const std::vector<WaveRange> ranges = WaveRangesOf(h);
    // Wavesamples 5 to 8 repeat the first four ranges, so only 0 to 39 and 40 to 60 are left to
    // fetch.
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].wavesample, 1);
    EXPECT_EQ(ranges[0].pages, (PageRange{0, 39}));
    EXPECT_TRUE(ranges[0].loop);
    EXPECT_EQ(ranges[0].Samples(), 40u * 256);
    EXPECT_EQ(ranges[1].wavesample, 3);
    // Wavesample 4 has the same pages but its loop is on, so an off flag here shows that the range
    // describes wavesample 3, the one whose dump is requested.
    EXPECT_FALSE(ranges[1].loop);
    EXPECT_EQ(ranges[1].StepName(), "Upper wavesample 3 of 8");
    EXPECT_FALSE(ranges[1].LosesLastByte());
}

TEST(SoundTransferTest, AWavesampleOverAllPagesLosesOnlyItsLastByteAndSaysSo) {
    const SoundHalf h = HalfWith(KeyboardHalf::Lower, {{0, 255}});
    const std::vector<WaveRange> ranges = WaveRangesOf(h);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_TRUE(ranges[0].LosesLastByte());
    // The 256 pages hold 65,536 bytes, but the range asks for one fewer, because no dump can carry
    // the last byte. Both the request and the check of the reply have to use this shorter length.
    EXPECT_EQ(ranges[0].Samples(), 65535u);
    HalfAssembly assembly(KeyboardHalf::Lower, h.ProgramData());
    const std::vector<uint8_t> s = Samples(65535, 1);
    ASSERT_TRUE(assembly.Put(ranges[0], s));
    EXPECT_TRUE(std::equal(s.begin(), s.end(), assembly.Half().WaveMemory().begin()));
    // The byte that was not fetched is index 65,535, and it keeps the silence the assembly started
    // with.
    EXPECT_EQ(assembly.Half().WaveMemory().back(), SoundHalf::kSilence);
    // One note only: the pages are all covered, so there is no second note about pages that belong
    // to no wavesample.
    ASSERT_EQ(assembly.Notes().size(), 1u);
    EXPECT_NE(assembly.Notes()[0].find("last byte of wave memory (page 255, byte 255) could not "
                                       "be fetched and was set to silence"),
              std::string::npos);
}

TEST(SoundTransferTest, AHalfIsItsDumpsAtTheirPagesAndSilenceElsewhere) {
    const SoundHalf h = HalfWith(KeyboardHalf::Lower, {{2, 9}, {20, 20}, {5, 12}});
    HalfAssembly assembly(KeyboardHalf::Lower, h.ProgramData());
    // Pages 2 to 9 and 5 to 12 overlap, but neither holds the other, so both are fetched, along
    // with page 20.
    ASSERT_EQ(assembly.Ranges().size(), 3u);
    std::vector<uint8_t> expected(SoundHalf::kWaveMemorySize, SoundHalf::kSilence);
    uint8_t seed = 0;
    for (const WaveRange& r : assembly.Ranges()) {
        // A new seed for each range gives the shared pages 5 to 9 two different contents. The
        // later dump wins there, and the expected memory is built by copying in the same order.
        const std::vector<uint8_t> s = Samples(r.Samples(), ++seed);
        ASSERT_TRUE(assembly.Put(r, s));
        std::copy(s.begin(), s.end(), expected.begin() + static_cast<long>(r.pages.Offset()));
    }
    EXPECT_EQ(assembly.Half().WaveMemory(), expected);
    EXPECT_TRUE(assembly.Half().ProgramData() == h.ProgramData());
    ASSERT_EQ(assembly.Notes().size(), 1u);
    // The gaps are worked out over the union of the ranges: 2 to 12 and 20 are covered, leaving 0
    // to 1, 13 to 19 and 21 to 255.
    EXPECT_EQ(assembly.Notes()[0], "Lower half: pages 0\u20131, 13\u201319, 21\u2013255 belong to "
                                   "no wavesample and were filled with silence (80 hex).");
    // Samples of another length are refused, not written.
    EXPECT_FALSE(assembly.Put(assembly.Ranges()[0], Samples(10, 1)));
}

TEST(SoundTransferTest, AFetchedDumpMustBeExactlyTheRangesOwn) {
    const std::vector<uint8_t> s = Samples(512, 7);
    std::vector<uint8_t> taken;
    std::string problem;
    // The range's sample count is passed in, since a dump can be well formed and still belong to
    // another wavesample.
    ASSERT_TRUE(TakeWaveDump(Dump(s).data(), Dump(s).size(), 512, taken, problem)) << problem;
    EXPECT_EQ(taken, s);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* problem;
    };
    std::vector<uint8_t> cut = Dump(s);
    // The F7 is put back after the cut, so the message has a proper start and end and only its
    // length, 701 bytes, gives it away.
    cut.resize(700);
    cut.push_back(0xF7);
    std::vector<uint8_t> stray = Dump(s);
    // Data starts at byte 6, so byte 301 is the high nybble of sample 147. 7E is below 80 hex and
    // so no status byte, but it is too large for a nybble.
    stray[301] = 0x7E;
    std::vector<uint8_t> pages = Dump(s);
    // Byte 4 is the low nybble of the page count. The length still fits 512 samples, so the dump
    // contradicts only itself: 3 pages stated, 2 present.
    pages[4] = 3;
    std::vector<uint8_t> header = Dump(s);
    header[1] = 0x41;
    // Two replies here are too long, for different reasons. 768 samples make 1,544 bytes that
    // agree with their own page count of 3, which points to another wavesample; 1,033 bytes is
    // odd, which no whole number of samples gives, and is reported as bytes added on the way.
    const Case cases[] = {
        {"nothing", {}, "nothing arrived"},
        {"cut short", cut, "the dump was cut short: 701 of 1,032 bytes arrived"},
        {"another wavesample", Dump(Samples(768, 1)),
         "the sampler sent a dump of 768 samples where 512 were expected: it sent another "
         "wavesample"},
        {"bytes added", [&] { auto b = Dump(s); b.insert(b.begin() + 40, 0x03); return b; }(),
         "the dump is 1,033 bytes long where 1,032 were expected: bytes were added on the way"},
        {"stray byte", stray, "byte 301 of the dump is 7E"},
        {"page count", pages, "the dump says 3 pages where its length gives 2"},
        {"not a Mirage dump", header, "the reply is no wave dump of the Mirage (1,032 bytes)"},
    };
    for (const Case& c : cases) {
        taken = {1, 2, 3};
        EXPECT_FALSE(TakeWaveDump(c.bytes.data(), c.bytes.size(), 512, taken, problem)) << c.name;
        // Only part of the text is compared, so the message may say more around the fault it
        // names.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
}

TEST(SoundTransferTest, MismatchesNameTheHalfTheBlockAndTheValue) {
    MirProgramData sent = test::FixtureProgramData(4);
    MirProgramData back = sent;
    EXPECT_TRUE(CompareProgramData(KeyboardHalf::Upper, sent, back).empty());
    // Adding 1 wraps 255 to 0 and flipping a bit changes the value too, so the two sides differ
    // whatever the fixture drew.
    back.Wavesample(3)[14] = static_cast<uint8_t>(sent.Wavesample(3)[14] + 1);
    back.Program(2)[6] = static_cast<uint8_t>(sent.Program(2)[6] ^ 1);
    back.SetValue(200, static_cast<uint8_t>(sent.GetValue(200) + 1));
    back.SetValue(0, static_cast<uint8_t>(sent.GetValue(0) + 1));
    const auto m = CompareProgramData(KeyboardHalf::Upper, sent, back);
    // Mismatches come in the order of the values in the dump, not in the order they were made
    // above: header, wavesamples, segment lists, programs.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].Text().substr(0, 25), "upper half, header value:");
    EXPECT_EQ(m[1].Text(), "upper half, wavesample 3, value 14 (Top Key (72)): sent " +
                               std::to_string(sent.Wavesample(3)[14]) + ", read back " +
                               std::to_string(back.Wavesample(3)[14]));
    // Value numbers count from 0 within their block, so overall value 200 being value 7 of the
    // segment lists puts the start of those lists at 193.
    EXPECT_NE(m[2].Text().find("segment lists, value 7"), std::string::npos);
    EXPECT_NE(m[3].Text().find("program 2, value 6 (Cutoff Frequency (36))"), std::string::npos);

    // By meaning, a switch the keys moved counts by on and off only.
    MirProgramData flags = sent;
    sent.Wavesample(2)[8] = 0xFA;
    flags.Wavesample(2)[8] = 1;   // loop: still on
    sent.Program(3)[0] = 0;
    flags.Program(3)[0] = 0;      // mono: still off
    sent.Wavesample(5)[8] = 0x20;
    flags.Wavesample(5)[8] = 0;   // loop: on became off
    // The last argument selects comparison by meaning. FA against 1 is then equal, as both are on,
    // while 20 hex against 0 is a real change and is shown in decimal as 32.
    const auto byMeaning = CompareProgramData(KeyboardHalf::Lower, sent, flags, true);
    ASSERT_EQ(byMeaning.size(), 1u);
    EXPECT_EQ(byMeaning[0].Text(), "lower half, wavesample 5, value 8 (Loop (65)): sent 32, read back 0");
    // Byte for byte, wavesamples 2 and 5 both differ. Program 3 holds 0 on both sides and adds
    // nothing.
    EXPECT_EQ(CompareProgramData(KeyboardHalf::Lower, sent, flags).size(), 2u);
}

TEST(SoundTransferTest, WaveMemoryReadBackIsComparedByteForByte) {
    WaveRange r;
    r.half = KeyboardHalf::Lower;
    r.wavesample = 2;
    r.pages = {25, 51};
    const std::vector<uint8_t> sent = Samples(r.Samples(), 5);
    std::vector<uint8_t> back = sent;
    EXPECT_EQ(CompareWaveRange(r, sent, back), "");
    // The range starts on page 25, so offset 5 × 256 + 17 is page 30, byte 17. The message counts
    // pages in wave memory, not from the start of the range.
    back[5 * 256 + 17] = 0x80;
    // These two bytes, on pages 34 and 35, raise the count to 3 but are not described, since only
    // the first difference is spelled out.
    back[9 * 256] ^= 1;
    back[10 * 256] ^= 1;
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "lower wavesample 2 (pages 25\u201351): 3 bytes differ, the first at page 30, "
                  "byte 17: sent %02X, read back 80",
                  sent[5 * 256 + 17]);
    EXPECT_EQ(CompareWaveRange(r, sent, back), expected);
    // 27 pages make 6,912 bytes. A read-back of another length is reported by its size.
    EXPECT_NE(CompareWaveRange(r, sent, std::vector<uint8_t>(10)).find("10 of 6,912 bytes"),
              std::string::npos);
}
