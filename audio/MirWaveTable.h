#pragma once
// One wave table: an image of the Mirage's 8-bit sample memory with its page
// count, checksum and playing rate. It converts to and from the wave-table
// dump message and is the whole of what the document keeps on disk.

#include "audio/FileResult.h"
#include "mirage/Error.h"
#include "mirage/SysExReturn.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MirWaveTable : public SysExReturn {
public:
    MirWaveTable() = default;
    ~MirWaveTable() override = default;
    MirWaveTable(const MirWaveTable&) = delete;
    MirWaveTable& operator=(const MirWaveTable&) = delete;

    const char* GetRuntimeClassName() const override { return "MirWaveTable"; }

    // Decodes a received wave-table dump (2n + 8 bytes for n samples). Bytes 0
    // to 3, the checksum's correctness and the final F7 are not examined. The
    // error says why a dump left the table empty: "Failed to get valid length
    // of wave table" or "Failed to allocate memory for wave table".
    kestrel::Error Decode(const uint8_t* bytes, uint32_t length);
    // The same, as a success flag.
    int FromSysEx(const uint8_t* bytes, uint32_t length) override;

    // On entry `length` is the largest number of samples that may be sent; on
    // success `message` holds the dump and `length` its size in bytes.
    int ToSysEx(std::vector<uint8_t>& message, uint32_t& length) override;

    // Takes over a buffer of samples read from a file (at least `count` bytes).
    void SetSamples(std::unique_ptr<uint8_t[]> samples, uint32_t count, int32_t sampleRate);

    // Saving writes the table as a WAV file at `path`, loading reads one from
    // there; the result says whether it worked and what to tell the user.
    kestrel::FileResult Serialize(const std::string& path, bool storing);

    const uint8_t* GetData() const { return m_pData.get(); }
    uint32_t GetLength() const { return m_nLength; }
    uint8_t GetPageCount() const { return m_nPageCount; }
    uint8_t GetChecksum() const { return m_nChecksum; }
    int32_t GetSampleRate() const { return m_nSampleRate; }
    void SetSampleRate(int32_t rate) { m_nSampleRate = rate; }
    // Changes whenever the samples are replaced (a dump decoded, samples
    // taken over), so that whoever shows them knows when to look again.
    uint32_t GetRevision() const { return m_nRevision; }

private:
    std::unique_ptr<uint8_t[]> m_pData; // null when the table is empty
    uint32_t m_nLength = 0;
    uint8_t m_nPageCount = 0;
    uint8_t m_nChecksum = 0;
    int32_t m_nSampleRate = 0;
    uint32_t m_nRevision = 0;
};
