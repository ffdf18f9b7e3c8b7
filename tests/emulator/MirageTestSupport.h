#pragma once
// Shared pieces of the virtual Mirage's tests: a model whose output is
// collected, the decoded fields of the protocol classes by value index (so a
// test can compare a decoded reply with the model's raw values one by one),
// and a wave-table dump built byte by byte.

#include "emulator/MirageModel.h"
#include "mirage/MirConfigParams.h"
#include "mirage/MirProgramDump.h"
#include "mirage/Nybble.h"
#include "mirage/SysExRequest.h"

#include "mirage/ParameterTable.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace kestrel {
inline void PrintTo(const ParameterInfo& p, std::ostream* os) { *os << p.number << " " << p.name; }
} // namespace kestrel

namespace kestrel::test {

struct CollectingMirage {
    explicit CollectingMirage(MirageModel::Clock clock = {}) : model(std::move(clock)) {
        model.SetSink([this](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); });
    }
    size_t Send(const SysExRequest& r) { return Send(r.GetBytes(), static_cast<size_t>(r.GetLength())); }
    size_t Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
    size_t Send(const uint8_t* b, size_t n) { return model.Write(b, n); }
    // Everything the model sent since the last call.
    std::vector<uint8_t> Take() {
        std::vector<uint8_t> r;
        r.swap(out);
        return r;
    }
    std::vector<uint8_t> Ask(const SysExRequest& r) {
        Take();
        Send(r);
        return Take();
    }

    MirageModel model;
    std::vector<uint8_t> out;
};

inline std::vector<uint8_t> Bytes(const SysExRequest& r) {
    return std::vector<uint8_t>(r.GetBytes(), r.GetBytes() + r.GetLength());
}

// Up and down key presses, as the program sends them.
inline SysExStepsRequest Up(int count) { return SysExStepsRequest(false, count); }
inline SysExStepsRequest Down(int count) { return SysExStepsRequest(true, count); }

inline std::vector<uint8_t> DecodeValues(const std::vector<uint8_t>& reply, size_t count) {
    std::vector<uint8_t> v(count, 0);
    DecodeNybbleBlock(reply.data(), reply.size(), 4, v.data(), count);
    return v;
}

// What MirConfigParams holds for configuration value `index` (1..27).
inline uint32_t ConfigField(const MirConfigParams& c, int index) {
    switch (index) {
    case 1: return c.GetMasterTune();
    case 2: return c.GetPitchBenderRange();
    case 3: return c.GetVelocitySensitivity();
    case 4: return c.GetUpperLowerBalance();
    case 5: return c.GetProgramLink();
    case 6: return c.GetSampleTimeAdjust();
    case 7: return c.GetInputFilterFreq();
    case 8: return c.GetMicLine();
    case 9: return c.GetSamplingThreshold();
    case 10: return c.GetMultisample();
    case 11: return c.GetOmni();
    case 12: return c.GetChannel();
    case 13: return c.GetThru();
    case 14: return c.GetModEnable();
    case 15: return c.GetSourceStartHigh();
    case 16: return c.GetSourceStartLow();
    case 17: return c.GetSourceEndHigh();
    case 18: return c.GetSourceEndLow();
    case 19: return c.GetDestinationHigh();
    case 20: return c.GetDestinationLow();
    case 21: return c.GetDestinationBankSelect();
    case 22: return c.GetScaleStart();
    case 23: return c.GetScaleEnd();
    case 24: return c.GetExternalComp();
    case 25: return c.GetBaudRate();
    case 26: return c.GetCartridgeFilterFreq();
    case 27: return c.GetSoftwareVersion();
    default: return 0xFFFFFFFF;
    }
}

// What the decoder makes of raw configuration value `index`.
inline uint32_t ExpectedConfigField(const uint8_t* raw, int index) {
    switch (index) {
    case 5: case 8: case 10: case 11: case 13: case 14: case 24:
        return raw[index] != 0 ? 1 : 0; // flags
    case 12:
        return static_cast<uint8_t>(raw[index] + 1); // Channel travels less one
    default:
        return raw[index];
    }
}

// What MirWaveSampleCtrlBlock holds for block value `index` (0..20); the
// 16-bit addresses are compared through their low-byte index.
inline uint32_t WavesampleField(const MirWaveSampleCtrlBlock& w, int index) {
    switch (index) {
    case 0: return w.GetSampleStart();
    case 2: return w.GetSampleEnd();
    case 4: return w.GetLoopStartAddress();
    case 6: return w.GetLoopEndAddress();
    case 8: return w.GetLoopSwitch();
    case 9: return w.GetCoarseTune();
    case 10: return w.GetFineTune();
    case 11: return w.GetRelativeAmplitude();
    case 12: return w.GetFilterRelative();
    case 13: return w.GetFilterMaximum();
    case 14: return w.GetTopKey();
    case 15: return w.GetWavesampleStart();
    case 16: return w.GetWavesampleEnd();
    case 17: return w.GetLoopStart();
    case 18: return w.GetLoopEnd();
    case 19: return w.GetLoopEndFine();
    case 20: return w.GetValue20();
    default: return 0xFFFFFFFF;
    }
}

inline uint32_t ExpectedWavesampleField(const uint8_t* raw, int index) {
    if (index < 8)
        return raw[index] | (raw[index + 1] << 8);
    if (index == 8)
        return raw[index] != 0 ? 1 : 0;
    return raw[index];
}

// Block value indices that have a field of their own.
inline const std::vector<int>& WavesampleFieldIndices() {
    static const std::vector<int> v = {0, 2, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    return v;
}

inline uint32_t ProgramField(const MirProgramParamBlock& p, int index) {
    switch (index) {
    case 0: return p.GetMono();
    case 1: return p.GetLfoFrequency();
    case 2: return p.GetLfoDepth();
    case 3: return p.GetDetune();
    case 4: return p.GetMix();
    case 5: return p.GetMixVelocitySensitivity();
    case 6: return p.GetCutoffFrequency();
    case 7: return p.GetResonance();
    case 8: return p.GetKeyboardTracking();
    case 10: return p.GetInitialWavesample();
    case 11: return p.GetMixSwitch();
    case 12: return p.GetFilterEnvelopeA();
    case 13: return p.GetFilterEnvelopeP();
    case 14: return p.GetFilterEnvelopeD();
    case 15: return p.GetFilterEnvelopeS();
    case 16: return p.GetFilterEnvelopeR();
    case 17: return p.GetFilterEnvelopeAv();
    case 18: return p.GetFilterEnvelopePv();
    case 19: return p.GetFilterEnvelopeDk();
    case 20: return p.GetFilterEnvelopeSv();
    case 21: return p.GetFilterEnvelopeRv();
    case 22: return p.GetAmplitudeEnvelopeA();
    case 23: return p.GetAmplitudeEnvelopeP();
    case 24: return p.GetAmplitudeEnvelopeD();
    case 25: return p.GetAmplitudeEnvelopeS();
    case 26: return p.GetAmplitudeEnvelopeR();
    case 27: return p.GetAmplitudeEnvelopeAv();
    case 28: return p.GetAmplitudeEnvelopePv();
    case 29: return p.GetAmplitudeEnvelopeDk();
    case 30: return p.GetAmplitudeEnvelopeSv();
    case 31: return p.GetAmplitudeEnvelopeRv();
    default: return 0xFFFFFFFF;
    }
}

inline uint32_t ExpectedProgramField(const uint8_t* raw, int index) {
    if (index == 0 || index == 11)
        return raw[index] != 0 ? 1 : 0;
    return raw[index];
}

inline const std::vector<int>& ProgramFieldIndices() {
    static const std::vector<int> v = [] {
        std::vector<int> r;
        for (int i = 0; i <= 31; ++i)
            if (i != 9)
                r.push_back(i);
        return r;
    }();
    return v;
}

// A wave-table dump as the program sends it: page count, samples as
// nybbles, the checksum over both, F7.
inline std::vector<uint8_t> BuildWaveTableDump(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> m = {0xF0, 0x0F, 0x01, 0x06};
    const uint8_t pages = static_cast<uint8_t>((samples.size() >> 8) & 0xFF);
    m.push_back(LowNybble(pages));
    m.push_back(HighNybble(pages));
    for (uint8_t s : samples) {
        m.push_back(LowNybble(s));
        m.push_back(HighNybble(s));
    }
    unsigned sum = 0;
    for (size_t i = 4; i < m.size(); ++i)
        sum += m[i];
    m.push_back(static_cast<uint8_t>(sum % 128));
    m.push_back(0xF7);
    return m;
}

// The samples of a wave-table dump (offset 6 on, two bytes each).
inline std::vector<uint8_t> DumpSamples(const std::vector<uint8_t>& dump) {
    std::vector<uint8_t> s;
    if (dump.size() < 10)
        return s;
    const size_t n = (dump.size() - 8) / 2;
    for (size_t i = 0; i < n; ++i)
        s.push_back(NybbleValue(dump[6 + 2 * i], dump[7 + 2 * i]));
    return s;
}

} // namespace kestrel::test
