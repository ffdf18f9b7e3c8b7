#pragma once
// Between MIDI byte streams and records. Free of Qt so that it can be tested
// and fuzzed on its own.
//
// Input: a raw byte stream, split anywhere, becomes records. Each byte of a
// system-exclusive message is a record with status 0xF0 (0xF0 and 0xF7
// included); any other message is one record. A realtime byte is a record of
// its own wherever it stands and does not break a system-exclusive message.
//
// Output: records become bytes, and the writer of a system port cuts the
// queued bytes into whole short messages and system-exclusive fragments.

#include "midi/MidiLibrary.h"
#include "mirage/MidiBytes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kestrel {

// The bytes a record stands for, at most 3. A record with status 0xF0 is one
// byte of a system-exclusive message (its data1). A record whose status is
// not a status byte stands for nothing. Data bytes of short messages keep
// their low 7 bits, so a record can never inject a status byte.
size_t RecordToBytes(const MidiRecord& record, uint8_t out[3]);

// The one reader of MIDI byte streams: the device layer's input, the virtual
// Mirage's and kestrel-mirage's.
class MidiInputParser {
public:
    // Appends the records that the bytes complete.
    void Feed(const uint8_t* bytes, size_t count, std::deque<MidiRecord>& out) {
        Feed(bytes, count, [&out](const MidiRecord& r) { out.push_back(r); });
    }
    // Calls onRecord(const MidiRecord&) for each record the bytes complete. The
    // parser is up to date before each call, so onRecord may feed it again.
    template <class OnRecord> void Feed(const uint8_t* bytes, size_t count, OnRecord&& onRecord);
    void Reset() { *this = MidiInputParser(); }
    bool InSysEx() const { return m_inSysEx; }

private:
    bool m_inSysEx = false;
    uint8_t m_status = 0; // running or current status, 0 = none
    int m_needed = 0;     // data bytes the current message still needs
    int m_have = 0;
    uint8_t m_data[2] = {0, 0};
};

template <class OnRecord>
void MidiInputParser::Feed(const uint8_t* bytes, size_t count, OnRecord&& onRecord) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        MidiRecord r;
        if (b >= 0xF8) {
            // Realtime: its own record, nothing else changes.
            r.status = b;
            onRecord(r);
            continue;
        }
        if (b == 0xF0) {
            m_inSysEx = true;
            m_status = 0;
            m_needed = 0;
            r.status = 0xF0;
            r.data1 = 0xF0;
            onRecord(r);
            continue;
        }
        if (b == 0xF7) {
            r.status = 0xF0;
            r.data1 = 0xF7;
            if (!m_inSysEx) {
                r.status = 0xF7; // an end without a start: not part of any message
                r.data1 = 0;
            }
            m_inSysEx = false;
            m_status = 0;
            m_needed = 0;
            onRecord(r);
            continue;
        }
        if (b & 0x80) {
            // Any other status byte ends an unfinished system-exclusive message.
            m_inSysEx = false;
            m_status = b;
            m_needed = MidiDataLength(b);
            m_have = 0;
            if (m_needed == 0) {
                m_status = 0;
                r.status = b;
                onRecord(r);
            }
            continue;
        }
        // A data byte.
        if (m_inSysEx) {
            r.status = 0xF0;
            r.data1 = b;
            onRecord(r);
            continue;
        }
        if (m_status == 0)
            continue; // stray data byte, no status to belong to
        if (m_needed == 0) {
            // Running status: the same channel message again.
            m_needed = MidiDataLength(m_status);
            m_have = 0;
        }
        m_data[m_have++] = b;
        if (m_have == m_needed) {
            r.status = m_status;
            r.data1 = m_data[0];
            r.data2 = m_needed == 2 ? m_data[1] : 0;
            m_needed = 0;
            m_have = 0;
            if (m_status >= 0xF0)
                m_status = 0; // system common messages have no running status
            onRecord(r);
        }
    }
}

// A fixed-size byte queue (the output queue of an open device).
class ByteRing {
public:
    explicit ByteRing(size_t capacity) : m_buffer(new uint8_t[capacity]), m_capacity(capacity) {}
    ~ByteRing() { delete[] m_buffer; }
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    size_t Size() const { return m_size; }
    size_t Free() const { return m_capacity - m_size; }
    size_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_size == 0; }
    // All or nothing.
    bool Push(const uint8_t* bytes, size_t count);
    uint8_t Peek(size_t i) const { return m_buffer[(m_head + i) % m_capacity]; }
    // The first contiguous run of queued bytes.
    const uint8_t* Front(size_t* count) const;
    void Pop(size_t count);
    void Clear() { m_head = m_size = 0; }

private:
    uint8_t* m_buffer;
    size_t m_capacity;
    size_t m_head = 0;
    size_t m_size = 0;
};

// Cuts queued output into the units a system port is given one call each.
class MidiOutputSplitter {
public:
    struct Unit {
        size_t length = 0;        // bytes from the front of the queue; 0 = wait for more
        bool endsMessage = false; // the unit completes a message (pause after it)
        bool startsMessage = false;
    };
    // Looks at the queue (does not pop) and tells how long the next unit is,
    // with system-exclusive fragments of at most maxFragment bytes. Call
    // Commit with the unit once it has been sent.
    Unit Next(const ByteRing& queue, size_t maxFragment) const;
    void Commit(const ByteRing& queue, const Unit& unit);
    void Reset() { m_inSysEx = false; }
    bool InSysEx() const { return m_inSysEx; }

private:
    bool m_inSysEx = false;
};

} // namespace kestrel
