/*
 * Builds the byte messages for the sampler, each in the constructor of its class. Most
 * constructors append a header, a body and the closing F7 byte by byte; ready-made bytes and long
 * runs of key presses are set in one go instead. IsDataMessage reads a finished message back to
 * tell whether it carries data.
 */
#include "SysExRequest.h"

#include <new>

namespace {
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kEnsoniq = 0x0F;
constexpr uint8_t kMirage = 0x01;
constexpr uint8_t kEox = 0xF7;
constexpr uint8_t kKeysType = 0x01;

void AppendHeader(SysExRequest& r, uint8_t type) {
    r.AppendByte(kSysEx);
    r.AppendByte(kEnsoniq);
    r.AppendByte(kMirage);
    r.AppendByte(type);
}
} // namespace

bool SysExRequest::AppendByte(uint8_t byte) {
    try {
        m_bytes.push_back(byte);
        return true;
    } catch (const std::bad_alloc&) {
        // push_back leaves the earlier bytes in place when it throws, so they are dropped here.
        m_bytes.clear();
        m_bytes.shrink_to_fit();
        return false;
    }
}

bool SysExRequest::SetBytes(const uint8_t* source, size_t count) {
    try {
        // A count of 0 is a valid empty message, even with a null source; a null source with any
        // other count empties the message and returns false.
        if (source == nullptr || count == 0) {
            m_bytes.clear();
            return count == 0;
        }
        m_bytes.assign(source, source + count);
        return true;
    } catch (const std::bad_alloc&) {
        m_bytes.clear();
        m_bytes.shrink_to_fit();
        return false;
    }
}

bool IsDataMessage(const SysExRequest& message) {
    const uint8_t* b = message.GetBytes();
    const int32_t n = message.GetLength();
    if (b == nullptr || n <= 5)
        return false;
    // Only the first four bytes are compared, so a run of several key messages in one request
    // counts as keys too.
    const bool keys = n >= 4 && b[0] == kSysEx && b[1] == kEnsoniq && b[2] == kMirage &&
                      b[3] == kKeysType;
    return !keys;
}

SysExConfigRequest::SysExConfigRequest() {
    AppendHeader(*this, 0x00);
    AppendByte(kEox);
}

SysExProgramDumpRequest::SysExProgramDumpRequest(int bank) {
    AppendHeader(*this, bank == 0 ? 0x03 : 0x13);
    AppendByte(kEox);
}

SysExWaveTableRequest::SysExWaveTableRequest() {
    AppendHeader(*this, 0x04);
    AppendByte(kEox);
}

SysExBytesRequest::SysExBytesRequest(const uint8_t* source, size_t count) {
    SetBytes(source, count);
}

SysExKeysRequest::SysExKeysRequest(uint8_t k1, uint8_t k2, uint8_t k3, uint8_t k4, uint8_t k5) {
    AppendHeader(*this, kKeysType);
    AppendByte(k1);
    for (uint8_t k : {k2, k3, k4, k5}) {
        // A skipped key leaves no gap: with k2 None and k3 0D, the 0D directly follows k1.
        if (k != MirageKey::None)
            AppendByte(k);
    }
    AppendByte(MirageKey::EndOfKeys);
    AppendByte(kEox);
}

SysExSelectWavesampleRequest::SysExSelectWavesampleRequest(bool upper, int wavesample) {
    AppendHeader(*this, kKeysType);
    AppendByte(upper ? MirageKey::UpperBank : MirageKey::LowerBank);
    AppendByte(wavesample >= 2 && wavesample <= 8 ? static_cast<uint8_t>(wavesample) : 0x01);
    AppendByte(MirageKey::EndOfKeys);
    AppendByte(kEox);
}

SysExStepsRequest::SysExStepsRequest(bool down, int count) {
    if (count < 0)
        count = 0;
    const uint8_t key = down ? MirageKey::Down : MirageKey::Up;
    // Each message puts six bytes around its keys. 12 presses make (12 + 4) / 5 = 3 messages of 5,
    // 5 and 2 keys, which is 12 + 18 = 30 bytes.
    const int messages = count == 0 ? 1 : (count + 4) / 5;
    std::vector<uint8_t> run;
    try {
        run.reserve(static_cast<size_t>(count) + 6u * static_cast<size_t>(messages));
        int left = count;
        for (int m = 0; m < messages; ++m) {
            const int keys = left < 5 ? left : 5;
            run.insert(run.end(), {kSysEx, kEnsoniq, kMirage, kKeysType});
            run.insert(run.end(), static_cast<size_t>(keys), key);
            run.insert(run.end(), {MirageKey::EndOfKeys, kEox});
            left -= keys;
        }
    } catch (const std::bad_alloc&) {
        return; // stays empty
    }
    SetBytes(run.data(), run.size());
}
