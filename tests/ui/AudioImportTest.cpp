// Import of audio files made here by libsndfile and sox: every format comes
// out at the length and rate the plan gave, with no 0x00, the level kept
// (or at full scale after normalising) and a 1 kHz sine still 1 kHz. The
// steps on their own: mixdown averages, dither is triangular and unbiased,
// 0x00 never appears. Export writes 16-bit WAV that libsndfile reads back.

#include "ui/AudioImport.h"

#include "mirage/MirConfigParams.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;

// A folder in the system's temporary directory, named by process id and removed with its contents
// on destruction. Two objects alive in one process would share the folder and the first to go
// would delete the other's files, so a test makes no more than one.
class Scratch {
public:
    Scratch() : m_dir(fs::temp_directory_path() / ("kestrel-import-" + std::to_string(getpid()))) {
        fs::create_directories(m_dir);
    }
    ~Scratch() {
        // With an error_code a failed removal is ignored; the throwing overload would end the
        // program from inside a destructor.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

private:
    fs::path m_dir;
};

// A 1 kHz sine of the given peak in every channel (the second channel at
// `second` times the first), written by libsndfile.
void WriteSine(const std::string& path, int format, int rate, int channels, int64_t frames,
               double peak, double second = 1.0) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<double> frame(static_cast<size_t>(channels));
    for (int64_t i = 0; i < frames; ++i) {
        // The phase is computed from the frame index rather than summed up, so rounding errors do
        // not build up over long files.
        const double x = peak * std::sin(2 * kPi * 1000.0 * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c)
            frame[static_cast<size_t>(c)] = c == 1 ? x * second : x;
        ASSERT_EQ(sf_writef_double(f, frame.data(), 1), 1);
    }
    sf_close(f);
}

// ASSERT_EQ returns from this helper only. When sox fails, the test is marked as failed but the
// caller runs on, and further failures follow from the missing file.
void Sox(const std::string& args) {
    const std::string command = std::string(KESTREL_SOX) + " " + args + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Level of the largest distance from the centre, 128, with 127 steps as 0 dB. A highest byte of
// 192 is 64 steps out and gives 20 * log10(64 / 127) = -5.95 dB. Bytes that are all 128 give minus
// infinity.
double PeakDb(const std::vector<uint8_t>& s) {
    int peak = 0;
    for (uint8_t v : s)
        peak = std::max(peak, std::abs(v - 128));
    return 20 * std::log10(peak / 127.0);
}

// Counts neighbouring samples on opposite sides of the centre, with 128 itself on the upper side.
// A sine crosses twice a cycle, so 1 kHz gives 2000 a second. Starting at 1 makes empty input and
// a single sample give 0.
int Crossings(const std::vector<uint8_t>& s) {
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        n += (s[i - 1] >= 128) != (s[i] >= 128);
    return n;
}

// One source file with what the importer has to report about it. The peak is the level expected
// when the sound is not normalised.
struct Made {
    const char* name;
    std::string file;
    int rate;
    int channels;
    int64_t frames;
    double peak; // of the sound, relative to full scale
};

// Each file is opened once and converted six times, at three sample times with and without
// normalising, so this also covers repeated Convert() calls on one open importer.
TEST(AudioImport, EveryFormatComesOutAsThePlanSaid) {
    Scratch dir;
    // These values are the expectations, and the calls below that make the files repeat them. A
    // change to one has to be made in both places.
    std::vector<Made> files = {
        {"16-bit stereo 44.1 kHz WAV", dir.Path("a.wav"), 44100, 2, 44100, 0.5},
        {"24-bit 48 kHz WAV", dir.Path("b.wav"), 48000, 1, 48000, 0.5},
        {"24-bit 48 kHz extensible WAV", dir.Path("c.wav"), 48000, 2, 24000, 0.7},
        {"float WAV", dir.Path("d.wav"), 44100, 1, 30000, 0.25},
        {"A-law WAV", dir.Path("e.wav"), 8000, 1, 8000, 0.5},
        {"AIFF by sox", dir.Path("f.aiff"), 22050, 1, 22050, 0.5},
        {"FLAC by sox", dir.Path("g.flac"), 48000, 2, 48000, 0.5},
        {"200,000 samples by sox", dir.Path("h.wav"), 44100, 1, 200000, 0.5},
    };
    WriteSine(files[0].file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100, 0.5);
    WriteSine(files[1].file, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 48000, 0.5);
    WriteSine(files[2].file, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 48000, 2, 24000, 0.7);
    WriteSine(files[3].file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 30000, 0.25);
    WriteSine(files[4].file, SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1, 8000, 0.5);
    Sox("-r 22050 -c 1 -n -b 16 " + files[5].file + " synth 22050s sine 1000 vol 0.5");
    Sox("-r 48000 -c 2 -n -b 24 " + files[6].file + " synth 48000s sine 1000 vol 0.5");
    Sox("-r 44100 -c 1 -n -b 16 " + files[7].file + " synth 200000s sine 1000 vol 0.5");
    SF_INFO ogg{};
    ogg.samplerate = 44100;
    ogg.channels = 1;
    ogg.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    // Vorbis is tested only where this libsndfile can write it. The entry is appended after the
    // fixed ones, so their indexes above stay valid.
    if (sf_format_check(&ogg)) {
        files.push_back({"Ogg Vorbis", dir.Path("i.ogg"), 44100, 1, 44100, 0.5});
        WriteSine(files.back().file, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1, 44100, 0.5);
    }

    for (const Made& m : files) {
        SCOPED_TRACE(m.name);
        kestrel::AudioImporter importer;
        std::string error;
        ASSERT_TRUE(importer.Open(m.file, error)) << error;
        EXPECT_EQ(importer.Info().rate, m.rate);
        EXPECT_EQ(importer.Info().channels, m.channels);
        EXPECT_EQ(importer.Info().frames, m.frames);
        EXPECT_FALSE(importer.Info().format.empty());
        EXPECT_FALSE(importer.Info().plainMirageWav);
        // These give 29,412, 50,000 and 10,101 Hz, so the 44.1 and 48 kHz files are converted both
        // up and down.
        for (uint8_t sta : {uint8_t{34}, uint8_t{20}, uint8_t{99}}) {
            SCOPED_TRACE("Sample Time Adjust " + std::to_string(sta));
            const kestrel::ImportPlan plan = importer.Plan(sta);
            const double seconds = static_cast<double>(m.frames) / m.rate;
            EXPECT_EQ(plan.rate, static_cast<int>(kestrel::SampleTimeToRate(sta)));
            // The 200,000-sample file at 50,000 Hz comes to 200000 / 44100 * 50000 = 226,757
            // samples, of which 65,535 are kept and 161,222 cut.
            EXPECT_EQ(plan.convertedLength, std::llround(seconds * plan.rate));
            EXPECT_EQ(plan.length, std::min<int64_t>(plan.convertedLength, 65535));
            EXPECT_EQ(plan.cut, plan.convertedLength - plan.length);
            for (bool normalise : {true, false}) {
                kestrel::ImportOptions options;
                options.sampleTimeAdjust = sta;
                options.normalise = normalise;
                std::vector<uint8_t> samples;
                kestrel::ImportPlan done;
                ASSERT_TRUE(importer.Convert(options, samples, done, error)) << error;
                EXPECT_EQ(done.length, plan.length);
                EXPECT_EQ(done.rate, plan.rate);
                // An assertion, because the level and frequency checks below mean nothing for a
                // result of the wrong length.
                ASSERT_EQ(samples.size(), plan.length);
                EXPECT_EQ(std::count(samples.begin(), samples.end(), 0), 0);
                // Full scale after normalising; the sound's own level otherwise.
                const double expected = normalise ? 0.0 : 20 * std::log10(m.peak);
                // A source peak of 0.5 should read -6.02 dB as it is and 0 dB normalised, each
                // within 1 dB.
                EXPECT_NEAR(PeakDb(samples), expected, 1.0) << (normalise ? "normalised" : "as is");
                // Still 1 kHz: two crossings a millisecond (the last 2 ms
                // spared for the converter's edge).
                const double kept = static_cast<double>(samples.size()) / plan.rate;
                // The allowance grows with the duration. One second expects 2000 crossings within
                // 6; a cut result of 65,535 samples at 10,101 Hz lasts 6.49 s and expects about
                // 12,976 within 17.
                EXPECT_NEAR(Crossings(samples), 2000 * kept, 4 + 2 * kept);
            }
        }
    }
}

TEST(AudioImport, TheCutIsWhatDoesNotFit) {
    // 200000 * 29412 / 44100 = 133,387.8, which rounds to the 133,388 expected below.
    const kestrel::ImportPlan plan = kestrel::PlanImport(200000, 44100, 34); // 29,412 Hz
    EXPECT_EQ(plan.rate, 29412);
    EXPECT_EQ(plan.convertedLength, 133388);
    EXPECT_EQ(plan.length, 65535u);
    EXPECT_EQ(plan.cut, 133388 - 65535);
    // 10,101 Hz is already the rate of sample time 99, so the length passes through unchanged and
    // nothing is cut.
    const kestrel::ImportPlan fits = kestrel::PlanImport(10000, 10101, 99);
    EXPECT_EQ(fits.length, 10000u);
    EXPECT_EQ(fits.cut, 0);
}

TEST(AudioImport, MixdownIsTheAverageOfTheChannels) {
    // Interleaved frames of left and right: (1 + 0) / 2 = 0.5, (0.5 - 0.5) / 2 = 0 and (-1 - 0.5)
    // / 2 = -0.75. These are exact in binary and can be compared for equality; the three-channel
    // case needs a tolerance.
    const float stereo[] = {1.0f, 0.0f, 0.5f, -0.5f, -1.0f, -0.5f};
    EXPECT_EQ(kestrel::MixDown(stereo, 3, 2), (std::vector<float>{0.5f, 0.0f, -0.75f}));
    const float three[] = {0.3f, 0.6f, 0.9f};
    EXPECT_NEAR(kestrel::MixDown(three, 1, 3).at(0), 0.6f, 1e-6);
    // Left at half, right at 0.3 of it: the average, not the sum or the left.
    Scratch dir;
    const std::string path = dir.Path("lr.wav");
    // The last argument is the ratio of right to left, 0.6. Peaks of 0.5 and 0.3 average to 0.4,
    // or -7.96 dB, while the sum would read -1.94 dB and the left channel alone -6.02 dB, both
    // well outside the tolerance.
    WriteSine(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 29412, 2, 29412, 0.5, 0.3 / 0.5);
    kestrel::AudioImporter importer;
    std::string error;
    ASSERT_TRUE(importer.Open(path, error)) << error;
    kestrel::ImportOptions options;
    options.sampleTimeAdjust = 34; // the file's rate: nothing converted
    options.normalise = false;
    std::vector<uint8_t> samples;
    kestrel::ImportPlan plan;
    ASSERT_TRUE(importer.Convert(options, samples, plan, error)) << error;
    // Within a dither step (0.17 dB at this level) and a little.
    EXPECT_NEAR(PeakDb(samples), 20 * std::log10(0.4), 0.3);
}

TEST(AudioImport, DitherIsTriangularUnbiasedAndNeverZero) {
    // Silence becomes 0x7F, 0x80 and 0x81 in the shares of triangular
    // dither of one step either way: 1/8, 3/4, 1/8.
    const size_t n = 200000;
    // The second argument is the seed. Being fixed, it gives the same counts on each run, so the
    // tolerances below cannot fail by chance.
    const std::vector<uint8_t> silence = kestrel::ToSamplerBytes(std::vector<float>(n, 0.0f), 7);
    std::map<int, size_t> counts;
    for (uint8_t v : silence)
        ++counts[v];
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_NEAR(counts[0x7F] / double(n), 0.125, 0.005);
    EXPECT_NEAR(counts[0x80] / double(n), 0.75, 0.005);
    EXPECT_NEAR(counts[0x81] / double(n), 0.125, 0.005);
    // A level between two steps comes out right on average.
    const std::vector<uint8_t> third =
        kestrel::ToSamplerBytes(std::vector<float>(n, 0.3f / 127.0f), 9);
    double sum = 0;
    for (uint8_t v : third)
        sum += v;
    // The input lies 0.3 of a step above the centre, hence 128.3. Plain rounding without dither
    // would turn each sample into 128 and lose the difference.
    EXPECT_NEAR(sum / n, 128.3, 0.01);
    // Full scale down, and beyond it, stops at 0x01 (0x00 ends a sample on
    // the sampler); up, at 0xFF. Dither moves them a step in.
    std::vector<float> extremes;
    // Puts 2000 samples on each side, half of them at full scale and half beyond it.
    for (int i = 0; i < 1000; ++i)
        extremes.insert(extremes.end(), {-1.0f, -1.5f, 1.0f, 2.0f});
    const std::vector<uint8_t> out = kestrel::ToSamplerBytes(extremes, 3);
    size_t lowest = 0;
    size_t highest = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (extremes[i] < 0) {
            ASSERT_GE(out[i], 0x01);
            ASSERT_LE(out[i], 0x02);
            lowest += out[i] == 0x01;
        } else {
            ASSERT_GE(out[i], 0xFE);
            highest += out[i] == 0xFF;
        }
    }
    // More than half of the 2000 samples on a side have to reach the limit itself, not just the
    // step next to it.
    EXPECT_GT(lowest, 1000u);
    EXPECT_GT(highest, 1000u);
    // The same seed gives the same bytes.
    EXPECT_EQ(kestrel::ToSamplerBytes(std::vector<float>(100, 0.1f), 5),
              kestrel::ToSamplerBytes(std::vector<float>(100, 0.1f), 5));
}

TEST(AudioImport, NormaliseLeavesSilenceAndRaisesThePeak) {
    // Silence has a peak of 0, and a gain found by dividing by it would turn the zeros into NaN.
    std::vector<float> silence(10, 0.0f);
    kestrel::Normalise(silence);
    EXPECT_EQ(silence, std::vector<float>(10, 0.0f));
    std::vector<float> quiet = {0.1f, -0.2f, 0.05f};
    kestrel::Normalise(quiet);
    // The target is one step below full scale, which leaves room for one step of dither.
    EXPECT_NEAR(kestrel::Peak(quiet), 126.0f / 127.0f, 1e-6);
    // One gain applies to all samples, so 0.1 and -0.2 keep their ratio and their signs.
    EXPECT_NEAR(quiet[0], -quiet[1] / 2, 1e-6);
}

TEST(AudioImport, ARateTheConverterCannotReachIsRefused) {
    // 4 MHz to 10,101 Hz is beyond libsamplerate's 1:256; to 50,000 Hz it is not.
    Scratch dir;
    const std::string path = dir.Path("fast.wav");
    // The ratios are 4000000 / 10101 = 396 and 4000000 / 50000 = 80. The 40,000 frames last 10 ms,
    // which makes 500 samples at 50,000 Hz.
    WriteSine(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4000000, 1, 40000, 0.5);
    kestrel::AudioImporter importer;
    std::string error;
    // Opening succeeds: the refusal depends on the target rate, which only Convert() is given.
    ASSERT_TRUE(importer.Open(path, error)) << error;
    kestrel::ImportOptions options;
    options.sampleTimeAdjust = 99;
    std::vector<uint8_t> samples;
    kestrel::ImportPlan plan;
    EXPECT_FALSE(importer.Convert(options, samples, plan, error));
    EXPECT_EQ(error, "libsamplerate cannot convert 4000000 Hz to 10101 Hz.");
    EXPECT_TRUE(samples.empty());
    // The same importer converts after a refusal, without being opened again.
    options.sampleTimeAdjust = 20;
    ASSERT_TRUE(importer.Convert(options, samples, plan, error)) << error;
    EXPECT_EQ(samples.size(), 500u);
}

TEST(AudioImport, APlainEightBitMonoWavIsToldApart) {
    Scratch dir;
    const std::string u8 = dir.Path("u8.wav");
    const std::string stereo = dir.Path("u8s.wav");
    WriteSine(u8, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 29412, 1, 1000, 0.5);
    // Differs from the first file only in its channel count, so that alone must clear the flag.
    WriteSine(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 29412, 2, 1000, 0.5);
    kestrel::AudioImporter importer;
    std::string error;
    ASSERT_TRUE(importer.Open(u8, error)) << error;
    EXPECT_TRUE(importer.Info().plainMirageWav);
    // Opens a second file on the same importer; Info() has to describe the new one, with nothing
    // left over from the first.
    ASSERT_TRUE(importer.Open(stereo, error)) << error;
    EXPECT_FALSE(importer.Info().plainMirageWav);
}

TEST(AudioImport, AFileLibsndfileCannotReadGivesItsReason) {
    Scratch dir;
    // The first entry gives its length because the text holds zero bytes, at which a plain C
    // string would end. The 36 bytes are the 35 written out and the closing zero.
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"junk.wav", std::string("RIFF\x24\x00\x00\x00WAVEjunk and more junk here", 36)},
        {"empty.wav", std::string()},
        {"text.flac", std::string("this is not a FLAC file at all, just words")},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.Path(f.name);
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before libsndfile opens it.
        std::ofstream(path, std::ios::binary) << f.bytes;
        // What libsndfile itself says about it.
        SF_INFO info{};
        SNDFILE* peer = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_EQ(peer, nullptr);
        // With no handle, sf_strerror reports the latest failed open. The text is copied here,
        // before the importer's attempt can replace it.
        const std::string reason = sf_strerror(nullptr);
        kestrel::AudioImporter importer;
        std::string error;
        EXPECT_FALSE(importer.Open(path, error));
        EXPECT_EQ(error, reason);
        EXPECT_FALSE(error.empty());
    }
    kestrel::AudioImporter importer;
    std::string error;
    EXPECT_FALSE(importer.Open(dir.Path("missing.wav"), error));
    // Only part of the message is compared, as the rest of its wording is not fixed by this test.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(AudioExport, SixteenBitWavAtTheTablesRate) {
    Scratch dir;
    const std::string path = dir.Path("out.wav");
    // The 0x00 at the end has to be exported like the other bytes; it does not end the table here,
    // so six frames are expected.
    const std::vector<uint8_t> table = {0x01, 0x40, 0x80, 0xC0, 0xFF, 0x00};
    std::string error;
    ASSERT_TRUE(kestrel::ExportWav16(path, table.data(), table.size(), 29412, error)) << error;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 29412);
    EXPECT_EQ(info.channels, 1);
    ASSERT_EQ(info.frames, 6);
    short got[6];
    ASSERT_EQ(sf_readf_short(f, got, 6), 6);
    sf_close(f);
    // Each byte is centred and scaled to 16 bits: 0x01 gives -32512, 0x80 gives 0, 0xFF gives
    // 32512 and 0x00 gives -32768.
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(got[i], (table[i] - 128) * 256) << i;
    // Nothing but the file is left in the folder.
    size_t entries = 0;
    // Counts whatever is not out.wav, such as a temporary file left behind by the export.
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        entries += e.path().filename() == "out.wav" ? 0 : 1;
    EXPECT_EQ(entries, 0u);

    // A folder that does not exist: the reason, no file.
    const std::string nowhere = dir.Path("no/such/folder/out.wav");
    EXPECT_FALSE(kestrel::ExportWav16(nowhere, table.data(), table.size(), 29412, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(nowhere));
    // An existing file stays as it was when the export fails.
    std::ofstream(dir.Path("keep.wav")) << "old";
    // A length of 0 makes the export fail even though the folder exists, so the old contents must
    // survive a refusal of the data as well.
    EXPECT_FALSE(kestrel::ExportWav16(dir.Path("keep.wav"), table.data(), 0, 29412, error));
    std::ifstream keep(dir.Path("keep.wav"));
    std::string old;
    keep >> old;
    EXPECT_EQ(old, "old");
}

} // namespace
