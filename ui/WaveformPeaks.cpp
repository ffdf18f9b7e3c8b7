#include "ui/WaveformPeaks.h"

#include <algorithm>

namespace kestrel {

namespace {
constexpr size_t kShifts[] = {4, 8, 12}; // blocks of 16, 256 and 4,096 samples

WaveformPeaks::Range Merge(WaveformPeaks::Range a, WaveformPeaks::Range b) {
    return {std::min(a.low, b.low), std::max(a.high, b.high)};
}
} // namespace

void WaveformPeaks::Assign(const uint8_t* samples, size_t count) {
    m_samples.assign(samples, samples + (samples ? count : 0));
    m_levels.clear();
    const std::vector<Range>* finer = nullptr;
    size_t finerShift = 0;
    for (size_t shift : kShifts) {
        Level level;
        level.shift = shift;
        const size_t size = size_t{1} << shift;
        const size_t blocks = (m_samples.size() + size - 1) / size;
        level.blocks.resize(blocks);
        for (size_t b = 0; b < blocks; ++b) {
            Range r{255, 0};
            if (finer == nullptr) {
                const size_t end = std::min(m_samples.size(), (b + 1) * size);
                for (size_t i = b * size; i < end; ++i)
                    r = Merge(r, {m_samples[i], m_samples[i]});
            } else {
                // Each block of this level is whole blocks of the finer one.
                const size_t per = size_t{1} << (shift - finerShift);
                const size_t end = std::min(finer->size(), (b + 1) * per);
                for (size_t i = b * per; i < end; ++i)
                    r = Merge(r, (*finer)[i]);
            }
            level.blocks[b] = r;
        }
        m_levels.push_back(std::move(level));
        finer = &m_levels.back().blocks;
        finerShift = shift;
    }
}

// The extremes of [begin, end) from level `level` down: whole blocks of the
// level are looked up, the ragged ends come from the finer levels, and the
// last few samples from the table itself.
WaveformPeaks::Range WaveformPeaks::Scan(size_t level, size_t begin, size_t end) const {
    Range r{255, 0};
    if (begin >= end)
        return r;
    if (level == 0 || level > m_levels.size()) {
        for (size_t i = begin; i < end; ++i)
            r = Merge(r, {m_samples[i], m_samples[i]});
        return r;
    }
    const Level& l = m_levels[level - 1];
    const size_t size = size_t{1} << l.shift;
    const size_t first = (begin + size - 1) / size; // first whole block
    const size_t last = end / size;                 // one past the last whole block
    if (first >= last)
        return Scan(level - 1, begin, end);
    r = Merge(r, Scan(level - 1, begin, first * size));
    for (size_t b = first; b < last; ++b)
        r = Merge(r, l.blocks[b]);
    return Merge(r, Scan(level - 1, last * size, end));
}

WaveformPeaks::Range WaveformPeaks::MinMax(size_t begin, size_t end) const {
    end = std::min(end, m_samples.size());
    if (begin >= end)
        return {};
    return Scan(m_levels.size(), begin, end);
}

} // namespace kestrel
