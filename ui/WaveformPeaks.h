#pragma once
// The lowest and highest sample of any range of a wave table, fast at every
// zoom: the table is kept with the minimum and maximum of every block of 16,
// 256 and 4,096 samples, so a range costs a few block lookups however long it
// is. No Qt: the waveform view draws from it, and it is measured on its own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

class WaveformPeaks {
public:
    struct Range {
        uint8_t low = 0;
        uint8_t high = 0;
    };

    WaveformPeaks() = default;
    // Copies the samples and computes the block levels.
    void Assign(const uint8_t* samples, size_t count);
    void Clear() { Assign(nullptr, 0); }

    size_t Size() const { return m_samples.size(); }
    bool Empty() const { return m_samples.empty(); }
    const std::vector<uint8_t>& Samples() const { return m_samples; }

    // The extremes of the samples [begin, end), cut to the table. An empty
    // range gives {0, 0}; callers ask only for non-empty ones.
    Range MinMax(size_t begin, size_t end) const;

private:
    struct Level {
        size_t shift = 0; // block size 1 << shift
        std::vector<Range> blocks;
    };
    Range Scan(size_t level, size_t begin, size_t end) const;

    std::vector<uint8_t> m_samples;
    std::vector<Level> m_levels; // finest first
};

} // namespace kestrel
