#pragma once
// Writes RIFF WAVE files of PCM samples through the C library's buffered
// streams. RiffWriter keeps the outer RIFF header and the count of bytes
// written after it; WavWriter adds the `fmt ` chunk and one `data` chunk and
// fixes up the sizes when the file is finished. Nothing is printed: every
// operation returns a result code.

#include <cstdint>
#include <cstdio>

using WVRRET = int32_t;
constexpr WVRRET WVR_SUCCESS = 0;
constexpr WVRRET WVR_FAILURE = 1;
constexpr WVRRET WVR_OUT_OF_MEMORY = 2;
constexpr WVRRET WVR_FILE_ERROR = 3;
constexpr WVRRET WVR_INVALID_CALL = 4;
constexpr WVRRET WVR_USER_ABORT = 5;
constexpr WVRRET WVR_INVALID_FILE = 6;

class RiffWriter {
public:
    RiffWriter();
    virtual ~RiffWriter();
    RiffWriter(const RiffWriter&) = delete;
    RiffWriter& operator=(const RiffWriter&) = delete;

    // Opens the path for writing and writes the RIFF header.
    WVRRET OpenFile(const char* path);
    // Appends bytes and counts them into the RIFF size. A length of 0 fails.
    WVRRET WriteBytes(const void* data, uint32_t length);
    // Overwrites bytes already written (and counted) at a file offset.
    WVRRET PatchAt(uint32_t offset, const void* data, uint32_t length);
    long Tell() const;
    // Rewrites the RIFF header and closes. Closing a closed writer succeeds.
    WVRRET CloseFile();

    uint32_t GetRiffSize() const { return m_nRiffSize; }
    bool IsWriting() const { return m_nMode == kWriting; }

private:
    enum Mode { kClosed = 0, kWriting = 1 };
    WVRRET WriteItem(const void* data, uint32_t length);
    WVRRET WriteRiffHeader();

    char m_riffId[4];
    uint32_t m_nRiffSize = 0;
    int m_nMode = kClosed;
    std::FILE* m_pFile = nullptr;
};

class WavWriter : public RiffWriter {
public:
    // Closed, RIFF size 0, data size 0, PCM 44,100 samples per second, 16 bits, 2 channels.
    WavWriter();

    // Bits must be 8 or 16 and channels 1 or 2 (both taken as 16-bit values).
    // The format is stored even when opening the file fails afterwards.
    WVRRET Create(const char* path, uint32_t sampleRate, uint32_t bitsPerSample, uint32_t channels);
    // The data size counts the bytes even when their write fails.
    WVRRET AppendBytes(const void* data, uint32_t length);
    // Writes the final data size into the `data` header and closes the file.
    WVRRET Finish();

    uint16_t GetFormatTag() const { return m_nFormatTag; }
    uint16_t GetChannels() const { return m_nChannels; }
    uint32_t GetSampleRate() const { return m_nSampleRate; }
    uint32_t GetAvgBytesPerSec() const { return m_nAvgBytesPerSec; }
    uint16_t GetBlockAlign() const { return m_nBlockAlign; }
    uint16_t GetBitsPerSample() const { return m_nBitsPerSample; }
    uint32_t GetDataSize() const { return m_nDataSize; }
    uint32_t GetDataHeaderPos() const { return m_nDataHeaderPos; }

private:
    char m_fmtId[4];
    uint32_t m_nFmtSize = 16;
    uint16_t m_nFormatTag = 1;
    uint16_t m_nChannels = 2;
    uint32_t m_nSampleRate = 44100;
    uint32_t m_nAvgBytesPerSec = 176400;
    uint16_t m_nBlockAlign = 4;
    uint16_t m_nBitsPerSample = 16;
    char m_dataId[4];
    uint32_t m_nDataSize = 0;
    uint32_t m_nDataHeaderPos = 0;
};
