#pragma once
// Splits a raw MIDI byte stream into messages the way a MIDI receiver does:
// system-exclusive messages from F0 to F7, channel messages with running
// status, system common messages skipped, realtime bytes ignored wherever
// they fall (also inside a system-exclusive message, which they do not
// break). Any other status byte ends an unfinished system-exclusive message,
// which is then discarded. Memory is bounded: a system-exclusive message
// longer than the limit is dropped whole.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

class MidiByteParser {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // A complete system-exclusive message, F0 to F7 inclusive.
        virtual void OnSysEx(const uint8_t* bytes, size_t length) = 0;
        // A channel message (status 80-EF) with its one or two data bytes;
        // d2 is 0 for the one-byte kinds.
        virtual void OnChannelMessage(uint8_t status, uint8_t d1, uint8_t d2) = 0;
    };

    explicit MidiByteParser(size_t maxSysExLength);

    void Feed(uint8_t byte, Handler& handler);

    // Forgets any message in progress.
    void Reset();

private:
    void EndSysEx(bool complete, Handler& handler);

    size_t m_limit;
    std::vector<uint8_t> m_sysex;
    bool m_inSysEx = false;
    bool m_overflow = false;
    uint8_t m_status = 0; // running status, or a system common message being skipped
    int m_needed = 0;     // data bytes the current message still needs
    uint8_t m_data[2] = {0, 0};
    int m_have = 0;
};

} // namespace kestrel
