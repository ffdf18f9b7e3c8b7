// Files exchanged with other programs: what Kestrel saves is read by
// libsndfile and sox; what sox and libsndfile write is loaded by Kestrel.
// Every file is made here, at test time.

#include "audio/WaveTableFile.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>

namespace {

using namespace audiotest;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using Texts = std::vector<std::string>;

// Runs a shell command and returns what it wrote to standard output, without the line ends at the
// tail, so that sox's "8000\n" compares equal to "8000". If the pipe can't be opened the result is
// empty, which fails the caller's comparison.
std::string Output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(Peers, LibsndfileAndSoxReadSavedTables) {
    // 1, 7 and 65535 are odd lengths, where a RIFF data chunk is followed by a pad byte that its
    // size must not count: a reader that reports 8 frames for 7 shows the size was written
    // wrongly. 65535 is also the most bytes a load keeps (see `keep` below).
    const struct {
        int32_t rate;
        uint32_t n;
    } cases[] = {{29412, 1000}, {8000, 1}, {44100, 65535}, {11025, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        TempDir dir;
        const fs::path path = dir / "saved.wav";
        const Bytes samples = Pattern(c.n, c.n);
        MirWaveTable t;
        Fill(t, samples, c.rate);
        ASSERT_TRUE(kestrel::SaveWaveTableFile(t, path.string()).Ok());

        // libsndfile wants the format field zeroed before it opens a file for reading, hence the
        // empty braces.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        // There is no handle to ask after a failed open; sf_strerror takes null then and gives the
        // error of that open.
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        // Container and sample type are compared as one value, so a file with the right samples in
        // another WAV flavour fails too.
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.samplerate, c.rate);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(c.n));
        // sf_read_raw counts bytes, not frames. With one channel of 8 bits both are c.n.
        std::vector<char> raw(c.n);
        EXPECT_EQ(sf_read_raw(f, raw.data(), c.n), static_cast<sf_count_t>(c.n));
        EXPECT_EQ(Bytes(raw.begin(), raw.end()), samples);
        // Decoded, an unsigned byte b is (b - 128) in the top byte.
        sf_seek(f, 0, SEEK_SET);
        // The raw read used up every frame, so without the seek back this read would return 0.
        std::vector<short> decoded(c.n);
        EXPECT_EQ(sf_read_short(f, decoded.data(), c.n), static_cast<sf_count_t>(c.n));
        // Byte 0 gives -32768, 128 gives 0 and 255 gives 32512. Checking the last sample also
        // shows that nothing was shifted or lost on the way.
        EXPECT_EQ(decoded[c.n - 1], static_cast<short>((samples[c.n - 1] - 128) * 256));
        sf_close(f);

        // The quotes keep the path one shell word. The leading space separates it from the option
        // letter before it.
        const std::string q = " '" + path.string() + "' 2>/dev/null";
        // KESTREL_SOX is a string literal, joined to the option at compile time. Each call asks
        // sox for one header field, so the whole output is the value.
        EXPECT_EQ(Output(KESTREL_SOX " --i -r" + q), std::to_string(c.rate));
        EXPECT_EQ(Output(KESTREL_SOX " --i -c" + q), "1");
        EXPECT_EQ(Output(KESTREL_SOX " --i -b" + q), "8");
        EXPECT_EQ(Output(KESTREL_SOX " --i -s" + q), std::to_string(c.n));
        EXPECT_EQ(Output(KESTREL_SOX " --i -e" + q), "Unsigned Integer PCM");
    }
}

// One sox command and what loading its file must give. An empty `refused` marks the file as
// accepted; only then are `encodingLine`, `warned` and `cut` looked at.
struct SoxFile {
    const char* name;
    std::string options; // output options for sox
    int32_t rate;
    // Seconds, handed to synth as text. 0.001 at 29412 makes 29 samples, an odd count; 10 at 8000
    // makes 80000, more than a table keeps.
    const char* duration;
    std::string encodingLine; // written on the error stream when accepted
    std::string refused;      // the message when refused
    std::string warned = {};  // what an accepted file's message says it holds; empty: none
    bool cut = false;         // longer than a wave table
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of SoxFile. It makes
// a failing case print its options instead of raw bytes.
void PrintTo(const SoxFile& s, std::ostream* os) {
    *os << s.options << " at " << s.rate;
}

class SoxFiles : public testing::TestWithParam<SoxFile> {};

TEST_P(SoxFiles, LoadTheirRawDataBytesOrAreRefused) {
    const SoxFile& s = GetParam();
    TempDir dir;
    const fs::path path = dir / "sox.wav";
    // With -n sox reads no input and synth makes the sound. The options stand before the output
    // path because sox applies them to the file that follows.
    const std::string command = std::string(KESTREL_SOX) + " -q -n -r " + std::to_string(s.rate) +
                                " " + s.options + " '" + path.string() + "' synth " + s.duration +
                                " sine 440 sine 660";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes file = ReadFile(path);
    // The expected bytes are cut out of sox's own file, so the test needs no knowledge of how sox
    // encodes the tones.
    const std::optional<Bytes> data = DataChunkBytes(file);
    ASSERT_TRUE(data.has_value());
    ASSERT_FALSE(data->empty());

    MirWaveTable t;
    // The table starts with known content and a rate that no case uses, so a load that changes
    // nothing can't pass as accepted, and a refused load can be shown to have left it alone.
    Fill(t, Pattern(10), 1234);
    const Snapshot before = Snap(t);
    CaptureStderr();
    const kestrel::FileResult result = kestrel::LoadWaveTableFile(t, path.string());
    const std::string log = GetCapturedStderr();
    const Texts& messages = result.messages;
    if (s.refused.empty()) {
        ASSERT_TRUE(result.Ok()) << log;
        if (s.warned.empty() && !s.cut) {
            EXPECT_TRUE(messages.empty());
        } else {
            // One message covers both remarks: a file that is converted in kind and also cut, such
            // as Pcm16StereoLong, still gives exactly one.
            ASSERT_EQ(messages.size(), 1u);
            if (!s.warned.empty()) {
                EXPECT_THAT(messages[0], HasSubstr("The file holds " + s.warned + " sound"));
                EXPECT_THAT(messages[0], HasSubstr("\"Import Audio...\""));
            }
            // Checked both ways: the text must be there when the file is cut and absent when it is
            // not.
            EXPECT_EQ(messages[0].find("were cut.") != std::string::npos, s.cut);
        }
        // 80000 bytes are kept as the first 65535, 29 bytes as all 29. The limit counts bytes, not
        // samples, so 16-bit stereo uses it up four times as fast as 8-bit mono.
        const size_t keep = std::min<size_t>(data->size(), 65535);
        EXPECT_EQ(Snap(t).data, Bytes(data->begin(), data->begin() + keep));
        EXPECT_EQ(t.GetSampleRate(), s.rate);
        EXPECT_THAT(log, HasSubstr(s.encodingLine));
    } else {
        EXPECT_FALSE(result.Ok());
        EXPECT_EQ(messages, Texts{s.refused});
        EXPECT_THAT(log, HasSubstr(s.refused + "\n"));
        // A refusal must leave both the samples and everything else in the snapshot as they were.
        EXPECT_EQ(Snap(t), before);
    }
}

const char kPcm8[] = "Encoding: 8-bit unsigned (excess-128) PCM\n";

// Both 24-bit cases are refused, but with different numbers: plain sox output carries type 65534,
// and -t wavpcm makes it write type 1. The lambda at the end names the tests, so each name must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sox, SoxFiles,
    testing::Values(
        SoxFile{"Pcm8", "-b 8 -c 1", 8000, "0.1", kPcm8, ""},
        SoxFile{"Pcm8OddLength", "-b 8 -c 1", 29412, "0.001", kPcm8, ""},
        SoxFile{"Pcm8Long", "-b 8 -c 1", 8000, "10", kPcm8, "", "", true},
        SoxFile{"Pcm16Stereo", "-b 16 -c 2", 22050, "0.1", "Encoding: 16-bit LSB PCM\n", "",
                "16-bit stereo"},
        SoxFile{"Pcm16StereoLong", "-b 16 -c 2", 44100, "1", "Encoding: 16-bit LSB PCM\n", "",
                "16-bit stereo", true},
        SoxFile{"ImaAdpcm", "-e ima-adpcm -c 1", 11025, "0.2",
                "Encoding: IMA ADPCM (Microsoft variant)\n", "", "IMA ADPCM mono"},
        SoxFile{"ImaAdpcmStereo", "-e ima-adpcm -c 2", 8000, "0.2",
                "Encoding: IMA ADPCM (Microsoft variant) (stereo)\n", "", "IMA ADPCM stereo"},
        SoxFile{"ALaw", "-e a-law -c 1", 8000, "0.1", "Encoding: ITU G.711 A-Law\n", "",
                "A-law mono"},
        SoxFile{"MuLaw", "-e mu-law -c 1", 8000, "0.1", "Encoding: ITU G.711 mu-Law\n", "",
                "\u00b5-law mono"},
        SoxFile{"Pcm24", "-b 24 -c 1", 48000, "0.05", "",
                "I don't support WAVE compression type 65534"},
        SoxFile{"Pcm24Plain", "-t wavpcm -b 24 -c 1", 48000, "0.05", "",
                "I don't support WAVE compression type 1"},
        SoxFile{"MsAdpcm", "-e ms-adpcm -c 1", 8000, "0.1", "",
                "I don't support WAVE compression type 2"},
        SoxFile{"Float", "-e floating-point -b 32 -c 1", 8000, "0.05", "",
                "I don't support WAVE compression type 3"},
        SoxFile{"Gsm", "-e gsm-full-rate -c 1", 8000, "0.1", "",
                "I don't support WAVE compression type 49"}),
    [](const testing::TestParamInfo<SoxFile>& info) { return std::string(info.param.name); });

// sox writes no INFO chunks into WAV files; libsndfile does, before or after
// the data depending on when the strings are set.
TEST(Peers, FilesWithListInfoChunksLoad) {
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "LIST before data" : "LIST after data");
        TempDir dir;
        const fs::path path = dir / "info.wav";
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | (before ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_U8);
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<short> samples(1001);
        // 538 * 61 = 32818 is past the range of short and wraps to -32718, so the samples take
        // both signs.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(i * 61);
        // Strings set ahead of the first write go into the header; the one set after the write can
        // only go behind the data.
        if (before) {
            sf_set_string(f, SF_STR_TITLE, "Kestrel test");
            sf_set_string(f, SF_STR_COMMENT, "made by libsndfile");
        }
        sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
        if (!before)
            sf_set_string(f, SF_STR_ARTIST, "late");
        sf_close(f);

        const Bytes file = ReadFile(path);
        const std::string text = AsString(file);
        const size_t list = text.find("LIST"), data = text.find("data");
        ASSERT_NE(list, std::string::npos);
        ASSERT_NE(data, std::string::npos);
        // Makes sure libsndfile really placed the chunk where this round needs it; otherwise both
        // rounds could test the same layout.
        ASSERT_EQ(list < data, before);

        MirWaveTable t;
        CaptureStderr();
        ASSERT_TRUE(kestrel::LoadWaveTableFile(t, path.string()).Ok());
        const std::string log = GetCapturedStderr();
        EXPECT_EQ(Snap(t).data, *DataChunkBytes(file));
        EXPECT_EQ(t.GetSampleRate(), 16000);
        // The log line is required only when the chunk stands ahead of the data.
        if (before) {
            EXPECT_THAT(log, HasSubstr("Ignoring unrecognized `LIST' chunk\n"));
        }
    }
}

} // namespace
