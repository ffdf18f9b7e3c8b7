#pragma once
// A MIDI device that lives inside the program: the virtual Mirage, or the
// scripted device of the tests. The device layer lists in-process devices
// before the system's ports and drives them on the user-interface thread,
// with the same queue, refusal and output-ready contract as any other device.
// Deliberately free of Qt.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrel {

class InProcessDevice {
public:
    // Receives the bytes the device sends to the program, in order, as a raw
    // MIDI byte stream (any split; the layer turns it into records).
    using Sink = std::function<void(const uint8_t* bytes, size_t count)>;

    virtual ~InProcessDevice() = default;

    // The description shown in the device menus.
    virtual std::string Name() const = 0;

    // Set by the layer while the device is open for input; empty otherwise.
    // The device may call it from inside Write or Poll.
    virtual void SetSink(Sink sink) = 0;

    // Bytes from the program, a raw MIDI byte stream in order. Returns how
    // many the device took now; the layer keeps the rest queued and offers
    // them again after a later Poll.
    virtual size_t Write(const uint8_t* bytes, size_t count) = 0;

    // Lets the device's time pass (wire-speed emulation, scripted moments).
    // Returns the milliseconds until it wants to be polled again, or -1 when
    // it has nothing pending.
    virtual int Poll() { return -1; }
};

} // namespace kestrel
