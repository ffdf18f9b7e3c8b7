#pragma once
// Times the bytes of one direction of a MIDI wire: byte k of a stretch of
// back-to-back bytes starts at start + k / rate and has arrived at
// start + (k + 1) / rate. Times are nanoseconds on the model's clock.
// Computing each time from the stretch's start keeps rounding from adding up.

#include <cstdint>

namespace kestrel {

class WirePacer {
public:
    void SetRate(double bytesPerSecond) { m_rate = bytesPerSecond; }

    // Starts a new stretch at `now`: the wire was idle.
    void Restart(int64_t now) {
        m_start = now;
        m_count = 0;
    }

    // When the next byte of the stretch starts and when it has arrived.
    int64_t NextStart() const { return At(m_count); }
    int64_t NextEnd() const { return At(m_count + 1); }

    // Counts the next byte as sent.
    void Advance() { ++m_count; }

private:
    int64_t At(uint64_t k) const {
        return m_start + static_cast<int64_t>(static_cast<double>(k) * 1e9 / m_rate);
    }

    double m_rate = 3125.0;
    int64_t m_start = 0;
    uint64_t m_count = 0;
};

} // namespace kestrel
