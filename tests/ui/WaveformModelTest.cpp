// The waveform's model: the peaks of any range against a plain scan, and the
// markers' table positions and the values a dropped marker stands for.

#include "ui/WaveformMarkers.h"
#include "ui/WaveformPeaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using kestrel::MarkerField;
using kestrel::WaveMarker;
using kestrel::WavesampleMarkers;

TEST(WaveformPeaks, AnyRangeGivesTheExtremesOfAPlainScan) {
    // Lengths around the block sizes, ranges of every size, over data whose
    // extremes move about.
    for (size_t length : {size_t{1}, size_t{15}, size_t{17}, size_t{4097}, size_t{65535}}) {
        std::mt19937 random(static_cast<unsigned>(length));
        std::vector<uint8_t> samples(length);
        for (auto& s : samples)
            s = static_cast<uint8_t>(random() % 256);
        kestrel::WaveformPeaks peaks;
        peaks.Assign(samples.data(), samples.size());
        ASSERT_EQ(peaks.Size(), length);
        for (int i = 0; i < 2000; ++i) {
            const size_t a = random() % length;
            const size_t span = i % 3 == 0 ? random() % 20 : random() % (length + 10);
            const size_t b = std::min(length, a + 1 + span);
            const auto [low, high] = std::minmax_element(samples.begin() + a, samples.begin() + b);
            // A range past the end is cut to the table.
            const kestrel::WaveformPeaks::Range r = peaks.MinMax(a, b == length ? b + 5 : b);
            ASSERT_EQ(r.low, *low) << length << ": " << a << ".." << b;
            ASSERT_EQ(r.high, *high) << length << ": " << a << ".." << b;
        }
    }
}

TEST(WaveformPeaks, EmptyTableAndEmptyRange) {
    kestrel::WaveformPeaks peaks;
    EXPECT_TRUE(peaks.Empty());
    EXPECT_EQ(peaks.MinMax(0, 10).high, 0);
    const uint8_t one[] = {7};
    peaks.Assign(one, 1);
    EXPECT_EQ(peaks.MinMax(0, 1).low, 7);
    EXPECT_EQ(peaks.MinMax(1, 1).high, 0);
}

WavesampleMarkers Markers(int table, int start, int end, int loopStart, int loopEnd, int fine,
                          bool loop = true) {
    WavesampleMarkers m;
    m.known = true;
    m.tablePage = table;
    m.startPage = start;
    m.endPage = end;
    m.loopStartPage = loopStart;
    m.loopEndPage = loopEnd;
    m.loopEndFine = fine;
    m.loopOn = loop;
    return m;
}

TEST(WaveformMarkers, PositionsAreCountedFromTheTablesPage) {
    const WavesampleMarkers m = Markers(10, 10, 25, 12, 20, 128);
    EXPECT_EQ(kestrel::MarkerPosition(m, WaveMarker::Start), 0);
    // The end page is played whole.
    EXPECT_EQ(kestrel::MarkerPosition(m, WaveMarker::End), 16 * 256);
    EXPECT_EQ(kestrel::MarkerPosition(m, WaveMarker::LoopStart), 2 * 256);
    // Fine counts down from 255: 128 is sample 127 of the page, the loop's last.
    EXPECT_EQ(kestrel::MarkerPosition(m, WaveMarker::LoopEnd), 10 * 256 + 127 + 1);
    EXPECT_EQ(kestrel::MarkerPosition(Markers(10, 10, 25, 12, 20, 255), WaveMarker::LoopEnd),
              10 * 256 + 1);
    EXPECT_EQ(kestrel::MarkerPosition(Markers(10, 10, 25, 12, 20, 0), WaveMarker::LoopEnd),
              11 * 256);
    // Before the table's page: outside it.
    EXPECT_LT(kestrel::MarkerPosition(Markers(10, 4, 25, 12, 20, 0), WaveMarker::Start), 0);
}

TEST(WaveformMarkers, ADroppedMarkerGivesTheValuesThatPutItThere) {
    const WavesampleMarkers m = Markers(10, 10, 25, 12, 20, 128);
    using Values = std::vector<std::pair<MarkerField, int>>;
    // Pages go to the nearest boundary.
    EXPECT_EQ(kestrel::MarkerValuesAt(m, WaveMarker::Start, 3 * 256 + 100),
              (Values{{MarkerField::StartPage, 13}}));
    EXPECT_EQ(kestrel::MarkerValuesAt(m, WaveMarker::LoopStart, 3 * 256 + 200),
              (Values{{MarkerField::LoopStartPage, 14}}));
    EXPECT_EQ(kestrel::MarkerValuesAt(m, WaveMarker::End, 6 * 256 + 20),
              (Values{{MarkerField::EndPage, 15}}));
    // The loop end to the sample.
    EXPECT_EQ(kestrel::MarkerValuesAt(m, WaveMarker::LoopEnd, 5 * 256 + 41),
              (Values{{MarkerField::LoopEndPage, 15}, {MarkerField::LoopEndFine, 255 - 40}}));
    // Every marker dropped where it stands gives its own values back.
    for (WaveMarker marker :
         {WaveMarker::Start, WaveMarker::End, WaveMarker::LoopStart, WaveMarker::LoopEnd}) {
        WavesampleMarkers back = m;
        for (const auto& [field, value] :
             kestrel::MarkerValuesAt(m, marker, kestrel::MarkerPosition(m, marker)))
            kestrel::SetMarkerField(back, field, value);
        EXPECT_EQ(back, m);
    }
    // Pages stay within the sampler's 256.
    EXPECT_EQ(kestrel::MarkerValuesAt(Markers(250, 250, 255, 250, 255, 0), WaveMarker::LoopEnd,
                                      20 * 256),
              (Values{{MarkerField::LoopEndPage, 255}, {MarkerField::LoopEndFine, 0}}));
}

TEST(WaveformMarkers, TheLoopCountsOnlyWhenOnAndInsideTheTable) {
    uint32_t begin = 0;
    uint32_t end = 0;
    ASSERT_TRUE(kestrel::LoopInTable(Markers(0, 0, 15, 2, 9, 0), 4096, begin, end));
    EXPECT_EQ(begin, 512u);
    EXPECT_EQ(end, 2560u);
    EXPECT_FALSE(kestrel::LoopInTable(Markers(0, 0, 15, 2, 9, 0, false), 4096, begin, end));
    EXPECT_FALSE(kestrel::LoopInTable(Markers(0, 0, 15, 2, 20, 0), 4096, begin, end));
    EXPECT_FALSE(kestrel::LoopInTable(Markers(0, 0, 15, 9, 2, 0), 4096, begin, end));
    EXPECT_FALSE(kestrel::LoopInTable(Markers(5, 5, 15, 2, 9, 0), 4096, begin, end));
}

} // namespace
