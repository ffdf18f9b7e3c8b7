/*
 * Holds a keyboard half as raw program values plus its wave memory and answers questions about it:
 * which pages a wavesample covers, which wavesamples suffice to move them, which pages are left
 * over and whether the values are plausible. Wavesample() decodes the current program data afresh
 * on each call, and the page queries are built on it, so they follow a change to that data at
 * once.
 */
#include "sounds/Sound.h"

#include "mirage/ParameterTable.h"

#include <algorithm>

namespace kestrel {

const char* HalfName(KeyboardHalf half) { return half == KeyboardHalf::Upper ? "upper" : "lower"; }

SoundHalf::SoundHalf(KeyboardHalf which) : m_which(which), m_memory(kWaveMemorySize, kSilence) {}

MirProgramDump SoundHalf::Decoded() const {
    MirProgramDump dump;
    dump.FromProgramData(m_program);
    return dump;
}

bool SoundHalf::WritePages(int firstPage, const uint8_t* bytes, size_t count) {
    if (firstPage < 0 || firstPage >= kPageCount || (bytes == nullptr && count > 0))
        return false;
    const size_t offset = static_cast<size_t>(firstPage) * kPageSize;
    // The check on firstPage keeps offset below kWaveMemorySize, so this subtraction cannot wrap.
    // From page 255 the offset is 65,280 and 256 bytes still fit.
    if (count > kWaveMemorySize - offset)
        return false;
    std::copy_n(bytes, count, m_memory.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

void SoundHalf::FillPages(const PageRange& pages, uint8_t value) {
    // The range is clipped to the pages that exist: {250, 300} fills pages 250 to 255, and a range
    // that is reversed or wholly outside fills nothing.
    const int first = std::max(pages.first, 0);
    const int last = std::min(pages.last, kPageCount - 1);
    if (last < first)
        return;
    std::fill_n(m_memory.begin() + static_cast<std::ptrdiff_t>(first * kPageSize),
                static_cast<size_t>(last - first + 1) * kPageSize, value);
}

WavesampleSummary SoundHalf::Wavesample(int n) const {
    if (n < 1 || n > MirProgramData::kWavesamples)
        n = 1;
    const MirProgramDump dump = Decoded();
    const MirWaveSampleCtrlBlock& ws = dump.GetWaveSample(n);
    WavesampleSummary s;
    s.number = n;
    s.pages = {ws.GetWavesampleStart(), ws.GetWavesampleEnd()};
    s.samples = s.pages.Bytes();
    s.loop = ws.GetLoopSwitch() != 0;
    s.loopPages = {ws.GetLoopStart(), ws.GetLoopEnd()};
    s.loopEndFine = ws.GetLoopEndFine();
    s.topKey = ws.GetTopKey();
    return s;
}

std::vector<uint8_t> SoundHalf::WavesampleBytes(int n) const {
    // A wavesample that ends before it starts gives an empty vector, since Bytes() is 0 for such a
    // range.
    const PageRange pages = Wavesample(n).pages;
    const auto begin = m_memory.begin() + static_cast<std::ptrdiff_t>(pages.Offset());
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(pages.Bytes()));
}

std::vector<int> SoundHalf::CoveringWavesamples() const {
    std::array<PageRange, MirProgramData::kWavesamples> ranges;
    for (int n = 1; n <= MirProgramData::kWavesamples; ++n)
        ranges[static_cast<size_t>(n - 1)] = Wavesample(n).pages;
    std::vector<int> covering;
    for (int n = 1; n <= MirProgramData::kWavesamples; ++n) {
        const PageRange& r = ranges[static_cast<size_t>(n - 1)];
        if (r.Bytes() == 0)
            continue; // covers nothing
        bool inside = false;
        for (int m = 1; m <= MirProgramData::kWavesamples && !inside; ++m) {
            const PageRange& o = ranges[static_cast<size_t>(m - 1)];
            // Of two equal ranges only the lower number counts as the container; otherwise each
            // would drop the other and their pages would never be moved. If wavesamples 1 and 2
            // both cover pages 0 to 63 and 3 covers 10 to 20, only 1 of these three is kept.
            // Ranges that merely overlap are both kept.
            inside = m != n && o.Contains(r) && (!(o == r) || m < n);
        }
        if (!inside)
            covering.push_back(n);
    }
    return covering;
}

std::vector<PageRange> SoundHalf::UncoveredPages() const {
    std::array<bool, kPageCount> covered{};
    for (int n = 1; n <= MirProgramData::kWavesamples; ++n) {
        const PageRange r = Wavesample(n).pages;
        for (int p = r.first; p <= r.last; ++p)
            covered[static_cast<size_t>(p)] = true;
    }
    std::vector<PageRange> gaps;
    for (int p = 0; p < kPageCount; ++p) {
        if (covered[static_cast<size_t>(p)])
            continue;
        // A free page next to the last gap extends it, so free pages 4, 5, 6 and 9 come out as {4,
        // 6} and {9, 9}.
        if (!gaps.empty() && gaps.back().last == p - 1)
            gaps.back().last = p;
        else
            gaps.push_back({p, p});
    }
    return gaps;
}

bool SoundHalf::IsBlank() const {
    const auto& v = m_program.GetValues();
    return std::all_of(v.begin(), v.end(), [&v](uint8_t x) { return x == v[0]; });
}

std::string SoundHalf::CheckProgramData() const {
    // A uniform filling need not lie within the edit ranges, so a blank half has to be let through
    // before they are tested.
    if (IsBlank())
        return {};
    // The edit ranges are the parameter table's, as the form and the
    // remote editor use them.
    for (const ParameterInfo& p : MirageParameters()) {
        if (p.kind != ParamKind::Number || p.scope == ParamScope::Configuration)
            continue;
        const bool wave = p.scope == ParamScope::Wavesample;
        const int blocks = wave ? MirProgramData::kWavesamples : MirProgramData::kPrograms;
        for (int n = 1; n <= blocks; ++n) {
            // valueIndex counts from the start of a block, so one table entry is checked against
            // every wavesample or every program in turn.
            const uint8_t* block = wave ? m_program.Wavesample(n) : m_program.Program(n);
            const int v = block[p.valueIndex];
            if (v < p.minimum || v > p.maximum)
                return std::string(wave ? "wavesample " : "program ") + std::to_string(n) + ": " +
                       p.name + " (" + std::to_string(p.number) + ") is " + std::to_string(v) +
                       ", outside " + std::to_string(p.minimum) + " to " +
                       std::to_string(p.maximum);
        }
    }
    // Start and end page can each be within range and still contradict each other, as with start
    // 40 and end 39. Equal pages are fine: they make a wavesample of one page.
    for (int n = 1; n <= MirProgramData::kWavesamples; ++n) {
        const PageRange r = Wavesample(n).pages;
        if (r.last < r.first)
            return "wavesample " + std::to_string(n) + " ends on page " + std::to_string(r.last) +
                   ", before its start page " + std::to_string(r.first);
    }
    return {};
}

std::string Sound::CheckProgramData() const {
    for (const SoundHalf& h : m_halves) {
        const std::string problem = h.CheckProgramData();
        if (!problem.empty())
            return std::string(HalfName(h.Which())) + " half, " + problem;
    }
    return {};
}

} // namespace kestrel
