// The monitor's meaning of each message: the Mirage's requests, key runs,
// replies, dumps and reports, everything else MIDI carries, and damaged or
// unfinished messages. The report fixtures are bytes captured from a real
// sampler.

#include "MirageTestData.h"

#include "mirage/KeySequences.h"
#include "mirage/MessageMeaning.h"
#include "mirage/MirProgramDump.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrel {
namespace {

using mirage_test::Bytes;
using mirage_test::BytesOf;
using mirage_test::Reply;

// Lays the requests' bytes end to end in one buffer, which is how a run of key messages reaches
// DescribeMessage: several F0 to F7 messages described as one.
Bytes Join(const std::vector<SysExRequest>& requests) {
    Bytes all;
    for (const SysExRequest& r : requests) {
        const Bytes b = BytesOf(r);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// A wave-table dump of `samples` samples with the checksum it should carry.
Bytes WaveDump(size_t samples, uint8_t type = 0x06) {
    // The first value is the number of whole pages of 256 samples: 6144 samples give 24, 300 give
    // 1.
    std::vector<uint8_t> values;
    values.push_back(static_cast<uint8_t>(samples >> 8));
    for (size_t i = 0; i < samples; ++i)
        values.push_back(static_cast<uint8_t>(0x80 + (i % 50)));
    // Reply sends each value as two bytes of four bits, low half first, between a four-byte header
    // and F7. With the checksum a dump is 2 * samples + 8 bytes long.
    Bytes b = Reply(type, values);
    unsigned sum = 0;
    // The sum runs over the bytes as sent, not over the values. It starts behind the header, takes
    // in the page count and leaves out the closing F7, before which the checksum is then inserted.
    for (size_t i = 4; i < b.size() - 1; ++i)
        sum += b[i];
    b.insert(b.end() - 1, static_cast<uint8_t>(sum % 128));
    return b;
}

// For tests that look at the wording alone; the kind and the detail are dropped.
std::string Text(const Bytes& b, MessageState state = MessageState::Complete) {
    return DescribeMessage(b.data(), b.size(), state).text;
}

TEST(MessageMeaning, NamesTheMiragesMessagesAndTheirKinds) {
    // 625 values become 1,250 bytes, and header and F7 make that 1,255. The 28 values of the
    // configuration become 61 in the same way.
    Bytes programLower = Reply(MirProgramData::kLowerType, std::vector<uint8_t>(625, 0x33));
    Bytes programUpper = Reply(MirProgramData::kUpperType, std::vector<uint8_t>(625, 0x12));
    Bytes config = Reply(0x02, std::vector<uint8_t>(28, 0x05));
    struct Case {
        Bytes bytes;
        MessageKind kind;
        std::string text;
    };
    // Report values come low half first: 08 04 is 0x48, so 72, and 00 05 is 0x50, so 80. The byte
    // before the parameter number tells upper (10) from lower (00), while 12 in a program change
    // report holds both upper and program 2. Two equal keys in a row are written out, twelve are
    // folded into one with a count. Samples beyond the last whole page do no harm: 300 are one
    // page and 44 more. Type 0B counts as a dump only if its shape fits, so the seven-byte one is
    // Other.
    const Case cases[] = {
        {BytesOf(SysExConfigRequest()), MessageKind::Request, "Configuration request"},
        {BytesOf(SysExProgramDumpRequest(0)), MessageKind::Request, "Program dump request, lower"},
        {BytesOf(SysExProgramDumpRequest(1)), MessageKind::Request, "Program dump request, upper"},
        {BytesOf(SysExWaveTableRequest()), MessageKind::Request, "Wave-table request"},
        {BytesOf(SysExKeysRequest(0x0C, 3, 7, 0x0D)), MessageKind::Keys, "Keys: Param 3 7 Value"},
        // An edit as the form sends it: the selection and its steps, one run.
        {Join(SendParameterChange(0, 12, 2, 1)), MessageKind::Keys, "Keys: Param 2 1 Value Up \u00D712"},
        {Join(SendParameterChange(5, 3, 4, 0)), MessageKind::Keys, "Keys: Param 4 0 Value Down Down"},
        {BytesOf(SysExSelectWavesampleRequest(true, 3)), MessageKind::Keys, "Keys: Upper Bank 3"},
        {Join({LoopOffSequence(), SysExKeysRequest(0x17, 0x2A)}), MessageKind::Keys,
         "Keys: Param 6 5 Value Down Save Seq key 2A"},
        {{0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7}, MessageKind::Report,
         "Parameter 37 = 72 (upper)"},
        {{0xF0, 0x0F, 0x01, 0x0D, 0x00, 0x25, 0x00, 0x05, 0xF7}, MessageKind::Report,
         "Parameter 37 = 80 (lower)"},
        {{0xF0, 0x0F, 0x01, 0x07, 0x12, 0xF7}, MessageKind::Report,
         "Program change report, upper, program 2"},
        {config, MessageKind::Dump, "Configuration reply, 61 bytes"},
        {programLower, MessageKind::Dump, "Program dump, lower, 1,255 bytes"},
        {programUpper, MessageKind::Dump, "Program dump, upper, 1,255 bytes"},
        {WaveDump(24 * 256), MessageKind::Dump, "Wave-table dump, 24 pages, checksum ok"},
        {WaveDump(300), MessageKind::Dump, "Wave-table dump, 1 page, checksum ok"},
        // The sampler's own type byte for its wave replies is not settled:
        // the dump's shape tells it.
        {WaveDump(65535, 0x0B), MessageKind::Dump, "Wave-table dump, 255 pages, checksum ok"},
        {{0xF0, 0x0F, 0x01, 0x0B, 0x01, 0x02, 0xF7}, MessageKind::Other,
         "Mirage message, type 0B, 7 bytes"},
    };
    for (const Case& c : cases) {
        // The state is left to its default, which has to read as a complete message.
        const MessageMeaning m = DescribeMessage(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.kind, c.kind) << c.text;
    }
}

TEST(MessageMeaning, ReportsAndKeysNameTheParameter) {
    const Bytes report = {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7};
    // The report carries the number as one byte, 0x25 for 37.
    EXPECT_EQ(DescribeMessage(report.data(), report.size()).detail, "Parameter 37: Resonance");
    const Bytes keys = Join(SendParameterChange(0, 12, 2, 1));
    // Here the number comes from the digit keys 2 and 1. The expected name is looked up, so the
    // check follows the parameter table.
    EXPECT_EQ(DescribeMessage(keys.data(), keys.size()).detail,
              std::string("Parameter 21: ") + FindParameter(21)->name);
}

TEST(MessageMeaning, DamagedRepliesSayWhatIsWrong) {
    Bytes stray = Reply(MirProgramData::kLowerType, std::vector<uint8_t>(625, 0x33));
    // The three strays are above 0x0F and so cannot be halves of a value, which lets them be
    // counted apart from the dump's own bytes.
    stray.insert(stray.begin() + 100, {0x40, 0x41, 0x42});
    // 600 values give 1,205 bytes. All of them could belong to a dump, so the text can only name
    // the length expected.
    Bytes shortDump = Reply(MirProgramData::kUpperType, std::vector<uint8_t>(600, 0x01));
    Bytes badSum = WaveDump(1024);
    // The checksum is the last byte but one. Flipping its lowest bit makes it wrong by one and
    // keeps it a valid data byte.
    badSum[badSum.size() - 2] ^= 0x01;
    Bytes misfit = WaveDump(1024);
    // Byte 4 is the low half of the page count, 4 before. Seven pages would take 3,592 bytes, and
    // the dump has 2,056. The change also upsets the checksum, but the text speaks of the misfit
    // in size.
    misfit[4] = 0x07; // page count 7 for 4 pages of samples
    // Ends after the parameter number; the two bytes of the value are absent.
    const Bytes shortReport = {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0xF7};
    EXPECT_EQ(Text(stray), "Program dump, lower, 1,258 bytes, damaged: 3 bytes are not part of it");
    EXPECT_EQ(Text(shortDump), "Program dump, upper, 1,205 bytes (1,255 expected)");
    // Only the beginning is compared, because what stands in the brackets depends on the samples;
    // rfind from position 0 matches nowhere else.
    EXPECT_EQ(Text(badSum).rfind("Wave-table dump, 4 pages, checksum wrong (", 0), 0u) << Text(badSum);
    EXPECT_EQ(Text(misfit), "Wave-table dump, 7 pages, damaged: 2,056 bytes do not fit its page count");
    EXPECT_EQ(Text(shortReport), "Parameter value report, damaged, 7 bytes");
}

TEST(MessageMeaning, UnfinishedMessagesSayHowFarTheyGot) {
    const Bytes wave = WaveDump(24 * 256);
    // The page count stands right after the header, so 5,000 of the 12,296 bytes are enough to
    // name all 24 pages. Nothing can be said yet about the checksum.
    const Bytes part(wave.begin(), wave.begin() + 5000);
    EXPECT_EQ(Text(part, MessageState::UnderWay), "Wave-table dump, 24 pages, under way");
    const Bytes program = Reply(MirProgramData::kLowerType, std::vector<uint8_t>(625, 0x33));
    const Bytes cut(program.begin(), program.begin() + 600);
    EXPECT_EQ(Text(cut, MessageState::CutOff), "Program dump, lower, cut off after 600 bytes");
    // Two bytes do not reach the type byte, so the text stays general. The key message below has
    // its type and two keys, which are named without waiting for F7.
    EXPECT_EQ(Text({0xF0, 0x0F}, MessageState::UnderWay), "System exclusive, under way");
    EXPECT_EQ(Text({0xF0, 0x0F, 0x01, 0x01, 0x0C, 0x02}, MessageState::UnderWay),
              "Keys: Param 2, under way");
}

TEST(MessageMeaning, EverythingElseMidiCarries) {
    // Channels are the low half of the status plus one, so 9F is channel 16. Values of two data
    // bytes come low seven bits first: 10 01 is 16 + 128 = 144. Pitch bend is counted from its
    // middle, 8192, so 00 40 is 0 and 7F 7F is 16383 - 8192 = +8191. Six data bytes after one
    // note-on status are three messages. With no status in front, a closing F7 is what tells the
    // rest of an exclusive message from loose data bytes.
    const std::pair<Bytes, std::string> cases[] = {
        {{0x90, 60, 64}, "Note on, channel 1, note 60, velocity 64"},
        {{0x9F, 60, 0}, "Note off (note on, velocity 0), channel 16, note 60"},
        {{0x80, 61, 10}, "Note off, channel 1, note 61, velocity 10"},
        {{0xB2, 7, 100}, "Control change, channel 3, controller 7 = 100"},
        {{0xC0, 5}, "Program change, channel 1, program 5"},
        {{0xE0, 0, 0x40}, "Pitch bend, channel 1, 0"},
        {{0xE0, 0x7F, 0x7F}, "Pitch bend, channel 1, +8191"},
        {{0x90, 60, 64, 62, 64, 64, 64}, "Note on, channel 1, note 60, velocity 64 (3 messages in running status)"},
        {{0x90, 60}, "Note on, channel 1, incomplete"},
        {{0xF8}, "Clock"},
        {{0xFE}, "Active sensing"},
        {{0xF2, 0x10, 0x01}, "Song position 144"},
        {{0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}, "System exclusive, maker 43, 6 bytes"},
        {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, "Universal system exclusive (non-realtime), 6 bytes"},
        {{0xF0, 0x0F, 0x02, 0x05, 0xF7}, "Ensoniq system exclusive, model 02, 5 bytes"},
        {{0x01, 0x02, 0xF7}, "Rest of a system-exclusive message, 3 bytes"},
        {{0x01, 0x02}, "Data bytes without a status, 2 bytes"},
        {{0xF7}, "End of exclusive without its start"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Text(bytes), text);
}

// Replies are never trusted: every prefix of real messages and random bytes,
// in every state, decode without reading past the end (AddressSanitizer).
TEST(MessageMeaning, AnyBytesAreSafe) {
    std::vector<Bytes> seeds = {WaveDump(600), Join(SendParameterChange(0, 30, 9, 9)),
                                Reply(MirProgramData::kLowerType, std::vector<uint8_t>(625, 0x33)),
                                {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7}};
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 39, so empty input is possible and b[0] needs the check below.
        Bytes b(random() % 40);
        for (uint8_t& x : b)
            x = static_cast<uint8_t>(random());
        // Every second one starts as system exclusive; left to chance, few would get into that
        // decoding.
        if (i % 2 == 0 && !b.empty())
            b[0] = 0xF0;
        seeds.push_back(b);
    }
    for (const Bytes& seed : seeds)
        for (size_t n = 0; n <= seed.size(); ++n)
            for (MessageState s : {MessageState::Complete, MessageState::UnderWay, MessageState::CutOff}) {
                // Copied into a vector of its own length, so that a read past n leaves the
                // allocation and is noticed. In the seed itself such a read would land on valid
                // bytes.
                const Bytes prefix(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n));
                // An empty prefix is passed as a null pointer with length 0, and even that must
                // give some text, since the monitor shows a line for it.
                EXPECT_FALSE(DescribeMessage(prefix.empty() ? nullptr : prefix.data(), n, s).text.empty());
            }
}

} // namespace
} // namespace kestrel
