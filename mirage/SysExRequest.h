#pragma once
// Outgoing system-exclusive messages: the base that owns the bytes and the
// request classes that build the messages the Mirage understands.

#include <cstddef>
#include <cstdint>
#include <vector>

class SysExRequest {
public:
    SysExRequest() = default;
    virtual ~SysExRequest() = default;
    SysExRequest(const SysExRequest&) = default;
    SysExRequest& operator=(const SysExRequest&) = default;
    SysExRequest(SysExRequest&&) = default;
    SysExRequest& operator=(SysExRequest&&) = default;

    const char* GetRuntimeClassName() const { return "SysExRequest"; }

    // Adds one byte at the end. On allocation failure the whole message is
    // dropped and false returned, so a broken request is sent as nothing.
    bool AppendByte(uint8_t byte);
    // Replaces the message by a copy of count bytes; on failure leaves it empty.
    bool SetBytes(const uint8_t* source, size_t count);

    // Null when the message is empty.
    const uint8_t* GetBytes() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    int32_t GetLength() const { return static_cast<int32_t>(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

// F0 0F 01 00 F7
class SysExConfigRequest : public SysExRequest {
public:
    SysExConfigRequest();
};

// bank 0: F0 0F 01 03 F7 (lower); bank 1: F0 0F 01 13 F7 (upper).
class SysExProgramDumpRequest : public SysExRequest {
public:
    explicit SysExProgramDumpRequest(int bank);
};

// F0 0F 01 04 F7
class SysExWaveTableRequest : public SysExRequest {
public:
    SysExWaveTableRequest();
};

// A copy of ready-made bytes (the wave-table dump).
class SysExBytesRequest : public SysExRequest {
public:
    SysExBytesRequest(const uint8_t* source, size_t count);
};

// Whether a message carries data into the sampler's memory (a wave-table
// dump, a program data upload, whatever a .syx file holds): anything but a
// request (five bytes) or a key message. Cutting such a message short leaves
// the sampler's memory partly written, so it is never cut.
bool IsDataMessage(const SysExRequest& message);

// Front-panel key codes.
namespace MirageKey {
constexpr uint8_t Param = 0x0C;
constexpr uint8_t Value = 0x0D;
constexpr uint8_t Up = 0x0E;
constexpr uint8_t Down = 0x0F;
constexpr uint8_t UpperBank = 0x14;
constexpr uint8_t LowerBank = 0x15;
constexpr uint8_t EndOfKeys = 0x7F;
constexpr uint8_t None = 0xFF; // "no key" for SysExKeysRequest
} // namespace MirageKey

// F0 0F 01 01, k1, each of k2..k5 that is not FF, 7F F7.
class SysExKeysRequest : public SysExRequest {
public:
    SysExKeysRequest(uint8_t k1, uint8_t k2 = MirageKey::None, uint8_t k3 = MirageKey::None,
                     uint8_t k4 = MirageKey::None, uint8_t k5 = MirageKey::None);
};

// F0 0F 01 01, 14 (upper) or 15 (lower), the wavesample number if 2-8 else 01, 7F F7.
class SysExSelectWavesampleRequest : public SysExRequest {
public:
    SysExSelectWavesampleRequest(bool upper, int wavesample);
};

// count up (or down) key presses, cut into key messages of at most five keys,
// back to back in one request. A count of 0 gives F0 0F 01 01 7F F7.
class SysExStepsRequest : public SysExRequest {
public:
    SysExStepsRequest(bool down, int count);
};
