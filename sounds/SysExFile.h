#pragma once
// System-exclusive files (.syx): messages one after another, F0 to F7, as
// they came on the wire, with nothing between them. Generic librarians read
// and write this form.
//
// Reading is forgiving where nothing is lost and strict where something
// is: bytes outside any message and realtime bytes are skipped, and a
// message broken off by another status byte or by the end of the file is
// left out (it could not be sent safely); both are counted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

enum class SysExKind {
    ConfigurationReply, // F0 0F 01 02, 28 values, 61 bytes
    LowerProgramDump,   // F0 0F 01 05, 625 values, 1,255 bytes (dump reply or upload)
    UpperProgramDump,   // F0 0F 01 15, the same for the upper half
    WaveTableDump,      // F0 0F 01 06 (or a reply's type byte), page count, samples, checksum
    ParameterReport,    // F0 0F 01 0D h p lo hi F7: a parameter's value after Value
    Other,              // anything else, a damaged message of the kinds above included
};

// "configuration reply", "lower program dump", "upper program dump",
// "wave-table dump", "parameter report", "other".
const char* SysExKindName(SysExKind kind);

// What a whole message (F0 to F7) is, from its header, its length and its
// payload together: a type byte alone never decides it. A wave-table dump
// is known by its shape (even length, nybbles, a page count that matches
// the number of samples), since the type byte of the sampler's own wave
// replies is not settled; its checksum is not required.
SysExKind ClassifySysEx(const uint8_t* bytes, size_t length);

// One line for a list: the kind, the size and what it holds, e.g. "wave-table
// dump, 8,192 samples (16,392 bytes)", or for a damaged message what is
// wrong with it, e.g. "other: type 05 (a lower program dump) of 1,200 bytes,
// where 1,255 were expected".
std::string DescribeSysEx(const uint8_t* bytes, size_t length);

class SysExFile {
public:
    using Message = std::vector<uint8_t>;

    // The largest file read: far more than every message of a whole sampler.
    static constexpr size_t kMaxFileSize = 16u << 20;

    SysExFile() = default;

    // Splits bytes into messages (see above).
    static SysExFile Parse(const uint8_t* bytes, size_t size);
    // The same from a file. False with a text for a file that cannot be
    // read, is larger than kMaxFileSize, or holds no whole message.
    bool Load(const std::string& path, std::string& error);
    // Writes the messages back to back via a temporary file and a rename.
    bool Save(const std::string& path, std::string& error) const;

    // Appends a whole message: F0, data bytes only, F7. Anything else is
    // refused (false) so that the file never holds what could not be sent.
    bool Add(const uint8_t* bytes, size_t length);
    bool Add(const Message& m) { return Add(m.data(), m.size()); }

    const std::vector<Message>& Messages() const { return m_messages; }
    SysExKind KindOf(size_t index) const;
    size_t Count(SysExKind kind) const;
    // The file's content: every message in order.
    std::vector<uint8_t> Bytes() const;

    // What reading left out.
    size_t SkippedBytes() const { return m_skipped; }
    size_t IncompleteMessages() const { return m_incomplete; }
    // Empty when nothing was left out; otherwise one sentence saying what.
    std::string ReadingNote() const;

private:
    std::vector<Message> m_messages;
    size_t m_skipped = 0;
    size_t m_incomplete = 0;
};

} // namespace kestrel
