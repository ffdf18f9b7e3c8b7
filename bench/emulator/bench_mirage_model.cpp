// Processor time of the virtual Mirage with the wire not emulated: a whole
// half's wave table fetched and sent back, and the replies of a
// configuration fetch.

#include "emulator/MirageModel.h"

#include <benchmark/benchmark.h>

namespace {

void WholeWaveTableFetchedAndSentBack(benchmark::State& state) {
    kestrel::MirageModel model;
    model.State().halves[0].wavesamples[0][kestrel::WsValue::EndPage] = 255;
    std::vector<uint8_t> received;
    model.SetSink([&](const uint8_t* b, size_t n) { received.insert(received.end(), b, b + n); });
    const uint8_t request[] = {0xF0, 0x0F, 0x01, 0x04, 0xF7};
    for (auto _ : state) {
        received.clear();
        model.Write(request, sizeof request);
        model.Write(received.data(), received.size()); // the same dump back
        benchmark::DoNotOptimize(model.GetCounters().dumpsTaken);
    }
    if (model.GetCounters().dumpsTaken != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("a dump was refused");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 131078);
}
BENCHMARK(WholeWaveTableFetchedAndSentBack)->Unit(benchmark::kMillisecond);

void ConfigurationAndBothBanks(benchmark::State& state) {
    kestrel::MirageModel model;
    size_t bytes = 0;
    model.SetSink([&](const uint8_t*, size_t n) { bytes += n; });
    const uint8_t requests[] = {0xF0, 0x0F, 0x01, 0x00, 0xF7, 0xF0, 0x0F, 0x01,
                                0x03, 0xF7, 0xF0, 0x0F, 0x01, 0x13, 0xF7};
    for (auto _ : state)
        model.Write(requests, sizeof requests);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(ConfigurationAndBothBanks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
