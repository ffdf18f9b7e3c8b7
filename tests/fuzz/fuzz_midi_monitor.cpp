// Fuzzes the MIDI monitor's log and its meanings: any byte stream, in both
// directions, cut into the tap's records and handed over in batches of any
// size (the first two bytes choose the pieces and the batches). Beyond the
// sanitizers' checks: every byte the tap took is in exactly one message, in
// order, realtime bytes in messages of their own; every message has a
// meaning; and a log with a small cap holds no more than its cap.
#include "midi/MidiMonitorLog.h"
#include "midi/MidiTraffic.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace kestrel;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    const size_t batch = 1 + data[1] % 8; // pieces a batch
    data += 2;
    size -= 2;

    MidiTrafficQueue tap;
    MidiMonitorLog log(1u << 20, size_t(1) << 30);
    MidiMonitorLog small(4, 64);
    std::vector<uint8_t> sent[2]; // what each direction was given, realtime bytes apart
    std::vector<uint8_t> sentRealtime[2];
    auto hand = [&] {
        const std::vector<MidiTrafficRecord> records = tap.Take();
        log.Add(records);
        small.Add(records);
        Check(small.Size() <= 4);
        log.TakeChanged();
    };
    size_t pieces = 0;
    for (size_t i = 0; i < size; i += piece) {
        const size_t n = std::min(piece, size - i);
        // Odd pieces go out, even ones come in: the two streams interleave.
        const auto d = (pieces % 2 == 0) ? MidiDirection::In : MidiDirection::Out;
        tap.Add(d, 7, "Fuzz", data + i, n);
        for (size_t k = 0; k < n; ++k)
            (data[i + k] >= 0xF8 ? sentRealtime : sent)[static_cast<int>(d)].push_back(data[i + k]);
        if (++pieces % batch == 0)
            hand();
    }
    hand();

    std::vector<uint8_t> got[2], gotRealtime[2];
    size_t bytes = 0;
    for (uint64_t n = log.FirstNumber(); n < log.EndNumber(); ++n) {
        const MonitorMessage* m = log.Find(n);
        Check(m != nullptr && m->number == n && !m->bytes.empty());
        Check(!m->Meaning().text.empty());
        bytes += m->bytes.size();
        const int d = static_cast<int>(m->direction);
        if (m->bytes[0] >= 0xF8) {
            Check(m->bytes.size() == 1);
            gotRealtime[d].push_back(m->bytes[0]);
        } else {
            got[d].insert(got[d].end(), m->bytes.begin(), m->bytes.end());
        }
    }
    Check(bytes == log.ByteCount());
    for (int d = 0; d < 2; ++d) {
        Check(got[d] == sent[d]);
        Check(gotRealtime[d] == sentRealtime[d]);
    }
    return 0;
}
