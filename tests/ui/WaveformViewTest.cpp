// The waveform view drawn offscreen into an image: for fixture tables (a
// sine, a square, silence, a table with 0x00 bytes) every column holds the
// envelope of its samples and nothing else, at several zooms; markers stand
// in the columns their values give, the loop is shaded only when it is on,
// and a dragged marker is reported where it was let go.

#include "ui/CWaveformPanel.h"
#include "ui/CWaveformView.h"

#include <QImage>
#include <QScrollBar>
#include <QtTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using kestrel::WaveMarker;
using kestrel::WavesampleMarkers;

constexpr double kPi = 3.14159265358979323846;
constexpr int kWidth = 512;
// A wave area 256 pixels high: one row per sample value.
constexpr int kHeight = CWaveformView::kRulerHeight + 256 + CWaveformView::kZeroStripHeight;

std::vector<uint8_t> Sine(size_t n = 4096) {
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * kPi * static_cast<double>(i) / 64.0)));
    return s;
}

std::vector<uint8_t> Square(size_t n = 4096) {
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = i % 256 < 128 ? 228 : 28;
    return s;
}

std::vector<uint8_t> Silence(size_t n = 4096) {
    return std::vector<uint8_t>(n, 0x80);
}

std::vector<uint8_t> WithZeros() {
    std::vector<uint8_t> s = Silence();
    for (size_t i : {1000, 1001, 3000, 4095})
        s[i] = 0;
    return s;
}

QImage Render(CWaveformView& view) {
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}

struct Extent {
    int top = -1;
    int bottom = -1;
    bool red = false;
};

// The rows of a column drawn in the wave's colours.
Extent WaveExtent(const QImage& image, int x, const QRect& wave) {
    Extent e;
    for (int y = wave.top(); y <= wave.bottom(); ++y) {
        const QRgb c = image.pixel(x, y);
        if (c != CWaveformView::kWave && c != CWaveformView::kZero)
            continue;
        if (e.top < 0)
            e.top = y;
        e.bottom = y;
        e.red = e.red || c == CWaveformView::kZero;
    }
    return e;
}

class WaveformView : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(kWidth, kHeight);
        view.show();
    }
    void Show(const std::vector<uint8_t>& samples) {
        view.SetSamples(samples.data(), static_cast<uint32_t>(samples.size()));
        ASSERT_TRUE(view.IsFit());
    }
    CWaveformView view;
};

// Every column from a plain scan of the samples it covers: the envelope
// from the highest to the lowest sample, red and marked below exactly
// where a 0x00 is.
void ExpectEnvelope(CWaveformView& view, const std::vector<uint8_t>& samples, const char* what) {
    const QImage image = Render(view);
    const QRect wave = view.WaveRect();
    ASSERT_EQ(wave.height(), 256);
    for (int x = 0; x < view.width(); ++x) {
        const double from = view.PositionAtX(x);
        const Extent e = WaveExtent(image, x, wave);
        if (from >= samples.size()) {
            EXPECT_EQ(e.top, -1) << what << ": column " << x << " is past the table";
            continue;
        }
        const size_t begin = static_cast<size_t>(std::floor(from));
        const size_t end =
            std::min(samples.size(),
                     std::max(begin + 1, static_cast<size_t>(std::floor(view.PositionAtX(x + 1)))));
        const auto [low, high] = std::minmax_element(samples.begin() + begin, samples.begin() + end);
        ASSERT_EQ(e.top, view.YOfValue(*high)) << what << ": column " << x;
        ASSERT_EQ(e.bottom, view.YOfValue(*low)) << what << ": column " << x;
        ASSERT_EQ(e.red, *low == 0) << what << ": column " << x;
        ASSERT_EQ(image.pixel(x, view.ZeroStripRect().center().y()) == CWaveformView::kZero,
                  *low == 0)
            << what << ": column " << x;
    }
}

TEST_F(WaveformView, EveryColumnHoldsTheEnvelopeOfItsSamplesAtEveryZoom) {
    const struct {
        const char* name;
        std::vector<uint8_t> samples;
    } tables[] = {{"sine", Sine()}, {"square", Square()}, {"silence", Silence()},
                  {"0x00 bytes", WithZeros()}};
    for (const auto& t : tables) {
        Show(t.samples);
        EXPECT_DOUBLE_EQ(view.SamplesPerPixel(), 8.0);
        ExpectEnvelope(view, t.samples, t.name);
        view.ZoomBy(4.0, 0); // two samples a column
        EXPECT_DOUBLE_EQ(view.SamplesPerPixel(), 2.0);
        ExpectEnvelope(view, t.samples, t.name);
        view.ScrollTo(999); // a ragged start
        EXPECT_DOUBLE_EQ(view.FirstSample(), 999.0);
        ExpectEnvelope(view, t.samples, t.name);
    }
}

TEST_F(WaveformView, FixturesLookAsTheyShould) {
    // The sine's extremes: full swing in the columns of its peaks and troughs.
    Show(Sine());
    QImage image = Render(view);
    const QRect wave = view.WaveRect();
    // Samples 16 and 48 of each period are its peak and trough (columns 2 and 6).
    EXPECT_EQ(WaveExtent(image, 2, wave).top, view.YOfValue(228));
    EXPECT_EQ(WaveExtent(image, 6, wave).bottom, view.YOfValue(28));
    // The square: each column one row, high for the first half of each period.
    Show(Square());
    image = Render(view);
    EXPECT_EQ(WaveExtent(image, 5, wave).top, WaveExtent(image, 5, wave).bottom);
    EXPECT_EQ(WaveExtent(image, 5, wave).top, view.YOfValue(228));
    EXPECT_EQ(WaveExtent(image, 20, wave).top, view.YOfValue(28));
    // Silence: the centre row, nowhere red.
    Show(Silence());
    image = Render(view);
    for (int x = 0; x < kWidth; ++x) {
        const Extent e = WaveExtent(image, x, wave);
        ASSERT_EQ(e.top, view.YOfValue(128));
        ASSERT_EQ(e.bottom, view.YOfValue(128));
        ASSERT_FALSE(e.red);
    }
    // 0x00 bytes at 1000, 1001, 3000 and the last sample: red in columns
    // 125, 375 and 511 only, reaching the bottom row.
    Show(WithZeros());
    image = Render(view);
    std::vector<int> red;
    for (int x = 0; x < kWidth; ++x)
        if (WaveExtent(image, x, wave).red)
            red.push_back(x);
    EXPECT_EQ(red, (std::vector<int>{125, 375, 511}));
    EXPECT_EQ(WaveExtent(image, 125, wave).bottom, wave.bottom());
    for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(image.pixel(x, view.ZeroStripRect().bottom()) == CWaveformView::kZero,
                  x == 125 || x == 375 || x == 511)
            << x;
}

TEST_F(WaveformView, CloseUpSamplesStandAtTheMiddleOfTheirSpan) {
    const std::vector<uint8_t> s = Sine();
    Show(s);
    view.ZoomBy(64.0, 0); // eight pixels a sample
    ASSERT_DOUBLE_EQ(view.SamplesPerPixel(), 1.0 / 8);
    view.ScrollTo(100);
    const QImage image = Render(view);
    for (int i = 100; i < 100 + kWidth / 8; ++i) {
        const int x = static_cast<int>(view.XOfPosition(i)) + 4;
        ASSERT_EQ(image.pixel(x, view.YOfValue(s[static_cast<size_t>(i)])), CWaveformView::kWave)
            << "sample " << i;
    }
}

WavesampleMarkers Markers(int start, int end, int loopStart, int loopEnd, int fine, bool loop) {
    WavesampleMarkers m;
    m.known = true;
    m.tablePage = 10;
    m.startPage = start;
    m.endPage = end;
    m.loopStartPage = loopStart;
    m.loopEndPage = loopEnd;
    m.loopEndFine = fine;
    m.loopOn = loop;
    return m;
}

TEST_F(WaveformView, MarkersStandInTheColumnsTheirValuesGive) {
    // A 16-page table whose first sample is on page 10; eight samples a column.
    Show(Sine());
    const QRect wave = view.WaveRect();
    const struct {
        WavesampleMarkers markers;
        int start, end, loopStart, loopEnd; // columns, -1 not shown
    } cases[] = {
        {Markers(10, 25, 12, 20, 128, true), 0, 511, 64, 336},
        {Markers(11, 14, 13, 13, 0, true), 32, 160, 96, 128},
        {Markers(11, 14, 12, 13, 255, false), 32, 160, 64, 96},
        // Outside the table: before its page, past its end.
        {Markers(4, 30, 9, 26, 0, true), -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        view.SetMarkers(c.markers);
        const QImage image = Render(view);
        const std::pair<WaveMarker, int> expected[] = {{WaveMarker::Start, c.start},
                                                       {WaveMarker::End, c.end},
                                                       {WaveMarker::LoopStart, c.loopStart},
                                                       {WaveMarker::LoopEnd, c.loopEnd}};
        for (const auto& [marker, column] : expected) {
            EXPECT_EQ(view.MarkerColumn(marker), column) << static_cast<int>(marker);
            if (column < 0)
                continue;
            const QRgb colour =
                marker == WaveMarker::LoopStart || marker == WaveMarker::LoopEnd
                    ? CWaveformView::kLoopMarker
                    : CWaveformView::kRangeMarker;
            EXPECT_EQ(image.pixel(column, wave.center().y()), colour)
                << "marker " << static_cast<int>(marker) << " at column " << column;
        }
    }
    // The loop is shaded while it is on, and only between its markers.
    const int row = wave.top() + 2; // above the sine
    view.SetMarkers(Markers(10, 25, 12, 20, 128, true));
    QImage image = Render(view);
    EXPECT_EQ(image.pixel(200, row), CWaveformView::kLoopShade);
    EXPECT_EQ(image.pixel(50, row), CWaveformView::kBackground);
    EXPECT_EQ(image.pixel(400, row), CWaveformView::kBackground);
    view.SetMarkers(Markers(10, 25, 12, 20, 128, false));
    image = Render(view);
    EXPECT_EQ(image.pixel(200, row), CWaveformView::kBackground);
}

TEST_F(WaveformView, ADraggedMarkerIsReportedWhereItWasLetGo) {
    Show(Sine());
    std::vector<std::pair<WaveMarker, qint64>> dropped;
    QObject::connect(&view, &CWaveformView::markerDropped,
                     [&dropped](WaveMarker m, qint64 p) { dropped.emplace_back(m, p); });
    const QRect wave = view.WaveRect();
    const int lower = wave.bottom() - 30;
    const int upper = wave.top() + 30;

    view.SetMarkers(Markers(10, 25, 12, 20, 128, true));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(65, lower)); // a pixel off is near enough
    QTest::mouseMove(&view, QPoint(80, lower));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(97, lower));
    // 32 columns of 8 samples: one page on.
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], std::make_pair(WaveMarker::LoopStart, qint64{3 * 256}));

    // Where start and loop start meet, the upper half holds the start.
    view.SetMarkers(Markers(12, 25, 12, 20, 128, true));
    dropped.clear();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(64, upper));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(32, upper));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(64, lower));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(64, lower));
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0], std::make_pair(WaveMarker::Start, qint64{256}));
    // Let go where it was taken: where it stands.
    EXPECT_EQ(dropped[1], std::make_pair(WaveMarker::LoopStart, qint64{512}));

    // Away from every marker nothing is taken; a drop past the table stops at its end.
    dropped.clear();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(250, lower));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, lower));
    EXPECT_TRUE(dropped.empty());
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(336, lower));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(kWidth + 200, lower));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], std::make_pair(WaveMarker::LoopEnd, qint64{4096}));
}

TEST(WaveformPanel, WheelAndKeysZoomAboutTheirPlaceAndTheScrollBarFollows) {
    CWaveformPanel panel;
    panel.resize(kWidth + 20, 300);
    panel.show();
    CWaveformView* view = panel.View();
    const std::vector<uint8_t> s = Sine(65535);
    view->SetSamples(s.data(), static_cast<uint32_t>(s.size()));
    const double fit = view->SamplesPerPixel();
    EXPECT_FALSE(panel.ScrollBar()->isEnabled());

    // The wheel zooms in about the mouse: the sample under it stays there.
    const QPointF at(100, 100);
    const double under = view->PositionAtX(at.x());
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_NEAR(view->SamplesPerPixel(), fit / 2.25, 1e-9);
    EXPECT_NEAR(view->PositionAtX(at.x()), under, 1e-6);
    EXPECT_TRUE(panel.ScrollBar()->isEnabled());
    EXPECT_EQ(panel.ScrollBar()->value(), static_cast<int>(view->FirstSample()));
    EXPECT_EQ(panel.ScrollBar()->pageStep(), static_cast<int>(view->VisibleSamples()));

    // The scroll bar scrolls; + and - zoom by two about the middle; 0 fits.
    panel.ScrollBar()->setValue(20000);
    EXPECT_DOUBLE_EQ(view->FirstSample(), 20000.0);
    const double spp = view->SamplesPerPixel();
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(view->SamplesPerPixel(), spp / 2);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(view->SamplesPerPixel(), spp);
    QTest::keyClick(view, Qt::Key_0);
    EXPECT_TRUE(view->IsFit());
    EXPECT_DOUBLE_EQ(view->FirstSample(), 0.0);
    // Out past the whole table it does not go.
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(view->SamplesPerPixel(), fit);
}

} // namespace
