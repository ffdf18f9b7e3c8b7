/*
 * Turns records into wire bytes, queues bytes in a ring and measures how much of the queue goes
 * out as one unit. Next only looks, and Commit then updates the system-exclusive state from the
 * same bytes, so Commit has to run before they are popped.
 */
#include "MidiStream.h"

#include <cstring>

namespace kestrel {

size_t RecordToBytes(const MidiRecord& record, uint8_t out[3]) {
    const uint8_t status = record.status;
    if (status == 0xF0) {
        out[0] = record.data1;
        return 1;
    }
    if (status < 0x80)
        return 0;
    out[0] = status;
    const int n = MidiDataLength(status);
    if (n >= 1)
        out[1] = record.data1 & 0x7F;
    if (n >= 2)
        out[2] = record.data2 & 0x7F;
    return 1 + static_cast<size_t>(n);
}

bool ByteRing::Push(const uint8_t* bytes, size_t count) {
    if (count > Free())
        return false;
    // With capacity 8, head 6 and one byte queued, three new bytes go to index 7 and then to 0 and
    // 1.
    size_t tail = (m_head + m_size) % m_capacity;
    for (size_t i = 0; i < count;) {
        const size_t run = std::min(count - i, m_capacity - tail);
        std::memcpy(m_buffer + tail, bytes + i, run);
        i += run;
        tail = (tail + run) % m_capacity;
    }
    m_size += count;
    return true;
}

const uint8_t* ByteRing::Front(size_t* count) const {
    *count = std::min(m_size, m_capacity - m_head);
    // A wrapped queue takes two rounds of Front and Pop: with capacity 8, head 6 and size 4, the
    // first run is 2 bytes.
    return m_buffer + m_head;
}

void ByteRing::Pop(size_t count) {
    if (count > m_size)
        count = m_size;
    m_head = (m_head + count) % m_capacity;
    m_size -= count;
    // Starting again at index 0 lets the next push lie in one piece.
    if (m_size == 0)
        m_head = 0;
}

MidiOutputSplitter::Unit MidiOutputSplitter::Next(const ByteRing& queue, size_t maxFragment) const {
    Unit u;
    const size_t avail = queue.Size();
    if (avail == 0)
        return u;
    if (maxFragment == 0)
        maxFragment = 1;
    const uint8_t b = queue.Peek(0);
    if (b >= 0xF8) {
        u.length = 1;
        // Inside system exclusive a realtime byte neither starts nor ends a message, so the
        // surrounding message goes on.
        u.startsMessage = !m_inSysEx;
        u.endsMessage = !m_inSysEx;
        return u;
    }
    if (b == 0xF0 || (m_inSysEx && (!(b & 0x80) || b == 0xF7))) {
        u.startsMessage = (b == 0xF0);
        size_t n = 0;
        while (n < avail && n < maxFragment) {
            const uint8_t c = queue.Peek(n);
            // The first byte is exempt because it may be the F0 itself. With maxFragment 4, F0 01
            // 02 03 04 F7 is cut into four bytes, then 04 F7, which ends the message.
            if (n > 0 && (c & 0x80) && c != 0xF7)
                break; // a status or realtime byte is a unit of its own
            ++n;
            if (c == 0xF7) {
                u.endsMessage = true;
                break;
            }
        }
        u.length = n;
        return u;
    }
    // Any other status byte (it also ends a message that was cut off).
    if (b & 0x80) {
        const size_t need = 1 + static_cast<size_t>(MidiDataLength(b));
        if (avail < need)
            return u; // the rest of the record comes with it; wait
        u.length = need;
        u.startsMessage = true;
        u.endsMessage = true;
        return u;
    }
    // Data bytes that belong to no message: pass them on as they are.
    size_t n = 0;
    while (n < avail && n < maxFragment && !(queue.Peek(n) & 0x80))
        ++n;
    u.length = n;
    u.startsMessage = true;
    u.endsMessage = true;
    return u;
}

void MidiOutputSplitter::Commit(const ByteRing& queue, const Unit& unit) {
    // Without this, length - 1 would wrap around to a huge index.
    if (unit.length == 0)
        return;
    const uint8_t first = queue.Peek(0);
    const uint8_t last = queue.Peek(unit.length - 1);
    if (first >= 0xF8)
        return;
    if (first == 0xF0 || (m_inSysEx && (!(first & 0x80) || first == 0xF7))) {
        // A fragment without F7 at its end leaves the state set, so Next treats the following data
        // bytes as more of the same message.
        m_inSysEx = last != 0xF7;
        return;
    }
    m_inSysEx = false;
}

} // namespace kestrel
