#pragma once
// Sounds and disk images made here, for the tests: no sample file from
// anywhere else. The image's layout is written out from the floppy's
// geometry independently of DiskImage, so that the two check each other.

#include "mirage/MirProgramDump.h"
#include "mirage/ParameterTable.h"
#include "sounds/Sound.h"
#include "sounds/SoundTransfer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::test {

// A small, fixed pseudo-random sequence.
struct Lcg {
    explicit Lcg(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t state;
};

// Program data a real half could hold: every value with an edit range
// inside it, page ranges in order, and every other value (the sampler's
// pointers, the segment lists, unused values, the flags) arbitrary.
inline MirProgramData FixtureProgramData(uint32_t seed) {
    Lcg rng(seed);
    MirProgramData data;
    for (auto& v : data.GetValues())
        v = static_cast<uint8_t>(rng.Next());
    for (const ParameterInfo& p : MirageParameters()) {
        if (p.kind != ParamKind::Number || p.scope == ParamScope::Configuration)
            continue;
        const bool wave = p.scope == ParamScope::Wavesample;
        for (int n = 1; n <= (wave ? 8 : 4); ++n) {
            uint8_t* block = wave ? data.Wavesample(n) : data.Program(n);
            block[p.valueIndex] =
                static_cast<uint8_t>(p.minimum + rng.Next() % (p.maximum - p.minimum + 1u));
        }
    }
    // Eight wavesamples one after another, each 8 to 39 pages long, loops inside.
    int page = static_cast<int>(rng.Next() % 4);
    for (int n = 1; n <= 8; ++n) {
        uint8_t* ws = data.Wavesample(n);
        const int pages = 8 + static_cast<int>(rng.Next() % 24);
        ws[15] = static_cast<uint8_t>(page);
        ws[16] = static_cast<uint8_t>(std::min(page + pages - 1, 255));
        ws[17] = static_cast<uint8_t>(page + 1);
        ws[18] = ws[16];
        page = std::min(page + pages, 250);
    }
    return data;
}

// Wave memory that tells every byte apart from its neighbours and from other seeds.
inline std::vector<uint8_t> FixtureWaveMemory(uint32_t seed) {
    Lcg rng(seed ^ 0x5A5Au);
    std::vector<uint8_t> m(SoundHalf::kWaveMemorySize);
    for (auto& b : m)
        b = static_cast<uint8_t>(1 + rng.Next() % 255); // never the end marker 0
    return m;
}

inline SoundHalf FixtureHalf(KeyboardHalf which, uint32_t seed) {
    SoundHalf h(which);
    h.SetProgramData(FixtureProgramData(seed));
    const std::vector<uint8_t> m = FixtureWaveMemory(seed);
    h.WritePages(0, m.data(), m.size());
    return h;
}

inline Sound FixtureSound(uint32_t seed) {
    Sound s;
    s.SetHalf(FixtureHalf(KeyboardHalf::Lower, seed));
    s.SetHalf(FixtureHalf(KeyboardHalf::Upper, seed + 1000));
    return s;
}

// The geometry of a Mirage floppy.
constexpr size_t kTrack = 5632;
constexpr size_t kImageBytes = 80 * kTrack;
constexpr size_t kConfigSector = 11 * kTrack + 5120;

// Offset of byte n of sound s's half (program sector, then wave memory):
// 13 tracks from track 2 + 26 (s - 1) (+ 13 for the upper half), large
// sectors only.
inline size_t HalfOffset(int sound, bool upper, size_t n) {
    const size_t track = 2 + 26 * static_cast<size_t>(sound - 1) + (upper ? 13 : 0) + n / 5120;
    return track * kTrack + n % 5120;
}

inline void PutHalf(std::vector<uint8_t>& image, int sound, const SoundHalf& h) {
    const bool upper = h.Which() == KeyboardHalf::Upper;
    for (size_t i = 0; i < 625; ++i)
        image[HalfOffset(sound, upper, i)] = h.ProgramData().GetValue(i);
    for (size_t i = 0; i < 65536; ++i)
        image[HalfOffset(sound, upper, 1024 + i)] = h.WaveMemory()[i];
}

// An image as a Mirage might have written it: an operating system (its
// first four bytes 0, as the standard one's are), a configuration block,
// directory and sequence bytes on the small sectors, padding after the
// program values, and sounds made from seeds 1, 2 and 3 in the three slots.
inline std::vector<uint8_t> FixtureImageBytes() {
    std::vector<uint8_t> image(kImageBytes);
    Lcg rng(77);
    for (auto& b : image)
        b = static_cast<uint8_t>(rng.Next());
    std::fill_n(image.begin(), 4, 0);
    for (int s = 1; s <= 3; ++s) {
        const Sound sound = FixtureSound(static_cast<uint32_t>(s));
        PutHalf(image, s, sound.Lower());
        PutHalf(image, s, sound.Upper());
    }
    return image;
}

// Every offset that belongs to sound s: its program values and wave memory
// (not the padding of its program sector).
inline std::vector<bool> SoundBytes(int sound) {
    std::vector<bool> mine(kImageBytes, false);
    for (bool upper : {false, true}) {
        for (size_t i = 0; i < 625; ++i)
            mine[HalfOffset(sound, upper, i)] = true;
        for (size_t i = 0; i < 65536; ++i)
            mine[HalfOffset(sound, upper, 1024 + i)] = true;
    }
    return mine;
}

// The sound as a backup of a sampler holding `sound` gives it: the program
// data, each wavesample's pages, silence elsewhere (and in a last byte no
// dump can carry).
inline Sound AsBackedUp(const Sound& sound) {
    Sound expected;
    for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper}) {
        const SoundHalf& half = sound.Half(h);
        SoundHalf e(h);
        e.SetProgramData(half.ProgramData());
        for (const WaveRange& r : WaveRangesOf(half))
            e.WritePages(r.pages.first, half.WaveMemory().data() + r.pages.Offset(), r.Samples());
        expected.SetHalf(e);
    }
    return expected;
}

// A fixture sound with the loop on in wavesamples 1, 4 and 7 and off elsewhere.
inline Sound LoopedSound(uint32_t seed) {
    Sound s = FixtureSound(seed);
    for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper})
        for (int n = 1; n <= 8; ++n)
            s.Half(h).ProgramData().Wavesample(n)[8] = (n % 3 == 1) ? 1 : 0;
    return s;
}

} // namespace kestrel::test
