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
#include <string>
#include <vector>

namespace kestrel {

enum class MidiDirection : uint8_t {
    Out, // to the device
    In,  // from the device
};

// One message as it passed through the layer: the bytes of a short message
// (running status continues it), or of a system-exclusive message from its
// F0 to its F7. A realtime byte is a record of its own; the bytes of a
// system-exclusive message after it, or after the end of a batch, go on in a
// new record that starts with a data byte.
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
// record the layer takes or gets, cut into messages as above.
class MidiTrafficQueue {
public:
    void Add(MidiDirection direction, MidiHandle handle, const std::string& device,
             const uint8_t* bytes, size_t count);
    bool Empty() const { return m_records.empty(); }
    // Everything collected so far; the next Add starts a new record.
    std::vector<MidiTrafficRecord> Take();
    void Clear() { Take(); }

private:
    std::vector<MidiTrafficRecord> m_records;
    bool m_open = false; // the last record takes the data bytes that follow
};

} // namespace kestrel
