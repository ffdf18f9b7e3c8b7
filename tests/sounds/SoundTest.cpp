/*
 * Checks SoundHalf, which pairs one keyboard half's program data with its 64 KB of wave memory,
 * and Sound, which joins two such halves. Most tests start from a fixture half with values inside
 * their ranges, change bytes straight in a wavesample or program block, and then ask the half for
 * what it derives from them: summaries, page coverage, range complaints or the upload message. The
 * block bytes are the only source, so a changed byte shows in the next call.
 */
#include "sounds/Sound.h"

#include "mirage/ParameterTable.h"
#include "sounds/SoundFixture.h"

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

// A half whose wavesamples cover the given page ranges; the rest of its
// values inside their ranges.
SoundHalf WithPages(const std::vector<PageRange>& ranges) {
    // The ranges are indexed by wavesample number less one, so the caller has to pass at least
    // eight of them. The loop pages keep the fixture's values and may lie outside the new range.
    SoundHalf h = FixtureHalf(KeyboardHalf::Lower, 7);
    for (int n = 1; n <= 8; ++n) {
        const PageRange r = ranges[static_cast<size_t>(n - 1)];
        h.ProgramData().Wavesample(n)[15] = static_cast<uint8_t>(r.first);
        h.ProgramData().Wavesample(n)[16] = static_cast<uint8_t>(r.last);
    }
    return h;
}

TEST(SoundHalf, ANewHalfIsBlankAndSilent) {
    const SoundHalf h(KeyboardHalf::Upper);
    EXPECT_EQ(h.Which(), KeyboardHalf::Upper);
    EXPECT_TRUE(h.IsBlank());
    EXPECT_EQ(h.CheckProgramData(), "");
    ASSERT_EQ(h.WaveMemory().size(), 65536u);
    // 80 hex is the silent level, the middle of an unsigned byte, so a blank half is not filled
    // with zeros.
    EXPECT_TRUE(std::all_of(h.WaveMemory().begin(), h.WaveMemory().end(),
                            [](uint8_t b) { return b == 0x80; }));
    EXPECT_TRUE(Sound().IsBlank());
    EXPECT_FALSE(FixtureSound(1).IsBlank());
}

TEST(SoundHalf, WavesamplesAreReadFromTheirControlBlocks) {
    SoundHalf h = FixtureHalf(KeyboardHalf::Lower, 3);
    uint8_t* ws = h.ProgramData().Wavesample(6);
    ws[8] = 0x80;  // loop on
    ws[14] = 45;   // top key
    ws[15] = 16;   // start page
    ws[16] = 47;   // end page
    // Loop start and end lie inside pages 16 to 47 but differ from both ends, so a summary that
    // mixed up the two pairs would fail.
    ws[17] = 20;   // loop start
    ws[18] = 46;   // loop end
    ws[19] = 0x7F; // loop end fine
    const WavesampleSummary s = h.Wavesample(6);
    EXPECT_EQ(s.number, 6);
    EXPECT_EQ(s.pages, (PageRange{16, 47}));
    // The end page is included: 47 - 16 + 1 = 32 pages of 256 samples, 8,192 in all.
    EXPECT_EQ(s.samples, 32u * 256);
    EXPECT_TRUE(s.loop);
    EXPECT_EQ(s.loopPages, (PageRange{20, 46}));
    EXPECT_EQ(s.loopEndFine, 0x7F);
    EXPECT_EQ(s.topKey, 45);
    ws[8] = 0;
    EXPECT_FALSE(h.Wavesample(6).loop);
    // There are eight wavesamples, and a number past them falls back to wavesample 1 instead of
    // reading beyond the blocks.
    EXPECT_EQ(h.Wavesample(9).number, 1);

    const std::vector<uint8_t> bytes = h.WavesampleBytes(6);
    ASSERT_EQ(bytes.size(), 32u * 256);
    // Page 16 begins at byte 4,096 of wave memory, so the copy must equal bytes 4,096 to 12,287.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), h.WaveMemory().begin() + 16 * 256));
}

TEST(SoundHalf, WritingPagesStaysInsideWaveMemory) {
    SoundHalf h;
    const std::vector<uint8_t> page(256, 0x11);
    // Page 255 is the last one, bytes 65,280 to 65,535. Byte 65,279 still belongs to page 254 and
    // has to stay silent.
    EXPECT_TRUE(h.WritePages(255, page.data(), page.size()));
    EXPECT_EQ(h.WaveMemory()[65535], 0x11);
    EXPECT_EQ(h.WaveMemory()[65279], 0x80);
    const std::vector<uint8_t> two(257, 0x22);
    // From page 255 only 256 bytes fit. The 257th would land past the end, so the whole write is
    // refused and nothing is cut to fit, which the 11 hex still in the last byte confirms.
    EXPECT_FALSE(h.WritePages(255, two.data(), two.size()));
    EXPECT_FALSE(h.WritePages(256, page.data(), 1));
    EXPECT_FALSE(h.WritePages(-1, page.data(), 1));
    EXPECT_EQ(h.WaveMemory()[65535], 0x11);
    const std::vector<uint8_t> all(65536, 0x33);
    EXPECT_TRUE(h.WritePages(0, all.data(), all.size()));
    // Unlike WritePages, filling accepts a range that runs past memory and stops at page 255. Page
    // 253 keeps its 33 hex, which shows that the fill starts exactly at page 254.
    h.FillPages({254, 300}, 0x80);
    EXPECT_EQ(h.WaveMemory()[253 * 256 + 255], 0x33);
    EXPECT_EQ(h.WaveMemory()[254 * 256], 0x80);
    EXPECT_EQ(h.WaveMemory()[65535], 0x80);
}

// Which wavesamples a transfer moves so that every page any of them covers
// is moved once, and which pages none covers.
TEST(SoundHalf, CoveringWavesamplesAndUncoveredPages) {
    struct Case {
        const char* what;
        std::vector<PageRange> ranges; // wavesamples 1-8
        std::vector<int> covering;
        std::vector<PageRange> gaps;
    };
    // Equal ranges are moved by the lowest number, and a range inside another is moved with the
    // larger one, even if the larger comes later. In the fourth case neither 0 to 50 nor 40 to 90
    // holds the other, so both move. Gaps come in ascending page order with both ends included: 0
    // to 200 and 254 leave 201 to 253 and 255.
    const std::vector<Case> cases = {
        {"eight apart, filling memory",
         {{0, 31}, {32, 63}, {64, 95}, {96, 127}, {128, 159}, {160, 191}, {192, 223}, {224, 255}},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {}},
        {"all eight the same: the first moves",
         {{10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}},
         {1},
         {{0, 9}, {21, 255}}},
        {"one inside another, later ones the same as earlier ones",
         {{0, 99}, {10, 20}, {100, 199}, {100, 199}, {0, 99}, {150, 160}, {200, 255}, {0, 0}},
         {1, 3, 7},
         {}},
        {"overlapping, neither inside the other",
         {{0, 50}, {40, 90}, {0, 50}, {0, 50}, {0, 50}, {0, 50}, {0, 50}, {0, 50}},
         {1, 2},
         {{91, 255}}},
        {"a larger later one holds an earlier one",
         {{5, 6}, {0, 200}, {5, 6}, {5, 6}, {5, 6}, {5, 6}, {5, 6}, {254, 254}},
         {2, 8},
         {{201, 253}, {255, 255}}},
    };
    for (const Case& c : cases) {
        const SoundHalf h = WithPages(c.ranges);
        EXPECT_EQ(h.CoveringWavesamples(), c.covering) << c.what;
        const std::vector<PageRange> gaps = h.UncoveredPages();
        // The sizes have to agree before the loop, since it indexes the expected gaps by the
        // position of the found ones.
        ASSERT_EQ(gaps.size(), c.gaps.size()) << c.what;
        for (size_t i = 0; i < gaps.size(); ++i)
            EXPECT_EQ(gaps[i], c.gaps[i]) << c.what << " gap " << i;
    }
}

// Every numeric parameter of the program and wavesample blocks is checked
// against its edit range in every block; switches may hold any value.
TEST(SoundHalf, ProgramDataOutsideAnyEditRangeIsNamed) {
    const SoundHalf good = FixtureHalf(KeyboardHalf::Lower, 11);
    ASSERT_EQ(good.CheckProgramData(), "");
    int checked = 0;
    for (const ParameterInfo& p : MirageParameters()) {
        // Configuration parameters have no place in a half's program or wavesample blocks.
        if (p.scope == ParamScope::Configuration)
            continue;
        const bool wave = p.scope == ParamScope::Wavesample;
        for (int n = 1; n <= (wave ? 8 : 4); ++n) {
            // Each block starts from a fresh good copy, so the one value changed here is the only
            // one that can be complained of.
            SoundHalf h = good;
            uint8_t* block = wave ? h.ProgramData().Wavesample(n) : h.ProgramData().Program(n);
            if (p.kind != ParamKind::Number) {
                block[p.valueIndex] = 0xFF;
                EXPECT_EQ(h.CheckProgramData(), "") << p.name;
                continue;
            }
            // Moving the start page to its maximum or the end page to its minimum alone could put
            // the end before the start, and that draws a different message.
            if (p.number == 60 || p.number == 61)
                continue; // the page order, below
            block[p.valueIndex] = p.maximum;
            EXPECT_EQ(h.CheckProgramData(), "") << p.name << " at its maximum";
            block[p.valueIndex] = p.minimum;
            EXPECT_EQ(h.CheckProgramData(), "") << p.name << " at its minimum";
            // With a maximum of 255 there is no value above it to try: 256 would wrap to 0 in a
            // byte.
            if (p.maximum < 255) {
                block[p.valueIndex] = static_cast<uint8_t>(p.maximum + 1);
                EXPECT_EQ(h.CheckProgramData(),
                          std::string(wave ? "wavesample " : "program ") + std::to_string(n) +
                              ": " + p.name + " (" + std::to_string(p.number) + ") is " +
                              std::to_string(p.maximum + 1) + ", outside " +
                              std::to_string(p.minimum) + " to " + std::to_string(p.maximum));
                ++checked;
            }
        }
    }
    // Without this count, a table that yielded no numeric parameters would let the loop pass
    // having tested nothing.
    EXPECT_GT(checked, 100); // the ranges reach every block

    SoundHalf order = good;
    order.ProgramData().Wavesample(4)[15] = 200;
    order.ProgramData().Wavesample(4)[16] = 200;
    EXPECT_EQ(order.CheckProgramData(), ""); // one page is a wavesample
    order.ProgramData().Wavesample(4)[15] = 201;
    EXPECT_EQ(order.CheckProgramData(), "wavesample 4 ends on page 200, before its start page 201");

    Sound s = FixtureSound(5);
    EXPECT_EQ(s.CheckProgramData(), "");
    // The sound puts the half's name before the half's own message, so the same wrong value can be
    // told apart in the lower and upper half.
    s.Upper().ProgramData().Program(3)[8] = 5;
    EXPECT_EQ(s.CheckProgramData(),
              "upper half, program 3: Keyboard Tracking (38) is 5, outside 0 to 4");
}

TEST(SoundHalf, ItsUploadIsTheProgramDataOfItsHalf) {
    const SoundHalf lower = FixtureHalf(KeyboardHalf::Lower, 21);
    SoundHalf upper = lower;
    // Only the half changes here while the data stays the same, so the uploads differ by their
    // half alone: type byte 05 for lower, 15 for upper. Equality takes the half into account too.
    upper.SetWhich(KeyboardHalf::Upper);
    EXPECT_EQ(lower.ToUpload(), lower.ProgramData().ToUpload(false));
    EXPECT_EQ(upper.ToUpload(), lower.ProgramData().ToUpload(true));
    EXPECT_EQ(lower.ToUpload()[3], 0x05);
    EXPECT_EQ(upper.ToUpload()[3], 0x15);
    EXPECT_FALSE(lower == upper);

    // The decoded fields are the program dump's.
    const MirProgramDump d = lower.Decoded();
    // The decoded dump counts wavesamples and programs from 1, as the raw blocks do. Top key is
    // byte 14 of its block and resonance byte 7.
    EXPECT_EQ(d.GetWaveSample(3).GetTopKey(), lower.ProgramData().Wavesample(3)[14]);
    EXPECT_EQ(d.GetProgram(2).GetResonance(), lower.ProgramData().Program(2)[7]);
}

} // namespace
} // namespace kestrel::test
