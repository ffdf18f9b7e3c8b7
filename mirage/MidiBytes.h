#pragma once
// How many data bytes follow a MIDI status byte. Shared by the device
// layer's byte-stream parser and the sampler model's, so both read the wire
// alike.

#include <cstdint>

namespace kestrel {

// 0 for a data byte, for system-exclusive and for realtime bytes.
inline int MidiDataLength(uint8_t status) {
    if (status < 0x80)
        return 0;
    if (status < 0xC0)
        return 2; // note off/on, key pressure, control change
    if (status < 0xE0)
        return 1; // program change, channel pressure
    if (status < 0xF0)
        return 2; // pitch bend
    switch (status) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 1;
    case 0xF2: // song position
        return 2;
    default:
        return 0;
    }
}

} // namespace kestrel
