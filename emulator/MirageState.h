#pragma once
// What the virtual Mirage remembers: the configuration values, the two halves
// of the sampler (wavesample and program blocks, the values nobody decodes,
// the sample memory) and the front panel that key presses drive. Everything
// is kept as the raw values the sampler sends, so a reply is an encoding of
// this state and nothing more.

#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

// The reply layouts are the protocol's, shared with the program's decoders.
constexpr size_t kConfigValueCount = MirConfigParams::kValueCount; // 0 unused, 1..27
constexpr size_t kWavesampleValueCount = MirWaveSampleCtrlBlock::kValueCount;
constexpr size_t kProgramValueCount = MirProgramParamBlock::kValueCount;
constexpr size_t kUndecodedValueCount = MirProgramData::kSegmentValueCount; // nine blocks of 32
constexpr size_t kProgramDumpValueCount = MirProgramDump::kValueCount;
constexpr size_t kWavesamplesPerHalf = MirProgramDump::kWavesamples;
constexpr size_t kProgramsPerHalf = MirProgramDump::kPrograms;
constexpr size_t kPageSize = 256;
constexpr size_t kPageCount = 256;
constexpr size_t kSampleMemorySize = kPageSize * kPageCount; // 65,536 bytes per half
// A wave-table dump carries at most this many samples (its page count is one byte).
constexpr size_t kMaxDumpSamples = 65535;

// Value indices inside a wavesample control block.
namespace WsValue {
constexpr int SampleStartLow = 0, SampleStartHigh = 1;
constexpr int SampleEndLow = 2, SampleEndHigh = 3;
constexpr int LoopStartAddressLow = 4, LoopStartAddressHigh = 5;
constexpr int LoopEndAddressLow = 6, LoopEndAddressHigh = 7;
constexpr int LoopSwitch = 8;
constexpr int CoarseTune = 9, FineTune = 10, RelativeAmplitude = 11;
constexpr int FilterRelative = 12, FilterMaximum = 13, TopKey = 14;
constexpr int StartPage = 15, EndPage = 16; // parameters 60 and 61
constexpr int LoopStart = 17, LoopEnd = 18, LoopEndFine = 19; // 62, 63, 64
constexpr int Value20 = 20;
} // namespace WsValue

// Configuration value indices the model itself needs.
namespace ConfigValue {
constexpr int SampleTimeAdjust = 6;
constexpr int Omni = 11;
constexpr int Channel = 12; // 0-based on the wire: 0 is channel 1
} // namespace ConfigValue

// Where the value blocks sit among the 625 values of a program dump.
constexpr size_t kFirstWavesampleValue = MirProgramDump::kFirstWavesampleValue;
constexpr size_t kFirstUndecodedValue = MirProgramData::kFirstSegmentValue;
constexpr size_t kFirstProgramValue = MirProgramDump::kFirstProgramValue;

struct MirageHalf {
    uint8_t header = 0;
    std::array<std::array<uint8_t, kWavesampleValueCount>, kWavesamplesPerHalf> wavesamples{};
    std::array<uint8_t, kUndecodedValueCount> undecoded{};
    std::array<std::array<uint8_t, kProgramValueCount>, kProgramsPerHalf> programs{};
    std::vector<uint8_t> memory = std::vector<uint8_t>(kSampleMemorySize, 0x80);

    // The 625 values of this half's program dump, in reply order.
    std::array<uint8_t, kProgramDumpValueCount> DumpValues() const;
    // Takes the 625 values of a program dump (an upload, a sound from a
    // disk) as this half's program data; the next dump reports them.
    void SetDumpValues(const std::array<uint8_t, kProgramDumpValueCount>& values);
    // A whole sound half: its program data and its wave memory. Memory
    // beyond `size` (at most 65,536 bytes are taken) becomes silence, 0x80.
    void Load(const MirProgramData& program, const uint8_t* memory, size_t size);

    // The memory a wavesample covers: its pages from its start page to its
    // end page, at most kMaxDumpSamples bytes. An end page below the start
    // page covers the start page alone.
    struct Span {
        size_t offset;
        size_t count;
    };
    Span WavesampleSpan(size_t wavesample) const;
};

struct MirageState {
    std::array<uint8_t, kConfigValueCount> config{};
    std::array<MirageHalf, 2> halves; // 0 lower, 1 upper

    // A sampler as it might look after loading a disk: every value inside its
    // edit range, eight wavesamples per half over distinct page ranges, and
    // audible waveforms in memory.
    static MirageState Initial();
};

enum Half : int { LowerHalf = 0, UpperHalf = 1 };

// The front panel: which half, wavesample and program the keys act on, which
// parameter is selected, and what is half typed.
struct FrontPanel {
    int half = LowerHalf;
    int wavesample = 0; // 0..7 (wavesample 1..8)
    int program = 0;    // 0..3 (program 1..4); only the model's owner changes it
    int parameter = 0;  // selected parameter number, 0 when none
    // A parameter number being typed after the parameter key: -1 when not
    // typing, else the number of digits typed so far (0 or 1).
    int digitsTyped = -1;
    int firstDigit = 0;
    // A bank key waiting for its wavesample digit: the half it chose, or -1.
    int pendingBank = -1;
};

} // namespace kestrel
