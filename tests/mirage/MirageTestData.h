#pragma once
// What the tests know about the sampler's data, written out independently of
// the model code: where each field's value sits in a reply, how it is
// decoded, and how replies are framed. The decoders and the parameter table
// are both checked against this.

#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "mirage/Nybble.h"
#include "mirage/ParameterTable.h"
#include "mirage/SysExRequest.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mirage_test {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const SysExRequest& r) {
    if (r.GetBytes() == nullptr)
        return {};
    return Bytes(r.GetBytes(), r.GetBytes() + r.GetLength());
}

// F0 0F 01 type, each value as low then high nybble, F7.
inline Bytes Reply(uint8_t type, const std::vector<uint8_t>& values) {
    Bytes b = {0xF0, 0x0F, 0x01, type};
    for (uint8_t v : values) {
        b.push_back(kestrel::LowNybble(v));
        b.push_back(kestrel::HighNybble(v));
    }
    b.push_back(0xF7);
    return b;
}

// How a field is formed from its value(s).
enum class Decode {
    Byte,    // the value unchanged
    Flag,    // 1 when non-zero
    Channel, // the value plus one
    Word,    // indices[0] low byte, indices[1] high byte
};

template <class Block>
struct Field {
    const char* name;
    int number;               // front-panel parameter, 0 when it has none
    std::vector<int> indices; // value indices, block-relative
    Decode decode;
    kestrel::ParamKind kind;  // how the parameter table must list it
    int minimum;              // edit range (from the class accessors for numbers)
    int maximum;
    std::function<uint32_t(const Block&)> get;
    std::function<void(Block&, uint32_t)> set;
    size_t width; // bytes of the field's type

    // What the field holds after decoding a reply whose value at `index` is
    // `v` and whose other values are 0.
    uint32_t Expected(int index, uint8_t v) const {
        const bool hit = std::find(indices.begin(), indices.end(), index) != indices.end();
        switch (decode) {
        case Decode::Byte:
            return hit ? v : 0;
        case Decode::Flag:
            return hit && v != 0 ? 1 : 0;
        case Decode::Channel:
            return static_cast<uint8_t>((hit ? v : 0) + 1);
        case Decode::Word:
            if (!hit)
                return 0;
            return index == indices[0] ? v : static_cast<uint32_t>(v) << 8;
        }
        return 0;
    }

    // What the field holds after decoding a block whose values, block-relative,
    // are `values`.
    uint32_t Decoded(const uint8_t* values) const {
        const uint8_t v = values[indices[0]];
        switch (decode) {
        case Decode::Byte:
            return v;
        case Decode::Flag:
            return v != 0 ? 1 : 0;
        case Decode::Channel:
            return static_cast<uint8_t>(v + 1);
        case Decode::Word:
            return v | (uint32_t{values[indices[1]]} << 8);
        }
        return 0;
    }

    // What a setter given `v` must store: the low bytes that fit the field.
    uint32_t Stored(uint32_t v) const {
        return width >= 4 ? v : v & ((1u << (8 * width)) - 1);
    }
};

using kestrel::ParamKind;

#define MT_NUMBER(Class, Field, num, idx)                                                        \
    {#Field, num, {idx}, Decode::Byte, ParamKind::Number, Class::Get##Field##Min(),              \
     Class::Get##Field##Max(), [](const Class& c) { return uint32_t{c.Get##Field()}; },          \
     [](Class& c, uint32_t v) { c.Set##Field(static_cast<uint8_t>(v)); },                        \
     sizeof(std::declval<const Class&>().Get##Field())}
#define MT_FIELD(Class, Field, num, idx, dec, kind, lo, hi)                                      \
    {#Field, num, {idx}, dec, kind, lo, hi,                                                      \
     [](const Class& c) { return static_cast<uint32_t>(c.Get##Field()); },                       \
     [](Class& c, uint32_t v) { c.Set##Field(static_cast<decltype(c.Get##Field())>(v)); },       \
     sizeof(std::declval<const Class&>().Get##Field())}
#define MT_WORD(Class, Field, lo, hi)                                                            \
    {#Field, 0, {lo, hi}, Decode::Word, ParamKind::ShownOnly, 0, 65535,                          \
     [](const Class& c) { return uint32_t{c.Get##Field()}; },                                    \
     [](Class& c, uint32_t v) { c.Set##Field(static_cast<uint16_t>(v)); },                       \
     sizeof(std::declval<const Class&>().Get##Field())}

// Configuration: value index 1..27, parameter numbers and ranges as the
// sampler documents them.
inline const std::vector<Field<MirConfigParams>>& ConfigFields() {
    using C = MirConfigParams;
    static const std::vector<Field<C>> f = {
        MT_NUMBER(C, MasterTune, 21, 1),
        MT_NUMBER(C, PitchBenderRange, 22, 2),
        MT_NUMBER(C, VelocitySensitivity, 23, 3),
        MT_NUMBER(C, UpperLowerBalance, 24, 4),
        MT_FIELD(C, ProgramLink, 25, 5, Decode::Flag, ParamKind::Switch, 0, 1),
        MT_NUMBER(C, SampleTimeAdjust, 73, 6),
        MT_NUMBER(C, InputFilterFreq, 74, 7),
        MT_FIELD(C, MicLine, 75, 8, Decode::Flag, ParamKind::TwoWay, 0, 1),
        MT_NUMBER(C, SamplingThreshold, 76, 9),
        MT_FIELD(C, Multisample, 77, 10, Decode::Flag, ParamKind::Switch, 0, 1),
        MT_FIELD(C, Omni, 81, 11, Decode::Flag, ParamKind::Switch, 0, 1),
        MT_FIELD(C, Channel, 82, 12, Decode::Channel, ParamKind::Number, C::GetChannelMin(),
                 C::GetChannelMax()),
        MT_FIELD(C, Thru, 83, 13, Decode::Flag, ParamKind::Switch, 0, 1),
        MT_FIELD(C, ModEnable, 84, 14, Decode::Flag, ParamKind::Switch, 0, 1),
        MT_NUMBER(C, SourceStartHigh, 85, 15),
        MT_NUMBER(C, SourceStartLow, 86, 16),
        MT_NUMBER(C, SourceEndHigh, 87, 17),
        MT_NUMBER(C, SourceEndLow, 88, 18),
        MT_NUMBER(C, DestinationHigh, 89, 19),
        MT_NUMBER(C, DestinationLow, 90, 20),
        MT_FIELD(C, DestinationBankSelect, 94, 21, Decode::Byte, ParamKind::TwoWay, 0, 1),
        MT_NUMBER(C, ScaleStart, 95, 22),
        MT_NUMBER(C, ScaleEnd, 96, 23),
        MT_FIELD(C, ExternalComp, 91, 24, Decode::Flag, ParamKind::Switch, 0, 1),
        // Baud Rate is a switch on the form but keeps the value as received.
        MT_FIELD(C, BaudRate, 92, 25, Decode::Byte, ParamKind::Switch, 0, 1),
        MT_NUMBER(C, CartridgeFilterFreq, 93, 26),
        MT_FIELD(C, SoftwareVersion, 97, 27, Decode::Byte, ParamKind::ShownOnly, 0, 255),
    };
    return f;
}

// Wavesample control block: 24 values, block-relative indices.
inline const std::vector<Field<MirWaveSampleCtrlBlock>>& WavesampleFields() {
    using W = MirWaveSampleCtrlBlock;
    static const std::vector<Field<W>> f = {
        MT_WORD(W, SampleStart, 0, 1),
        MT_WORD(W, SampleEnd, 2, 3),
        MT_WORD(W, LoopStartAddress, 4, 5),
        MT_WORD(W, LoopEndAddress, 6, 7),
        MT_FIELD(W, LoopSwitch, 65, 8, Decode::Flag, ParamKind::Switch, 0, 1),
        MT_NUMBER(W, CoarseTune, 67, 9),
        MT_NUMBER(W, FineTune, 68, 10),
        MT_NUMBER(W, RelativeAmplitude, 69, 11),
        MT_NUMBER(W, FilterRelative, 70, 12),
        MT_NUMBER(W, FilterMaximum, 71, 13),
        MT_NUMBER(W, TopKey, 72, 14),
        MT_NUMBER(W, WavesampleStart, 60, 15),
        MT_NUMBER(W, WavesampleEnd, 61, 16),
        MT_NUMBER(W, LoopStart, 62, 17),
        MT_NUMBER(W, LoopEnd, 63, 18),
        MT_NUMBER(W, LoopEndFine, 64, 19),
        MT_FIELD(W, Value20, 0, 20, Decode::Byte, ParamKind::ShownOnly, 0, 255),
    };
    return f;
}

// Program parameter block: 36 values, block-relative indices.
inline const std::vector<Field<MirProgramParamBlock>>& ProgramFields() {
    using P = MirProgramParamBlock;
    static const std::vector<Field<P>> f = {
        MT_FIELD(P, Mono, 29, 0, Decode::Flag, ParamKind::Switch, 0, 1),
        MT_FIELD(P, MixSwitch, 28, 11, Decode::Flag, ParamKind::Switch, 0, 1),
        MT_NUMBER(P, LfoFrequency, 31, 1),
        MT_NUMBER(P, LfoDepth, 32, 2),
        MT_NUMBER(P, Detune, 33, 3),
        MT_NUMBER(P, Mix, 34, 4),
        MT_NUMBER(P, MixVelocitySensitivity, 35, 5),
        MT_NUMBER(P, CutoffFrequency, 36, 6),
        MT_NUMBER(P, Resonance, 37, 7),
        MT_NUMBER(P, KeyboardTracking, 38, 8),
        MT_NUMBER(P, InitialWavesample, 27, 10),
        MT_NUMBER(P, FilterEnvelopeA, 40, 12),
        MT_NUMBER(P, FilterEnvelopeP, 41, 13),
        MT_NUMBER(P, FilterEnvelopeD, 42, 14),
        MT_NUMBER(P, FilterEnvelopeS, 43, 15),
        MT_NUMBER(P, FilterEnvelopeR, 44, 16),
        MT_NUMBER(P, FilterEnvelopeAv, 45, 17),
        MT_NUMBER(P, FilterEnvelopePv, 46, 18),
        MT_NUMBER(P, FilterEnvelopeDk, 47, 19),
        MT_NUMBER(P, FilterEnvelopeSv, 48, 20),
        MT_NUMBER(P, FilterEnvelopeRv, 49, 21),
        MT_NUMBER(P, AmplitudeEnvelopeA, 50, 22),
        MT_NUMBER(P, AmplitudeEnvelopeP, 51, 23),
        MT_NUMBER(P, AmplitudeEnvelopeD, 52, 24),
        MT_NUMBER(P, AmplitudeEnvelopeS, 53, 25),
        MT_NUMBER(P, AmplitudeEnvelopeR, 54, 26),
        MT_NUMBER(P, AmplitudeEnvelopeAv, 55, 27),
        MT_NUMBER(P, AmplitudeEnvelopePv, 56, 28),
        MT_NUMBER(P, AmplitudeEnvelopeDk, 57, 29),
        MT_NUMBER(P, AmplitudeEnvelopeSv, 58, 30),
        MT_NUMBER(P, AmplitudeEnvelopeRv, 59, 31),
    };
    return f;
}

#undef MT_NUMBER
#undef MT_FIELD
#undef MT_WORD

// Where the blocks start in a program dump reply.
constexpr int kWavesampleBlockStart = 1;   // block n at 1 + 24 (n - 1)
constexpr int kWavesampleBlockSize = 24;
constexpr int kProgramBlockStart = 481;    // block n at 481 + 36 (n - 1)
constexpr int kProgramBlockSize = 36;
constexpr int kDumpValues = 625;

} // namespace mirage_test
