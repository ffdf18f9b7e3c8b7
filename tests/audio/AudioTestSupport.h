/*
 * Builds WAV files in memory as byte vectors and reads parts of them back for comparison. Files
 * are nested from the inside out: little-endian fields make a chunk body, chunks are joined with
 * Cat, and Riff wraps the result, so each size is taken from finished content unless a test passes
 * its own to RawChunk. Fill puts sample bytes into a wave table and Snap copies its state out, so
 * that a test can compare the table before and after an operation.
 */
#pragma once
// Small helpers for the audio tests: WAV files built byte by byte, a tiny
// independent walk to find a file's `data` bytes, temporary folders, a
// message recorder and a snapshot of a wave table.

#include "audio/MirWaveTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace audiotest {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Low byte first, as RIFF stores its numbers: 0x1234 becomes 0x34, 0x12.
inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Reads exactly four characters, so a shorter id needs its padding spaces, as in "fmt ".
inline void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(id[i]));
}
// at() throws past the end, so a truncated file fails the test instead of reading stray memory.
inline uint16_t Get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<uint32_t>(b.at(at + 2)) << 16) |
           (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
// Unlike Get16 and Get32 this does not check its range; the caller must make sure that four bytes
// exist at the offset.
inline std::string IdAt(const Bytes& b, size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A chunk with an explicit declared size and whatever body follows it.
inline Bytes RawChunk(const char* id, uint32_t declared, const Bytes& body) {
    Bytes b;
    PutId(b, id);
    Put32(b, declared);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// A well-formed leaf chunk, with its pad byte when the body is odd.
inline Bytes Chunk(const char* id, const Bytes& body) {
    Bytes b = RawChunk(id, static_cast<uint32_t>(body.size()), body);
    // The pad byte is not counted in the declared size: a 3-byte body declares 3 but the chunk
    // takes 8 + 3 + 1 = 12 bytes.
    if (body.size() & 1)
        b.push_back(0);
    return b;
}
inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A RIFF container of the given form whose size counts exactly its content.
inline Bytes Riff(const Bytes& content, const char* form = "WAVE") {
    // The form id belongs to the body, so the RIFF size is 4 more than the content.
    Bytes body;
    PutId(body, form);
    body.insert(body.end(), content.begin(), content.end());
    return RawChunk("RIFF", static_cast<uint32_t>(body.size()), body);
}

inline Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                     const Bytes& extra = {}) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    // Zero bits count as 8 here and in the next field, while the bits field itself still stores 0.
    // For 8000 Hz, 2 channels and 16 bits this gives 32000 bytes per second and 4 bytes per frame.
    Put32(b, rate * channels * (bits ? bits : 8) / 8);
    Put16(b, static_cast<uint16_t>(channels * (bits ? bits : 8) / 8));
    Put16(b, bits);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}
inline Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                 const Bytes& extra = {}) {
    return Chunk("fmt ", FmtBody(tag, channels, rate, bits, extra));
}

// The 44-byte-header file.
inline Bytes Canonical(uint32_t rate, uint16_t bits, uint16_t channels, const Bytes& data) {
    // RawChunk adds no pad byte, so the file is exactly 44 + data.size() bytes even for odd data.
    return Riff(Cat({Fmt(1, channels, rate, bits),
                     RawChunk("data", static_cast<uint32_t>(data.size()), data)}));
}

inline Bytes Pattern(size_t n, uint32_t seed = 1) {
    Bytes b(n);
    // A linear congruential generator: the same n and seed always give the same bytes. Unsigned
    // arithmetic makes the overflow well defined.
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// The `data` bytes of a plain RIFF WAVE file, found by walking its top-level
// chunks; written apart from the reader under test.
inline std::optional<Bytes> DataChunkBytes(const Bytes& file) {
    // The length test must come first, since IdAt relies on it. The size in the RIFF header is
    // ignored; the walk is bounded by the real file size.
    if (file.size() < 12 || IdAt(file, 0) != "RIFF" || IdAt(file, 8) != "WAVE")
        return std::nullopt;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::string id = IdAt(file, at);
        // Held in 64 bits so that adding an offset to a size near 0xFFFFFFFF does not wrap.
        const uint64_t size = Get32(file, at + 4);
        const size_t body = at + 8;
        if (id == "data") {
            // A declared size that runs past the file is cut at its end, and the first `data`
            // chunk wins.
            const size_t end = static_cast<size_t>(std::min<uint64_t>(file.size(), body + size));
            return Bytes(file.begin() + body, file.begin() + end);
        }
        // Odd bodies are followed by a pad byte: a 3-byte body at 20 puts the next chunk at 24.
        at = static_cast<size_t>(body + size + (size & 1));
    }
    return std::nullopt;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
inline Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
inline std::string AsString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A fresh folder for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X in place, so it needs a writable string, and the path is
        // stored only after the call.
        std::string pattern = (fs::path(testing::TempDir()) / "kestrel-audio-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        m_path = pattern;
    }
    ~TempDir() {
        // With an error code, remove_all reports file system errors without throwing, which in a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_path))
            names.push_back(e.path().filename().string());
        // Directory iteration has no specified order; sorting lets tests compare against a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_path;
};

// Owns a copy of the samples, so it stays valid after the table changes. hasData tells a null
// buffer from one of length zero.
struct Snapshot {
    Bytes data;
    bool hasData = false;
    uint32_t length = 0;
    uint8_t pageCount = 0;
    uint8_t checksum = 0;
    int32_t rate = 0;
    bool operator==(const Snapshot& o) const {
        return data == o.data && hasData == o.hasData && length == o.length &&
               pageCount == o.pageCount && checksum == o.checksum && rate == o.rate;
    }
};
inline Snapshot Snap(const MirWaveTable& t) {
    Snapshot s;
    s.hasData = t.GetData() != nullptr;
    if (s.hasData)
        s.data.assign(t.GetData(), t.GetData() + t.GetLength());
    s.length = t.GetLength();
    s.pageCount = t.GetPageCount();
    s.checksum = t.GetChecksum();
    s.rate = t.GetSampleRate();
    return s;
}
// Used by the test framework to print a failed comparison. The int casts keep byte values from
// printing as characters; snapshots that differ only in their samples print alike.
inline std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    return os << "{length " << s.length << ", pages " << int(s.pageCount) << ", checksum "
              << int(s.checksum) << ", rate " << s.rate << (s.hasData ? "" : ", no data") << "}";
}

// SetSamples takes ownership of an array, so the samples are first copied into a new one.
inline void Fill(MirWaveTable& t, const Bytes& samples, int32_t rate) {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[samples.size()]);
    std::copy(samples.begin(), samples.end(), buf.get());
    t.SetSamples(std::move(buf), static_cast<uint32_t>(samples.size()), rate);
}

} // namespace audiotest
