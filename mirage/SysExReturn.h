#pragma once
// Base of the objects that decode replies from the Mirage.

#include <cstddef>
#include <cstdint>
#include <vector>

class SysExReturn {
public:
    virtual ~SysExReturn() = default;

    virtual const char* GetRuntimeClassName() const { return "SysExReturn"; }

    // Decodes a received message (F0 to F7 inclusive). Nonzero when it decoded it.
    // Replies are never trusted: any length and any byte values are safe.
    virtual int FromSysEx(const uint8_t* bytes, uint32_t length) {
        (void)bytes;
        (void)length;
        return 0;
    }

    // Builds a complete outgoing message into `message`. `length` is an
    // in/out parameter whose meaning on entry belongs to the derived class;
    // on success it holds the message's size in bytes. Nonzero on success.
    virtual int ToSysEx(std::vector<uint8_t>& message, uint32_t& length) {
        (void)message;
        (void)length;
        return 0;
    }
};
