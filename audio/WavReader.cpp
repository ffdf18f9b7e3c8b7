#include "WavReader.h"

#include "audio/Diagnostics.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {
constexpr uint32_t kRiff = ChunkId("RIFF");
constexpr uint32_t kWave = ChunkId("WAVE");
constexpr uint32_t kFmt = ChunkId("fmt ");
constexpr uint32_t kData = ChunkId("data");
constexpr uint32_t kComment = ChunkId("ICMT");
constexpr uint32_t kCopyright = ChunkId("ICOP");
constexpr uint32_t kTitle = ChunkId("INAM");
constexpr uint32_t kArtist = ChunkId("IART");

using kestrel::WriteDiagnostic;

uint8_t NextByte(std::istream& stream) {
    // The low 8 bits of the single-character read: 0xFF at end of file.
    return static_cast<uint8_t>(stream.get() & 0xFF);
}

// Reads up to `size` bytes, keeping only what actually arrives, so a chunk
// that declares 4 GiB in a small file costs what the file holds.
std::vector<uint8_t> ReadUpTo(std::istream& stream, uint64_t size) {
    std::vector<uint8_t> bytes;
    char block[4096];
    while (bytes.size() < size && stream.good()) {
        const uint64_t want = std::min<uint64_t>(sizeof block, size - bytes.size());
        stream.read(block, static_cast<std::streamsize>(want));
        bytes.insert(bytes.end(), block, block + stream.gcount());
    }
    return bytes;
}

// Discards up to n bytes; the number actually there.
uint64_t SkipCounting(std::istream& stream, uint64_t n) {
    constexpr uint64_t kStep = 1u << 30;
    uint64_t skipped = 0;
    while (skipped < n && stream.good()) {
        stream.ignore(static_cast<std::streamsize>(std::min(n - skipped, kStep)));
        skipped += static_cast<uint64_t>(stream.gcount());
    }
    return skipped;
}

// Bytes of a file as text for the log: printable ASCII as it is, anything
// else (and the backslash) as an escape, so nothing binary is written.
std::string Escaped(const uint8_t* bytes, size_t count) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            s += static_cast<char>(b);
        } else {
            s += "\\x";
            s += kHex[b >> 4];
            s += kHex[b & 15];
        }
    }
    return s;
}

std::string IdText(uint32_t id) {
    uint8_t chars[4];
    for (int i = 0; i < 4; ++i)
        chars[i] = static_cast<uint8_t>(id >> (24 - 8 * i));
    return Escaped(chars, 4);
}

std::string Damaged(const std::string& why) {
    return "The file is damaged: " + why + ". Nothing was loaded.\n";
}
} // namespace

uint32_t ReadBE(std::istream& stream, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | NextByte(stream);
    return value;
}

uint32_t ReadLE(std::istream& stream, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value |= static_cast<uint32_t>(NextByte(stream)) << (8 * i);
    return value;
}

uint32_t LoadLE(const uint8_t* bytes, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

void SkipBytes(std::istream& stream, uint64_t n) {
    constexpr uint64_t kStep = static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max());
    while (n > 0 && stream.good()) {
        const uint64_t step = std::min(n, kStep);
        stream.ignore(static_cast<std::streamsize>(step));
        n -= step;
    }
}

Pcm8Decoder::Pcm8Decoder() {
    WriteDiagnostic("Encoding: 8-bit unsigned (excess-128) PCM\n");
}
Pcm16Decoder::Pcm16Decoder() {
    WriteDiagnostic("Encoding: 16-bit LSB PCM\n");
}
ImaAdpcmDecoder::ImaAdpcmDecoder(bool stereo) {
    WriteDiagnostic(std::string("Encoding: IMA ADPCM (Microsoft variant)") +
                    (stereo ? " (stereo)" : "") + "\n");
}
ALawDecoder::ALawDecoder() {
    WriteDiagnostic("Encoding: ITU G.711 A-Law\n");
}
MuLawDecoder::MuLawDecoder() {
    WriteDiagnostic("Encoding: ITU G.711 mu-Law\n");
}

WavReader::WavReader(std::istream& stream) : m_pStream(&stream) {
    WriteDiagnostic("File Format: Microsoft WAVE\n");
    NextChunk();
    const Chunk& outer = m_aChunks[0];
    if (m_bFailed || m_nDepth != 0 || outer.id != kRiff || !outer.container ||
        outer.formType != kWave)
        Fail("Outermost chunk in WAVE file isn't RIFF!!");
}

WavReader::~WavReader() = default;

std::string WavReader::GetErrorMessage() const {
    std::string text = m_sError;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void WavReader::Fail(const std::string& text) {
    WriteDiagnostic(text);
    m_bFailed = true;
    m_sError = text;
    m_nDepth = -1;
}

bool WavReader::AtEnd() const {
    return !m_pStream->good();
}

// Closes the innermost chunk after `consumed` bytes of its parent's body
// (header included) and takes them from the parent; a chunk that claims more
// than the parent has left fills it.
void WavReader::CloseChunk(uint64_t consumed, const char* tooLargeText) {
    --m_nDepth;
    if (m_nDepth < 0)
        return;
    Chunk& parent = m_aChunks[m_nDepth];
    if (parent.remaining < consumed) {
        WriteDiagnostic(tooLargeText);
        parent.remaining = 0;
    } else {
        parent.remaining -= consumed;
    }
}

void WavReader::NextChunk() {
    if (m_bFailed || m_bWalkEnded) {
        m_nDepth = -1;
        return;
    }

    // Finish the open leaf, with its pad byte when its size is odd.
    if (m_nDepth >= 0 && !m_aChunks[m_nDepth].container) {
        Chunk& leaf = m_aChunks[m_nDepth];
        uint64_t n = leaf.size;
        if (n & 1) {
            ++n;
            ++leaf.remaining;
        }
        SkipBytes(*m_pStream, leaf.remaining);
        CloseChunk(n + 8, "Error: Chunk is too large to fit in container!?!?\n");
    }

    // Finish containers with no room left for another chunk header.
    while (m_nDepth >= 0 && m_aChunks[m_nDepth].remaining < 8) {
        const Chunk& full = m_aChunks[m_nDepth];
        SkipBytes(*m_pStream, full.remaining);
        CloseChunk(static_cast<uint64_t>(full.size) + 8,
                   "Error in WAVE file: Chunk is too large to fit!?!?\n");
    }

    if (AtEnd()) {
        m_nDepth = -1;
        return;
    }
    const uint32_t id = ReadBE(*m_pStream, 4);
    const uint32_t size = ReadLE(*m_pStream, 4);
    if (AtEnd()) {
        m_nDepth = -1;
        return;
    }

    if (m_nDepth + 1 >= kMaxDepth) {
        // Deeper than the stack holds: nothing after this can be placed.
        WriteDiagnostic("Error in WAVE file: Chunks nested too deeply!?!?\n");
        m_nDepth = -1;
        m_bWalkEnded = true;
        return;
    }
    Chunk& chunk = m_aChunks[++m_nDepth];
    chunk = Chunk();
    chunk.id = id;
    chunk.size = size;
    chunk.remaining = size;

    if (m_aChunks[0].id != kRiff) {
        WriteDiagnostic("Outermost chunk is not RIFF ?!?!\n");
        m_nDepth = -1;
        return;
    }

    if (id == kRiff) {
        chunk.container = true;
        chunk.formType = ReadBE(*m_pStream, 4);
        // 32-bit arithmetic on purpose: a size too small for the form type, as
        // streamed files write, leaves the container open to the end of the file.
        chunk.remaining = static_cast<uint32_t>(size - 4u);
        if (m_nDepth != 0)
            WriteDiagnostic("RIFF chunk seen at inner level?!?!\n");
    } else if (id == kFmt) {
        if (m_nDepth != 1)
            WriteDiagnostic("FMT chunk seen at wrong level?!?!\n");
        // Only the bytes the fields need are kept; the rest is read past.
        const std::vector<uint8_t> kept =
            ReadUpTo(*m_pStream, std::min<uint64_t>(size, kFormatBytesKept));
        const uint64_t read = kept.size() + SkipCounting(*m_pStream, size - kept.size());
        m_pFormat.reset(new uint8_t[kFormatBytesKept]());
        if (!kept.empty())
            std::memcpy(m_pFormat.get(), kept.data(), kept.size());
        m_nFormatSize =
            static_cast<int32_t>(std::min<uint64_t>(read, std::numeric_limits<int32_t>::max()));
        chunk.remaining = 0;
    } else if (id == kData) {
        // Stays open for ReadRaw.
    } else if ((id >> 24) == 'I') {
        // An excerpt is written; the next walk step skips the rest.
        const std::vector<uint8_t> bytes =
            ReadUpTo(*m_pStream, std::min<uint64_t>(size, kTextExcerpt));
        chunk.remaining -= bytes.size();
        const char* label = id == kComment     ? "Comment: "
                            : id == kCopyright ? "Copyright: "
                            : id == kTitle     ? "Title: "
                            : id == kArtist    ? "Artist: "
                                               : "Text: ";
        // The text ends at its first NUL, as INFO strings are written.
        const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
        const bool cut = end == bytes.end() && bytes.size() == kTextExcerpt && size > kTextExcerpt;
        WriteDiagnostic(label + Escaped(bytes.data(), static_cast<size_t>(end - bytes.begin())) +
                        (cut ? "..." : "") + "\n");
    } else {
        WriteDiagnostic("Ignoring unrecognized `" + IdText(id) + "' chunk\n");
    }
}

int32_t WavReader::ReadRaw(uint8_t* buffer, int32_t count) {
    if (m_bFailed)
        return 0;
    while (m_nDepth < 0 || m_aChunks[m_nDepth].id != kData) {
        NextChunk();
        if (m_nDepth < 0) {
            WriteDiagnostic("I didn't find any sound data!?!?\n");
            return 0;
        }
    }
    if (buffer == nullptr || count <= 0)
        return 0;
    Chunk& data = m_aChunks[m_nDepth];
    const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(count), data.remaining);
    if (want == 0)
        return 0;
    m_pStream->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(want));
    const uint64_t got = static_cast<uint64_t>(m_pStream->gcount());
    data.remaining -= got;
    return static_cast<int32_t>(got);
}

uint64_t WavReader::SkipRemainingData() {
    if (m_bFailed || m_nDepth < 0 || m_aChunks[m_nDepth].id != kData)
        return 0;
    Chunk& data = m_aChunks[m_nDepth];
    // A file is measured, not read: a long recording costs no time here.
    uint64_t skipped = 0;
    std::istream& in = *m_pStream;
    const std::streampos at = in.tellg();
    if (at != std::streampos(-1) && in.seekg(0, std::ios::end)) {
        const std::streampos end = in.tellg();
        const uint64_t left = end > at ? static_cast<uint64_t>(end - at) : 0;
        skipped = std::min(data.remaining, left);
        in.seekg(at + static_cast<std::streamoff>(skipped));
    }
    if (!in || at == std::streampos(-1)) {
        in.clear();
        skipped = SkipCounting(in, data.remaining);
    }
    data.remaining -= skipped;
    return skipped;
}

uint32_t WavReader::FormatField(int32_t offset, int n) const {
    // Bytes past the end of a short chunk read as 0.
    uint8_t bytes[4] = {0, 0, 0, 0};
    for (int i = 0; i < n && i < 4; ++i) {
        const int32_t at = offset + i;
        if (m_pFormat && at < m_nFormatSize && at < kFormatBytesKept)
            bytes[i] = m_pFormat[at];
    }
    return LoadLE(bytes, n);
}

WavFormat WavReader::GetFormat() const {
    WavFormat f;
    f.tag = FormatField(0, 2);
    f.channels = FormatField(2, 2);
    f.rate = FormatField(4, 4);
    f.bits = FormatField(14, 2);
    return f;
}

void WavReader::ReadFormat() {
    if (m_pDecoder || m_bFailed)
        return;
    while (!m_pFormat) {
        NextChunk();
        if (m_nDepth < 0) {
            Fail("No `fmt' chunk found?!?!\n");
            return;
        }
    }

    const WavFormat f = GetFormat();
    // A chunk too short for its fields; an empty one has no tag (refused below).
    if (m_nFormatSize > 0 && static_cast<uint32_t>(m_nFormatSize) < kMinFormatSize) {
        Fail(Damaged("its format chunk is only " + std::to_string(m_nFormatSize) +
                     (m_nFormatSize == 1 ? " byte" : " bytes") + " long, where every WAV file has " +
                     std::to_string(kMinFormatSize)));
        return;
    }

    enum class Kind { None, Pcm8, Pcm16, Ima, ALaw, MuLaw };
    Kind kind = Kind::None;
    switch (f.tag) {
    case 1:
        kind = f.bits <= 8 ? Kind::Pcm8 : f.bits <= 16 ? Kind::Pcm16 : Kind::None;
        break;
    case 0x11:
        if (f.bits != 4) {
            Fail("IMA ADPCM requires 4 bits per sample, not " + std::to_string(f.bits) + "\n");
            return;
        }
        if (m_nFormatSize < 20) {
            Fail("IMA ADPCM requires additional decompression data.\n");
            return;
        }
        kind = Kind::Ima;
        break;
    case 6:
        kind = Kind::ALaw;
        break;
    case 7:
        kind = Kind::MuLaw;
        break;
    case 2:
        WriteDiagnostic("I don't support MS ADPCM compression.\n");
        break;
    default:
        break;
    }
    if (kind == Kind::None) {
        Fail("I don't support WAVE compression type " + std::to_string(f.tag) + "\n");
        return;
    }

    // An accepted encoding with fields no real file of it has. (Compressed
    // encodings refused above may rightly declare 0 bits.)
    std::string why;
    if (f.channels == 0 || f.channels > kMaxChannels)
        why = "it says it has " + std::to_string(f.channels) + " channels (1 to " +
              std::to_string(kMaxChannels) + " are possible)";
    else if (f.bits == 0)
        why = "it says its samples have 0 bits";
    else if (f.rate == 0 || f.rate > kMaxRate)
        why = "it says its sample rate is " + std::to_string(f.rate) + " samples per second (1 to " +
              std::to_string(kMaxRate) + " are possible)";
    if (!why.empty()) {
        Fail(Damaged(why));
        return;
    }

    switch (kind) {
    case Kind::Pcm8:
        m_pDecoder.reset(new Pcm8Decoder());
        break;
    case Kind::Pcm16:
        m_pDecoder.reset(new Pcm16Decoder());
        break;
    case Kind::Ima:
        m_pDecoder.reset(new ImaAdpcmDecoder(f.channels == 2));
        break;
    case Kind::ALaw:
        m_pDecoder.reset(new ALawDecoder());
        break;
    case Kind::MuLaw:
        m_pDecoder.reset(new MuLawDecoder());
        break;
    case Kind::None:
        break;
    }
}

void WavReader::MinMaxSamplingRate(int32_t& minimum, int32_t& maximum, int32_t& preferred) {
    ReadFormat();
    if (m_bFailed)
        return; // the range passed in stays, so the agreement cannot fail
    minimum = maximum = preferred = static_cast<int32_t>(FormatField(4, 4));
}

void WavReader::MinMaxChannels(int32_t& minimum, int32_t& maximum, int32_t& preferred) {
    ReadFormat();
    if (m_bFailed)
        return;
    minimum = maximum = preferred = static_cast<int32_t>(FormatField(2, 2));
}
