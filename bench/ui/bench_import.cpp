// Import Audio of a three-minute 16-bit stereo file at 44.1 kHz, from
// opening the file to the wave table's bytes, at three Sample Time Adjust
// values (50,000, 29,412 and 10,101 Hz).

#include "ui/AudioImport.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Measures repeated imports of one generated stereo file, each with a new importer and an empty
// sample buffer. The first call here writes the file and later calls return the same path, so all
// three rates read identical audio. The benchmark calls it ahead of its loop, which keeps the
// writing out of the timings. The file must outlast every run, so main removes it only after the
// library has shut down.
const std::string& ThreeMinutes() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("kestrel-bench-3min-" + std::to_string(getpid()) + ".wav"))
                                  .string();
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        const int frames = 180 * 44100;
        std::vector<short> block(2 * 4410);
        // 7,938,000 frames make exactly 1,800 blocks of 4,410, so no partial block is left over.
        for (int done = 0; done < frames; done += 4410) {
            for (int i = 0; i < 4410; ++i) {
                // Time counts from the start of the file, not of the block, so both sines continue
                // without a jump between blocks.
                const double t = (done + i) / 44100.0;
                block[2 * i] = static_cast<short>(12000 * std::sin(2 * 3.14159265 * 440 * t));
                block[2 * i + 1] = static_cast<short>(9000 * std::sin(2 * 3.14159265 * 660 * t));
            }
            sf_writef_short(f, block.data(), 4410);
        }
        sf_close(f);
        return p;
    }();
    return path;
}

void BM_ImportThreeMinutesStereo(benchmark::State& state) {
    const std::string& path = ThreeMinutes();
    kestrel::ImportOptions options;
    options.sampleTimeAdjust = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        kestrel::AudioImporter importer;
        std::string error;
        std::vector<uint8_t> samples;
        kestrel::ImportPlan plan;
        // Convert runs only if Open succeeded, so the error text comes from the step that failed.
        if (!importer.Open(path, error) || !importer.Convert(options, samples, plan, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(samples.data());
    }
}
// Each argument is a sample period in microseconds: 1,000,000 / 34 gives 29,412 Hz.
BENCHMARK(BM_ImportThreeMinutesStereo)->Arg(20)->Arg(34)->Arg(99)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(ThreeMinutes().c_str());
    return 0;
}
