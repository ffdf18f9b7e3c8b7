// Whole sounds in the virtual Mirage: program data uploads taken into its
// halves, and a start from a sound of a disk image, so that backup and
// restore can be tested against it.
#include "ImageStart.h"
#include "MirageTestSupport.h"
#include "sounds/DiskImage.h"
#include "sounds/SoundFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// Replaces the sampler's sound as a whole and checks what it reports afterwards. Program data goes
// in as an upload message, and the next dump of that half must equal it byte for byte; a malformed
// upload must leave the old data in place. The MirageFromImage tests save a disk image to a
// temporary folder, turn one of its sounds into a MirageState with StateFromImage and hand that to
// StartFrom. From then on the model answers from that sound, and Reset returns to it.
TEST(MirageUpload, AnUploadBecomesTheHalfsProgramDataAndTheNextDumpReportsIt) {
    CollectingMirage m;
    const std::vector<uint8_t> upperBefore = m.Ask(SysExProgramDumpRequest(1));
    const MirProgramData lower = FixtureProgramData(31);
    EXPECT_EQ(m.Send(lower.ToUpload(false)), 1255u);
    EXPECT_TRUE(m.Take().empty()); // an upload is not answered
    EXPECT_EQ(m.model.GetCounters().programUploadsTaken, 1u);
    EXPECT_EQ(m.Ask(SysExProgramDumpRequest(0)), lower.ToUpload(false));
    EXPECT_EQ(m.Ask(SysExProgramDumpRequest(1)), upperBefore);

    const MirProgramData upper = FixtureProgramData(32);
    m.Send(upper.ToUpload(true));
    EXPECT_EQ(m.Ask(SysExProgramDumpRequest(1)), upper.ToUpload(true));
    EXPECT_EQ(m.Ask(SysExProgramDumpRequest(0)), lower.ToUpload(false));
    EXPECT_EQ(m.model.GetCounters().programUploadsTaken, 2u);
    EXPECT_EQ(m.model.GetCounters().messagesIgnored, 0u);
}

TEST(MirageUpload, AFetchedDumpSentBackRestoresIt) {
    CollectingMirage m;
    const std::vector<uint8_t> fetched = m.Ask(SysExProgramDumpRequest(0));
    // Edits on the panel: wavesample 1's top key and program 1's resonance.
    m.Send(SysExKeysRequest(MirageKey::Param, 7, 2, MirageKey::Value));
    m.Send(Down(3));
    m.Send(SysExKeysRequest(MirageKey::Param, 3, 7, MirageKey::Value));
    m.Send(Up(5));
    // Makes sure the edits took hold; otherwise the restore below would pass without having done
    // anything.
    ASSERT_NE(m.Ask(SysExProgramDumpRequest(0)), fetched);
    // The dump goes back unchanged: it has the same form as an upload, and its type byte names the
    // half.
    m.Send(fetched);
    EXPECT_EQ(m.Ask(SysExProgramDumpRequest(0)), fetched);
}

TEST(MirageUpload, TheWaveTableFollowsTheUploadedPages) {
    CollectingMirage m;
    MirProgramData data = FixtureProgramData(33);
    // Pages 100 to 103 are four pages, so 1024 samples from byte 25600 on. The upload carries page
    // numbers but no samples, so the reply must show what the upper half's memory holds there.
    data.Wavesample(2)[15] = 100; // start page
    data.Wavesample(2)[16] = 103; // end page
    m.Send(data.ToUpload(true));
    m.Send(SysExSelectWavesampleRequest(true, 2));
    const std::vector<uint8_t> samples = DumpSamples(m.Ask(SysExWaveTableRequest()));
    const auto& memory = m.model.State().halves[UpperHalf].memory;
    ASSERT_EQ(samples.size(), 4u * 256);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), memory.begin() + 100 * 256));
}

TEST(MirageUpload, ABrokenUploadChangesNothing) {
    const std::vector<uint8_t> good = FixtureProgramData(34).ToUpload(false);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> shortOne = good;
    // Losing one nybble leaves 1254 bytes and shifts the later pairs by half a value; the inserted
    // one makes 1256. The stray 7F below keeps the length at 1255 but is above 0F.
    shortOne.erase(shortOne.begin() + 700);
    std::vector<uint8_t> longOne = good;
    longOne.insert(longOne.begin() + 700, 0x01);
    std::vector<uint8_t> stray = good;
    stray[800] = 0x7F;
    const std::vector<Case> cases = {
        {"a nybble lost", shortOne}, {"a nybble added", longOne}, {"a byte that is no nybble", stray}};
    for (const Case& c : cases) {
        CollectingMirage m;
        const std::vector<uint8_t> before = m.Ask(SysExProgramDumpRequest(0));
        m.Send(c.bytes);
        EXPECT_EQ(m.model.GetCounters().programUploadsRejected, 1u) << c.what;
        EXPECT_EQ(m.Ask(SysExProgramDumpRequest(0)), before) << c.what;
    }

    // Realtime bytes on the wire are no part of it; pieces of any size join.
    CollectingMirage m;
    std::vector<uint8_t> withClock = good;
    // F8 is the MIDI clock, which may arrive in the middle of a SysEx message and must not be
    // counted as one of its nybbles.
    withClock.insert(withClock.begin() + 300, 0xF8);
    // 1256 bytes in sevens are 179 full pieces and one of 3; the min keeps that last piece from
    // reading past the end.
    for (size_t at = 0; at < withClock.size(); at += 7)
        m.Send(withClock.data() + at, std::min<size_t>(7, withClock.size() - at));
    EXPECT_EQ(m.model.GetCounters().programUploadsTaken, 1u);
    EXPECT_EQ(m.Ask(SysExProgramDumpRequest(0)), good);
}

// Gives a test its own folder for image files. The process number in the name keeps test programs
// that run at the same time apart.
class MirageFromImage : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("kestrel-mirage-image-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ec;
        // With an error_code, remove_all reports a failure there instead of throwing, so a folder
        // that cannot be removed does not fail the test.
        fs::remove_all(m_dir, ec);
    }
    std::string Save(const DiskImage& image, const std::string& name) {
        const std::string path = (m_dir / name).string();
        std::string error;
        EXPECT_TRUE(image.Save(path, error)) << error;
        return path;
    }
    // Uses EXPECT because gtest's ASSERT returns without a value and cannot stand in a function
    // that returns one; the same holds for Save. After a failed load the image is still handed
    // back, with the failure recorded.
    static DiskImage Fixture() {
        DiskImage image;
        std::string error;
        EXPECT_TRUE(image.FromBytes(FixtureImageBytes(), error)) << error;
        return image;
    }
    fs::path m_dir;
};

// Every dump and every wavesample of both halves comes from the image's sound.
TEST_F(MirageFromImage, AnswersDumpsAndWaveRequestsFromTheImagesSound) {
    const std::string path = Save(Fixture(), "three.img");
    MirageState state;
    std::string error;
    ASSERT_TRUE(StateFromImage(path, 2, state, error)) << error;
    CollectingMirage m;
    m.model.StartFrom(state);
    const Sound sound = FixtureSound(2);

    // The second pass runs after Reset, so it proves that the changes of the first are gone and
    // that the image's sound, not the built-in one, has come back.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(m.Ask(SysExProgramDumpRequest(0)), sound.Lower().ToUpload());
        EXPECT_EQ(m.Ask(SysExProgramDumpRequest(1)), sound.Upper().ToUpload());
        for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper}) {
            for (int n = 1; n <= 8; ++n) {
                m.Send(SysExSelectWavesampleRequest(h == KeyboardHalf::Upper, n));
                EXPECT_EQ(DumpSamples(m.Ask(SysExWaveTableRequest())), sound.Half(h).WavesampleBytes(n))
                    << HalfName(h) << " wavesample " << n << " pass " << pass;
            }
        }
        EXPECT_TRUE(m.model.State().halves[UpperHalf].memory == sound.Upper().WaveMemory());
        // The configuration is the built-in one.
        EXPECT_EQ(m.Ask(SysExConfigRequest()), MirageModel().ConfigurationReply());
        // Edits and uploads last until a reset, which goes back to the image's sound.
        m.Send(FixtureProgramData(99).ToUpload(false));
        m.Send(BuildWaveTableDump(std::vector<uint8_t>(512, 0x42)));
        // This looks at the program data alone. If Reset left the uploaded samples behind, the
        // memory comparison of the second pass would show it.
        ASSERT_NE(m.Ask(SysExProgramDumpRequest(0)), sound.Lower().ToUpload());
        m.model.Reset();
    }
}

// The built-in sampler's sound, fetched the way a backup fetches it, stored
// in an image and loaded into a second sampler, answers as the first did.
TEST_F(MirageFromImage, ASoundFetchedFromOneSamplerStartsAnother) {
    CollectingMirage first;
    Sound sound;
    for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper}) {
        const bool upper = h == KeyboardHalf::Upper;
        SoundHalf& half = sound.Half(h);
        const std::vector<uint8_t> dump = first.Ask(SysExProgramDumpRequest(upper ? 1 : 0));
        // Must come before the loop, because the wavesample list and the page numbers used there
        // depend on the decoded program data.
        half.ProgramData().Decode(dump.data(), dump.size());
        for (int n : half.CoveringWavesamples()) {
            first.Send(SysExSelectWavesampleRequest(upper, n));
            const std::vector<uint8_t> samples = DumpSamples(first.Ask(SysExWaveTableRequest()));
            ASSERT_TRUE(half.WritePages(half.Wavesample(n).pages.first, samples.data(), samples.size()));
        }
    }
    DiskImage image;
    std::string error;
    ASSERT_TRUE(image.SetSound(3, sound, error)) << error;
    const std::string path = Save(image, "backup.img");

    MirageState state;
    ASSERT_TRUE(StateFromImage(path, 3, state, error)) << error;
    CollectingMirage second;
    second.model.StartFrom(state);
    for (int bank : {0, 1})
        EXPECT_EQ(second.Ask(SysExProgramDumpRequest(bank)), first.Ask(SysExProgramDumpRequest(bank)));
    for (bool upper : {false, true})
        for (int n = 1; n <= 8; ++n) {
            // Both samplers get the same selection first, since a wave-table request means the
            // current wavesample. All eight are compared, though the copy fetched just those that
            // CoveringWavesamples listed.
            first.Send(SysExSelectWavesampleRequest(upper, n));
            second.Send(SysExSelectWavesampleRequest(upper, n));
            EXPECT_EQ(second.Ask(SysExWaveTableRequest()), first.Ask(SysExWaveTableRequest()))
                << (upper ? "upper " : "lower ") << n;
        }
}

// Covers a blank sound, a sound number beyond the disk's three and a file that was not saved. The
// first two messages are compared in full, so a change of wording fails here; the third is
// searched for one phrase.
TEST_F(MirageFromImage, ABlankSoundOrABadImageIsRefused) {
    MirageState state;
    std::string error;
    const std::string blank = Save(DiskImage(), "blank.img");
    EXPECT_FALSE(StateFromImage(blank, 1, state, error));
    EXPECT_EQ(error, "sound 1 of " + blank + " is blank: the image holds no sound there");
    const std::string three = Save(Fixture(), "three.img");
    EXPECT_FALSE(StateFromImage(three, 4, state, error));
    EXPECT_EQ(error, "there is no sound 4 on a Mirage disk; choose 1 to 3");
    EXPECT_FALSE(StateFromImage((m_dir / "none.img").string(), 1, state, error));
    EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
}

} // namespace
} // namespace kestrel::test
