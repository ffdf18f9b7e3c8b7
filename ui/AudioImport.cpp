/*
 * Turns an audio file into 8-bit samples for one wave table, and writes such samples back out as a
 * WAV file. Open leaves a handle and the file's facts in the importer; Plan and Convert work from
 * those facts, so Open has to succeed first. Convert reads only as many frames as the table can
 * use and hands each step's result to the next free function, none of which keeps state between
 * calls. Failures come back as false with a text in the error argument.
 */
#include "ui/AudioImport.h"

#include "mirage/MirConfigParams.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kestrel {

namespace {

// Full scale of the 8-bit samples either side of 0x80, and where a
// normalised peak stands: one dither step below it.
constexpr float kFullScale = 127.0f;
constexpr float kNormalisedPeak = 126.0f / 127.0f;

// Works for a major format or a subtype, whichever bits are set, and needs no open file, hence the
// null handle. A format libsndfile does not know gives an empty string, which Open leaves out of
// its description.
std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
        return std::string();
    return info.name;
}

// A small, fast generator, so a seed gives the same dither every time.
struct XorShift {
    uint32_t state;
    // A state of 0 would stay 0 through every shift and XOR, so a zero seed is replaced.
    explicit XorShift(uint32_t seed) : state(seed != 0 ? seed : 0x9E3779B9u) {}
    float Uniform() { // [0, 1)
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dropping 8 bits leaves 24, which a float holds exactly. The largest result is 16777215 /
        // 16777216, so rounding cannot bring it up to 1.
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

} // namespace

// Works out the lengths without touching the file. For 441000 frames at 44100 Hz and a plan rate
// of 22050, convertedLength is 220500, length is 65535 and cut is 154965. With no frames or no
// file rate the lengths stay 0, and a very short sound can also round to 0.
ImportPlan PlanImport(int64_t frames, int fileRate, uint8_t sampleTimeAdjust) {
    ImportPlan plan;
    plan.rate = static_cast<int>(SampleTimeToRate(sampleTimeAdjust));
    if (fileRate > 0 && frames > 0)
        plan.convertedLength = static_cast<int64_t>(
            std::llround(static_cast<double>(frames) * plan.rate / fileRate));
    plan.length = static_cast<uint32_t>(std::min<int64_t>(plan.convertedLength, kMaxImportSamples));
    plan.cut = plan.convertedLength - plan.length;
    return plan;
}

// Averages in double and then narrows. Frame f starts at f * channels, so frame 3 of a stereo file
// is made from elements 6 and 7. Without channels the result is silence of the asked length.
std::vector<float> MixDown(const float* interleaved, size_t frames, int channels) {
    std::vector<float> mono(frames);
    if (channels <= 0)
        return mono;
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        mono[f] = static_cast<float>(sum / channels);
    }
    return mono;
}

bool Resample(const std::vector<float>& in, int inRate, int outRate, size_t length,
              std::vector<float>& out, std::string& error) {
    // Filling the whole output with silence first means that each later path may write fewer than
    // `length` samples and still leave a complete result.
    out.assign(length, 0.0f);
    if (length == 0 || in.empty())
        return true;
    if (inRate == outRate) {
        std::copy_n(in.begin(), std::min(length, in.size()), out.begin());
        return true;
    }
    const double ratio = static_cast<double>(outRate) / inRate;
    // The rate is tested before the ratio is trusted, since a zero inRate makes the floating-point
    // division infinite. libsamplerate takes ratios from 1/256 to 256.
    if (inRate <= 0 || !src_is_valid_ratio(ratio)) {
        error = "libsamplerate cannot convert " + std::to_string(inRate) + " Hz to " +
                std::to_string(outRate) + " Hz.";
        return false;
    }
    SRC_DATA data{};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = static_cast<long>(in.size());
    data.output_frames = static_cast<long>(length);
    data.src_ratio = ratio;
    // The whole input is passed in one call, so the converter is told to flush what its filter
    // still holds.
    data.end_of_input = 1;
    const int result = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
    if (result != 0) {
        error = std::string("libsamplerate: ") + src_strerror(result);
        return false;
    }
    // What it did not make (the input ended) stays silent.
    return true;
}

float Peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

void Normalise(std::vector<float>& samples) {
    const float peak = Peak(samples);
    // Silence and an empty vector both have a peak of 0, which must not become a divisor.
    if (peak <= 0.0f)
        return;
    // A peak of 0.5 gives a gain of about 1.98 and lands on 126 steps. Dither adds less than one
    // step, so the result stays within 127.
    const float gain = kNormalisedPeak / peak;
    for (float& s : samples)
        s *= gain;
}

// The generator is made anew for each call, so the dither does not depend on earlier conversions.
std::vector<uint8_t> ToSamplerBytes(const std::vector<float>& samples, uint32_t seed) {
    XorShift random(seed);
    std::vector<uint8_t> bytes(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const float dither = random.Uniform() - random.Uniform(); // triangular, -1 to 1 step
        // The input is clipped before the dither is added, so the sum can still pass the byte
        // range: -1.0 with dither near -1 rounds to 0 and is raised to 1, while 1.0 with dither
        // near 1 rounds to 256 and is lowered to 255.
        const float x = std::clamp(samples[i], -1.0f, 1.0f) * kFullScale + dither;
        // 0x00 would end the sample on the sampler: the lowest value is 0x01.
        bytes[i] = static_cast<uint8_t>(std::clamp<long>(std::lround(x) + 128, 1, 255));
    }
    return bytes;
}

// ---- The importer -----------------------------------------------------------------------

AudioImporter::~AudioImporter() {
    if (m_file)
        sf_close(m_file);
}

// Drops the previous file and its facts before trying the new one, so a failed Open leaves the
// importer empty, not on the old file.
bool AudioImporter::Open(const std::string& path, std::string& error) {
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
    m_info = AudioFileInfo();
    SF_INFO info{};
    m_file = sf_open(path.c_str(), SFM_READ, &info);
    if (m_file == nullptr) {
        // There is no handle to ask after a failed open; a null one gives libsndfile's last open
        // error.
        error = sf_strerror(nullptr);
        return false;
    }
    // A length it cannot tell comes as a huge count.
    constexpr sf_count_t kLongest = sf_count_t{1} << 40;
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0 || info.frames > kLongest) {
        error = info.frames <= 0        ? "The file holds no sound."
                : info.frames > kLongest ? "The file does not say how long it is."
                                         : "The file gives no sample rate.";
        sf_close(m_file);
        m_file = nullptr;
        return false;
    }
    m_info.channels = info.channels;
    m_info.frames = info.frames;
    m_info.rate = info.samplerate;
    // The masks split the format word into container and encoding, and leave out the byte order
    // bits.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    m_info.format = FormatName(major);
    const std::string encoding = FormatName(subtype);
    if (!encoding.empty())
        m_info.format += (m_info.format.empty() ? "" : ", ") + encoding;
    m_info.plainMirageWav = major == SF_FORMAT_WAV && subtype == SF_FORMAT_PCM_U8 &&
                            info.channels == 1;
    return true;
}

ImportPlan AudioImporter::Plan(uint8_t sampleTimeAdjust) const {
    return PlanImport(m_info.frames, m_info.rate, sampleTimeAdjust);
}

bool AudioImporter::Convert(const ImportOptions& options, std::vector<uint8_t>& samples,
                            ImportPlan& plan, std::string& error) {
    if (m_file == nullptr) {
        error = "No audio file is open.";
        return false;
    }
    plan = Plan(options.sampleTimeAdjust);
    // Checked before any reading. It also rejects a plan rate of 0, which would otherwise be the
    // divisor for perSample below.
    if (!src_is_valid_ratio(static_cast<double>(plan.rate) / m_info.rate)) {
        error = "libsamplerate cannot convert " + std::to_string(m_info.rate) + " Hz to " +
                std::to_string(plan.rate) + " Hz.";
        return false;
    }
    // The file's frames that make the kept samples, and some after them for
    // the converter's filter.
    const double perSample = static_cast<double>(m_info.rate) / plan.rate;
    // From 44100 Hz to 22050 Hz perSample is 2, so a full table wants 131070 + 512 + 256 = 131838
    // frames. A shorter file is read whole.
    const int64_t wanted = static_cast<int64_t>(std::ceil(plan.length * perSample)) +
                           static_cast<int64_t>(std::ceil(256 * perSample)) + 256;
    const int64_t frames = std::min(m_info.frames, wanted);
    // An earlier Convert leaves the read position further on; going back to the start lets one
    // open file be converted again with other options.
    if (sf_seek(m_file, 0, SEEK_SET) < 0) {
        error = sf_strerror(m_file);
        return false;
    }
    std::vector<float> interleaved(static_cast<size_t>(frames) *
                                   static_cast<size_t>(m_info.channels));
    const sf_count_t read = sf_readf_float(m_file, interleaved.data(), frames);
    if (read <= 0 || sf_error(m_file) != SF_ERR_NO_ERROR) {
        error = read <= 0 && sf_error(m_file) == SF_ERR_NO_ERROR ? "The file holds no sound."
                                                                   : sf_strerror(m_file);
        return false;
    }
    // The count really read is used, not the one asked for, so a short read does not bring in the
    // zeros behind it.
    std::vector<float> mono = MixDown(interleaved.data(), static_cast<size_t>(read), m_info.channels);
    // Swapping with an empty vector gives the memory back before the resampler needs its own.
    std::vector<float>().swap(interleaved);
    std::vector<float> converted;
    if (!Resample(mono, m_info.rate, plan.rate, plan.length, converted, error))
        return false;
    // Done after the resampling, because the filter can change the peak, and on the kept samples
    // only, so a loud part that was cut off does not hold the level down.
    if (options.normalise)
        Normalise(converted);
    samples = ToSamplerBytes(converted, options.ditherSeed);
    return true;
}

// ---- Export -------------------------------------------------------------------------------

bool ExportWav16(const std::string& path, const uint8_t* samples, size_t count, int rate,
                 std::string& error) {
    if (samples == nullptr || count == 0) {
        error = "There are no samples to export.";
        return false;
    }
    if (rate <= 0) {
        error = "The wave table has no sample rate.";
        return false;
    }
    namespace fs = std::filesystem;
    const fs::path target(path);
    // For "kick.wav" this is ".kick.wav.part" in the same directory, so the rename at the end does
    // not have to cross file systems.
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".part");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(temporary.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = sf_strerror(nullptr);
        return false;
    }
    std::vector<short> frames(count);
    for (size_t i = 0; i < count; ++i)
        frames[i] = static_cast<short>((static_cast<int>(samples[i]) - 128) * 256);
    const sf_count_t written = sf_writef_short(file, frames.data(), static_cast<sf_count_t>(count));
    if (written != static_cast<sf_count_t>(count))
        error = sf_strerror(file);
    // Closing completes the WAV header, so its result counts as part of the writing and it has to
    // come before the rename. It runs after a failed write too, to release the handle.
    if (sf_close(file) != 0 && error.empty())
        error = "The file could not be completed.";
    std::error_code ec;
    if (error.empty()) {
        fs::rename(temporary, target, ec);
        if (ec)
            error = ec.message();
    }
    if (!error.empty()) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace kestrel
