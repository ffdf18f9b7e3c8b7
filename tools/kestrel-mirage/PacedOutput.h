#pragma once
// Cuts a MIDI byte stream into the pieces written as one event each, and times them so a software port never sees more than its rate:
// realtime bytes alone, short messages whole, system-exclusive messages in
// fragments. No piece ever holds bytes of two messages. Times are
// nanoseconds on the caller's clock.

#include "midi/MidiPacing.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kestrel {

class PacedOutput {
public:
    enum class Port { Jack, Alsa };

    // The MIDI layer's fragments and software rates (MidiPacing.h).
    static constexpr size_t kJackFragment = kestrel::kJackFragment;
    static constexpr size_t kAlsaFragment = kestrel::kAlsaFragment;
    static constexpr double kJackRate = kJackSoftwareRate;
    static constexpr double kAlsaRate = kAlsaSoftwareRate;

    PacedOutput(Port port, double bytesPerSecond);

    void Append(const uint8_t* bytes, size_t count);
    size_t Pending() const { return m_bytes.size(); }

    // The next piece, if its time has come at `now`; empty otherwise (or
    // when nothing waits, or the head message is not complete enough yet).
    std::vector<uint8_t> Next(int64_t now);
    // Nanoseconds until Next may give something, or -1 when nothing waits.
    int64_t Wait(int64_t now) const;

private:
    size_t Limit() const;

    Port m_port;
    WirePacer m_pacer;
    std::deque<uint8_t> m_bytes;
    bool m_inSysEx = false;
};

} // namespace kestrel
