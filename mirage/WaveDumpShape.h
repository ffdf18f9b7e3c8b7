#pragma once
// The shape of a wave-table dump as it travels: F0 0F 01, a type, the page
// count and the samples as nybble pairs, a checksum and F7. What a .syx file's
// reader and the MIDI monitor both tell a dump by. Free of Qt.

#include "mirage/Nybble.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kestrel {

// True when bytes [from, to) are all nybbles (an empty range is).
inline bool AllNybbles(const uint8_t* b, size_t from, size_t to) {
    return from >= to || std::all_of(b + from, b + to, [](uint8_t x) { return x <= 0x0F; });
}

// The types that mean something else than a wave-table dump: the requests,
// key messages, the other replies and the reports. A message of any other
// type with a dump's shape is taken as one (the sampler's own type byte for
// it is not settled).
inline bool TypeOfAnotherKind(uint8_t type) {
    switch (type) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x07:
    case 0x0D:
    case 0x13:
    case 0x15:
        return true;
    default:
        return false;
    }
}

// Samples in a whole wave-table dump whose length, nybbles and page count
// agree; 0 when they do not.
inline size_t WaveDumpSamples(const uint8_t* b, size_t n) {
    if (b == nullptr || n < 10 || n % 2 != 0 || b[n - 1] != 0xF7 || !AllNybbles(b, 4, n - 2))
        return 0;
    const size_t samples = (n - 8) / 2;
    return NybbleValue(b[4], b[5]) == ((samples >> 8) & 0xFF) ? samples : 0;
}

// The checksum a dump of n bytes should carry: the sum of its bytes from
// the page count to the last sample, modulo 128.
inline uint8_t WaveDumpChecksum(const uint8_t* b, size_t n) {
    unsigned sum = 0;
    for (size_t i = 4; i + 2 < n; ++i)
        sum += b[i];
    return static_cast<uint8_t>(sum % 128);
}

} // namespace kestrel
