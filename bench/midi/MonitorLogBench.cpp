// The MIDI monitor's own cost, below its window: the tap's records joined
// into messages and their meanings worked out. A whole wave-table dump
// arriving in the tap's 256-byte records, its meaning asked after every
// record (far more often than the window asks, ten times a second); and a
// stream of short messages into a log at its cap of 10,000, where every new
// message pushes the oldest out.
//
//   bench_midi_monitor
#include "midi/MidiMonitorLog.h"
#include "midi/MidiTraffic.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace kestrel;

std::vector<uint8_t> WaveDump(size_t samples) {
    std::vector<uint8_t> b = {0xF0, 0x0F, 0x01, 0x06, static_cast<uint8_t>((samples >> 8) & 0x0F),
                              static_cast<uint8_t>((samples >> 12) & 0x0F)};
    unsigned sum = b[4] + b[5];
    for (size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<uint8_t>(1 + i % 250);
        b.push_back(v & 0x0F);
        b.push_back(v >> 4);
        sum += (v & 0x0F) + (v >> 4);
    }
    b.push_back(static_cast<uint8_t>(sum % 128));
    b.push_back(0xF7);
    return b;
}

void BM_WaveDumpInRecords(benchmark::State& state) {
    const std::vector<uint8_t> dump = WaveDump(65535);
    std::vector<MidiTrafficRecord> records;
    for (size_t i = 0; i < dump.size(); i += 256) {
        MidiTrafficRecord r;
        r.direction = MidiDirection::In;
        r.handle = 1;
        r.device = "Kestrel Virtual Mirage";
        r.time = static_cast<int64_t>(i);
        r.bytes.assign(dump.begin() + static_cast<std::ptrdiff_t>(i),
                       dump.begin() + static_cast<std::ptrdiff_t>(std::min(i + 256, dump.size())));
        records.push_back(std::move(r));
    }
    for (auto _ : state) {
        MidiMonitorLog log;
        std::vector<MidiTrafficRecord> one(1);
        for (const MidiTrafficRecord& r : records) {
            one[0] = r;
            log.Add(one);
            benchmark::DoNotOptimize(log.Find(0)->Meaning().text.size());
        }
        if (log.Find(0)->Meaning().text != "Wave-table dump, 255 pages, checksum ok")
            state.SkipWithError("the dump was not taken whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dump.size()));
}
BENCHMARK(BM_WaveDumpInRecords)->Unit(benchmark::kMillisecond);

void BM_ShortMessagesAtTheCap(benchmark::State& state) {
    MidiMonitorLog log;
    std::vector<MidiTrafficRecord> batch(100);
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].direction = MidiDirection::In;
        batch[i].handle = 1;
        batch[i].device = "Keyboard";
        batch[i].bytes = {0x90, static_cast<uint8_t>(i), 64};
    }
    for (int i = 0; i < 100; ++i) // full from the start
        log.Add(batch);
    for (auto _ : state) {
        log.Add(batch);
        benchmark::DoNotOptimize(log.Find(log.EndNumber() - 1)->Meaning().text.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch.size()));
    state.counters["kept"] = static_cast<double>(log.Size());
}
BENCHMARK(BM_ShortMessagesAtTheCap);

} // namespace

BENCHMARK_MAIN();
