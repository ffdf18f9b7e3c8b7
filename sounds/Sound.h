#pragma once
// Whole sounds of the Mirage. A keyboard half holds one sound half: its
// program data (the 625 values of its program dump) and its wave memory
// (65,536 bytes, 256 pages of 256 samples). A sound is a lower and an upper
// half, as a disk stores it and as a backup fetches it.
//
// The program data is kept as raw values (MirProgramData), so a sound goes
// back to the sampler or to a disk exactly as it came; what the values mean
// is read through MirProgramDump, the same decoding the main form uses.

#include "mirage/MirProgramDump.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

enum class KeyboardHalf { Lower = 0, Upper = 1 };

// "lower" or "upper".
const char* HalfName(KeyboardHalf half);

// A run of whole pages of wave memory, first to last inclusive.
struct PageRange {
    int first = 0;
    int last = 0;
    size_t Offset() const { return static_cast<size_t>(first) * 256; }
    size_t Bytes() const { return last < first ? 0 : static_cast<size_t>(last - first + 1) * 256; }
    bool Contains(const PageRange& o) const { return first <= o.first && o.last <= last; }
    bool operator==(const PageRange& o) const { return first == o.first && last == o.last; }
};

// One wavesample as a list shows it.
struct WavesampleSummary {
    int number = 1;         // 1-8
    PageRange pages;        // start page (60) to end page (61)
    size_t samples = 0;     // pages × 256
    bool loop = false;      // loop switch (65)
    PageRange loopPages;    // loop start (62) to loop end (63)
    int loopEndFine = 0;    // 64: the sample within the loop end page, counted down from 255
    int topKey = 0;         // 72
};

class SoundHalf {
public:
    static constexpr size_t kPageSize = 256;
    static constexpr int kPageCount = 256;
    static constexpr size_t kWaveMemorySize = kPageSize * kPageCount; // 65,536
    static constexpr uint8_t kSilence = 0x80;

    // Program values all 0 (a blank half) and silent wave memory.
    explicit SoundHalf(KeyboardHalf which = KeyboardHalf::Lower);

    KeyboardHalf Which() const { return m_which; }
    void SetWhich(KeyboardHalf which) { m_which = which; }

    const MirProgramData& ProgramData() const { return m_program; }
    MirProgramData& ProgramData() { return m_program; }
    void SetProgramData(const MirProgramData& data) { m_program = data; }
    // The fields of the program data, decoded as a program dump reply is.
    MirProgramDump Decoded() const;

    // Always kWaveMemorySize bytes.
    const std::vector<uint8_t>& WaveMemory() const { return m_memory; }
    // Copies `count` bytes into wave memory from page `firstPage` on. False,
    // changing nothing, when they would not fit.
    bool WritePages(int firstPage, const uint8_t* bytes, size_t count);
    // Fills whole pages with one byte value (kSilence, as a rule).
    void FillPages(const PageRange& pages, uint8_t value);

    // Wavesample 1-8 (any other number gives the first, as the dump does).
    WavesampleSummary Wavesample(int n) const;
    // The wave memory wavesample n covers.
    std::vector<uint8_t> WavesampleBytes(int n) const;

    // The wavesamples whose pages, moved once each, cover every
    // wavesample's pages: a wavesample lying within another's pages is left
    // out (of equal ones the lowest number stays). In wavesample order.
    std::vector<int> CoveringWavesamples() const;
    // The pages no wavesample covers.
    std::vector<PageRange> UncoveredPages() const;

    // The program data upload that loads this half into the sampler.
    std::vector<uint8_t> ToUpload() const { return m_program.ToUpload(m_which == KeyboardHalf::Upper); }

    // True when every program value is the same byte: nothing was ever
    // stored here (a disk's unused half, a new image).
    bool IsBlank() const;

    // Whether the program data can be a real half's: every value with an
    // edit range inside it, and no wavesample ending before it starts.
    // Empty when it can; otherwise what is wrong, e.g. "wavesample 3: Top
    // Key (72) is 75, outside 0 to 60". A blank half passes.
    std::string CheckProgramData() const;

    bool operator==(const SoundHalf& o) const {
        return m_which == o.m_which && m_program == o.m_program && m_memory == o.m_memory;
    }
    bool operator!=(const SoundHalf& o) const { return !(*this == o); }

private:
    KeyboardHalf m_which;
    MirProgramData m_program;
    std::vector<uint8_t> m_memory;
};

class Sound {
public:
    Sound() : m_halves{SoundHalf(KeyboardHalf::Lower), SoundHalf(KeyboardHalf::Upper)} {}

    SoundHalf& Half(KeyboardHalf h) { return m_halves[h == KeyboardHalf::Upper ? 1 : 0]; }
    const SoundHalf& Half(KeyboardHalf h) const { return m_halves[h == KeyboardHalf::Upper ? 1 : 0]; }
    SoundHalf& Lower() { return m_halves[0]; }
    const SoundHalf& Lower() const { return m_halves[0]; }
    SoundHalf& Upper() { return m_halves[1]; }
    const SoundHalf& Upper() const { return m_halves[1]; }
    // Stores `half` as the half it says it is.
    void SetHalf(const SoundHalf& half) { Half(half.Which()) = half; }

    bool IsBlank() const { return m_halves[0].IsBlank() && m_halves[1].IsBlank(); }
    // Empty, or the first half's problem prefixed "lower half, " or "upper half, ".
    std::string CheckProgramData() const;

    bool operator==(const Sound& o) const { return m_halves == o.m_halves; }
    bool operator!=(const Sound& o) const { return !(*this == o); }

private:
    std::array<SoundHalf, 2> m_halves;
};

} // namespace kestrel
