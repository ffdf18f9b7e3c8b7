#pragma once
// Import and export of audio files for the wave table, through libsndfile
// (every format it reads: WAV of any depth and encoding, AIFF, FLAC, Ogg and
// more) and libsamplerate. No Qt, so the whole conversion is tested and
// measured on its own.
//
// An import is: mixdown to mono (the average of the channels), conversion to
// the rate of a chosen Sample Time Adjust value, optional normalising, 8-bit
// conversion with triangular (TPDF) dither, every 0x00 raised to 0x01 (0x00
// ends a sample on the Mirage) and the length fitted to what one wave table
// holds. Only the part that is kept is read and converted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace kestrel {

// The most samples one wave table holds (its page count is one byte).
constexpr uint32_t kMaxImportSamples = 65535;

struct AudioFileInfo {
    std::string format; // "WAV (Microsoft), Signed 24 bit PCM"
    int channels = 0;
    int64_t frames = 0;
    int rate = 0;
    // 8-bit unsigned mono PCM in a plain WAV file: the document opens it
    // byte for byte as it is.
    bool plainMirageWav = false;
};

// What an import will give, known before anything is converted.
struct ImportPlan {
    int rate = 0;                // of the chosen Sample Time Adjust value
    int64_t convertedLength = 0; // the whole sound at that rate
    uint32_t length = 0;         // what the wave table gets
    int64_t cut = 0;             // samples left off the end
};

struct ImportOptions {
    uint8_t sampleTimeAdjust = 20;
    bool normalise = true;
    uint32_t ditherSeed = 0x4B455354;
};

ImportPlan PlanImport(int64_t frames, int fileRate, uint8_t sampleTimeAdjust);

// The steps, in the order an import runs them.
std::vector<float> MixDown(const float* interleaved, size_t frames, int channels);
// Converts to `length` samples at outRate (padded with silence when the
// input ends sooner). False, with the reason, when the rates cannot be
// converted.
bool Resample(const std::vector<float>& in, int inRate, int outRate, size_t length,
              std::vector<float>& out, std::string& error);
float Peak(const std::vector<float>& samples);
// Scales so that the peak stands just below full scale, where the dither
// never clips it. Silence stays silence.
void Normalise(std::vector<float>& samples);
// 8-bit unsigned samples around 0x80 with TPDF dither of one step either
// way, from 0x01 to 0xFF; input beyond full scale is clipped.
std::vector<uint8_t> ToSamplerBytes(const std::vector<float>& samples, uint32_t seed);

class AudioImporter {
public:
    AudioImporter() = default;
    ~AudioImporter();
    AudioImporter(const AudioImporter&) = delete;
    AudioImporter& operator=(const AudioImporter&) = delete;

    // False, with libsndfile's reason, when the file cannot be read as audio.
    bool Open(const std::string& path, std::string& error);
    const AudioFileInfo& Info() const { return m_info; }
    ImportPlan Plan(uint8_t sampleTimeAdjust) const;

    // Reads the part of the file that is kept and converts it; `plan` is the
    // one that Plan gave for the same value, and the samples have exactly its
    // length.
    bool Convert(const ImportOptions& options, std::vector<uint8_t>& samples, ImportPlan& plan,
                 std::string& error);

private:
    sf_private_tag* m_file = nullptr;
    AudioFileInfo m_info;
};

// Writes 8-bit sampler samples as a 16-bit mono PCM WAV file at `rate`,
// through a temporary file beside `path`, so a failure leaves an existing
// file as it was. False, with the reason.
bool ExportWav16(const std::string& path, const uint8_t* samples, size_t count, int rate,
                 std::string& error);

} // namespace kestrel
