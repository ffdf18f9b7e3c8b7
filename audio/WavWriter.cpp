/*
 * Builds a WAV file front to back with provisional sizes, then seeks back to correct them once the
 * totals are known. Create writes the RIFF header, the format chunk and the data chunk's header;
 * AppendBytes adds samples behind them. Finish must come last: it patches the data size, then
 * closes through CloseFile, which rewrites the RIFF header. Both classes share one stream and its
 * position, so the order of writes is the layout of the file.
 */
#include "WavWriter.h"

#include <cstring>

namespace {
// Every field of the file is little-endian whatever the machine is.
uint8_t* Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return p + 2;
}
uint8_t* Put32(uint8_t* p, uint32_t v) {
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    return p + 4;
}
uint8_t* PutId(uint8_t* p, const char id[4]) {
    std::memcpy(p, id, 4);
    return p + 4;
}
// Four characters from a name, padded with spaces: "fmt" gives "fmt ".
void MakeId(char id[4], const char* name) {
    size_t i = 0;
    for (; i < 4 && name[i] != '\0'; ++i)
        id[i] = name[i];
    for (; i < 4; ++i)
        id[i] = ' ';
}
} // namespace

RiffWriter::RiffWriter() {
    MakeId(m_riffId, "RIFF");
}

// Closing here updates the RIFF size only; the data size on disk stays as Create wrote it unless
// Finish ran.
RiffWriter::~RiffWriter() {
    if (m_pFile != nullptr)
        CloseFile();
}

// Writes at the current position, so CloseFile must seek to 0 first. These 8 bytes are not added
// to the RIFF size.
WVRRET RiffWriter::WriteRiffHeader() {
    uint8_t header[8];
    Put32(PutId(header, m_riffId), m_nRiffSize);
    return std::fwrite(header, sizeof header, 1, m_pFile) == 1 ? WVR_SUCCESS : WVR_FILE_ERROR;
}

WVRRET RiffWriter::OpenFile(const char* path) {
    if (m_pFile != nullptr) {
        const WVRRET r = CloseFile();
        if (r != WVR_SUCCESS)
            return r;
    }
    m_pFile = std::fopen(path, "wb");
    if (m_pFile == nullptr) {
        m_nMode = kClosed;
        return WVR_FILE_ERROR;
    }
    if (WriteRiffHeader() != WVR_SUCCESS) {
        std::fclose(m_pFile);
        // The path was already created or truncated, so a failed header would otherwise leave a
        // useless file behind.
        std::remove(path);
        m_pFile = nullptr;
        m_nMode = kClosed;
        return WVR_FILE_ERROR;
    }
    m_nMode = kWriting;
    return WVR_SUCCESS;
}

WVRRET RiffWriter::WriteItem(const void* data, uint32_t length) {
    if (m_nMode != kWriting)
        return WVR_INVALID_CALL;
    // One item of `length` bytes: a zero length writes no item and fails.
    if (std::fwrite(data, length, 1, m_pFile) != 1)
        return WVR_FILE_ERROR;
    return WVR_SUCCESS;
}

WVRRET RiffWriter::WriteBytes(const void* data, uint32_t length) {
    const WVRRET r = WriteItem(data, length);
    if (r == WVR_SUCCESS)
        m_nRiffSize += length;
    return r;
}

// The position ends just after the patched bytes and is not restored, so a later append would
// overwrite what follows them.
WVRRET RiffWriter::PatchAt(uint32_t offset, const void* data, uint32_t length) {
    if (m_pFile == nullptr)
        return WVR_INVALID_CALL;
    if (std::fflush(m_pFile) != 0 || std::fseek(m_pFile, static_cast<long>(offset), SEEK_SET) != 0)
        return WVR_FILE_ERROR;
    // These bytes were counted when first written.
    return WriteItem(data, length);
}

long RiffWriter::Tell() const {
    return m_pFile == nullptr ? -1L : std::ftell(m_pFile);
}

WVRRET RiffWriter::CloseFile() {
    WVRRET r = WVR_SUCCESS;
    if (m_nMode == kWriting) {
        if (std::fflush(m_pFile) != 0 || std::fseek(m_pFile, 0, SEEK_SET) != 0 ||
            WriteRiffHeader() != WVR_SUCCESS)
            r = WVR_FILE_ERROR;
    }
    // The stream is released even after a failed step, or its handle would leak.
    if (m_pFile != nullptr && std::fclose(m_pFile) != 0)
        r = WVR_FILE_ERROR;
    m_pFile = nullptr;
    m_nMode = kClosed;
    return r;
}

WavWriter::WavWriter() {
    MakeId(m_fmtId, "fmt");
    MakeId(m_dataId, "data");
}

WVRRET WavWriter::Create(const char* path, uint32_t sampleRate, uint32_t bitsPerSample,
                         uint32_t channels) {
    // Narrowing comes before the check, so 65,544 bits becomes 8 and is accepted.
    const uint16_t bits = static_cast<uint16_t>(bitsPerSample);
    const uint16_t chans = static_cast<uint16_t>(channels);
    if (path == nullptr || (bits != 8 && bits != 16) || chans == 0 || chans > 2)
        return WVR_INVALID_CALL;

    m_nChannels = chans;
    m_nSampleRate = sampleRate;
    m_nBitsPerSample = bits;
    // Bits per second divided by 8: 2 channels * 16 bits * 44,100 = 1,411,200, giving 176,400
    // bytes.
    m_nAvgBytesPerSec = (static_cast<uint32_t>(chans) * bits * sampleRate) >> 3;
    m_nBlockAlign = static_cast<uint16_t>((chans * bits) / 8);

    WVRRET r = OpenFile(path);
    if (r != WVR_SUCCESS)
        return r;
    if ((r = WriteBytes("WAVE", 4)) != WVR_SUCCESS)
        return r;

    // An 8-byte chunk header plus the 16 bytes that m_nFmtSize announces.
    uint8_t fmt[24];
    uint8_t* p = PutId(fmt, m_fmtId);
    p = Put32(p, m_nFmtSize);
    p = Put16(p, m_nFormatTag);
    p = Put16(p, m_nChannels);
    p = Put32(p, m_nSampleRate);
    p = Put32(p, m_nAvgBytesPerSec);
    p = Put16(p, m_nBlockAlign);
    Put16(p, m_nBitsPerSample);
    if ((r = WriteBytes(fmt, sizeof fmt)) != WVR_SUCCESS)
        return r;

    // Taken before the header is written, so Finish can find it: 8 + 4 + 24 = offset 36.
    m_nDataHeaderPos = static_cast<uint32_t>(Tell());
    uint8_t data[8];
    Put32(PutId(data, m_dataId), m_nDataSize);
    return WriteBytes(data, sizeof data);
}

WVRRET WavWriter::AppendBytes(const void* data, uint32_t length) {
    m_nDataSize += length;
    return WriteBytes(data, length);
}

WVRRET WavWriter::Finish() {
    // A closed writer skips the patch, and CloseFile then reports success.
    if (IsWriting()) {
        uint8_t data[8];
        Put32(PutId(data, m_dataId), m_nDataSize);
        const WVRRET r = PatchAt(m_nDataHeaderPos, data, sizeof data);
        if (r != WVR_SUCCESS)
            return r; // stays open until the destructor closes it
    }
    return CloseFile();
}
