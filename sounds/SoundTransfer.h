#pragma once
// What moving a whole sound over MIDI involves, worked out from its program
// data alone, so that backing up and restoring can be planned, checked and
// reported without a sampler: which pages each wave dump carries, what a
// fetched dump must look like, how a half's wave memory is put together
// from the dumps, and how what the sampler sends back differs from what it
// was sent.
//
// A wave dump carries at most 65,535 samples (its page count is one byte).
// A wavesample over all 256 pages is one sample longer, so the last byte of
// wave memory can be neither fetched nor sent; every plan says so where it
// happens, and the byte is treated as unknown (silence in a backup, left as
// the sampler has it in a restore, not compared).

#include "sounds/Sound.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// The most samples one wave dump carries.
constexpr size_t kMaxWaveDumpSamples = 65535;

// F0 0F 01 type, page count (2), two nybbles a sample, checksum, F7.
constexpr size_t WaveDumpLength(size_t samples) { return 2 * samples + 8; }

// One wave dump of a sound: the wavesample selected for it and the pages it
// moves. Wavesamples within another's pages are moved with that one.
struct WaveRange {
    KeyboardHalf half = KeyboardHalf::Lower;
    int wavesample = 1; // 1-8
    PageRange pages;
    bool loop = false;  // the loop switch the half's program data holds

    // What the dump carries: the range's bytes, at most kMaxWaveDumpSamples.
    size_t Samples() const;
    // True for a range of all 256 pages: its last byte does not travel.
    bool LosesLastByte() const { return pages.Bytes() > kMaxWaveDumpSamples; }
    // "Upper wavesample 5 of 8".
    std::string StepName() const;
};

// The dumps that move a half's wave memory, in wavesample order.
std::vector<WaveRange> WaveRangesOf(const SoundHalf& half);

// Checks a fetched wave dump for the range and takes its samples: a whole
// message (F0 0F 01 … F7) of exactly WaveDumpLength(expected) bytes, every
// data byte a nybble, and the page count that length gives. False with the
// problem in plain words (a dump cut short, one of another wavesample's
// length, stray bytes inside it). The checksum is not required: the
// sampler's own is not settled.
bool TakeWaveDump(const uint8_t* bytes, size_t length, size_t expected,
                  std::vector<uint8_t>& samples, std::string& problem);

// A half fetched from the sampler: its program data, then each range's
// samples. Pages no wavesample covers are filled with silence, and so is a
// last byte that could not travel; Notes() says which.
class HalfAssembly {
public:
    HalfAssembly(KeyboardHalf which, const MirProgramData& program);

    const SoundHalf& Half() const { return m_half; }
    const std::vector<WaveRange>& Ranges() const { return m_ranges; }
    // False when the samples are not the range's (a planning fault).
    bool Put(const WaveRange& range, const std::vector<uint8_t>& samples);
    // One sentence per thing the user should know about the half.
    const std::vector<std::string>& Notes() const { return m_notes; }

private:
    SoundHalf m_half;
    std::vector<WaveRange> m_ranges;
    std::vector<std::string> m_notes;
};

// Program data sent and read back, value by value. Each mismatch names
// the half, the block and the value: "upper half, wavesample 3, value 14
// (Top Key (72)): sent 36, read back 35".
struct ProgramMismatch {
    KeyboardHalf half = KeyboardHalf::Lower;
    size_t index = 0; // 0-624
    uint8_t sent = 0;
    uint8_t received = 0;
    std::string Text() const;
};
// byMeaning compares the switches (loop, mono, mix) as on or off: the
// sampler keeps a switch that its keys have moved as 0 or 1, whatever byte
// it held for "on" before.
std::vector<ProgramMismatch> CompareProgramData(KeyboardHalf half, const MirProgramData& sent,
                                                const MirProgramData& received,
                                                bool byMeaning = false);

// Wave memory sent and read back for one range: empty when equal, else
// e.g. "lower wavesample 2 (pages 25–51): 3 bytes differ, the first at page
// 30, byte 17: sent 8A, read back 80". A last byte that did not travel is
// not compared.
std::string CompareWaveRange(const WaveRange& range, const std::vector<uint8_t>& sent,
                             const std::vector<uint8_t>& received);

// The block a value index lies in and its place there, e.g. "wavesample 3,
// value 14 (Top Key (72))", "program 2, value 6 (Cutoff Freq (36))",
// "segment lists, value 17", "header value".
std::string ProgramValueName(size_t index);

// "5–40" (with an en dash), "7" for one page.
std::string PagesText(const PageRange& pages);

} // namespace kestrel
