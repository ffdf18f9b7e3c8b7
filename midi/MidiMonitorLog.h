#pragma once
// What a MIDI monitor keeps: the traffic tap's records joined into whole
// messages, each with its time, direction, device and bytes, newest last.
// A message the tap hands over in parts (a wave-table dump over many
// batches) stays one message that grows; key messages that follow each
// other closely on one device become one run of key presses. The log keeps
// the last messages up to a count and a byte budget and forgets older ones.
// Free of Qt.
//
// Every message has a number, counted up from 0 across the log's life
// (Clear included), so that a view can tell which messages it has shown,
// which ones are gone and which have grown since it last looked.

#include "midi/MidiTraffic.h"
#include "mirage/MessageMeaning.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kestrel {

struct MonitorMessage {
    uint64_t number = 0;
    int64_t time = 0;     // of its first byte (steady clock, nanoseconds)
    int64_t lastTime = 0; // of the latest part
    MidiDirection direction = MidiDirection::Out;
    MidiHandle handle = 0;
    std::string device;
    std::vector<uint8_t> bytes;
    MessageState state = MessageState::Complete;
    // Key messages in a run of key presses; 1 for any other message.
    uint32_t parts = 1;

    // Its meaning, worked out when first asked for after a change.
    const MessageMeaning& Meaning() const;

private:
    friend class MidiMonitorLog;
    mutable MessageMeaning m_meaning;
    mutable bool m_meaningKnown = false;
};

class MidiMonitorLog {
public:
    static constexpr size_t kDefaultMessages = 10000;
    // Enough for dozens of whole wave tables.
    static constexpr size_t kDefaultBytes = size_t(32) << 20;
    // Key messages closer together than this on one device and direction,
    // with nothing else between them, are one run of key presses.
    static constexpr int64_t kKeyRunGapNs = 100'000'000;

    explicit MidiMonitorLog(size_t maxMessages = kDefaultMessages,
                            size_t maxBytes = kDefaultBytes);

    // Takes the tap's records in the order it hands them over.
    void Add(const std::vector<MidiTrafficRecord>& records);
    // Forgets every message. Numbers go on from where they were.
    void Clear();

    size_t Size() const { return m_messages.size(); }
    size_t ByteCount() const { return m_bytes; }
    // The numbers of the messages kept: [FirstNumber(), EndNumber()).
    uint64_t FirstNumber() const { return m_first; }
    uint64_t EndNumber() const { return m_first + m_messages.size(); }
    // Null when the number is not (or no longer) kept.
    const MonitorMessage* Find(uint64_t number) const;

    // The numbers of kept messages that grew or ended since the last call,
    // each once, in increasing order. New messages (from EndNumber() of the
    // last call on) are not listed unless they changed again.
    std::vector<uint64_t> TakeChanged();

private:
    struct Stream {
        MidiHandle handle;
        MidiDirection direction;
        uint64_t open;  // the message later data bytes continue
        bool hasOpen;
    };
    Stream& StreamOf(MidiHandle handle, MidiDirection direction);
    MonitorMessage* FindMutable(uint64_t number);
    MonitorMessage& Begin(const MidiTrafficRecord& r, size_t from);
    void Touch(MonitorMessage& m);
    void Append(MonitorMessage& m, const MidiTrafficRecord& r, size_t from);
    bool JoinsKeyRun(const MidiTrafficRecord& r) const;
    void Trim();

    size_t m_maxMessages;
    size_t m_maxBytes;
    std::deque<MonitorMessage> m_messages;
    uint64_t m_first = 0; // the number of m_messages.front()
    size_t m_bytes = 0;
    std::vector<Stream> m_streams;
    std::vector<uint64_t> m_changed;
    uint64_t m_endAtTake = 0; // EndNumber() at the last TakeChanged
};

} // namespace kestrel
