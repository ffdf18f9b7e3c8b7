#pragma once
// The Mirage sends its data four bits to a byte: low nybble first, then high.
// Every decoder goes through these two functions.

#include <cstddef>
#include <cstdint>

namespace kestrel {

// The value of one nybble pair. The low byte is not masked, as the sampler's
// own decoding does not mask it either.
inline uint8_t NybbleValue(uint8_t low, uint8_t high) {
    return static_cast<uint8_t>(((high << 4) & 0xFF) | low);
}

// Decodes up to `count` values from the pairs starting at `offset`:
// value i comes from bytes offset + 2i (low) and offset + 2i + 1 (high) and is
// taken only while that high byte lies inside the message. Values the message
// does not reach are left as they are. Returns the number of values decoded.
inline size_t DecodeNybbleBlock(const uint8_t* bytes, size_t length, size_t offset,
                                uint8_t* values, size_t count) {
    if (bytes == nullptr)
        return 0;
    size_t i = 0;
    for (; i < count; ++i) {
        const size_t high = offset + 2 * i + 1;
        if (high >= length || high < offset) // second test guards against wrap-around
            break;
        values[i] = NybbleValue(bytes[high - 1], bytes[high]);
    }
    return i;
}

inline uint8_t LowNybble(uint8_t value) { return value & 0x0F; }
inline uint8_t HighNybble(uint8_t value) { return static_cast<uint8_t>(value >> 4); }

} // namespace kestrel
