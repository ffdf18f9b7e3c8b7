#pragma once
// Reads a RIFF WAVE file from a binary input stream, walking forward only.
// It reports what it passes over (through kestrel::WriteDiagnostic, the
// standard error stream by default), keeps the `fmt ` chunk, checks that the
// encoding is one it accepts and hands out the raw bytes of the `data` chunk,
// unchanged whatever the encoding.
//
// A file it cannot take (not RIFF WAVE, no `fmt ` chunk, a refused encoding)
// writes its text and puts the reader in a failed state: every later read
// yields nothing, and the text is available for the user. So does a format
// whose fields no real file has (0 channels, 0 bits, no rate, a `fmt ` chunk
// too short for its fields). No size read from the file is trusted: the
// reader keeps only the bytes its fields need, and what it writes out of the
// file (text chunks, identifiers) is a short excerpt with anything that is
// not printable shown as an escape.

#include "audio/SampleSource.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

// Four bytes read from a stream, first byte most (ReadBE) or least (ReadLE)
// significant; n is 1 to 4. At end of file each missing byte reads as 0xFF,
// so callers look at the stream's state afterwards.
uint32_t ReadBE(std::istream& stream, int n);
uint32_t ReadLE(std::istream& stream, int n);
// n bytes (1 to 4) from memory, first byte least significant.
uint32_t LoadLE(const uint8_t* bytes, int n);
// Discards up to n bytes, stopping at end of file.
void SkipBytes(std::istream& stream, uint64_t n);

// A chunk identifier from its four characters, the first most significant.
constexpr uint32_t ChunkId(const char (&name)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

// The accepted encodings. Nothing here reads decoded samples, so each only
// announces itself when the encoding is accepted.
class WavDecoder {
public:
    virtual ~WavDecoder() = default;
    virtual const char* Name() const = 0;
};
class Pcm8Decoder : public WavDecoder {
public:
    Pcm8Decoder();
    const char* Name() const override { return "PCM8"; }
};
class Pcm16Decoder : public WavDecoder {
public:
    Pcm16Decoder();
    const char* Name() const override { return "PCM16"; }
};
class ImaAdpcmDecoder : public WavDecoder {
public:
    explicit ImaAdpcmDecoder(bool stereo);
    const char* Name() const override { return "IMA ADPCM"; }
};
class ALawDecoder : public WavDecoder {
public:
    ALawDecoder();
    const char* Name() const override { return "A-Law"; }
};
class MuLawDecoder : public WavDecoder {
public:
    MuLawDecoder();
    const char* Name() const override { return "mu-Law"; }
};

// The fields of a `fmt ` chunk that decide how its bytes sound.
struct WavFormat {
    uint32_t tag = 0;
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
};

class WavReader : public SampleSource {
public:
    // The bytes of a `fmt ` chunk that are kept: enough for every field read.
    static constexpr int32_t kFormatBytesKept = 20;
    // The most bytes of a text chunk that are written out.
    static constexpr size_t kTextExcerpt = 64;
    // Format fields outside these bounds mark a damaged file.
    static constexpr uint32_t kMinFormatSize = 16;
    static constexpr uint32_t kMaxChannels = 256;
    static constexpr uint32_t kMaxRate = 10000000;

    // The stream is positioned at the start of the file and must outlive the reader.
    explicit WavReader(std::istream& stream);
    ~WavReader() override;

    // Raw bytes of the `data` chunk; 0 when there are no more (or none at all).
    int32_t ReadRaw(uint8_t* buffer, int32_t count) override;
    // Skips what is left of the `data` chunk (by seeking where the stream
    // can); the number of bytes the file still held there.
    uint64_t SkipRemainingData();
    // The file's own rate and channel count, whatever range is passed in.
    void MinMaxSamplingRate(int32_t& minimum, int32_t& maximum, int32_t& preferred) override;
    void MinMaxChannels(int32_t& minimum, int32_t& maximum, int32_t& preferred) override;

    // Advances to the next chunk header.
    void NextChunk();
    // Makes sure the `fmt ` chunk has been read and its encoding examined (once).
    void ReadFormat();

    // A fatal format error ended the reading; the text as written, and as
    // shown to the user (without its line break).
    bool Failed() const { return m_bFailed; }
    const std::string& GetError() const { return m_sError; }
    std::string GetErrorMessage() const;

    // Index of the innermost open chunk, -1 when none is open.
    int32_t GetDepth() const { return m_nDepth; }
    uint32_t GetChunkId(int32_t depth) const { return m_aChunks[depth].id; }
    const WavDecoder* GetDecoder() const { return m_pDecoder.get(); }
    int32_t GetFormatSize() const { return m_nFormatSize; }
    // The fields of the `fmt ` chunk read so far (missing ones read as 0).
    WavFormat GetFormat() const;

    static constexpr int32_t kMaxDepth = 5;

private:
    struct Chunk {
        uint32_t id = 0;
        uint32_t size = 0;      // as declared
        uint64_t remaining = 0; // body bytes not yet consumed (wide: the pad byte may follow 4 GiB)
        bool container = false;
        uint32_t formType = 0;
    };

    void Fail(const std::string& text);
    bool AtEnd() const;
    void CloseChunk(uint64_t consumed, const char* tooLargeText);
    uint32_t FormatField(int32_t offset, int n) const;

    std::istream* m_pStream;
    std::unique_ptr<WavDecoder> m_pDecoder;
    std::unique_ptr<uint8_t[]> m_pFormat;
    int32_t m_nFormatSize = 0;
    Chunk m_aChunks[kMaxDepth];
    int32_t m_nDepth = -1;

    bool m_bWalkEnded = false;
    bool m_bFailed = false;
    std::string m_sError;
};
