// Saving and loading a full wave table (65,535 samples), by path and from
// memory, and the dump message both ways.

#include "audio/Diagnostics.h"
#include "audio/WaveTableFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Times five conversions of one pseudo-random table: to a file, from a file, from the same bytes
// in memory, and to and from the dump message. Each benchmark prepares its input, including any
// file or message it reads, before the timing loop. The loading and decoding loops fill a new
// table on each pass, so building and freeing that table counts in their times.
constexpr uint32_t kSamples = 65535;

void FillTable(MirWaveTable& t) {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kSamples]);
    uint32_t x = 1;
    for (uint32_t i = 0; i < kSamples; ++i) {
        // The fixed seed gives the same bytes in every run. Bits 16 to 23 are taken because the
        // lowest bits of such a generator repeat quickly: the first step gives x = 1103527590,
        // hence sample 198.
        x = x * 1103515245u + 12345u;
        buf[i] = static_cast<uint8_t>(x >> 16);
    }
    t.SetSamples(std::move(buf), kSamples, 29412);
}

std::string TempPath(const char* name) {
    // The process id keeps two simultaneous runs from overwriting or deleting each other's files.
    return (std::filesystem::temp_directory_path() /
            ("kestrel-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

// The constructor of this static object installs an empty writer before the benchmarks run, so no
// diagnostic output disturbs the timings.
struct Quiet {
    Quiet() {
        kestrel::SetDiagnosticWriter([](const std::string&) {});
    }
} quiet;

void BM_SaveWaveTableFile(benchmark::State& state) {
    MirWaveTable t;
    FillTable(t);
    const std::string path = TempPath("save.wav");
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrel::SaveWaveTableFile(t, path));
    std::remove(path.c_str());
    // A 44-byte WAV header and one byte a sample: 65,579 bytes a pass.
    state.SetBytesProcessed(state.iterations() * (44 + kSamples));
}
BENCHMARK(BM_SaveWaveTableFile)->Unit(benchmark::kMicrosecond);

void BM_LoadWaveTableFile(benchmark::State& state) {
    MirWaveTable source;
    FillTable(source);
    const std::string path = TempPath("load.wav");
    kestrel::SaveWaveTableFile(source, path);
    for (auto _ : state) {
        MirWaveTable t;
        benchmark::DoNotOptimize(kestrel::LoadWaveTableFile(t, path));
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * (44 + kSamples));
}
BENCHMARK(BM_LoadWaveTableFile)->Unit(benchmark::kMicrosecond);

void BM_LoadWaveTableFromMemory(benchmark::State& state) {
    MirWaveTable source;
    FillTable(source);
    const std::string path = TempPath("mem.wav");
    kestrel::SaveWaveTableFile(source, path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    for (auto _ : state) {
        // A stream that has been read stays at its end, so each pass needs a new one; copying the
        // bytes into it is timed too.
        std::istringstream stream(bytes);
        MirWaveTable t;
        benchmark::DoNotOptimize(kestrel::LoadWaveTable(t, stream));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadWaveTableFromMemory)->Unit(benchmark::kMicrosecond);

void BM_ToSysEx(benchmark::State& state) {
    MirWaveTable t;
    FillTable(t);
    std::vector<uint8_t> message;
    for (auto _ : state) {
        uint32_t length = kSamples;
        benchmark::DoNotOptimize(t.ToSysEx(message, length));
    }
}
BENCHMARK(BM_ToSysEx)->Unit(benchmark::kMicrosecond);

void BM_FromSysEx(benchmark::State& state) {
    MirWaveTable t;
    FillTable(t);
    std::vector<uint8_t> message;
    uint32_t length = kSamples;
    t.ToSysEx(message, length);
    for (auto _ : state) {
        MirWaveTable r;
        benchmark::DoNotOptimize(r.FromSysEx(message.data(), length));
    }
}
BENCHMARK(BM_FromSysEx)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
