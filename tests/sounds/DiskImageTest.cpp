/*
 * Checks the in-memory image of a Mirage floppy from outside: bytes go in through FromBytes or
 * Load, sounds are read and stored by slot, and the bytes that result are compared with what the
 * fixtures say they should be. Most tests start from the same fixture image, passed through
 * Loaded, whose slot s holds FixtureSound(s); expected values in the tests rest on that pairing.
 * Tests of refusals compare the message and then the bytes, since a refused call must leave the
 * image as it was. Tests that touch the disk work inside a TempDir, which removes its folder at
 * the end.
 */
#include "sounds/DiskImage.h"

#include "mirage/MirageTestData.h"
#include "sounds/SoundFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed with all it holds when the object goes out of scope,
// also when an ASSERT leaves the test early. Keep one object per folder: a copy would share the
// path and its destructor would delete the folder under the other.
class TempDir {
public:
    TempDir() {
        // The process id keeps test processes running side by side apart, and the counter keeps
        // several folders of one process apart: the first in process 812 ends in "812-1".
        m_path = fs::temp_directory_path() /
                 ("kestrel-sounds-" + std::to_string(getpid()) + "-" + std::to_string(++s_count));
        fs::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code reports failure there instead of throwing, which matters
        // in a destructor, where an escaping exception would end the test program.
        fs::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    // Replaces an existing file of that name. The stream closes on return, so the bytes can be
    // read or loaded straight after the call.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream f(File(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened gives an empty vector, so a comparison with expected bytes
    // fails rather than the read itself.
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream f(File(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    // Counts files and folders directly inside, not those further down. The save tests use it to
    // catch a temporary file left beside the target.
    size_t Entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(m_path), fs::directory_iterator()));
    }

private:
    static inline int s_count = 0;
    fs::path m_path;
};

// EXPECT and not ASSERT, because an ASSERT needs a function returning void. If the bytes are
// refused, the test is marked failed with the reason but carries on with the image as it stands.
DiskImage Loaded(const std::vector<uint8_t>& bytes) {
    DiskImage image;
    std::string error;
    EXPECT_TRUE(image.FromBytes(bytes, error)) << error;
    return image;
}

TEST(DiskImage, ANewImageIsEmptyAndSaysItWillNotBoot) {
    const DiskImage image;
    // 80 tracks of 5,632 bytes.
    ASSERT_EQ(image.Bytes().size(), 450560u);
    EXPECT_TRUE(std::all_of(image.Bytes().begin(), image.Bytes().end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(image.GetOperatingSystem(), DiskImage::OperatingSystem::None);
    EXPECT_FALSE(image.HoldsOperatingSystem());
    EXPECT_NE(image.OperatingSystemText().find("no operating system"), std::string::npos);
    EXPECT_NE(image.OperatingSystemText().find("will not boot"), std::string::npos);
    for (int s = 1; s <= 3; ++s)
        EXPECT_TRUE(image.IsSoundBlank(s)) << s;
    // What it writes, it reads again.
    const DiskImage again = Loaded(image.Bytes());
    EXPECT_EQ(again.Bytes(), image.Bytes());
}

TEST(DiskImage, AnImageWithASystemSaysSo) {
    const DiskImage standard = Loaded(FixtureImageBytes());
    EXPECT_EQ(standard.GetOperatingSystem(), DiskImage::OperatingSystem::Standard);
    EXPECT_TRUE(standard.HoldsOperatingSystem());
    EXPECT_EQ(standard.OperatingSystemText(), "This image holds the Mirage's own operating system.");

    std::vector<uint8_t> bytes = FixtureImageBytes();
    // An unfamiliar beginning is still loaded, unlike the third-party system that FromBytes
    // refuses further down. The text quotes the first bytes in hexadecimal, hence "begins 12 ".
    bytes[0] = 0x12;
    bytes[3] = 0xAB;
    const DiskImage other = Loaded(bytes);
    EXPECT_EQ(other.GetOperatingSystem(), DiskImage::OperatingSystem::Unrecognised);
    EXPECT_NE(other.OperatingSystemText().find("begins 12 "), std::string::npos);

    // One byte of system in the small sector of track 10 is enough.
    DiskImage blank;
    std::vector<uint8_t> b = blank.Bytes();
    // 5120 + 511 = 5631, the last byte of a track of 5,632, so this also pins the end of the
    // system area on that track. The image still begins with zeros, yet counts as holding a
    // system.
    b[10 * kTrack + 5120 + 511] = 1;
    EXPECT_EQ(Loaded(b).GetOperatingSystem(), DiskImage::OperatingSystem::Standard);
    // Sound 1's first track is not system.
    b = blank.Bytes();
    b[2 * kTrack + 1024] = 1;
    EXPECT_EQ(Loaded(b).GetOperatingSystem(), DiskImage::OperatingSystem::None);
}

TEST(DiskImage, EachSlotReadsTheSoundStoredThere) {
    const DiskImage image = Loaded(FixtureImageBytes());
    for (int s = 1; s <= 3; ++s) {
        Sound sound;
        ASSERT_TRUE(image.GetSound(s, sound));
        // The seed equals the slot number, so a sound read from the wrong slot does not pass for
        // the right one.
        EXPECT_TRUE(sound == FixtureSound(static_cast<uint32_t>(s))) << "sound " << s;
        EXPECT_EQ(sound.Lower().Which(), KeyboardHalf::Lower);
        EXPECT_EQ(sound.Upper().Which(), KeyboardHalf::Upper);
        EXPECT_FALSE(image.IsSoundBlank(s));
        SoundHalf upper;
        ASSERT_TRUE(image.GetHalf(s, KeyboardHalf::Upper, upper));
        EXPECT_TRUE(upper == sound.Upper());
    }
    Sound none;
    // Slots count from 1, so 0 and 4 are the nearest numbers on either side that must be refused.
    EXPECT_FALSE(image.GetSound(0, none));
    EXPECT_FALSE(image.GetSound(4, none));
}

// image → sounds → image, byte for byte: the sounds go back into an image
// whose sound areas hold other sounds, and everything else (system,
// configuration, directory, sequences, padding) must have stayed.
TEST(DiskImage, ImageToSoundsToImageRoundTripsByteForByte) {
    const std::vector<uint8_t> original = FixtureImageBytes();
    const DiskImage source = Loaded(original);

    std::vector<uint8_t> scrambled = original;
    for (int s = 1; s <= 3; ++s) {
        // Seeds 51 to 53 differ from the 1 to 3 of the original. PutHalf writes straight into the
        // byte vector, so the starting point does not depend on SetSound, which is under test.
        const Sound other = FixtureSound(static_cast<uint32_t>(50 + s));
        PutHalf(scrambled, s, other.Lower());
        PutHalf(scrambled, s, other.Upper());
    }
    DiskImage target = Loaded(scrambled);
    // Without this the final comparison would also pass if SetSound changed nothing.
    ASSERT_NE(target.Bytes(), original);
    std::string error;
    for (int s = 1; s <= 3; ++s) {
        Sound sound;
        ASSERT_TRUE(source.GetSound(s, sound));
        ASSERT_TRUE(target.SetSound(s, sound, error)) << error;
    }
    EXPECT_TRUE(target.Bytes() == original);

    // And through a file.
    TempDir dir;
    ASSERT_TRUE(target.Save(dir.File("copy.img"), error)) << error;
    EXPECT_TRUE(dir.Read("copy.img") == original);
    DiskImage reloaded;
    ASSERT_TRUE(reloaded.Load(dir.File("copy.img"), error)) << error;
    EXPECT_TRUE(reloaded.Bytes() == original);
    EXPECT_EQ(dir.Entries(), 1u); // no temporary file left behind
}

TEST(DiskImage, StoringASoundChangesOnlyThatSoundsBytes) {
    const std::vector<uint8_t> original = FixtureImageBytes();
    for (int s = 1; s <= 3; ++s) {
        // A fresh image each round, so that a stray write found below belongs to this slot's store
        // and not to an earlier one.
        DiskImage image = Loaded(original);
        const Sound sound = FixtureSound(90);
        std::string error;
        ASSERT_TRUE(image.SetSound(s, sound, error)) << error;
        // One flag per byte of the image, true where the byte belongs to sound s.
        const std::vector<bool> mine = SoundBytes(s);
        size_t changed = 0;
        for (size_t i = 0; i < kImageBytes; ++i) {
            if (!mine[i]) {
                ASSERT_EQ(image.Bytes()[i], original[i]) << "sound " << s << " changed byte " << i;
            }
            // Adds 1 for a byte that differs. New and old data may agree by chance in places, so
            // the check below asks for a large count rather than the full size of a sound.
            changed += image.Bytes()[i] != original[i];
        }
        EXPECT_GT(changed, 60000u);
        Sound back;
        ASSERT_TRUE(image.GetSound(s, back));
        EXPECT_TRUE(back == sound);
        // The other slots still hold their own.
        for (int o = 1; o <= 3; ++o)
            if (o != s) {
                ASSERT_TRUE(image.GetSound(o, back));
                EXPECT_TRUE(back == FixtureSound(static_cast<uint32_t>(o)));
            }
    }
}

TEST(DiskImage, OneHalfGoesWhereItSaysItBelongs) {
    DiskImage image = Loaded(FixtureImageBytes());
    const SoundHalf upper = FixtureHalf(KeyboardHalf::Upper, 123);
    std::string error;
    // The call names the slot but not the half: the SoundHalf carries its own side, and that
    // decides where it lands.
    ASSERT_TRUE(image.SetHalf(2, upper, error)) << error;
    Sound s;
    ASSERT_TRUE(image.GetSound(2, s));
    EXPECT_TRUE(s.Upper() == upper);
    EXPECT_TRUE(s.Lower() == FixtureSound(2).Lower());
}

TEST(DiskImage, RefusesToStoreWhatItCouldNotReadBack) {
    DiskImage image = Loaded(FixtureImageBytes());
    const std::vector<uint8_t> before = image.Bytes();
    Sound bad = FixtureSound(4);
    // Only the upper half is spoiled. A store that wrote the good lower half before checking the
    // upper one would be caught by the comparison of bytes at the end.
    bad.Upper().ProgramData().Wavesample(2)[14] = 61; // top key above 60
    std::string error;
    EXPECT_FALSE(image.SetSound(1, bad, error));
    EXPECT_EQ(error, "The sound was not stored: its program data is out of range (upper half, "
                     "wavesample 2: Top Key (72) is 61, outside 0 to 60).");
    EXPECT_FALSE(image.SetHalf(1, bad.Upper(), error));
    EXPECT_NE(error.find("Top Key (72) is 61"), std::string::npos);
    EXPECT_FALSE(image.SetSound(0, FixtureSound(4), error));
    EXPECT_EQ(error, "There is no sound 0 on a Mirage disk; choose 1, 2 or 3.");
    EXPECT_FALSE(image.SetHalf(4, FixtureSound(4).Lower(), error));
    EXPECT_TRUE(image.Bytes() == before);
}

TEST(DiskImage, BlankHalvesAreAcceptedWhateverTheirFill) {
    std::vector<uint8_t> bytes = FixtureImageBytes();
    SoundHalf blank(KeyboardHalf::Upper);
    // Read as program data, this fill would be far out of range: a top key of 0xE5 is 229, against
    // a maximum of 60. Loading must therefore recognise a blank half before it applies the ranges.
    blank.ProgramData().GetValues().fill(0xE5);
    PutHalf(bytes, 3, blank);
    const DiskImage image = Loaded(bytes);
    EXPECT_FALSE(image.IsSoundBlank(3)); // its lower half holds a sound
    SoundHalf h;
    ASSERT_TRUE(image.GetHalf(3, KeyboardHalf::Upper, h));
    EXPECT_TRUE(h.IsBlank());
}

// Every refusal says why; the image keeps what it held.
TEST(DiskImage, MalformedImagesAreRefusedEachWithItsReason) {
    const std::string sizeTail =
        ", but a Mirage disk image is 450,560 bytes (80 tracks of 5,632). Choose a raw .img "
        "image of a Mirage floppy.";
    const std::string damaged = " of the image is damaged or is not a Mirage sound (";
    struct Case {
        const char* what;
        // Spoils a fresh copy of the good image, so each case has one reason to be refused and the
        // whole message can be compared.
        std::function<void(std::vector<uint8_t>&)> spoil;
        std::string error;
    };
    // Offsets into a half count one leading byte, then 24 bytes for each wavesample. The top key
    // case gives 1 + 24 * 2 + 14 = 63, value 14 of wavesample 3, which the message numbers from 1.
    const std::vector<Case> cases = {
        {"empty", [](auto& b) { b.clear(); }, "The file is empty" + sizeTail},
        {"one byte", [](auto& b) { b.resize(1); }, "The file is 1 byte long" + sizeTail},
        {"one byte short", [](auto& b) { b.pop_back(); }, "The file is 450,559 bytes long" + sizeTail},
        {"one byte over", [](auto& b) { b.push_back(0); }, "The file is 450,561 bytes long" + sizeTail},
        {"a double-sided image", [](auto& b) { b.resize(2 * b.size()); },
         "The file is 901,120 bytes long" + sizeTail},
        {"third-party system",
         [](auto& b) {
             b[0] = 0x88;
             b[1] = 0x09;
             b[2] = 0x0B;
             b[3] = 0x05;
         },
         "This image holds a third-party operating system, whose disks are laid out "
         "differently. Only disks of the Mirage's own operating system can be read."},
        {"top key above its range", [](auto& b) { b[HalfOffset(1, false, 1 + 24 * 2 + 14)] = 61; },
         "Sound 1" + damaged + "lower half, wavesample 3: Top Key (72) is 61, outside 0 to 60). "
         "Nothing was loaded."},
        {"resonance of the upper half's last program",
         [](auto& b) { b[HalfOffset(3, true, 481 + 36 * 3 + 7)] = 161; },
         "Sound 3" + damaged + "upper half, program 4: Resonance (37) is 161, outside 0 to 160). "
         "Nothing was loaded."},
        {"end page 0", [](auto& b) { b[HalfOffset(2, false, 1 + 24 * 7 + 16)] = 0; },
         "Sound 2" + damaged + "lower half, wavesample 8: Wavesample End (61) is 0, outside 1 to "
         "255). Nothing was loaded."},
        {"a wavesample ending before it starts",
         [](auto& b) {
             // Bytes 112 and 113 of the half, the start and end page of wavesample 5. An end page
             // of 39 lies within 1 to 255, so the range check passes it and the comparison with
             // start page 40 has to refuse it.
             b[HalfOffset(2, true, 1 + 24 * 4 + 15)] = 40;
             b[HalfOffset(2, true, 1 + 24 * 4 + 16)] = 39;
         },
         "Sound 2" + damaged + "upper half, wavesample 5 ends on page 39, before its start page "
         "40). Nothing was loaded."},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = FixtureImageBytes();
        c.spoil(bytes);
        DiskImage image; // a new image: must stay one
        std::string error;
        EXPECT_FALSE(image.FromBytes(bytes, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(image.Bytes(), DiskImage().Bytes()) << c.what;
    }
}

TEST(DiskImage, FilesThatCannotBeReadOrWrittenSaySo) {
    TempDir dir;
    DiskImage image = Loaded(FixtureImageBytes());
    const std::vector<uint8_t> before = image.Bytes();
    std::string error;
    EXPECT_FALSE(image.Load(dir.File("missing.img"), error));
    EXPECT_EQ(error, "The disk image could not be read: cannot open " + dir.File("missing.img") +
                         ": No such file or directory.");
    // A large file is not read whole to find out it is too large.
    std::vector<uint8_t> big(3 * 450560, 0);
    dir.Write("big.img", big);
    EXPECT_FALSE(image.Load(dir.File("big.img"), error));
    EXPECT_EQ(error, "The file is 1,351,680 bytes long, but a Mirage disk image is 450,560 bytes "
                     "(80 tracks of 5,632). Choose a raw .img image of a Mirage floppy.");
    dir.Write("short.img", std::vector<uint8_t>(1000, 0));
    EXPECT_FALSE(image.Load(dir.File("short.img"), error));
    EXPECT_NE(error.find("1,000 bytes long"), std::string::npos) << error;
    // One check for all three failed loads: none of them may have touched the image already held.
    EXPECT_TRUE(image.Bytes() == before);

    // Saving into a folder that does not exist, or over a folder.
    EXPECT_FALSE(image.Save(dir.File("no/such/folder.img"), error));
    EXPECT_NE(error.find("The disk image was not saved: cannot write"), std::string::npos) << error;
    fs::create_directory(dir.File("folder"));
    EXPECT_FALSE(image.Save(dir.File("folder"), error));
    EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;

    // Saving over an existing file replaces it whole; a link stays a link.
    dir.Write("old.img", std::vector<uint8_t>(10, 7));
    // Saving through the link must reach old.img. Replacing the directory entry link.img itself
    // would leave a plain file there and old.img with its ten old bytes.
    fs::create_symlink(dir.File("old.img"), dir.File("link.img"));
    ASSERT_TRUE(image.Save(dir.File("link.img"), error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.File("link.img")));
    EXPECT_TRUE(dir.Read("old.img") == before);
}

// A save that fails part way (here: files may not grow past 4 KiB, as on a
// full disk) says why and leaves the old file, with its permissions, whole.
TEST(DiskImage, ASaveThatFailsPartWayKeepsTheOldFile) {
    TempDir dir;
    const std::vector<uint8_t> old(1000, 7);
    dir.Write("old.img", old);
    // Owner-only permissions differ from what a newly created file commonly gets, so a save that
    // swaps in a new file without copying them shows up below.
    ASSERT_EQ(chmod(dir.File("old.img").c_str(), 0600), 0);
    const DiskImage image = Loaded(FixtureImageBytes());
    std::string error;
    bool saved = true;
    {
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with EFBIG instead, whose text is the "File too large" expected below.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limit = before;
        // Lowers the soft limit and leaves the hard one, so the process may raise it again without
        // privileges. 4,096 bytes is well short of the 450,560 to be saved.
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        saved = image.Save(dir.File("old.img"), error);
        // The limit and the signal setting hold for the whole process. They are put back before
        // any check, as a failed ASSERT would return and leave them in force for later tests.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_TRUE(dir.Read("old.img") == old);
    EXPECT_EQ(dir.Entries(), 1u);
    // The word struct is needed because a function has the same name.
    struct stat st {};
    ASSERT_EQ(stat(dir.File("old.img").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Without the limit the same save replaces it, permissions kept.
    ASSERT_TRUE(image.Save(dir.File("old.img"), error)) << error;
    EXPECT_TRUE(dir.Read("old.img") == FixtureImageBytes());
    ASSERT_EQ(stat(dir.File("old.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DiskImage, TheConfigurationBlockHoldsTheReplysValuesAtTheirBytes) {
    // Byte within sector 5 of track 11 → configuration reply value index.
    const std::vector<std::pair<int, std::pair<size_t, size_t>>> layout = {
        {21, {1, 1}},   {22, {2, 2}},   {23, {3, 3}},   {24, {4, 4}},   {25, {5, 5}},
        {73, {6, 6}},   {74, {7, 7}},   {75, {8, 8}},   {76, {9, 9}},   {77, {10, 10}},
        {81, {15, 11}}, {82, {16, 12}}, {83, {17, 13}}, {84, {18, 14}}, {85, {19, 15}},
        {86, {20, 16}}, {87, {21, 17}},
    };
    std::vector<uint8_t> values(28);
    // Values 0xA0 to 0xBB, all different, so that one stored at another's byte is noticed.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint8_t>(0xA0 + i);
    const std::vector<uint8_t> reply = mirage_test::Reply(0x02, values);

    const std::vector<uint8_t> original = FixtureImageBytes();
    DiskImage image = Loaded(original);
    image.SetConfigurationFromReply(reply.data(), reply.size());
    std::vector<uint8_t> expected = original;
    for (const auto& [parameter, where] : layout) {
        // Byte and value index run together up to parameter 77, then part: parameter 81 takes
        // value 11 but sits at byte 15. Reply values outside the table, such as 0 and 18, must
        // leave no trace, which the comparison of the whole image checks.
        expected[kConfigSector + where.first] = values[where.second];
        EXPECT_EQ(image.ConfigurationValue(parameter), values[where.second]) << parameter;
    }
    EXPECT_TRUE(image.Bytes() == expected);
    // -1 means the block holds no such parameter. 26 and 88 lie just past the runs 21 to 25 and 81
    // to 87.
    EXPECT_EQ(image.ConfigurationValue(26), -1);
    EXPECT_EQ(image.ConfigurationValue(88), -1);
    EXPECT_FALSE(image.SetConfigurationValue(97, 1));
    ASSERT_TRUE(image.SetConfigurationValue(82, 15));
    EXPECT_EQ(image.Bytes()[kConfigSector + 16], 15);

    // A reply cut short sets only what it reached.
    DiskImage cut = Loaded(original);
    // Four bytes of header, then two bytes for each value: these 28 bytes carry values 0 to 11.
    // Parameter 81 uses value 11 and is still set; parameter 82 needs value 12 and keeps the byte
    // it had.
    const std::vector<uint8_t> shortReply(reply.begin(), reply.begin() + 4 + 2 * 12);
    cut.SetConfigurationFromReply(shortReply.data(), shortReply.size());
    EXPECT_EQ(cut.ConfigurationValue(77), values[10]);
    EXPECT_EQ(cut.ConfigurationValue(81), values[11]);
    EXPECT_EQ(cut.ConfigurationValue(82), original[kConfigSector + 16]);
}

} // namespace
} // namespace kestrel::test
