#pragma once
// Hears every complete system-exclusive message that came in and was not
// taken as the awaited reply: the sampler's parameter value and program
// change reports, messages of other makers and models, and the sampler's
// own messages while no reply is awaited. Free of Qt.

#include <cstddef>
#include <cstdint>

namespace kestrel {

class SysExListener {
public:
    virtual ~SysExListener() = default;
    // One whole message, F0 to F7, on the user-interface thread while the
    // input is drained. The listener may arm or stop the receiver and add or
    // remove listeners.
    virtual void OnSysExMessage(const uint8_t* bytes, size_t length) = 0;
};

} // namespace kestrel
