/*
 * Saves wave tables as WAV files and loads them back, through the stream loader, the path
 * functions and the table's own Serialize. Many loads go through LoadBytes, which feeds an
 * in-memory file to the loader and returns its messages, its stderr text and a snapshot of the
 * table. Failure tests fill the table first and compare snapshots, since a failed load must change
 * nothing. Saves run in temporary directories, some under a lowered file size limit, and the
 * directory listing shows whether anything was left behind. Damaged input comes from byte
 * builders, a buffer that throws, and cuts at successive lengths.
 */
#include "audio/WaveTableFile.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace audiotest;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using Texts = std::vector<std::string>;

// Compared in full with the loader's message, so a change of wording there has to be repeated
// here.
const char kNoise16Stereo[] =
    "The file holds 16-bit stereo sound, but the Mirage plays 8-bit mono: its bytes were loaded "
    "unchanged and the sampler will play them as noise. To convert the sound, use \"Import "
    "Audio...\" in the File menu.";
// The figures follow from the limit: 70,000 - 65,535 = 4,465.
const char kCut70000[] = "The file holds 70,000 bytes of sample data, more than the 65,535 a "
                         "wave table takes: the last 4,465 were cut.";

// A table with content, so that a failed load can be seen to leave it alone.
void Prefill(MirWaveTable& t) {
    // No file in these tests has a rate of 31250, so a load that sets the rate before it fails
    // shows up in the snapshot.
    Fill(t, Pattern(300, 99), 31250);
}

// The snapshot is taken after the load whether it succeeded or not, so a failed load can be
// compared with the state before it.
struct LoadResult {
    bool ok = false;
    Texts messages;
    std::string log;
    Snapshot table;
};

// Loads into the caller's table, which keeps its content between calls; a test can therefore
// prefill it, or load several files into it in turn.
LoadResult LoadBytes(const Bytes& file, MirWaveTable& t) {
    LoadResult r;
    MessageRecorder messages; // the file code itself shows nothing
    std::istringstream in(AsString(file));
    // GoogleTest allows one stderr capture at a time, so each CaptureStderr needs its
    // GetCapturedStderr before the next one starts.
    CaptureStderr();
    const kestrel::FileResult result = kestrel::LoadWaveTable(t, in);
    r.log = GetCapturedStderr();
    r.ok = result.Ok();
    r.messages = result.messages;
    EXPECT_TRUE(messages.texts.empty());
    r.table = Snap(t);
    return r;
}

TEST(WaveTableFile, SavedTableIsAPlainWavFileAndLoadsBack) {
    // The shortest table with data, a middle one, and the longest that a load keeps whole. 1 and
    // 65535 are odd, so they also show that no pad byte is added.
    for (uint32_t n : {1u, 1000u, 65535u}) {
        SCOPED_TRACE(n);
        TempDir dir;
        const fs::path path = dir / "table.wav";
        const Bytes samples = Pattern(n, n);
        MirWaveTable t;
        Fill(t, samples, 29412);
        const kestrel::FileResult saved = kestrel::SaveWaveTableFile(t, path.string());
        ASSERT_TRUE(saved.Ok());
        EXPECT_TRUE(saved.messages.empty());
        const Bytes f = ReadFile(path);
        ASSERT_EQ(f.size(), 44 + n);
        EXPECT_EQ(Get32(f, 4), 36 + n);
        EXPECT_EQ(Get16(f, 20), 1);
        EXPECT_EQ(Get16(f, 22), 1);
        EXPECT_EQ(Get32(f, 24), 29412u);
        // One byte per sample and one channel make the byte rate equal to the sample rate.
        EXPECT_EQ(Get32(f, 28), 29412u);
        EXPECT_EQ(Get16(f, 32), 1);
        EXPECT_EQ(Get16(f, 34), 8);
        EXPECT_EQ(Get32(f, 40), n);
        EXPECT_EQ(Bytes(f.begin() + 44, f.end()), samples);
        EXPECT_EQ(dir.Names(), Texts{"table.wav"}); // no temporary file left

        MirWaveTable back;
        CaptureStderr();
        const kestrel::FileResult loaded = kestrel::LoadWaveTableFile(back, path.string());
        // The text is dropped, but the call is needed: a capture left open would abort the program
        // at the next CaptureStderr.
        GetCapturedStderr();
        ASSERT_TRUE(loaded.Ok());
        EXPECT_EQ(Snap(back), Snap(t));
        EXPECT_TRUE(loaded.messages.empty());
    }
}

TEST(WaveTableFile, SerializeSavesAndLoadsByPath) {
    TempDir dir;
    const std::string path = (dir / "doc.wav").string();
    MirWaveTable t;
    Fill(t, Pattern(777), 20000);
    // The flag chooses the direction: true saves the table to the path, false loads it from there.
    ASSERT_TRUE(t.Serialize(path, true).Ok());
    MirWaveTable back;
    CaptureStderr();
    ASSERT_TRUE(back.Serialize(path, false).Ok());
    GetCapturedStderr();
    EXPECT_EQ(Snap(back), Snap(t));
}

TEST(WaveTableFile, EmptyTableSavesAnEmptyDataChunk) {
    TempDir dir;
    const fs::path path = dir / "empty.wav";
    MirWaveTable t;
    t.SetSampleRate(8000);
    const kestrel::FileResult r = kestrel::SaveWaveTableFile(t, path.string());
    // Success and a message can come together, so a caller has to show messages even when Ok() is
    // true. Such a file does not load back: an empty data chunk ends in "Failed to get data in WAV
    // file" in the cases further down.
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.messages, Texts{"No data found to save!"});
    const Bytes f = ReadFile(path);
    ASSERT_EQ(f.size(), 44u);
    EXPECT_EQ(Get32(f, 4), 36u);
    EXPECT_EQ(Get32(f, 24), 8000u);
    EXPECT_EQ(Get32(f, 40), 0u);
}

TEST(WaveTableFile, SaveIntoMissingFolderFails) {
    TempDir dir;
    MirWaveTable t;
    Fill(t, Pattern(10), 8000);
    const kestrel::FileResult r = kestrel::SaveWaveTableFile(t, (dir / "no" / "x.wav").string());
    EXPECT_EQ(r.status, kestrel::FileStatus::kCannotWrite);
    EXPECT_EQ(r.messages, Texts{"Failed to open output file"});
    // The missing folder is not created on the way to the failure.
    EXPECT_TRUE(dir.Names().empty());
}

TEST(WaveTableFile, SaveReplacesAnExistingFileKeepingItsModeAndLinks) {
    TempDir dir;
    const fs::path real = dir / "real.wav";
    const fs::path link = dir / "link.wav";
    WriteFile(real, Text("old content"));
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // The link's target is relative, so it is resolved against the folder of the link, not the
    // working directory.
    fs::create_symlink("real.wav", link);

    MirWaveTable t;
    Fill(t, Pattern(50), 8000);
    ASSERT_TRUE(kestrel::SaveWaveTableFile(t, link.string()).Ok());
    // Renaming a new file over the given path would leave a regular file here. The save has to
    // reach the link's target instead and carry over its mode 0640.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real).size(), 94u);
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Names(), (Texts{"link.wav", "real.wav"}));
}

// Runs in a child process: files may grow to 200 bytes only, so the save's
// writes fail part way. What it finds becomes its exit status.
[[noreturn]] void SaveUnderSizeLimit(const TempDir& dir, const fs::path& path,
                                     const Bytes& original) {
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write that passes the
    // limit return an error, which is what the save has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The hard limit goes down too, which an unprivileged process cannot undo; that does no harm
    // here, as the child exits at the end of the function.
    limit.rlim_cur = limit.rlim_max = 200;
    setrlimit(RLIMIT_FSIZE, &limit);
    MirWaveTable t;
    // 5000 samples and the 44-byte header need 5044 bytes, far past the limit of 200.
    Fill(t, Pattern(5000), 8000);
    const bool saved = kestrel::SaveWaveTableFile(t, path.string()).Ok();
    const bool same = ReadFile(path) == original;
    const bool clean = dir.Names() == Texts{"keep.wav"};
    std::error_code ec;
    // Must follow the two checks above, which still read the directory. The error_code overload
    // keeps a failed removal from throwing and so replacing the exit status.
    fs::remove_all(dir.path(), ec); // exit() skips the destructor
    // 3 means the save claimed success, 4 that the old file changed, 5 that the directory holds
    // something else than keep.wav. The first that applies wins, and 0 means all three were as
    // expected.
    std::exit(saved ? 3 : !same ? 4 : !clean ? 5 : 0);
}

// While it lives, files of this process may grow to `bytes` only, so writes
// past that fail as on a full disk (with "File too large" for a reason).
class FileSizeLimit {
public:
    // Both settings belong to the whole process, so anything else that writes a file during this
    // object's life is limited as well. The signal is ignored before the limit drops, so that no
    // write in between can end the process.
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Raising a hard limit again needs privileges; the soft one may move freely below it.
        limit.rlim_cur = bytes; // the hard limit stays, so this can be undone
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Reverse order of the constructor: the limit is lifted first, while SIGXFSZ is still
        // ignored.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_previous{};
    void (*m_signal)(int);
};

TEST(WaveTableFile, AWriteThatFailsSaysWhyAndKeepsTheOldFile) {
    TempDir dir;
    const fs::path path = dir / "keep.wav";
    const Bytes original = Pattern(3000, 3);
    WriteFile(path, original);
    MirWaveTable t;
    Fill(t, Pattern(20000), 8000);
    // The first target replaces an existing file, the second would create one. Both must end with
    // keep.wav unchanged and alone in the directory.
    for (const fs::path& target : {path, dir / "new.wav"}) {
        SCOPED_TRACE(target.string());
        kestrel::FileResult r;
        {
            // The save needs 20,044 bytes, so it breaks off part way. The limit ends with this
            // block, before the checks run.
            FileSizeLimit limit(4096);
            r = kestrel::SaveWaveTableFile(t, target.string());
        }
        EXPECT_EQ(r.status, kestrel::FileStatus::kCannotWrite);
        // The message names the path as given and ends with the system's text for the error.
        EXPECT_EQ(r.messages, Texts{"Cannot save " + target.string() + ": File too large."});
        EXPECT_EQ(ReadFile(path), original);
        EXPECT_EQ(dir.Names(), Texts{"keep.wav"}); // nothing half-written is left
    }
}

using WaveTableFileDeathTest = testing::Test;

// The save runs in a child process because its hard limit could not be lifted again here.
// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST_F(WaveTableFileDeathTest, FailedSaveLeavesTheExistingFileAsItWas) {
    // In this style the child starts the test program anew and runs this test from its top, so it
    // makes a TempDir of its own. That is why SaveUnderSizeLimit removes the directory itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const fs::path path = dir / "keep.wav";
    const Bytes original = Pattern(5000, 3);
    WriteFile(path, original);
    // The empty pattern matches any stderr output, so only the exit status decides.
    EXPECT_EXIT(SaveUnderSizeLimit(dir, path, original), testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(path), original);
}

TEST(WaveTableFile, LoadKeepsAtMost65535Bytes) {
    MirWaveTable t;
    const Bytes big = Pattern(70000);
    LoadResult r = LoadBytes(Canonical(44100, 16, 2, big), t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.table.data, Bytes(big.begin(), big.begin() + 65535));
    // 65,535 is 0xFFFF, which holds 255 full pages of 256 bytes.
    EXPECT_EQ(r.table.pageCount, 0xFF);
    // Both warnings arrive as one message, the noise text first, with a blank line between them.
    EXPECT_EQ(r.messages, Texts{std::string(kNoise16Stereo) + "\n\n" + kCut70000});

    // A table longer than a file can give back (from a dump) saves whole.
    TempDir dir;
    MirWaveTable dumped;
    // The 65,535 limit belongs to loading: Fill takes 70,000 bytes and the save writes them all,
    // so only the way back cuts the table.
    Fill(dumped, big, 8000);
    ASSERT_TRUE(kestrel::SaveWaveTableFile(dumped, (dir / "big.wav").string()).Ok());
    EXPECT_EQ(ReadFile(dir / "big.wav").size(), 44u + 70000);
    CaptureStderr();
    const kestrel::FileResult loaded = kestrel::LoadWaveTableFile(t, (dir / "big.wav").string());
    GetCapturedStderr();
    ASSERT_TRUE(loaded.Ok());
    EXPECT_EQ(t.GetLength(), 65535u);
    EXPECT_EQ(loaded.messages, Texts{kCut70000});
}

TEST(WaveTableFile, AnyPcmLayoutLoadsByteForByteWithTheFileRate) {
    MirWaveTable t;
    const Bytes samples = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}; // three 16-bit stereo halves
    // 1 and 10000000 are the ends of the range the loader accepts; a rate of 0 is refused as
    // damage in the malformed cases.
    for (uint32_t rate : {96000u, 1u, 10000000u}) {
        const LoadResult r = LoadBytes(Canonical(rate, 16, 2, samples), t);
        ASSERT_TRUE(r.ok);
        // No conversion takes place: 16-bit samples stay as their single bytes in file order, and
        // the rate is not scaled for the two channels.
        EXPECT_EQ(r.table.data, samples);
        EXPECT_EQ(r.table.rate, static_cast<int32_t>(rate));
        EXPECT_EQ(r.messages, Texts{kNoise16Stereo});
    }
}

// Bytes the sampler would play as noise load, with a word saying so; only
// 8-bit mono PCM loads silently.
TEST(WaveTableFile, SoundThatIsNot8BitMonoLoadsWithAWarning) {
    const Bytes d = Pattern(40);
    // The rest of the sentence is the same for each layout; only the words for bits or coding and
    // channels change.
    const char* const kTail = " sound, but the Mirage plays 8-bit mono: its bytes were loaded "
                              "unchanged and the sampler will play them as noise. To convert the "
                              "sound, use \"Import Audio...\" in the File menu.";
    // Extra format bytes for the IMA case. Without them the loader refuses the file, as the
    // malformed cases show.
    const Bytes ima = {2, 0, 0xF9, 1};
    const struct {
        Bytes fmt;
        const char* holds; // null: no warning
    } cases[] = {
        {Fmt(1, 1, 8000, 8), nullptr},
        {Fmt(1, 1, 8000, 4), nullptr}, // fewer bits still travel as one byte each
        {Fmt(1, 2, 8000, 8), "8-bit stereo"},
        {Fmt(1, 1, 8000, 16), "16-bit mono"},
        {Fmt(1, 6, 8000, 16), "16-bit 6-channel"},
        {Fmt(6, 1, 8000, 8), "A-law mono"},
        {Fmt(7, 2, 8000, 8), "\u00b5-law stereo"},
        {Fmt(0x11, 1, 8000, 4, ima), "IMA ADPCM mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holds ? c.holds : "8-bit mono");
        MirWaveTable t;
        const LoadResult r = LoadBytes(Riff(Cat({c.fmt, Chunk("data", d)})), t);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.table.data, d);
        // Even layouts that cause a warning count as a successful load, with the table replaced.
        if (c.holds == nullptr)
            EXPECT_TRUE(r.messages.empty());
        else
            EXPECT_EQ(r.messages, Texts{std::string("The file holds ") + c.holds + kTail});
    }
}

TEST(WaveTableFile, ALongFileSaysHowMuchWasCut) {
    MirWaveTable t;
    // 8-bit mono: only the cut is mentioned. Exactly 65,535 bytes: nothing is.
    LoadResult r = LoadBytes(Canonical(8000, 8, 1, Pattern(70000)), t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.messages, Texts{kCut70000});
    // The boundary itself: 65,535 bytes fit whole, so the cut message must not appear.
    r = LoadBytes(Canonical(8000, 8, 1, Pattern(65535)), t);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.messages.empty());
    // What the file holds counts, not what its data chunk declares.
    r = LoadBytes(Riff(Cat({Fmt(1, 1, 8000, 8), RawChunk("data", 0xFFFFFFFF, Pattern(1234567))})),
                  t);
    ASSERT_TRUE(r.ok);
    // 1,234,567 - 65,535 = 1,169,032. The declared size of 0xFFFFFFFF appears nowhere in the text,
    // so the count comes from the bytes read.
    EXPECT_EQ(r.messages, Texts{"The file holds 1,234,567 bytes of sample data, more than the "
                                "65,535 a wave table takes: the last 1,169,032 were cut."});
    // The format after a long data chunk is still found.
    r = LoadBytes(Riff(Cat({Chunk("data", Pattern(66000)), Fmt(1, 1, 22050, 8)})), t);
    ASSERT_TRUE(r.ok);
    // The format chunk lies behind all 66,000 data bytes, so this rate can only be found if the
    // loader goes on past the 65,535 it keeps.
    EXPECT_EQ(r.table.rate, 22050);
    EXPECT_EQ(r.messages, Texts{"The file holds 66,000 bytes of sample data, more than the "
                                "65,535 a wave table takes: the last 465 were cut."});
}

TEST(WaveTableFile, LoadFailuresLeaveTheTableAlone) {
    TempDir dir;
    MirWaveTable t;
    Prefill(t);
    const Snapshot before = Snap(t);
    {
        const kestrel::FileResult r = kestrel::LoadWaveTableFile(t, (dir / "missing.wav").string());
        // A missing file and an unknown format have different status values, so a caller can tell
        // them apart without reading the messages.
        EXPECT_EQ(r.status, kestrel::FileStatus::kCannotOpen);
        EXPECT_EQ(r.messages, Texts{"Failed to open wave file"});
        EXPECT_EQ(Snap(t), before);
    }
    {
        WriteFile(dir / "text.wav", Text("FORM....AIFFthis is not a wave file"));
        const kestrel::FileResult r = kestrel::LoadWaveTableFile(t, (dir / "text.wav").string());
        EXPECT_EQ(r.status, kestrel::FileStatus::kNotRecognised);
        // The order is part of the check: first that the format is unknown, then that the file is
        // no valid WAV.
        EXPECT_EQ(r.messages,
                  (Texts{"I don't recognize this format.", "Input file is not a valid WAV file"}));
        EXPECT_EQ(Snap(t), before);
    }
}

// Hands out its bytes up to a point, then throws what it was given.
class ThrowingBuffer : public std::streambuf {
public:
    // Copies the first `until` bytes, so the caller's data need not outlive the buffer; `until`
    // must not exceed the size of `bytes`.
    ThrowingBuffer(const Bytes& bytes, size_t until, std::function<void()> thrower)
        : m_bytes(bytes.begin(), bytes.begin() + until), m_thrower(std::move(thrower)) {
        Reset(0);
    }

protected:
    // The stream calls this once the get area is used up: with 30 bytes held, asking for the 31st
    // throws. The return is reached only if the thrower comes back.
    int_type underflow() override {
        m_thrower();
        return traits_type::eof();
    }
    // Lets the loader seek in the bytes held. The end is that of the shortened copy, not of the
    // full file, and a target outside it fails with -1 and leaves the position alone: with 30
    // bytes held, 30 is allowed and 31 is not.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : static_cast<off_type>(m_bytes.size());
        const off_type to = base + off;
        if (to < 0 || to > static_cast<off_type>(m_bytes.size()))
            return pos_type(off_type(-1));
        Reset(static_cast<size_t>(to));
        return pos_type(to);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    void Reset(size_t at) {
        // The whole copy is always the get area, and only the read position moves, so a seek never
        // needs a refill.
        setg(m_bytes.data(), m_bytes.data() + at, m_bytes.data() + m_bytes.size());
    }
    // The get area points into this vector, so it must not be resized after construction.
    std::vector<char> m_bytes;
    std::function<void()> m_thrower;
};

TEST(WaveTableFile, ExceptionsBecomeMessagesAndFailTheLoad) {
    const Bytes file = Canonical(8000, 8, 1, Pattern(400));
    // One case for each kind of exception the loader tells apart. bad_alloc and ios_base::failure
    // also derive from std::exception, so they have to be caught ahead of the general case, and
    // the thrown int shows that types outside that hierarchy are caught too.
    const struct {
        std::function<void()> thrower;
        const char* text;
    } cases[] = {
        {[] { throw kestrel::ArchiveException("archive"); }, "Got a CArchive exception"},
        {[] { throw std::bad_alloc(); }, "Got a CMemory exception"},
        {[] { throw std::ios_base::failure("file"); }, "Got a CFile exception"},
        {[] { throw std::runtime_error("other"); }, "Got a C exception"},
        {[] { throw 42; }, "Got a C exception"},
    };
    for (const auto& c : cases) {
        // The three points fall inside the 12-byte RIFF header, inside the format chunk and among
        // the samples, which start at 44. The last shows that samples already read do not reach
        // the table.
        for (size_t until : {size_t{6}, size_t{30}, size_t{200}}) {
            SCOPED_TRACE(std::string(c.text) + " after " + std::to_string(until));
            ThrowingBuffer buffer(file, until, c.thrower);
            std::istream in(&buffer);
            // Without this bit the stream swallows the exception and only sets badbit, and the
            // loader would see a plain read error.
            in.exceptions(std::ios::badbit); // the stream passes on what its buffer throws
            MirWaveTable t;
            Prefill(t);
            const Snapshot before = Snap(t);
            CaptureStderr();
            const kestrel::FileResult r = kestrel::LoadWaveTable(t, in);
            GetCapturedStderr();
            EXPECT_EQ(r.status, kestrel::FileStatus::kException);
            EXPECT_EQ(r.messages, Texts{c.text});
            EXPECT_EQ(Snap(t), before);
        }
    }

    // A stream that reports its end by throwing: a complete file still loads,
    // a cut one fails with the file message.
    for (size_t cut : {file.size(), file.size() - 100}) {
        std::istringstream in(AsString(Bytes(file.begin(), file.begin() + cut)));
        // With eofbit in the mask, running into the end throws ios_base::failure, hence the file
        // message for the cut stream. A complete file must load without letting that exception
        // count as a failure.
        in.exceptions(std::ios::eofbit | std::ios::failbit | std::ios::badbit);
        MirWaveTable t;
        CaptureStderr();
        const kestrel::FileResult r = kestrel::LoadWaveTable(t, in);
        GetCapturedStderr();
        if (cut == file.size()) {
            EXPECT_TRUE(r.Ok());
            EXPECT_EQ(t.GetLength(), 400u);
        } else {
            EXPECT_FALSE(r.Ok());
            // The data chunk declares 400 bytes and 300 are there. On a stream that does not
            // throw, the same cut would load what is left, as the next test shows.
            EXPECT_EQ(r.messages, Texts{"Got a CFile exception"});
        }
    }
}

TEST(WaveTableFile, EveryTruncationFailsCleanlyOrLoadsWhatIsThere) {
    const Bytes data = Pattern(100);
    const Bytes file = Canonical(22050, 8, 1, data);
    // The upper bound is included, so the last round loads the complete file.
    for (size_t len = 0; len <= file.size(); ++len) {
        SCOPED_TRACE(len);
        MirWaveTable t;
        Prefill(t);
        const Snapshot before = Snap(t);
        const LoadResult r = LoadBytes(Bytes(file.begin(), file.begin() + len), t);
        // Up to 12 bytes the RIFF id, size and WAVE id are not complete, so the file cannot be
        // recognised.
        if (len < 12) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.messages, (Texts{"I don't recognize this format.",
                                         "Input file is not a valid WAV file"}));
            EXPECT_EQ(r.table, before);
        } else if (len <= 44) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.messages, Texts{"Failed to get data in WAV file"});
            EXPECT_EQ(r.table, before);
        } else {
            // A data chunk cut short keeps the bytes that are there.
            EXPECT_TRUE(r.ok);
            EXPECT_TRUE(r.messages.empty());
            // The first 44 bytes are headers, so a file cut at 50 still gives 6 samples.
            EXPECT_EQ(r.table.data, Bytes(data.begin(), data.begin() + (len - 44)));
            EXPECT_EQ(r.table.rate, 22050);
        }
    }

    // With the format after the data, every cut inside the format chunk
    // fails with one message (a chunk too short for its fields is refused).
    const Bytes late = Riff(Cat({Chunk("data", data), Fmt(0x11, 2, 8000, 4, {2, 0, 0xF9, 1})}));
    // The format chunk starts at 12 + 8 + 100 = 120, and its body at 128. Shorter cuts would fall
    // into the data.
    for (size_t len = 120; len <= late.size(); ++len) {
        SCOPED_TRACE(len);
        MirWaveTable t;
        Prefill(t);
        const Snapshot before = Snap(t);
        const LoadResult r = LoadBytes(Bytes(late.begin(), late.begin() + len), t);
        if (r.ok) {
            EXPECT_EQ(r.table.data, data);
            EXPECT_EQ(r.messages.size(), 1u); // IMA ADPCM stereo: noise on the sampler
            EXPECT_THAT(r.messages.at(0), HasSubstr("IMA ADPCM stereo sound"));
        } else {
            EXPECT_EQ(r.messages.size(), 1u);
            EXPECT_EQ(r.table, before);
        }
        // Only the complete file may load; the log is printed to explain a mismatch.
        EXPECT_EQ(r.ok, len == late.size()) << r.log;
        // Cuts from 129 to 143 leave 1 to 15 of the 16 bytes a format needs. At 128 the chunk is
        // there but empty, and only the general checks above apply.
        if (len > 128 && len < 128 + 16) {
            EXPECT_THAT(r.messages[0], HasSubstr("its format chunk is only"));
        }
        if (len < 128) {
            EXPECT_EQ(r.messages, Texts{"No `fmt' chunk found?!?!"});
        }
    }
}

// One damaged file and what loading it must give. Empty messages mean that it has to load
// silently, so a file that loads with a warning does not fit in here. loaded and rate are compared
// only after a successful load, and an empty stderrHas leaves the log unchecked.
struct Malformed {
    const char* name;
    Bytes file;
    Texts messages = {}; // empty when the file loads
    Bytes loaded = {};   // what a successful load holds
    int32_t rate = 0;
    std::string stderrHas = {};
};

// Writes the size as given, without comparing it to the content, so it can be wrong in either
// direction. A true one would be 4 for the WAVE id plus the length of the content.
Bytes RiffSized(uint32_t size, const Bytes& content) {
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, size);
    PutId(b, "WAVE");
    return Cat({b, content});
}

std::vector<Malformed> MalformedFiles() {
    const Bytes d = Pattern(50);
    const Bytes fmt = Fmt(1, 1, 8000, 8);
    const Texts noData = {"Failed to get data in WAV file"};
    // The loop below wraps this chunk in five RIFF containers, and the case itself adds a sixth.
    // The loader must stop with an error instead of descending to the samples.
    Bytes deep = Chunk("data", d);
    for (int i = 0; i < 5; ++i)
        deep = Riff(deep);
    // The body ends with the two bytes for bits per sample, so its first 14 bytes lack just that
    // field and the first 15 hold half of it.
    const Bytes fmt16 = FmtBody(1, 1, 8000, 16);
    const Bytes fmt14(fmt16.begin(), fmt16.begin() + 14);
    // The short RIFF sizes are exact. 30 covers the WAVE id (4) and the format chunk (24) and ends
    // 2 bytes into the data header; 4 + 24 + 8 takes in the header of the junk chunk but none of
    // its 100 bytes. An empty format chunk is reported as compression type 0, not as too short.
    return {
        {"data size past the end", Riff(Cat({fmt, RawChunk("data", 1000, d)})), {}, d, 8000},
        {"data size 0xFFFFFFFF", Riff(Cat({fmt, RawChunk("data", 0xFFFFFFFF, d)})), {}, d, 8000},
        {"RIFF size 0xFFFFFFFF", RiffSized(0xFFFFFFFF, Cat({fmt, Chunk("data", d)})), {}, d, 8000},
        {"RIFF size 0 (streamed)", RiffSized(0, Cat({fmt, Chunk("data", d)})), {}, d, 8000},
        {"RIFF size past the end", RiffSized(5000, Cat({fmt, Chunk("data", d)})), {}, d, 8000},
        // The container ends inside the data header; what follows is no chunk.
        {"RIFF size too small for its data",
         RiffSized(30, Cat({fmt, Chunk("data", d)})),
         noData,
         {},
         0,
         "Outermost chunk is not RIFF ?!?!\n"},
        {"data size 0", Riff(Cat({fmt, Chunk("data", {})})), noData, {}},
        {"RIFF header only", Riff({}), noData, {}, 0, "I didn't find any sound data!?!?\n"},
        {"fmt size 0xFFFFFFFF",
         Riff(Cat({RawChunk("fmt ", 0xFFFFFFFF, FmtBody(1, 1, 8000, 8)), Chunk("data", d)})),
         noData,
         {}},
        {"text size 0xFFFFFFFF",
         Riff(Cat({fmt, RawChunk("ICMT", 0xFFFFFFFF, Text("abc")), Chunk("data", d)})),
         noData,
         {}},
        {"unknown chunk past the end",
         Riff(Cat({fmt, RawChunk("junk", 0x7FFFFFFF, {}), Chunk("data", d)})),
         noData,
         {},
         0,
         "Error: Chunk is too large to fit in container!?!?\n"},
        {"0xFFFFFFFF first chunk",
         Riff(Cat({RawChunk("abcd", 0xFFFFFFFF, {}), fmt, Chunk("data", d)})),
         noData,
         {}},
        {"deep nesting",
         Riff(Cat({fmt, deep})),
         noData,
         {},
         0,
         "Error in WAVE file: Chunks nested too deeply!?!?\n"},
        {"zero-length fmt",
         Riff(Cat({Chunk("fmt ", {}), Chunk("data", d)})),
         {"I don't support WAVE compression type 0"},
         {},
         0,
         "I don't support WAVE compression type 0\n"},
        {"fmt of 14 bytes",
         Riff(Cat({Chunk("fmt ", fmt14), Chunk("data", d)})),
         {"The file is damaged: its format chunk is only 14 bytes long, where every WAV file "
          "has 16. Nothing was loaded."},
         {},
         0,
         "The file is damaged: its format chunk is only 14 bytes long"},
        {"fmt of the tag alone",
         Riff(Cat({Chunk("fmt ", {1, 0}), Chunk("data", d)})),
         {"The file is damaged: its format chunk is only 2 bytes long, where every WAV file has "
          "16. Nothing was loaded."}},
        {"fmt of 1 byte",
         Riff(Cat({Chunk("fmt ", {1}), Chunk("data", d)})),
         {"The file is damaged: its format chunk is only 1 byte long, where every WAV file has "
          "16. Nothing was loaded."}},
        {"fmt of 15 bytes",
         Riff(Cat({Chunk("fmt ", Bytes(fmt16.begin(), fmt16.begin() + 15)), Chunk("data", d)})),
         {"The file is damaged: its format chunk is only 15 bytes long, where every WAV file "
          "has 16. Nothing was loaded."}},
        {"0 channels",
         Riff(Cat({Fmt(1, 0, 8000, 8), Chunk("data", d)})),
         {"The file is damaged: it says it has 0 channels (1 to 256 are possible). Nothing was "
          "loaded."}},
        {"65,535 channels",
         Riff(Cat({Fmt(1, 65535, 8000, 8), Chunk("data", d)})),
         {"The file is damaged: it says it has 65535 channels (1 to 256 are possible). Nothing "
          "was loaded."}},
        {"0 bits",
         Riff(Cat({Fmt(1, 1, 8000, 0), Chunk("data", d)})),
         {"The file is damaged: it says its samples have 0 bits. Nothing was loaded."}},
        {"rate 0",
         Riff(Cat({Fmt(1, 1, 0, 8), Chunk("data", d)})),
         {"The file is damaged: it says its sample rate is 0 samples per second (1 to 10000000 "
          "are possible). Nothing was loaded."}},
        {"rate 0xFFFFFFFF",
         Riff(Cat({Fmt(1, 1, 0xFFFFFFFF, 8), Chunk("data", d)})),
         {"The file is damaged: it says its sample rate is 4294967295 samples per second (1 to "
          "10000000 are possible). Nothing was loaded."}},
        {"A-law with 0 channels",
         Riff(Cat({Fmt(6, 0, 8000, 8), Chunk("data", d)})),
         {"The file is damaged: it says it has 0 channels (1 to 256 are possible). Nothing was "
          "loaded."}},
        {"no fmt",
         Riff(Chunk("data", d)),
         {"No `fmt' chunk found?!?!"},
         {},
         0,
         "No `fmt' chunk found?!?!\n"},
        {"IMA without its extra bytes",
         Riff(Cat({Fmt(0x11, 1, 8000, 4), Chunk("data", d)})),
         {"IMA ADPCM requires additional decompression data."},
         {},
         0,
         "IMA ADPCM requires additional decompression data.\n"},
        {"IMA with 3 bits",
         Riff(Cat({Fmt(0x11, 1, 8000, 3, {2, 0, 0xF9, 1}), Chunk("data", d)})),
         {"IMA ADPCM requires 4 bits per sample, not 3"},
         {},
         0,
         "IMA ADPCM requires 4 bits per sample, not 3\n"},
        {"24-bit PCM",
         Riff(Cat({Fmt(1, 1, 8000, 24), Chunk("data", d)})),
         {"I don't support WAVE compression type 1"},
         {},
         0,
         "I don't support WAVE compression type 1\n"},
        {"MS ADPCM",
         Riff(Cat({Fmt(2, 1, 8000, 4, Bytes(34, 0)), Chunk("data", d)})),
         {"I don't support WAVE compression type 2"},
         {},
         0,
         "I don't support MS ADPCM compression.\n"},
        {"not WAVE",
         Riff(Cat({fmt, Chunk("data", d)}), "AVI "),
         {"I don't recognize this format.", "Input file is not a valid WAV file"},
         {}},
        {"leaf too large for its container",
         RiffSized(4 + 24 + 8, Cat({fmt, RawChunk("junk", 100, Bytes(100, 1)), Chunk("data", d)})),
         noData,
         {},
         0,
         "Error: Chunk is too large to fit in container!?!?\n"},
    };
}

TEST(WaveTableFile, MalformedFilesFailCleanlyOrLoadWhatIsThere) {
    for (const Malformed& m : MalformedFiles()) {
        SCOPED_TRACE(m.name);
        MirWaveTable t;
        Prefill(t);
        const Snapshot before = Snap(t);
        const LoadResult r = LoadBytes(m.file, t);
        EXPECT_EQ(r.messages, m.messages);
        // A load succeeds exactly when the case lists no messages.
        EXPECT_EQ(r.ok, m.messages.empty());
        if (r.ok) {
            EXPECT_EQ(r.table.data, m.loaded);
            EXPECT_EQ(r.table.rate, m.rate);
        } else {
            EXPECT_EQ(r.table, before);
        }
        // The expected text may stand anywhere in the log, so other lines around it do no harm.
        if (!m.stderrHas.empty()) {
            EXPECT_THAT(r.log, HasSubstr(m.stderrHas));
        }
    }
}

} // namespace
