#pragma once
// How fast MIDI bytes go: the rates and sizes the device layer paces its
// output with, and the pacer that times bytes on a wire of a given rate. The
// layer's writers, the virtual Mirage (which emulates the wire both ways) and
// kestrel-mirage use these, so that there is one value of each. Free of Qt.

#include <cstddef>
#include <cstdint>

namespace kestrel {

// Bytes per second on a MIDI wire: 31,250 baud, ten bits a byte. Every system
// port is paced at it unless its peer is known to take more.
constexpr uint32_t kWireRate = 3125;
// Software ports: what a JACK MIDI port and an ALSA sequencer port take.
constexpr uint32_t kJackSoftwareRate = 1000000;
constexpr uint32_t kAlsaSoftwareRate = 32768;
// The longest piece of a system-exclusive message in one write: JACK joins
// paced fragments of up to 1,024 bytes again; ALSA events stay within 256.
constexpr size_t kJackFragment = 1024;
constexpr size_t kAlsaFragment = 256;
// The output queue of each open device.
constexpr size_t kOutputQueueBytes = 4096;

// Times the bytes of one direction of a wire: byte k of a stretch of
// back-to-back bytes starts at start + k / rate and has arrived at
// start + (k + 1) / rate. Times are nanoseconds on the caller's clock.
// Computing each time from the stretch's start keeps rounding from adding up.
class WirePacer {
public:
    // From the next byte on; the bytes before keep their times.
    void SetRate(double bytesPerSecond) {
        m_start = NextStart();
        m_count = 0;
        m_rate = bytesPerSecond > 0 ? bytesPerSecond : 1;
    }
    double Rate() const { return m_rate; }

    // Starts a new stretch at `now`: the wire was idle.
    void Restart(int64_t now) {
        m_start = now;
        m_count = 0;
    }
    // Restarts when the wire has been idle since before `now`, so that time
    // it did not use is not made up for with a burst.
    void CatchUp(int64_t now) {
        if (NextStart() < now)
            Restart(now);
    }

    // When the next byte of the stretch starts and when it has arrived.
    int64_t NextStart() const { return At(m_count); }
    int64_t NextEnd() const { return At(m_count + 1); }

    // Counts the next bytes as sent.
    void Advance(uint64_t bytes = 1) { m_count += bytes; }

private:
    int64_t At(uint64_t k) const {
        return m_start + static_cast<int64_t>(static_cast<double>(k) * 1e9 / m_rate);
    }

    double m_rate = kWireRate;
    int64_t m_start = 0;
    uint64_t m_count = 0;
};

} // namespace kestrel
