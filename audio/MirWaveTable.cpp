/*
 * Converts a wave table between a buffer of 8-bit samples that it owns and a system-exclusive dump
 * that carries each sample as two nybbles, low one first. Decode and SetSamples replace the buffer
 * and raise the revision number, while ToSysEx reads the table without changing it. Loading and
 * saving are handed to the wave-table file code.
 */
#include "MirWaveTable.h"

#include "audio/WaveTableFile.h"
#include "mirage/Nybble.h"

#include <new>

namespace {
constexpr uint32_t kHeaderBytes = 6;  // F0 0F 01 type, page count low and high
constexpr uint32_t kFramingBytes = 8; // the header, the checksum and F7
} // namespace

kestrel::Error MirWaveTable::Decode(const uint8_t* bytes, uint32_t length) {
    // Counted even when decoding fails, since the old samples are dropped either way.
    ++m_nRevision;
    m_pData.reset();
    // Ten bytes is the shortest dump taken: (10 - 8) / 2 gives one sample. The length is tested
    // first because the unsigned subtraction would wrap round below 8.
    m_nLength = (bytes == nullptr || length < 10) ? 0 : (length - kFramingBytes) / 2;
    if (m_nLength == 0)
        return kestrel::Error(kestrel::ErrorCode::ShortWaveTable,
                              "Failed to get valid length of wave table");
    m_nChecksum = bytes[length - 2];

    m_pData.reset(new (std::nothrow) uint8_t[m_nLength]);
    if (!m_pData) {
        m_nLength = 0;
        return kestrel::Error(kestrel::ErrorCode::OutOfMemory,
                              "Failed to allocate memory for wave table");
    }
    m_nPageCount = kestrel::NybbleValue(bytes[4], bytes[5]);
    // The length leaves room for every pair, so all n samples decode.
    kestrel::DecodeNybbleBlock(bytes, length, kHeaderBytes, m_pData.get(), m_nLength);
    return kestrel::Error();
}

int MirWaveTable::FromSysEx(const uint8_t* bytes, uint32_t length) {
    // An Error tests true on failure, so this returns 1 for success, as ToSysEx does.
    return Decode(bytes, length) ? 0 : 1;
}

int MirWaveTable::ToSysEx(std::vector<uint8_t>& message, uint32_t& length) {
    // On entry length caps the samples sent; on success it becomes the message size in bytes, and
    // on failure it is left alone.
    uint32_t n = m_nLength;
    if (length < n)
        n = length;
    // A table that big could not be described by a 32-bit message length.
    if (!m_pData || n == 0 || n > (UINT32_MAX - kFramingBytes) / 2)
        return 0;

    const uint32_t total = 2 * n + kFramingBytes;
    try {
        message.assign(total, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    length = total;

    uint8_t* out = message.data();
    out[0] = 0xF0;
    out[1] = 0x0F;
    out[2] = 0x01;
    out[3] = 0x06;
    const uint8_t pages = static_cast<uint8_t>(n >> 8);
    out[4] = kestrel::LowNybble(pages);
    out[5] = kestrel::HighNybble(pages);
    for (uint32_t i = 0; i < n; ++i) {
        out[kHeaderBytes + 2 * i] = kestrel::LowNybble(m_pData[i]);
        out[kHeaderBytes + 2 * i + 1] = kestrel::HighNybble(m_pData[i]);
    }
    uint32_t sum = 0;
    // Covers the page count and the samples but not the first four bytes: with n = 1 it adds bytes
    // 4 to 7, and the checksum goes into byte 8.
    for (uint32_t i = 4; i <= 2 * n + 5; ++i)
        sum += out[i];
    out[2 * n + 6] = static_cast<uint8_t>(sum % 128);
    out[2 * n + 7] = 0xF7;
    return 1;
}

void MirWaveTable::SetSamples(std::unique_ptr<uint8_t[]> samples, uint32_t count,
                              int32_t sampleRate) {
    ++m_nRevision;
    m_pData = std::move(samples);
    m_nLength = count;
    m_nPageCount = static_cast<uint8_t>(count >> 8);

    // Only shown to the user; a sent dump carries the checksum ToSysEx computes.
    const uint8_t p = m_nPageCount;
    uint8_t sum = static_cast<uint8_t>((p + (p >> 4)) % 128);
    if (m_pData) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t d = m_pData[i];
            sum = static_cast<uint8_t>(sum + (d + (d >> 4)) % 128);
        }
    }
    m_nChecksum = static_cast<uint8_t>(sum % 128);
    m_nSampleRate = sampleRate;
}

kestrel::FileResult MirWaveTable::Serialize(const std::string& path, bool storing) {
    return storing ? kestrel::SaveWaveTableFile(*this, path)
                   : kestrel::LoadWaveTableFile(*this, path);
}
