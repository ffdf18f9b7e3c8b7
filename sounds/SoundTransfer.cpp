/*
 * Turns a half's program data into a list of wave dumps, checks and decodes the dumps that arrive,
 * and compares what was sent with what was read back. WaveRangesOf makes the plan, and each
 * range's Samples() is the count the other steps must agree on: TakeWaveDump gets it as
 * `expected`, HalfAssembly::Put insists on it and CompareWaveRange compares that many bytes. A
 * fetched half starts as program data and silence, and its dumps are then written over it. Nothing
 * here talks to the sampler; failures come back as false or as text for the user.
 */
#include "sounds/SoundTransfer.h"

#include "mirage/Nybble.h"
#include "mirage/ParameterTable.h"
#include "mirage/WaveDumpShape.h"
#include "sounds/FileBytes.h"

#include <algorithm>

namespace kestrel {
namespace {

std::string Title(KeyboardHalf half) {
    return half == KeyboardHalf::Upper ? "Upper" : "Lower";
}

// The parameter a block-relative value stands for, if any.
const ParameterInfo* ParameterAt(ParamScope scope, size_t valueIndex) {
    // Scans the whole table and takes the first entry that fits. The scope must match too, since
    // value indexes start again at 0 in each kind of block.
    for (const ParameterInfo& p : MirageParameters())
        if (p.scope == scope && p.valueIndex == static_cast<int>(valueIndex))
            return &p;
    return nullptr;
}

} // namespace

std::string PagesText(const PageRange& pages) {
    if (pages.first == pages.last)
        return std::to_string(pages.first);
    return std::to_string(pages.first) + "\u2013" + std::to_string(pages.last);
}

size_t WaveRange::Samples() const {
    // Only a range of all 256 pages is shortened, from 65,536 to 65,535. The next smaller one, 255
    // pages, has 65,280 bytes and travels whole. A range that ends before it starts gives 0.
    return std::min(pages.Bytes(), kMaxWaveDumpSamples);
}

std::string WaveRange::StepName() const {
    return Title(half) + " wavesample " + std::to_string(wavesample) + " of " +
           std::to_string(MirProgramData::kWavesamples);
}

std::vector<WaveRange> WaveRangesOf(const SoundHalf& half) {
    std::vector<WaveRange> ranges;
    // Wavesamples that only partly overlap both stay in the list, so the pages they share travel
    // twice and the later dump's bytes remain. The loop switch is copied along for the caller; it
    // has no effect on which pages are moved.
    for (int n : half.CoveringWavesamples()) {
        const WavesampleSummary w = half.Wavesample(n);
        WaveRange r;
        r.half = half.Which();
        r.wavesample = n;
        r.pages = w.pages;
        r.loop = w.loop;
        ranges.push_back(r);
    }
    return ranges;
}

bool TakeWaveDump(const uint8_t* bytes, size_t length, size_t expected,
                  std::vector<uint8_t>& samples, std::string& problem) {
    // For one page, 256 samples, this is 520 bytes; for the longest dump, 65,535 samples, it is
    // 131,078.
    const size_t want = WaveDumpLength(expected);
    // Must come first: the next test reads bytes[length - 1], which needs at least one byte.
    if (bytes == nullptr || length == 0) {
        problem = "nothing arrived";
        return false;
    }
    if (length < 6 || bytes[0] != 0xF0 || bytes[1] != 0x0F || bytes[2] != 0x01 ||
        bytes[length - 1] != 0xF7) {
        problem = "the reply is no wave dump of the Mirage (" + GroupedNumber(length) + " bytes)";
        return false;
    }
    // From here on the length is exactly `want`, and the fixed positions read below rely on that.
    // The last sample ends at byte 2 * expected + 5, followed by the checksum and F7.
    if (length != want) {
        // A whole dump of another length is another wavesample's; anything
        // else lost bytes on the way or gained some.
        const size_t got = WaveDumpSamples(bytes, length);
        if (got > 0)
            problem = "the sampler sent a dump of " + GroupedNumber(got) + " samples where " +
                      GroupedNumber(expected) +
                      " were expected: it sent another wavesample, so a "
                      "key press was lost on the way";
        else if (length < want)
            problem = "the dump was cut short: " + GroupedNumber(length) + " of " +
                      GroupedNumber(want) + " bytes arrived";
        else
            problem = "the dump is " + GroupedNumber(length) + " bytes long where " +
                      GroupedNumber(want) + " were expected: bytes were added on the way";
        return false;
    }
    // Covers the page count and the samples. `i + 2 < length` stops short of the last two bytes,
    // the checksum and F7, which need not be nybbles.
    for (size_t i = 4; i + 2 < length; ++i)
        if (bytes[i] > 0x0F) {
            problem = "byte " + GroupedNumber(i) + " of the dump is " + HexByte(bytes[i]) +
                      ", which no wave dump holds: the line added or damaged bytes";
            return false;
        }
    // The count is the high byte of the sample count: 512 samples give 2. Both 65,280 and 65,535
    // give 255, so this field cannot tell a 255-page dump from a 256-page one; the length test
    // above does that.
    const size_t pages = NybbleValue(bytes[4], bytes[5]);
    if (pages != ((expected >> 8) & 0xFF)) {
        problem = "the dump says " + std::to_string(pages) + " pages where its length gives " +
                  std::to_string((expected >> 8) & 0xFF);
        return false;
    }
    // `samples` is touched only once every test has passed, so a rejected dump leaves the caller's
    // earlier contents as they were.
    samples.resize(expected);
    for (size_t i = 0; i < expected; ++i)
        samples[i] = NybbleValue(bytes[6 + 2 * i], bytes[7 + 2 * i]);
    problem.clear();
    return true;
}

// ---- Assembling a half ---------------------------------------------------------------

HalfAssembly::HalfAssembly(KeyboardHalf which, const MirProgramData& program) : m_half(which) {
    // The program data has to be in place first, because both the ranges and the uncovered pages
    // are worked out from the wavesamples it describes.
    m_half.SetProgramData(program);
    m_ranges = WaveRangesOf(m_half);
    // Silence wherever no dump writes; the dumps overwrite their pages.
    m_half.FillPages({0, SoundHalf::kPageCount - 1}, SoundHalf::kSilence);
    const std::vector<PageRange> unused = m_half.UncoveredPages();
    if (!unused.empty()) {
        // `count` adds up pages, not runs, so that the sentence agrees in number. Runs 5 to 6 and
        // 9 to 9 give three pages and read "pages 5–6, 9 belong"; a single run of one page reads
        // "page 9 belongs".
        std::string pages;
        size_t count = 0;
        for (const PageRange& r : unused) {
            pages += (pages.empty() ? "" : ", ") + PagesText(r);
            count += static_cast<size_t>(r.last - r.first + 1);
        }
        m_notes.push_back(Title(which) + " half: " + (count == 1 ? "page " : "pages ") + pages +
                          (count == 1 ? " belongs" : " belong") + " to no wavesample and " +
                          (count == 1 ? "was" : "were") + " filled with silence (80 hex).");
    }
    // The silence filled in above is what stays in that last byte, since Put writes only the
    // 65,535 samples that travelled.
    for (const WaveRange& r : m_ranges)
        if (r.LosesLastByte())
            m_notes.push_back(Title(which) + " wavesample " + std::to_string(r.wavesample) +
                              " covers all 256 pages, but a wave dump carries at most 65,535 "
                              "samples: the last byte of wave memory (page 255, byte 255) could "
                              "not be fetched and was set to silence.");
}

// Takes ranges from Ranges() with samples from TakeWaveDump. The range's own half is not compared
// with this one, so the caller must not mix the ranges of two halves. On false the half is
// unchanged.
bool HalfAssembly::Put(const WaveRange& range, const std::vector<uint8_t>& samples) {
    if (samples.size() != range.Samples())
        return false;
    return m_half.WritePages(range.pages.first, samples.data(), samples.size());
}

// ---- Comparing -----------------------------------------------------------------------

std::string ProgramValueName(size_t index) {
    using D = MirProgramData;
    if (index == 0)
        return "header value";
    if (index >= D::kFirstWavesampleValue && index < D::kFirstSegmentValue) {
        // Blocks are numbered from 1 and the values in them from 0. A `rel` of 2 *
        // kWavesampleValueCount + 14 gives quotient 2 and remainder 14, hence "wavesample 3, value
        // 14".
        const size_t rel = index - D::kFirstWavesampleValue;
        const size_t v = rel % D::kWavesampleValueCount;
        std::string s = "wavesample " + std::to_string(rel / D::kWavesampleValueCount + 1) +
                        ", value " + std::to_string(v);
        // A value without an entry in the parameter table keeps its bare number.
        if (const ParameterInfo* p = ParameterAt(ParamScope::Wavesample, v))
            s += " (" + std::string(p->name) + " (" + std::to_string(p->number) + "))";
        return s;
    }
    if (index >= D::kFirstSegmentValue && index < D::kFirstProgramValue)
        return "segment lists, value " + std::to_string(index - D::kFirstSegmentValue);
    // Whatever is left counts as a program value. The index is not checked against the end of the
    // data, so it must be below kValueCount.
    const size_t rel = index - D::kFirstProgramValue;
    const size_t v = rel % D::kProgramValueCount;
    std::string s = "program " + std::to_string(rel / D::kProgramValueCount + 1) + ", value " +
                    std::to_string(v);
    if (const ParameterInfo* p = ParameterAt(ParamScope::Program, v))
        s += " (" + std::string(p->name) + " (" + std::to_string(p->number) + "))";
    return s;
}

std::string ProgramMismatch::Text() const {
    return std::string(HalfName(half)) + " half, " + ProgramValueName(index) + ": sent " +
           std::to_string(sent) + ", read back " + std::to_string(received);
}

namespace {
// Whether value i of the program data is a switch (a flag: on when non-zero).
bool IsSwitch(size_t i) {
    using D = MirProgramData;
    // Stays null for the header and the segment lists, which belong to neither kind of block;
    // those values are therefore compared byte for byte.
    const ParameterInfo* p = nullptr;
    if (i >= D::kFirstWavesampleValue && i < D::kFirstSegmentValue)
        p = ParameterAt(ParamScope::Wavesample,
                        (i - D::kFirstWavesampleValue) % D::kWavesampleValueCount);
    else if (i >= D::kFirstProgramValue)
        p = ParameterAt(ParamScope::Program, (i - D::kFirstProgramValue) % D::kProgramValueCount);
    return p != nullptr && p->kind == ParamKind::Switch;
}
} // namespace

std::vector<ProgramMismatch> CompareProgramData(KeyboardHalf half, const MirProgramData& sent,
                                                const MirProgramData& received, bool byMeaning) {
    std::vector<ProgramMismatch> out;
    for (size_t i = 0; i < MirProgramData::kValueCount; ++i) {
        const uint8_t a = sent.GetValue(i);
        const uint8_t b = received.GetValue(i);
        // The condition reads (byMeaning && IsSwitch(i)). With byMeaning, a switch sent as 127 and
        // read back as 1 is equal, while 127 against 0 is a mismatch. The entry added below keeps
        // the raw bytes in both modes.
        const bool same = byMeaning && IsSwitch(i) ? (a != 0) == (b != 0) : a == b;
        if (!same)
            out.push_back({half, i, a, b});
    }
    return out;
}

std::string CompareWaveRange(const WaveRange& range, const std::vector<uint8_t>& sent,
                             const std::vector<uint8_t>& received) {
    // Both buffers begin at the range's first page, not at page 0 of wave memory. Bytes beyond `n`
    // are ignored.
    const size_t n = range.Samples();
    const std::string name = std::string(HalfName(range.half)) + " wavesample " +
                             std::to_string(range.wavesample) + " (pages " +
                             PagesText(range.pages) + ")";
    // Too little data is reported as a difference, with the size of the shorter buffer, and no
    // byte is compared.
    if (sent.size() < n || received.size() < n)
        return name + ": " + GroupedNumber(std::min(sent.size(), received.size())) + " of " +
               GroupedNumber(n) + " bytes to compare";
    size_t differ = 0;
    size_t first = 0;
    for (size_t i = 0; i < n; ++i)
        if (sent[i] != received[i]) {
            if (differ == 0)
                first = i;
            ++differ;
        }
    if (differ == 0)
        return {};
    // Turns the place in the range into one in wave memory. For pages 25 to 51 and `first` 1,297,
    // 6,400 + 1,297 = 7,697, which is page 30, byte 17.
    const size_t at = range.pages.Offset() + first;
    return name + ": " + GroupedNumber(differ) + (differ == 1 ? " byte differs" : " bytes differ") +
           (differ == 1 ? ", at page " : ", the first at page ") + std::to_string(at / 256) +
           ", byte " + std::to_string(at % 256) + ": sent " + HexByte(sent[first]) +
           ", read back " + HexByte(received[first]);
}

} // namespace kestrel
