#include "emulator/MirageState.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

std::array<uint8_t, kProgramDumpValueCount> MirageHalf::DumpValues() const {
    std::array<uint8_t, kProgramDumpValueCount> v{};
    v[0] = header;
    for (size_t w = 0; w < kWavesamplesPerHalf; ++w)
        std::copy(wavesamples[w].begin(), wavesamples[w].end(),
                  v.begin() + kFirstWavesampleValue + w * kWavesampleValueCount);
    std::copy(undecoded.begin(), undecoded.end(), v.begin() + kFirstUndecodedValue);
    for (size_t p = 0; p < kProgramsPerHalf; ++p)
        std::copy(programs[p].begin(), programs[p].end(),
                  v.begin() + kFirstProgramValue + p * kProgramValueCount);
    return v;
}

void MirageHalf::SetDumpValues(const std::array<uint8_t, kProgramDumpValueCount>& v) {
    header = v[0];
    for (size_t w = 0; w < kWavesamplesPerHalf; ++w)
        std::copy_n(v.begin() + kFirstWavesampleValue + w * kWavesampleValueCount,
                    kWavesampleValueCount, wavesamples[w].begin());
    std::copy_n(v.begin() + kFirstUndecodedValue, kUndecodedValueCount, undecoded.begin());
    for (size_t p = 0; p < kProgramsPerHalf; ++p)
        std::copy_n(v.begin() + kFirstProgramValue + p * kProgramValueCount, kProgramValueCount,
                    programs[p].begin());
}

void MirageHalf::Load(const MirProgramData& program, const uint8_t* bytes, size_t size) {
    SetDumpValues(program.GetValues());
    const size_t n = bytes == nullptr ? 0 : std::min(size, kSampleMemorySize);
    memory.assign(kSampleMemorySize, 0x80);
    std::copy_n(bytes, n, memory.begin());
}

MirageHalf::Span MirageHalf::WavesampleSpan(size_t wavesample) const {
    const auto& ws = wavesamples[wavesample % kWavesamplesPerHalf];
    const size_t start = ws[WsValue::StartPage];
    const size_t end = std::max<size_t>(ws[WsValue::EndPage], start);
    const size_t count = std::min((end - start + 1) * kPageSize, kMaxDumpSamples);
    return {start * kPageSize, count};
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Unsigned 8-bit around 0x80; never 0, which ends a sample on the Mirage.
uint8_t ToSample(double x) {
    const long v = std::lround(128.0 + 100.0 * std::clamp(x, -1.0, 1.0));
    return static_cast<uint8_t>(std::clamp<long>(v, 1, 255));
}

enum class Wave { Sine, Square, Saw, Triangle, Organ, Pluck, Noise, Bell };

// Band-limited shapes from a few harmonics, so they sound like instruments
// rather than test signals. Periods divide the page size, so loops are seamless.
double Shape(Wave w, double phase) {
    double s = 0;
    switch (w) {
    case Wave::Sine:
        return std::sin(2 * kPi * phase);
    case Wave::Square:
        for (int h = 1; h <= 9; h += 2)
            s += std::sin(2 * kPi * h * phase) / h;
        return s * 1.1;
    case Wave::Saw:
        for (int h = 1; h <= 8; ++h)
            s += std::sin(2 * kPi * h * phase) / h;
        return s * 0.55;
    case Wave::Triangle:
        for (int h = 1; h <= 9; h += 2)
            s += ((h / 2) % 2 ? -1.0 : 1.0) * std::sin(2 * kPi * h * phase) / (h * h);
        return s * 0.8;
    case Wave::Organ:
        return 0.6 * std::sin(2 * kPi * phase) + 0.3 * std::sin(4 * kPi * phase) +
               0.15 * std::sin(8 * kPi * phase);
    default:
        return 0;
    }
}

void Fill(std::vector<uint8_t>& memory, size_t offset, size_t count, Wave w, int period,
          uint32_t seed) {
    uint32_t rng = seed * 2654435761u + 12345u;
    auto noise = [&rng]() {
        rng = rng * 1664525u + 1013904223u;
        return static_cast<double>(rng >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    };
    if (w == Wave::Pluck) {
        // A plucked string: a noise burst in a delay line that averages
        // itself down, so it decays and mellows like a real pluck.
        std::vector<double> line(static_cast<size_t>(period));
        for (auto& x : line)
            x = noise();
        for (size_t i = 0; i < count; ++i) {
            const size_t k = i % line.size();
            const double out = line[k];
            line[k] = 0.996 * 0.5 * (line[k] + line[(k + 1) % line.size()]);
            memory[offset + i] = ToSample(out * 0.95);
        }
        return;
    }
    double lowpassed = 0;
    for (size_t i = 0; i < count; ++i) {
        double x;
        if (w == Wave::Noise) {
            lowpassed = 0.7 * lowpassed + 0.3 * noise();
            x = lowpassed * 1.6;
        } else if (w == Wave::Bell) {
            const double t = static_cast<double>(i);
            const double env = std::exp(-t / (count / 4.0));
            x = env * (0.6 * std::sin(2 * kPi * t / period) +
                       0.3 * std::sin(2 * kPi * t * 2.76 / period) +
                       0.2 * std::sin(2 * kPi * t * 5.4 / period));
        } else {
            x = Shape(w, static_cast<double>(i % period) / period);
        }
        memory[offset + i] = ToSample(x);
    }
}

struct WavesampleLayout {
    int pages;
    Wave wave;
    int period;
    bool loop;
};

void SetAddress(std::array<uint8_t, kWavesampleValueCount>& ws, int low, unsigned address) {
    ws[low] = static_cast<uint8_t>(address & 0xFF);
    ws[low + 1] = static_cast<uint8_t>((address >> 8) & 0xFF);
}

void BuildHalf(MirageHalf& half, const std::array<WavesampleLayout, 8>& layout, uint32_t seed) {
    int page = 0;
    for (size_t n = 0; n < kWavesamplesPerHalf; ++n) {
        const WavesampleLayout& l = layout[n];
        auto& ws = half.wavesamples[n];
        const int startPage = page;
        const int endPage = page + l.pages - 1;
        // Sustained sounds loop over all but their first quarter; one-shots
        // keep loop points over their quiet tail with the loop off.
        const int loopStart = l.loop ? startPage + l.pages / 4 : endPage - 1;
        const int loopEnd = endPage;
        const unsigned loopEndFine = 0xFF;
        SetAddress(ws, WsValue::SampleStartLow, static_cast<unsigned>(startPage) * kPageSize);
        SetAddress(ws, WsValue::SampleEndLow, static_cast<unsigned>(endPage) * kPageSize + 0xFF);
        SetAddress(ws, WsValue::LoopStartAddressLow, static_cast<unsigned>(loopStart) * kPageSize);
        SetAddress(ws, WsValue::LoopEndAddressLow,
                   static_cast<unsigned>(loopEnd) * kPageSize + loopEndFine);
        ws[WsValue::LoopSwitch] = l.loop ? 1 : 0;
        ws[WsValue::CoarseTune] = static_cast<uint8_t>(1 + n % 5);
        ws[WsValue::FineTune] = static_cast<uint8_t>(120 + 4 * n);
        ws[WsValue::RelativeAmplitude] = static_cast<uint8_t>(40 + 2 * n);
        ws[WsValue::FilterRelative] = static_cast<uint8_t>(60 + 10 * n);
        ws[WsValue::FilterMaximum] = static_cast<uint8_t>(150 + 5 * n);
        ws[WsValue::TopKey] = static_cast<uint8_t>(std::min<size_t>(7 * (n + 1) + 4, 60));
        ws[WsValue::StartPage] = static_cast<uint8_t>(startPage);
        ws[WsValue::EndPage] = static_cast<uint8_t>(endPage);
        ws[WsValue::LoopStart] = static_cast<uint8_t>(loopStart);
        ws[WsValue::LoopEnd] = static_cast<uint8_t>(loopEnd);
        ws[WsValue::LoopEndFine] = static_cast<uint8_t>(loopEndFine);
        ws[WsValue::Value20] = 0;
        Fill(half.memory, static_cast<size_t>(startPage) * kPageSize,
             static_cast<size_t>(l.pages) * kPageSize, l.wave, l.period,
             seed + static_cast<uint32_t>(n));
        page = endPage + 1;
    }
    for (size_t i = 0; i < kUndecodedValueCount; ++i)
        half.undecoded[i] = static_cast<uint8_t>((i * 37 + seed) & 0x7F);
}

// Program values by block-relative index: mono, LFO freq, depth, detune, mix,
// mix vel sens, cutoff, resonance, kybd tracking, (unused), initial
// wavesample, mix switch, filter envelope A P D S R Av Pv Dk Sv Rv, amplitude
// envelope A P D S R Av Pv Dk Sv Rv, four unused.
using ProgramValues = std::array<uint8_t, kProgramValueCount>;
constexpr std::array<ProgramValues, 4> kLowerPrograms = {{
    {0, 30, 0, 0, 0, 0, 120, 20, 2, 0, 0, 0,
     0, 10, 20, 24, 12, 40, 20, 10, 30, 20,
     0, 4, 18, 28, 10, 60, 30, 20, 40, 30, 0, 0, 0, 0},
    {0, 45, 12, 8, 126, 40, 90, 60, 3, 0, 2, 1,
     2, 14, 16, 20, 8, 50, 24, 12, 36, 22,
     1, 6, 20, 26, 14, 64, 32, 22, 42, 32, 0, 0, 0, 0},
    {1, 20, 30, 0, 60, 10, 150, 100, 1, 0, 4, 0,
     0, 0, 31, 31, 4, 70, 40, 30, 50, 40,
     0, 0, 24, 31, 6, 80, 40, 30, 60, 50, 0, 0, 0, 0},
    {0, 60, 5, 20, 200, 90, 60, 10, 4, 0, 7, 1,
     8, 20, 12, 16, 20, 30, 16, 8, 20, 16,
     12, 18, 10, 20, 24, 40, 20, 12, 24, 20, 0, 0, 0, 0},
}};
constexpr std::array<ProgramValues, 4> kUpperPrograms = {{
    {0, 25, 8, 4, 100, 20, 140, 40, 2, 0, 1, 0,
     1, 12, 22, 26, 10, 44, 22, 12, 32, 24,
     2, 8, 16, 30, 12, 58, 28, 18, 38, 28, 0, 0, 0, 0},
    {1, 50, 20, 10, 30, 60, 110, 80, 3, 0, 3, 1,
     0, 6, 28, 18, 16, 56, 30, 20, 44, 36,
     0, 2, 22, 24, 18, 70, 36, 26, 48, 36, 0, 0, 0, 0},
    {0, 10, 40, 30, 250, 120, 198, 160, 0, 0, 5, 0,
     31, 31, 0, 0, 31, 124, 124, 124, 124, 124,
     31, 31, 0, 0, 31, 124, 124, 124, 124, 124, 0, 0, 0, 0},
    {0, 99, 99, 99, 0, 0, 0, 0, 4, 0, 6, 1,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
}};

} // namespace

MirageState MirageState::Initial() {
    MirageState s;
    // Values 1..27 in reply order (value 0 unused).
    s.config = {{
        0,
        50,  // 1  Master Tune (21)
        2,   // 2  Pitch Bender Range (22)
        20,  // 3  Velocity Sensitivity (23)
        63,  // 4  Upper/Lower Balance (24)
        0,   // 5  Program Link (25)
        34,  // 6  Sample Time Adjust (73): 29,412 samples/s
        120, // 7  Input Filter Freq (74)
        0,   // 8  Mic/Line (75): Line
        30,  // 9  Sampling Threshold (76)
        0,   // 10 Multisample (77)
        1,   // 11 Omni (81)
        0,   // 12 Channel (82): channel 1
        0,   // 13 Thru (83)
        1,   // 14 Mod Enable (84)
        0x10, // 15 Source start, high (85)
        0x00, // 16 Source start, low (86)
        0x7F, // 17 Source end, high (87)
        0xFF, // 18 Source end, low (88)
        0x00, // 19 Destination, high (89)
        0x00, // 20 Destination, low (90)
        1,   // 21 Destination Bank Select (94)
        36,  // 22 Scale Start (95)
        96,  // 23 Scale End (96)
        0,   // 24 External Comp (91)
        0,   // 25 Baud Rate (92)
        12,  // 26 Cartridge Filter Freq (93)
        33,  // 27 Software Version (97)
    }};

    // Page ranges differ in length and between the halves; each half fills
    // its 256 pages. Periods divide 256 so that looped pages join seamlessly.
    const std::array<WavesampleLayout, 8> lower = {{
        {16, Wave::Sine, 128, true},
        {24, Wave::Square, 64, true},
        {32, Wave::Saw, 128, true},
        {40, Wave::Triangle, 64, true},
        {32, Wave::Pluck, 97, false},
        {48, Wave::Noise, 1, true},
        {32, Wave::Organ, 128, true},
        {32, Wave::Pluck, 193, false},
    }};
    const std::array<WavesampleLayout, 8> upper = {{
        {24, Wave::Organ, 64, true},
        {32, Wave::Saw, 64, true},
        {16, Wave::Sine, 32, true},
        {48, Wave::Pluck, 131, false},
        {32, Wave::Square, 128, true},
        {40, Wave::Noise, 1, true},
        {32, Wave::Triangle, 128, true},
        {32, Wave::Bell, 48, false},
    }};
    // The header's meaning is unknown; distinct values tell the halves apart.
    s.halves[LowerHalf].header = 0x01;
    s.halves[UpperHalf].header = 0x02;
    BuildHalf(s.halves[LowerHalf], lower, 3);
    BuildHalf(s.halves[UpperHalf], upper, 11);
    s.halves[LowerHalf].programs = kLowerPrograms;
    s.halves[UpperHalf].programs = kUpperPrograms;
    return s;
}

} // namespace kestrel
