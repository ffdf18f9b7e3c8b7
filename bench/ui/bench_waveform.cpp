// The waveform view with a full wave table (65,535 samples): computing its
// peaks, and drawing it whole at fit zoom into an image of a wide window's
// size, markers and loop shading included.

#include "ui/CWaveformView.h"
#include "ui/WaveformPeaks.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Feeds one repeatable test signal, a sine with a little noise, to the peak computation alone, to
// drawing alone and to both in turn. The views are never shown: they are sized by hand and
// rendered into an image that is reused on every pass. Because they are widgets, main has to
// create the application object before it runs the benchmarks.
std::vector<uint8_t> Table() {
    std::vector<uint8_t> s(65535);
    uint32_t x = 1;
    for (size_t i = 0; i < s.size(); ++i) {
        x = x * 1103515245u + 12345u;
        const double wave = 100 * std::sin(static_cast<double>(i) / 9.0);
        // The top three bits of x add 0 to 7, so values stay within about 28 to 235, inside the
        // clamp. Sample 0 is 128 + 2 = 130.
        s[i] = static_cast<uint8_t>(std::clamp<long>(std::lround(128 + wave) + (x >> 29), 1, 255));
    }
    return s;
}

void BM_Peaks(benchmark::State& state) {
    const std::vector<uint8_t> table = Table();
    kestrel::WaveformPeaks peaks;
    for (auto _ : state) {
        peaks.Assign(table.data(), table.size());
        benchmark::DoNotOptimize(peaks.MinMax(0, table.size()));
    }
}
BENCHMARK(BM_Peaks)->Unit(benchmark::kMicrosecond);

void BM_RedrawAtFit(benchmark::State& state) {
    const std::vector<uint8_t> table = Table();
    CWaveformView view;
    view.resize(static_cast<int>(state.range(0)), 200);
    // Samples and markers are set once, outside the loop, so the passes time repeated drawing of
    // unchanged data.
    view.SetSamples(table.data(), static_cast<uint32_t>(table.size()));
    kestrel::WavesampleMarkers m;
    m.known = true;
    m.startPage = 0;
    m.endPage = 255;
    m.loopStartPage = 100;
    m.loopEndPage = 200;
    m.loopOn = true;
    view.SetMarkers(m);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&image);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RedrawAtFit)->Arg(1100)->Arg(2560)->Unit(benchmark::kMillisecond);

// Peaks and a redraw together: what a newly fetched table costs.
void BM_NewTableShown(benchmark::State& state) {
    const std::vector<uint8_t> table = Table();
    CWaveformView view;
    view.resize(1100, 200);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Handing over the table again on each pass puts that work inside the timing. No markers
        // are set here, unlike in the redraw benchmark.
        view.SetSamples(table.data(), static_cast<uint32_t>(table.size()));
        view.render(&image);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NewTableShown)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin when the application object is constructed, so this must come
    // first; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
