/*
 * Splits a stream of bytes into whole system-exclusive messages, tells what each one is, and joins
 * them again for saving. Parse does the splitting and Load wraps it with the reading of a file,
 * while Add takes single messages from elsewhere. A message's kind is not stored: KindOf and Count
 * work it out from the bytes at each call through ClassifySysEx, on which DescribeSysEx also
 * builds. What Parse had to drop is only counted, and ReadingNote puts those counts into words.
 */
#include "sounds/SysExFile.h"

#include "mirage/MessageTypes.h"
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "mirage/Nybble.h"
#include "mirage/ReplyCheck.h"
#include "mirage/Reports.h"
#include "mirage/WaveDumpShape.h"
#include "sounds/FileBytes.h"

#include <algorithm>

namespace kestrel {
namespace {

// Four bytes up to and including the type, two nybbles for each value, then F7, with no checksum.
// If the length and the value count ever disagree, the build stops here.
static_assert(kConfigurationReplyLength == 4 + 2 * MirConfigParams::kValueCount + 1);

// Five bytes is the least that leaves room for a type between 01 and F7. In a message of four, F7
// itself would be read as the type, so callers may use b[3] once this returns true.
bool MirageHeader(const uint8_t* b, size_t n) {
    return b != nullptr && n >= 5 && b[0] == 0xF0 && b[n - 1] == 0xF7 && b[1] == 0x0F &&
           b[2] == 0x01;
}

// The member function SysExFile::Bytes() has the same name and hides this one inside the class's
// methods; only code outside the class reaches it by the plain name.
std::string Bytes(size_t n) {
    return GroupedNumber(n) + (n == 1 ? " byte" : " bytes");
}

// What a message of this type would be, for telling what a damaged one was meant to be.
const char* MeantAs(uint8_t type, size_t& expected) {
    switch (type) {
    case kConfigurationReplyType:
        expected = kConfigurationReplyLength;
        return "a configuration reply";
    case MirProgramData::kLowerType:
        expected = MirProgramData::kMessageLength;
        return "a lower program dump";
    case MirProgramData::kUpperType:
        expected = MirProgramData::kMessageLength;
        return "an upper program dump";
    case kParameterValueReportType:
        expected = kParameterValueReportLength;
        return "a parameter report";
    case kWaveTableDumpType:
        // 0 stands for "no fixed length": a wave dump is as long as its wavesample. DescribeSysEx
        // then skips its length comparison.
        expected = 0;
        return "a wave-table dump";
    default:
        expected = 0;
        return nullptr;
    }
}

} // namespace

const char* SysExKindName(SysExKind kind) {
    switch (kind) {
    case SysExKind::ConfigurationReply:
        return "configuration reply";
    case SysExKind::LowerProgramDump:
        return "lower program dump";
    case SysExKind::UpperProgramDump:
        return "upper program dump";
    case SysExKind::WaveTableDump:
        return "wave-table dump";
    case SysExKind::ParameterReport:
        return "parameter report";
    case SysExKind::Other:
        break;
    }
    return "other";
}

// Goes by the whole message, not just the type byte: a known type with the wrong length or with a
// data byte that is no nybble is Other. DescribeSysEx explains such a message further.
SysExKind ClassifySysEx(const uint8_t* b, size_t n) {
    if (!MirageHeader(b, n))
        return SysExKind::Other;
    const uint8_t type = b[3];
    switch (type) {
    case kConfigurationReplyType:
        return n == kConfigurationReplyLength && AllNybbles(b, 4, n - 1)
                   ? SysExKind::ConfigurationReply
                   : SysExKind::Other;
    case MirProgramData::kLowerType:
    case MirProgramData::kUpperType:
        if (n != MirProgramData::kMessageLength || !AllNybbles(b, 4, n - 1))
            return SysExKind::Other;
        return type == MirProgramData::kUpperType ? SysExKind::UpperProgramDump
                                                  : SysExKind::LowerProgramDump;
    case kParameterValueReportType:
        return ParseParameterValueReport(b, n) ? SysExKind::ParameterReport : SysExKind::Other;
    default:
        break;
    }
    // A wave dump is recognised by its shape, not by one type value. Types that belong to another
    // kind are ruled out first, so that a damaged message of theirs is not taken for a wave dump;
    // any other type passes if WaveDumpSamples finds samples.
    if (TypeOfAnotherKind(type))
        return SysExKind::Other;
    return WaveDumpSamples(b, n) > 0 ? SysExKind::WaveTableDump : SysExKind::Other;
}

std::string DescribeSysEx(const uint8_t* b, size_t n) {
    const SysExKind kind = ClassifySysEx(b, n);
    const std::string name = SysExKindName(kind);
    switch (kind) {
    case SysExKind::ConfigurationReply:
    case SysExKind::LowerProgramDump:
    case SysExKind::UpperProgramDump:
        return name + " (" + Bytes(n) + ")";
    case SysExKind::WaveTableDump: {
        // A wrong checksum is mentioned but does not change the kind, so such a dump still counts
        // as a wave-table dump.
        const size_t samples = WaveDumpSamples(b, n);
        return name + ", " + GroupedNumber(samples) + (samples == 1 ? " sample (" : " samples (") +
               Bytes(n) + ")" +
               (b[n - 2] == WaveDumpChecksum(b, n) ? "" : ", its checksum does not match");
    }
    case SysExKind::ParameterReport:
        // The value comes low nybble first: 4 and then 2 give 4 + 16 * 2 = 36.
        return name + ": " + (b[4] == 0x10 ? "upper" : "lower") + " half, parameter " +
               std::to_string(b[5]) + " is " + std::to_string(b[6] + 16 * b[7]);
    case SysExKind::Other:
        break;
    }
    // From here on the message is Other, and each test makes the reads of the next one possible:
    // first that there are bytes at all, then that b[1] to b[3] exist.
    if (b == nullptr || n == 0)
        return name + ": empty";
    if (n < 4 || b[0] != 0xF0)
        return name + " (" + Bytes(n) + ")";
    if (b[1] != 0x0F || b[2] != 0x01)
        return name + ": not the Mirage's (it begins F0 " + HexByte(b[1]) + " " + HexByte(b[2]) +
               ", " + Bytes(n) + ")";
    size_t expected = 0;
    const char* meant = MeantAs(b[3], expected);
    std::string text = name + ": type " + HexByte(b[3]);
    if (meant == nullptr)
        return text + " (" + Bytes(n) + ")";
    text += std::string(" (") + meant + ") of " + Bytes(n);
    // The length is judged before the contents, because a cut or lengthened message is explained
    // best by its size.
    if (expected != 0 && n != expected)
        return text + ", where " + GroupedNumber(expected) + " were expected";
    // The shortest wave dump, with one sample, has 10 bytes, and every further sample adds two, so
    // an odd length cannot be right.
    if (b[3] == kWaveTableDumpType && (n < 10 || n % 2 != 0))
        return text + ", which is not a whole number of samples";
    // The end n - 2 leaves out the checksum and F7. With an acceptable length and nothing but
    // nybbles before them, the page count is what the text names.
    if (b[3] == kWaveTableDumpType && AllNybbles(b, 4, n - 2))
        return text + ", whose page count does not match its length";
    return text + ", holding bytes that are not values";
}

SysExFile SysExFile::Parse(const uint8_t* bytes, size_t size) {
    SysExFile f;
    // A null pointer gives a file without messages and with both counts at 0.
    if (bytes == nullptr)
        return f;
    Message current;
    bool inside = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        // Tested before `inside`, so a realtime byte in the middle of a message does not break it:
        // F0 0F F8 01 F7 is kept as F0 0F 01 F7 with one byte skipped.
        if (b >= 0xF8) {
            ++f.m_skipped; // realtime: never part of a message
            continue;
        }
        if (inside) {
            if (b < 0x80) {
                current.push_back(b);
                continue;
            }
            if (b == 0xF7) {
                current.push_back(b);
                f.m_messages.push_back(std::move(current));
                // A moved-from vector has no promised contents; clearing it makes sure the next
                // message starts empty.
                current.clear();
                inside = false;
                continue;
            }
            // Another status byte breaks the message off.
            ++f.m_incomplete;
            current.clear();
            inside = false;
        }
        // Also reached by the byte that has just broken a message off, so an F0 there opens the
        // next one. F0 0F F0 0F 01 F7 gives one incomplete message and one whole one. The bytes of
        // the broken message are not added to the skipped ones.
        if (b == 0xF0) {
            current.push_back(b);
            inside = true;
        } else {
            ++f.m_skipped;
        }
    }
    // The data ended before F7 came.
    if (inside)
        ++f.m_incomplete;
    return f;
}

bool SysExFile::Load(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    if (!ReadFileBytes(path, kMaxFileSize, bytes, size, error)) {
        // An empty `error` is how ReadFileBytes says that the file is over the limit; `size` then
        // holds its real length.
        if (error.empty())
            error = "The file is " + GroupedNumber(size) + " bytes long, more than the " +
                    GroupedNumber(kMaxFileSize) +
                    " a system-exclusive file of a Mirage may have. "
                    "Choose a .syx file.";
        else
            error = "The system-exclusive file could not be read: " + error + ".";
        return false;
    }
    // Parsed into a separate object, so a file that is turned down leaves the messages held so far
    // untouched.
    SysExFile f = Parse(bytes.data(), bytes.size());
    // One whole message is enough for success. Broken or skipped data beside it is no error; the
    // caller learns of it from ReadingNote.
    if (f.m_messages.empty()) {
        error = bytes.empty()
                    ? std::string("The file is empty: it holds no system-exclusive message.")
                    : "The file holds no whole system-exclusive message (F0 to F7). "
                      "Choose a .syx file.";
        return false;
    }
    *this = std::move(f);
    error.clear();
    return true;
}

bool SysExFile::Save(const std::string& path, std::string& error) const {
    // Writes the whole messages only, so whatever Parse dropped is gone from the saved file.
    if (!WriteFileBytes(path, Bytes(), error)) {
        error = "The system-exclusive file was not saved: " + error +
                ". Any file that was there is unchanged.";
        return false;
    }
    return true;
}

// Stricter than Parse: a realtime byte inside is refused, not filtered out, and nothing is added
// on false. The length test comes before the read of the last byte. F0 F7 alone is accepted, as
// there is no data byte to object to.
bool SysExFile::Add(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length < 2 || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7 ||
        !std::all_of(bytes + 1, bytes + length - 1, [](uint8_t b) { return b < 0x80; }))
        return false;
    m_messages.emplace_back(bytes, bytes + length);
    return true;
}

// An index past the end gives Other, the same answer as for an unknown message, so it cannot serve
// as a bounds check.
SysExKind SysExFile::KindOf(size_t index) const {
    if (index >= m_messages.size())
        return SysExKind::Other;
    return ClassifySysEx(m_messages[index].data(), m_messages[index].size());
}

// Classifies every message anew, which means going through the data of long wave dumps; keep the
// result if it is needed repeatedly.
size_t SysExFile::Count(SysExKind kind) const {
    size_t n = 0;
    for (size_t i = 0; i < m_messages.size(); ++i)
        n += KindOf(i) == kind ? 1 : 0;
    return n;
}

// Messages follow each other in stored order with nothing between them. The first pass adds up the
// sizes so that the buffer is allocated once.
std::vector<uint8_t> SysExFile::Bytes() const {
    std::vector<uint8_t> all;
    size_t total = 0;
    for (const Message& m : m_messages)
        total += m.size();
    all.reserve(total);
    for (const Message& m : m_messages)
        all.insert(all.end(), m.begin(), m.end());
    return all;
}

// Empty when nothing was dropped. Otherwise e.g. "1 message was broken off and is left out; 3
// bytes outside the messages were skipped." Realtime bytes found within a message are part of the
// second count.
std::string SysExFile::ReadingNote() const {
    std::string note;
    if (m_incomplete > 0)
        note = GroupedNumber(m_incomplete) + (m_incomplete == 1
                                                  ? " message was broken off and is left out"
                                                  : " messages were broken off and are left out");
    if (m_skipped > 0) {
        if (!note.empty())
            note += "; ";
        note += GroupedNumber(m_skipped) + (m_skipped == 1
                                                ? " byte outside the messages was skipped"
                                                : " bytes outside the messages were skipped");
    }
    if (!note.empty())
        note += ".";
    return note;
}

} // namespace kestrel
