#include "MidiTraffic.h"

#include <chrono>
#include <iterator>

namespace kestrel {

std::vector<uint8_t>* MidiTrafficQueue::Begin(MidiDirection direction, MidiHandle handle,
                                              const std::string& device) {
    MidiTrafficRecord& r = m_records.emplace_back();
    // The clock is read once per record, not per byte.
    r.time = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count();
    r.direction = direction;
    r.handle = handle;
    r.device = device;
    if (!m_spare.empty()) {
        r.bytes.swap(m_spare.back());
        m_spare.pop_back();
    }
    return &r.bytes;
}

void MidiTrafficQueue::AddEach(MidiDirection direction, MidiHandle handle,
                               const std::string& device, const uint8_t* bytes, size_t count) {
    Stream* stream = nullptr;
    for (Stream& s : m_streams)
        if (s.handle == handle && s.direction == direction)
            stream = &s;
    if (stream == nullptr)
        stream = &m_streams.emplace_back(Stream{direction, handle, nullptr});
    std::vector<uint8_t>*& open = stream->bytes;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0xF8) {
            // Realtime: a record of its own; the message it fell into goes on.
            Begin(direction, handle, device)->push_back(b);
        } else if (b == 0xF7) {
            // Ends the exclusive message under way (or one that began in an
            // earlier batch); after anything else it stands alone.
            if (open == nullptr || (open->front() != 0xF0 && open->front() >= 0x80))
                open = Begin(direction, handle, device);
            open->push_back(b);
            open = nullptr;
        } else {
            if ((b & 0x80) != 0 || open == nullptr)
                open = Begin(direction, handle, device);
            open->push_back(b);
        }
    }
}

std::vector<MidiTrafficRecord> MidiTrafficQueue::Take() {
    m_streams.clear();
    std::vector<MidiTrafficRecord> records(std::make_move_iterator(m_records.begin()),
                                           std::make_move_iterator(m_records.end()));
    m_records.clear();
    return records;
}

void MidiTrafficQueue::Recycle(std::vector<MidiTrafficRecord> records) {
    // A few buffers of a bounded size: enough for a message each way on a
    // couple of devices, never more than a wave table or two.
    constexpr size_t kSpares = 8;
    constexpr size_t kLargest = size_t(1) << 18;
    for (MidiTrafficRecord& r : records) {
        if (m_spare.size() >= kSpares)
            break;
        if (r.bytes.capacity() > 16 && r.bytes.capacity() <= kLargest) {
            r.bytes.clear();
            m_spare.push_back(std::move(r.bytes));
        }
    }
}

} // namespace kestrel
