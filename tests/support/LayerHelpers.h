#pragma once
// What the device layer's tests and benchmarks share: a long message that
// the receiver takes as the sampler's reply, and a device found by its
// whole name.

#include "midi/MidiDeviceLayer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::test {

// n bytes shaped as a wave-table reply: the sampler's header (the receiver
// takes nothing else as a reply), data bytes and F7.
inline std::vector<uint8_t> SamplerReplyBytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i * 7) & 0x7F);
    v[0] = 0xF0;
    v[1] = 0x0F;
    v[2] = 0x01;
    v[3] = 0x06;
    v.back() = 0xF7;
    return v;
}

// The position in the layer's list of the first device whose whole name
// begins with `name`, or -1.
inline int FindDeviceNamed(MidiDeviceLayer& layer, bool output, const std::string& name) {
    const uint32_t n = output ? layer.GetNumOutDevices() : layer.GetNumInDevices();
    for (uint32_t i = 0; i < n; ++i)
        if ((output ? layer.GetMidiOutName(i) : layer.GetMidiInName(i)).rfind(name, 0) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace kestrel::test
