#pragma once
// The traffic tap: every record that goes out to an open device and every
// one that comes in from it, with its time, direction and device. A MIDI
// monitor, a log, or a check that an edit reached the sampler subscribes
// with MidiLibrary::AddTrafficListener. Free of Qt.
//
// The layer queues what it sees and hands it to the listeners on the
// user-interface thread in batches, never from inside a send or a receive;
// with no listener it queues nothing.

#include "midi/MidiLibrary.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kestrel {

enum class MidiDirection : uint8_t {
    Out, // to the device
    In,  // from the device
};

// One message as it passed through the layer: the bytes of a short message
// (running status continues it), or of a system-exclusive message from its
// F0 to its F7. A realtime byte is a record of its own. Records come in the
// order their messages began; a message still going on when a batch is
// handed over goes on in a record of the next batch, which then starts with
// a data byte, or is the F7 that ends it alone.
struct MidiTrafficRecord {
    // When the layer took the record's first byte (out) or got it from the
    // device (in): std::chrono::steady_clock, in nanoseconds.
    int64_t time = 0;
    MidiDirection direction = MidiDirection::Out;
    MidiHandle handle = 0; // the open device
    std::string device;    // its description
    std::vector<uint8_t> bytes;
};

class MidiTrafficListener {
public:
    virtual ~MidiTrafficListener() = default;
    // Records in the order the layer saw them, on the user-interface thread.
    // The listener may add or remove listeners and call the library.
    virtual void OnMidiTraffic(const std::vector<MidiTrafficRecord>& records) = 0;
};

// Collects the tap's records until they are handed over: the bytes of each
// record the layer takes or gets, cut into messages as above. Adding the
// data bytes of a message under way is the fast path: a few tests and a copy.
class MidiTrafficQueue {
public:
    void Add(MidiDirection direction, MidiHandle handle, const std::string& device,
             const uint8_t* bytes, size_t count) {
        if (!Append(direction, handle, bytes, count))
            AddEach(direction, handle, device, bytes, count);
    }
    // The fast path alone: data bytes of a message under way. False, with
    // nothing added, when the bytes need more (a new record) than that.
    bool Append(MidiDirection direction, MidiHandle handle, const uint8_t* bytes, size_t count) {
        for (const Stream& s : m_streams) {
            if (s.handle != handle || s.direction != direction)
                continue;
            if (s.bytes == nullptr)
                return false;
            for (size_t i = 0; i < count; ++i)
                if (bytes[i] >= 0x80)
                    return false;
            // Mostly a byte at a time: push_back is cheaper than a ranged insert.
            for (size_t i = 0; i < count; ++i)
                s.bytes->push_back(bytes[i]);
            return true;
        }
        return false;
    }
    bool Empty() const { return m_records.empty(); }
    // Everything collected so far; the next Add starts new records.
    std::vector<MidiTrafficRecord> Take();
    void Clear() { Take(); }
    // Records handed back after use: their buffers serve the next records,
    // so that a steady stream of long messages allocates nothing.
    void Recycle(std::vector<MidiTrafficRecord> records);

private:
    // What each device, each way, is in the middle of.
    struct Stream {
        MidiDirection direction;
        MidiHandle handle;
        std::vector<uint8_t>* bytes; // those of the open record, or null
    };
    void AddEach(MidiDirection direction, MidiHandle handle, const std::string& device,
                 const uint8_t* bytes, size_t count);
    std::vector<uint8_t>* Begin(MidiDirection direction, MidiHandle handle,
                                const std::string& device);

    // A deque: the open records' bytes stay where they are as records are added.
    std::deque<MidiTrafficRecord> m_records;
    std::vector<Stream> m_streams;
    std::vector<std::vector<uint8_t>> m_spare;
};

} // namespace kestrel
