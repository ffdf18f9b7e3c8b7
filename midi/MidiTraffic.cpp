#include "MidiTraffic.h"

#include <chrono>

namespace kestrel {
namespace {

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void MidiTrafficQueue::Add(MidiDirection direction, MidiHandle handle, const std::string& device,
                           const uint8_t* bytes, size_t count) {
    if (count == 0)
        return;
    if (m_open) {
        const MidiTrafficRecord& last = m_records.back();
        m_open = last.direction == direction && last.handle == handle;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        // Data bytes go on with the open record, and so does the F7 that
        // ends an exclusive message; the clock is read once per record.
        bool append = m_open && (b & 0x80) == 0;
        if (b == 0xF7 && m_open) {
            const uint8_t first = m_records.back().bytes.front();
            append = first == 0xF0 || first < 0x80;
        }
        if (!append) {
            MidiTrafficRecord r;
            r.time = Now();
            r.direction = direction;
            r.handle = handle;
            r.device = device;
            m_records.push_back(std::move(r));
        }
        m_records.back().bytes.push_back(b);
        m_open = b < 0xF7; // realtime bytes and the F7 close their record
    }
}

std::vector<MidiTrafficRecord> MidiTrafficQueue::Take() {
    m_open = false;
    std::vector<MidiTrafficRecord> records;
    records.swap(m_records);
    return records;
}

} // namespace kestrel
