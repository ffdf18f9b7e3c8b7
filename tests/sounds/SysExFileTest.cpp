/*
 * Checks how system-exclusive messages are recognised, described, collected and stored. Small
 * builders make well-formed Mirage messages, and the tests damage copies of them to see which
 * faults change a message's kind and which only its description. SysExFile is then fed from a raw
 * stream, message by message and from disk. Parsing skips what is not a whole message and counts
 * it, adding refuses it, and a failed load leaves the messages already held in place.
 */
#include "sounds/SysExFile.h"

#include "mirage/MirageTestData.h"
#include "sounds/SoundFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// 28 values sent as two nybbles each, with four header bytes and F7, make the 61 bytes the
// description reports.
Bytes ConfigurationReply() { return mirage_test::Reply(0x02, std::vector<uint8_t>(28, 0x33)); }

// Builds a wave dump of 8 + 2 × samples bytes. The type byte is a parameter because dumps are
// recognised under both 06 and 0E, and the checksum can be made wrong on purpose.
Bytes WaveDump(uint8_t type, size_t samples, bool goodChecksum = true) {
    Bytes m = {0xF0, 0x0F, 0x01, type};
    // Only whole pages are counted, so 300 samples give 1 and a single sample gives 0. 8,192
    // samples give 32, or 20 hex, sent as 00 02.
    const uint8_t pages = static_cast<uint8_t>((samples >> 8) & 0xFF);
    m.push_back(pages & 0x0F);
    m.push_back(pages >> 4);
    for (size_t i = 0; i < samples; ++i) {
        const uint8_t s = static_cast<uint8_t>(1 + i % 251);
        m.push_back(s & 0x0F);
        m.push_back(s >> 4);
    }
    // The sum starts at byte 4, so it takes in the page count and the samples but not the header.
    // The remainder by 128 keeps the checksum below 80 hex, where it cannot pass for a status
    // byte, and adding 1 before the remainder guarantees a mismatch.
    unsigned sum = 0;
    for (size_t i = 4; i < m.size(); ++i)
        sum += m[i];
    m.push_back(static_cast<uint8_t>((sum + (goodChecksum ? 0 : 1)) % 128));
    m.push_back(0xF7);
    return m;
}

// Takes its message by value, as Without does, so the caller's copy stays whole and one good
// message can serve several cases. The position must lie inside the message.
Bytes With(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

Bytes Without(Bytes b, size_t at) {
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

TEST(SysExKind, EachMessageIsToldByItsHeaderLengthAndPayload) {
    const Bytes lower = FixtureProgramData(1).ToUpload(false);
    const Bytes upper = FixtureProgramData(1).ToUpload(true);
    struct Case {
        const char* what;
        Bytes message;
        SysExKind kind;
    };
    // A wrong checksum does not cost a wave dump its kind, but a wrong shape does. Taking two
    // bytes out of a 512-sample dump leaves 511 samples, which is 1 whole page where the count
    // says 2, so it becomes Other. The key message begins like a dump and is told apart by its
    // type byte 01.
    const std::vector<Case> cases = {
        {"configuration reply", ConfigurationReply(), SysExKind::ConfigurationReply},
        {"lower program dump", lower, SysExKind::LowerProgramDump},
        {"upper program dump", upper, SysExKind::UpperProgramDump},
        {"wave-table dump", WaveDump(0x06, 8192), SysExKind::WaveTableDump},
        {"wave-table dump of one sample", WaveDump(0x06, 1), SysExKind::WaveTableDump},
        {"a whole half's wave-table dump", WaveDump(0x06, 65535), SysExKind::WaveTableDump},
        {"wave-table dump with a reply's own type byte", WaveDump(0x0E, 512),
         SysExKind::WaveTableDump},
        {"wave-table dump whose checksum is off", WaveDump(0x06, 300, false),
         SysExKind::WaveTableDump},
        {"parameter report, upper", {0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7},
         SysExKind::ParameterReport},
        {"parameter report, lower", {0xF0, 0x0F, 0x01, 0x0D, 0x00, 0x25, 0x00, 0x05, 0xF7},
         SysExKind::ParameterReport},
        // Damaged or other messages.
        {"program dump one byte short", Without(lower, 100), SysExKind::Other},
        {"program dump with a stray byte", With(lower, 600, 0x3C), SysExKind::Other},
        {"configuration reply with a value byte lost", Without(ConfigurationReply(), 10),
         SysExKind::Other},
        {"wave-table dump with a byte lost", Without(WaveDump(0x06, 600), 50), SysExKind::Other},
        {"wave-table dump with a byte too many",
         [] {
             // One extra nybble makes 1,209 bytes, which leaves half a sample over.
             Bytes b = WaveDump(0x06, 600);
             b.insert(b.begin() + 50, 0x03);
             return b;
         }(),
         SysExKind::Other},
        {"wave-table dump two bytes short across a page", Without(Without(WaveDump(0x06, 512), 50), 50),
         SysExKind::Other},
        {"wave-table dump with a non-nybble", With(WaveDump(0x06, 600), 20, 0x40), SysExKind::Other},
        {"key message that looks like a dump", {0xF0, 0x0F, 0x01, 0x01, 0x00, 0x00, 0x02, 0x01, 0x03, 0xF7},
         SysExKind::Other},
        {"program change report", {0xF0, 0x0F, 0x01, 0x07, 0x12, 0xF7}, SysExKind::Other},
        {"parameter report of neither half", {0xF0, 0x0F, 0x01, 0x0D, 0x20, 0x25, 0x08, 0x04, 0xF7},
         SysExKind::Other},
        {"configuration request", {0xF0, 0x0F, 0x01, 0x00, 0xF7}, SysExKind::Other},
        {"another maker's message", {0xF0, 0x43, 0x01, 0x06, 0x00, 0x00, 0x01, 0x00, 0x01, 0xF7},
         SysExKind::Other},
        {"the smallest message", {0xF0, 0xF7}, SysExKind::Other},
        {"no end", {0xF0, 0x0F, 0x01, 0x02, 0x00}, SysExKind::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifySysEx(c.message.data(), c.message.size()), c.kind) << c.what;
        // Messages of kind Other get a description too, so a list of them has no blank entries.
        EXPECT_FALSE(DescribeSysEx(c.message.data(), c.message.size()).empty()) << c.what;
    }
    // A null pointer is accepted together with length 0 and gives Other.
    EXPECT_EQ(ClassifySysEx(nullptr, 0), SysExKind::Other);
}

TEST(SysExKind, DescriptionsSayWhatAMessageHoldsOrWhatIsWrong) {
    const Bytes lower = FixtureProgramData(1).ToUpload(false);
    auto describe = [](const Bytes& b) { return DescribeSysEx(b.data(), b.size()); };
    EXPECT_EQ(describe(ConfigurationReply()), "configuration reply (61 bytes)");
    EXPECT_EQ(describe(lower), "lower program dump (1,255 bytes)");
    EXPECT_EQ(describe(WaveDump(0x06, 8192)), "wave-table dump, 8,192 samples (16,392 bytes)");
    EXPECT_EQ(describe(WaveDump(0x06, 1)), "wave-table dump, 1 sample (10 bytes)");
    EXPECT_EQ(describe(WaveDump(0x06, 300, false)),
              "wave-table dump, 300 samples (608 bytes), its checksum does not match");
    // Byte 4 tells the half, 10 for upper and 00 for lower. 25 hex is parameter 37, and the value
    // comes low nybble first: 08 04 is 48 hex, or 72.
    EXPECT_EQ(describe({0xF0, 0x0F, 0x01, 0x0D, 0x10, 0x25, 0x08, 0x04, 0xF7}),
              "parameter report: upper half, parameter 37 is 72");
    EXPECT_EQ(describe({0xF0, 0x0F, 0x01, 0x0D, 0x00, 0x25, 0x00, 0x05, 0xF7}),
              "parameter report: lower half, parameter 37 is 80");
    // The expected length is 625 values of two nybbles each plus four header bytes and F7, 1,255
    // in all. A message that misses it is still named after its type byte.
    EXPECT_EQ(describe(Without(lower, 100)),
              "other: type 05 (a lower program dump) of 1,254 bytes, where 1,255 were expected");
    // The length is right here, but 3C does not fit in a nybble, so the message cannot be read as
    // values.
    EXPECT_EQ(describe(With(lower, 600, 0x3C)),
              "other: type 05 (a lower program dump) of 1,255 bytes, holding bytes that are not values");
    // 1,208 bytes less one leaves an odd number of nybbles.
    EXPECT_EQ(describe(Without(WaveDump(0x06, 600), 50)),
              "other: type 06 (a wave-table dump) of 1,207 bytes, which is not a whole number of samples");
    Bytes shifted = WaveDump(0x06, 512);
    // Bytes 50 and 51 are the two nybbles of one sample. 511 samples remain, so the length of
    // 1,030 is plausible and only the page count betrays the loss.
    shifted.erase(shifted.begin() + 50, shifted.begin() + 52);
    EXPECT_EQ(describe(shifted),
              "other: type 06 (a wave-table dump) of 1,030 bytes, whose page count does not match its length");
    // Two bytes more within a page keep the shape; the checksum tells.
    Bytes grown = WaveDump(0x06, 600);
    // 600 and 601 samples both count as 2 whole pages, so the header still agrees. The two added
    // nybbles raise the sum by 6, and the checksum no longer fits.
    grown.insert(grown.begin() + 50, {0x03, 0x03});
    EXPECT_EQ(describe(grown), "wave-table dump, 601 samples (1,210 bytes), its checksum does not match");
    EXPECT_EQ(describe({0xF0, 0x0F, 0x01, 0x07, 0x12, 0xF7}), "other: type 07 (6 bytes)");
    // For another maker's message the first three bytes are shown, since its type byte has no
    // meaning here.
    EXPECT_EQ(describe({0xF0, 0x43, 0x10, 0x00, 0xF7}), "other: not the Mirage's (it begins F0 43 10, 5 bytes)");
}

TEST(SysExFile, ReadingKeepsWholeMessagesAndCountsWhatItLeftOut) {
    const Bytes config = ConfigurationReply();
    const Bytes wave = WaveDump(0x06, 40);
    Bytes stream;
    auto add = [&stream](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
    add({0x00, 0x12});      // stray data before anything
    add(config);
    // FE and F8 are one-byte real-time messages, which MIDI allows at any point, even inside a
    // system-exclusive message. They are counted as skipped and do not break off what they
    // interrupt.
    add({0xFE});            // active sensing between messages
    Bytes waveWithClock = wave;
    waveWithClock.insert(waveWithClock.begin() + 30, 0xF8); // a clock inside a message
    add(waveWithClock);
    add({0xF0, 0x0F, 0x01, 0x05, 0x01, 0x02}); // broken off by a note
    // The status byte 90 ends the unfinished message before it. That message counts as incomplete,
    // and the three bytes of the note count as skipped.
    add({0x90, 0x3C, 0x40});
    // The F0 of the next message both breaks this one off and starts a new one, so the
    // configuration reply after it must be kept whole.
    add({0xF0, 0x0F, 0x01, 0x06, 0x01}); // broken off by the next message
    add(config);
    add({0xF7});            // an end with no start
    add({0xF0, 0x0F, 0x01}); // the file ends inside a message

    const SysExFile f = SysExFile::Parse(stream.data(), stream.size());
    ASSERT_EQ(f.Messages().size(), 3u);
    EXPECT_EQ(f.Messages()[0], config);
    EXPECT_EQ(f.Messages()[1], wave); // the clock is not part of it
    EXPECT_EQ(f.Messages()[2], config);
    // Bytes of a message that was broken off are counted here, once per message, and not again
    // among the skipped bytes.
    EXPECT_EQ(f.IncompleteMessages(), 3u);
    // 00 12, FE, F8, 90 3C 40, F7
    EXPECT_EQ(f.SkippedBytes(), 8u);
    EXPECT_EQ(f.ReadingNote(), "3 messages were broken off and are left out; 8 bytes outside the "
                               "messages were skipped.");
    EXPECT_EQ(f.Count(SysExKind::ConfigurationReply), 2u);
    EXPECT_EQ(f.Count(SysExKind::WaveTableDump), 1u);
    EXPECT_EQ(f.KindOf(1), SysExKind::WaveTableDump);
    // An index past the last message gives Other rather than reading outside the list.
    EXPECT_EQ(f.KindOf(9), SysExKind::Other);

    // What it holds, written out, reads back the same with nothing left out.
    const Bytes clean = f.Bytes();
    // Parsing the written bytes again proves that the clock and the stray data were really dropped
    // and not just counted.
    const SysExFile again = SysExFile::Parse(clean.data(), clean.size());
    EXPECT_EQ(again.Messages(), f.Messages());
    EXPECT_EQ(again.SkippedBytes() + again.IncompleteMessages(), 0u);
    EXPECT_EQ(again.ReadingNote(), "");

    // The smallest input that gives both halves of the note in the singular: 90 breaks off the
    // message and is itself the one byte skipped.
    const Bytes one = {0xF0, 0x01, 0x90};
    EXPECT_EQ(SysExFile::Parse(one.data(), one.size()).ReadingNote(),
              "1 message was broken off and is left out; 1 byte outside the messages was skipped.");
}

TEST(SysExFile, OnlyWholeMessagesCanBeAdded) {
    SysExFile f;
    EXPECT_TRUE(f.Add(ConfigurationReply()));
    // Being whole is a matter of framing only. F0 F7 with nothing between is accepted, although it
    // is no known kind.
    EXPECT_TRUE(f.Add(Bytes{0xF0, 0xF7}));
    EXPECT_FALSE(f.Add(Bytes{0xF0, 0x0F, 0x01}));
    EXPECT_FALSE(f.Add(Bytes{0x0F, 0x01, 0xF7}));
    // Parse takes a real-time byte out of a message, but Add does not clean up what it is given: a
    // status byte between F0 and F7 makes it refuse.
    EXPECT_FALSE(f.Add(Bytes{0xF0, 0x0F, 0xFE, 0xF7}));
    // One call adds one message, so two that are joined together are refused.
    EXPECT_FALSE(f.Add(Bytes{0xF0, 0xF7, 0xF0, 0xF7}));
    EXPECT_FALSE(f.Add(Bytes{0xF0}));
    // A null pointer is refused even when the length claims four bytes.
    EXPECT_FALSE(f.Add(nullptr, 4));
    EXPECT_EQ(f.Messages().size(), 2u);
}

// Gives each test a temporary directory of its own making and removes it afterwards.
class SysExFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's files.
        m_dir = fs::temp_directory_path() / ("kestrel-syx-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ec;
        // With an error code passed in, a failed removal is ignored instead of throwing out of the
        // teardown.
        fs::remove_all(m_dir, ec);
    }
    std::string File(const std::string& name) const { return (m_dir / name).string(); }
    void Write(const std::string& name, const Bytes& b) const {
        // Binary mode keeps bytes such as 0A from being translated. The stream closes when the
        // function returns, so the file is complete before a test loads it.
        std::ofstream f(File(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    fs::path m_dir;
};

TEST_F(SysExFileOnDisk, SavedMessagesLoadBackAsTheyWere) {
    SysExFile f;
    ASSERT_TRUE(f.Add(ConfigurationReply()));
    ASSERT_TRUE(f.Add(FixtureProgramData(3).ToUpload(false)));
    ASSERT_TRUE(f.Add(FixtureProgramData(4).ToUpload(true)));
    ASSERT_TRUE(f.Add(WaveDump(0x06, 65535)));
    std::string error;
    ASSERT_TRUE(f.Save(File("backup.syx"), error)) << error;
    // The file is the messages end to end with nothing added. The last figure is 8 + 2 × 65,535,
    // the largest wave dump.
    EXPECT_EQ(fs::file_size(File("backup.syx")), 61u + 1255 + 1255 + 131078);

    SysExFile back;
    ASSERT_TRUE(back.Load(File("backup.syx"), error)) << error;
    EXPECT_EQ(back.Messages(), f.Messages());
    EXPECT_EQ(back.KindOf(0), SysExKind::ConfigurationReply);
    EXPECT_EQ(back.KindOf(1), SysExKind::LowerProgramDump);
    EXPECT_EQ(back.KindOf(2), SysExKind::UpperProgramDump);
    EXPECT_EQ(back.KindOf(3), SysExKind::WaveTableDump);
}

TEST_F(SysExFileOnDisk, FilesWithoutMessagesAreRefusedWithTheirReason) {
    SysExFile f;
    // This message is held through the failing loads below, so the end of the test can show that
    // none of them replaced it.
    ASSERT_TRUE(f.Add(ConfigurationReply()));
    std::string error;
    EXPECT_FALSE(f.Load(File("missing.syx"), error));
    EXPECT_EQ(error, "The system-exclusive file could not be read: cannot open " +
                         File("missing.syx") + ": No such file or directory.");
    Write("empty.syx", {});
    EXPECT_FALSE(f.Load(File("empty.syx"), error));
    EXPECT_EQ(error, "The file is empty: it holds no system-exclusive message.");
    // F0 01 starts a message that never ends, so the file is not empty but still holds nothing
    // that could be sent.
    Write("text.syx", {'h', 'e', 'l', 'l', 'o', 0xF0, 0x01});
    EXPECT_FALSE(f.Load(File("text.syx"), error));
    EXPECT_EQ(error, "The file holds no whole system-exclusive message (F0 to F7). Choose a .syx file.");
    {
        std::ofstream big(File("big.syx"), std::ios::binary);
        // Seeking to the limit and writing one byte makes a file exactly one byte too long without
        // writing out the 16 MB before it. The block closes the stream, so the size is settled
        // before the load.
        big.seekp(static_cast<std::streamoff>(SysExFile::kMaxFileSize));
        big.put(0);
    }
    EXPECT_FALSE(f.Load(File("big.syx"), error));
    EXPECT_EQ(error, "The file is 16,777,217 bytes long, more than the 16,777,216 a "
                     "system-exclusive file of a Mirage may have. Choose a .syx file.");
    // What it held before stays.
    ASSERT_EQ(f.Messages().size(), 1u);
    EXPECT_EQ(f.KindOf(0), SysExKind::ConfigurationReply);
}

} // namespace
} // namespace kestrel::test
