#pragma once
// One program bank of the sampler (lower or upper half) as decoded from its
// program dump reply: eight wavesample control blocks and four program
// parameter blocks.

#include "mirage/SysExReturn.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The 625 values of one half's program data, in the order a program dump
// carries them: a header value, eight wavesample control blocks of 24, nine
// segment lists of 32 and four program parameter blocks of 36. Nothing is
// interpreted here, so values go back to the sampler exactly as they came;
// MirProgramDump decodes its fields from these values, and the program data
// upload is the same message as the dump reply, sent the other way.
class MirProgramData {
public:
    static constexpr size_t kValueCount = 625;
    static constexpr size_t kWavesampleValueCount = 24;
    static constexpr size_t kProgramValueCount = 36;
    static constexpr int kWavesamples = 8;
    static constexpr int kPrograms = 4;
    // Value index of the first wavesample block, of the segment lists and of
    // the first program block.
    static constexpr size_t kFirstWavesampleValue = 1;
    static constexpr size_t kFirstSegmentValue = 193;
    static constexpr size_t kSegmentValueCount = 288;
    static constexpr size_t kFirstProgramValue = 481;
    // F0 0F 01 type, two nybbles per value, F7.
    static constexpr size_t kMessageLength = 4 + 2 * kValueCount + 1;
    // The type byte of a dump reply and of an upload: lower half, upper half.
    static constexpr uint8_t kLowerType = 0x05;
    static constexpr uint8_t kUpperType = 0x15;

    using Values = std::array<uint8_t, kValueCount>;

    MirProgramData() = default; // every value 0
    explicit MirProgramData(const Values& values) : m_values(values) {}

    // Decodes a program dump reply as the program always has: value i from
    // the nybble pair at offset 4 + 2i while its high byte lies inside the
    // message; values the message does not reach become 0. Bytes 0-3 are not
    // examined. Returns the number of values decoded.
    size_t Decode(const uint8_t* bytes, size_t length);

    // Takes one whole program data message and nothing else: 1,255 bytes,
    // F0 0F 01, type 05 (lower) or 15 (upper), 1,250 nybbles (00-0F), F7.
    // Anything else returns false and changes nothing; `upper` tells the half.
    bool FromMessage(const uint8_t* bytes, size_t length, bool& upper);

    // The message that loads these values into the lower or upper half:
    // F0 0F 01 05 (or 15), each value as its low then its high nybble, F7.
    // Byte for byte the sampler's own dump reply for that half.
    std::vector<uint8_t> ToUpload(bool upper) const;

    const Values& GetValues() const { return m_values; }
    Values& GetValues() { return m_values; }
    uint8_t GetValue(size_t index) const { return index < kValueCount ? m_values[index] : 0; }
    void SetValue(size_t index, uint8_t value) {
        if (index < kValueCount)
            m_values[index] = value;
    }

    // The 24 values of wavesample block n (1-8) and the 36 of program block
    // n (1-4); any other number gives the first, as MirProgramDump's do.
    const uint8_t* Wavesample(int n) const;
    uint8_t* Wavesample(int n);
    const uint8_t* Program(int n) const;
    uint8_t* Program(int n);

    bool operator==(const MirProgramData& o) const { return m_values == o.m_values; }
    bool operator!=(const MirProgramData& o) const { return !(*this == o); }

private:
    Values m_values{};
};

// One wavesample control block: 24 values, of which 0-20 are used.
class MirWaveSampleCtrlBlock {
public:
    static constexpr size_t kValueCount = MirProgramData::kWavesampleValueCount;

    MirWaveSampleCtrlBlock() = default;

    // Fills the fields from the block's own values (block-relative indices).
    void Decode(const uint8_t* values);

    // "MirWaveSampleCtrlBlock:: DATA sample (S,E) loop (LS,LE)\n", decimal.
    std::string ToString() const;

    // Sampler addresses, low byte first in the reply. Not shown on the form.
    uint16_t GetSampleStart() const { return m_sampleStart; }
    void SetSampleStart(uint16_t v) { m_sampleStart = v; }
    uint16_t GetSampleEnd() const { return m_sampleEnd; }
    void SetSampleEnd(uint16_t v) { m_sampleEnd = v; }
    uint16_t GetLoopStartAddress() const { return m_loopStartAddress; }
    void SetLoopStartAddress(uint16_t v) { m_loopStartAddress = v; }
    uint16_t GetLoopEndAddress() const { return m_loopEndAddress; }
    void SetLoopEndAddress(uint16_t v) { m_loopEndAddress = v; }

    // Parameter 65; 1 when the loop is on.
    uint32_t GetLoopSwitch() const { return m_loopSwitch; }
    void SetLoopSwitch(uint32_t v) { m_loopSwitch = v; }

    uint8_t GetCoarseTune() const { return m_coarseTune; } // 67
    void SetCoarseTune(uint8_t v) { m_coarseTune = v; }
    static constexpr uint8_t GetCoarseTuneMin() { return 0; }
    static constexpr uint8_t GetCoarseTuneMax() { return 7; }

    uint8_t GetFineTune() const { return m_fineTune; } // 68
    void SetFineTune(uint8_t v) { m_fineTune = v; }
    static constexpr uint8_t GetFineTuneMin() { return 0; }
    static constexpr uint8_t GetFineTuneMax() { return 255; }

    uint8_t GetRelativeAmplitude() const { return m_relativeAmplitude; } // 69
    void SetRelativeAmplitude(uint8_t v) { m_relativeAmplitude = v; }
    static constexpr uint8_t GetRelativeAmplitudeMin() { return 0; }
    static constexpr uint8_t GetRelativeAmplitudeMax() { return 63; }

    uint8_t GetFilterRelative() const { return m_filterRelative; } // 70
    void SetFilterRelative(uint8_t v) { m_filterRelative = v; }
    static constexpr uint8_t GetFilterRelativeMin() { return 0; }
    static constexpr uint8_t GetFilterRelativeMax() { return 198; }

    uint8_t GetFilterMaximum() const { return m_filterMaximum; } // 71
    void SetFilterMaximum(uint8_t v) { m_filterMaximum = v; }
    static constexpr uint8_t GetFilterMaximumMin() { return 0; }
    static constexpr uint8_t GetFilterMaximumMax() { return 198; }

    uint8_t GetTopKey() const { return m_topKey; } // 72
    void SetTopKey(uint8_t v) { m_topKey = v; }
    static constexpr uint8_t GetTopKeyMin() { return 0; }
    static constexpr uint8_t GetTopKeyMax() { return 60; }

    uint8_t GetWavesampleStart() const { return m_wavesampleStart; } // 60
    void SetWavesampleStart(uint8_t v) { m_wavesampleStart = v; }
    static constexpr uint8_t GetWavesampleStartMin() { return 0; }
    static constexpr uint8_t GetWavesampleStartMax() { return 254; }

    uint8_t GetWavesampleEnd() const { return m_wavesampleEnd; } // 61
    void SetWavesampleEnd(uint8_t v) { m_wavesampleEnd = v; }
    static constexpr uint8_t GetWavesampleEndMin() { return 1; }
    static constexpr uint8_t GetWavesampleEndMax() { return 255; }

    uint8_t GetLoopStart() const { return m_loopStart; } // 62
    void SetLoopStart(uint8_t v) { m_loopStart = v; }
    static constexpr uint8_t GetLoopStartMin() { return 0; }
    static constexpr uint8_t GetLoopStartMax() { return 254; }

    uint8_t GetLoopEnd() const { return m_loopEnd; } // 63
    void SetLoopEnd(uint8_t v) { m_loopEnd = v; }
    static constexpr uint8_t GetLoopEndMin() { return 1; }
    static constexpr uint8_t GetLoopEndMax() { return 255; }

    uint8_t GetLoopEndFine() const { return m_loopEndFine; } // 64
    void SetLoopEndFine(uint8_t v) { m_loopEndFine = v; }
    static constexpr uint8_t GetLoopEndFineMin() { return 0; }
    static constexpr uint8_t GetLoopEndFineMax() { return 255; }

    // Kept as received; its meaning is unknown and it is not shown.
    uint8_t GetValue20() const { return m_value20; }
    void SetValue20(uint8_t v) { m_value20 = v; }

private:
    uint16_t m_sampleStart = 0;      // values 0 (low), 1 (high)
    uint16_t m_sampleEnd = 0;        // 2, 3
    uint16_t m_loopStartAddress = 0; // 4, 5
    uint16_t m_loopEndAddress = 0;   // 6, 7
    uint32_t m_loopSwitch = 0;       // 8
    uint8_t m_coarseTune = 0;        // 9
    uint8_t m_fineTune = 0;          // 10
    uint8_t m_relativeAmplitude = 0; // 11
    uint8_t m_filterRelative = 0;    // 12
    uint8_t m_filterMaximum = 0;     // 13
    uint8_t m_topKey = 0;            // 14
    uint8_t m_wavesampleStart = 0;   // 15
    uint8_t m_wavesampleEnd = 0;     // 16
    uint8_t m_loopStart = 0;         // 17
    uint8_t m_loopEnd = 0;           // 18
    uint8_t m_loopEndFine = 0;       // 19
    uint8_t m_value20 = 0;           // 20
};

// One program parameter block: 36 values, of which 9 and 32-35 are unused.
class MirProgramParamBlock {
public:
    static constexpr size_t kValueCount = MirProgramData::kProgramValueCount;

    MirProgramParamBlock() = default;

    // Fills the fields from the block's own values (block-relative indices).
    void Decode(const uint8_t* values);

    uint32_t GetMono() const { return m_mono; } // 29
    void SetMono(uint32_t v) { m_mono = v; }
    uint32_t GetMixSwitch() const { return m_mixSwitch; } // 28
    void SetMixSwitch(uint32_t v) { m_mixSwitch = v; }

    uint8_t GetLfoFrequency() const { return m_lfoFrequency; } // 31
    void SetLfoFrequency(uint8_t v) { m_lfoFrequency = v; }
    static constexpr uint8_t GetLfoFrequencyMin() { return 0; }
    static constexpr uint8_t GetLfoFrequencyMax() { return 99; }

    uint8_t GetLfoDepth() const { return m_lfoDepth; } // 32
    void SetLfoDepth(uint8_t v) { m_lfoDepth = v; }
    static constexpr uint8_t GetLfoDepthMin() { return 0; }
    static constexpr uint8_t GetLfoDepthMax() { return 99; }

    uint8_t GetDetune() const { return m_detune; } // 33
    void SetDetune(uint8_t v) { m_detune = v; }
    static constexpr uint8_t GetDetuneMin() { return 0; }
    static constexpr uint8_t GetDetuneMax() { return 99; }

    uint8_t GetMix() const { return m_mix; } // 34
    void SetMix(uint8_t v) { m_mix = v; }
    static constexpr uint8_t GetMixMin() { return 0; }
    static constexpr uint8_t GetMixMax() { return 252; }

    uint8_t GetMixVelocitySensitivity() const { return m_mixVelocitySensitivity; } // 35
    void SetMixVelocitySensitivity(uint8_t v) { m_mixVelocitySensitivity = v; }
    static constexpr uint8_t GetMixVelocitySensitivityMin() { return 0; }
    static constexpr uint8_t GetMixVelocitySensitivityMax() { return 124; }

    uint8_t GetCutoffFrequency() const { return m_cutoffFrequency; } // 36
    void SetCutoffFrequency(uint8_t v) { m_cutoffFrequency = v; }
    static constexpr uint8_t GetCutoffFrequencyMin() { return 0; }
    static constexpr uint8_t GetCutoffFrequencyMax() { return 198; }

    uint8_t GetResonance() const { return m_resonance; } // 37
    void SetResonance(uint8_t v) { m_resonance = v; }
    static constexpr uint8_t GetResonanceMin() { return 0; }
    static constexpr uint8_t GetResonanceMax() { return 160; }

    uint8_t GetKeyboardTracking() const { return m_keyboardTracking; } // 38
    void SetKeyboardTracking(uint8_t v) { m_keyboardTracking = v; }
    static constexpr uint8_t GetKeyboardTrackingMin() { return 0; }
    static constexpr uint8_t GetKeyboardTrackingMax() { return 4; }

    uint8_t GetInitialWavesample() const { return m_initialWavesample; } // 27
    void SetInitialWavesample(uint8_t v) { m_initialWavesample = v; }
    static constexpr uint8_t GetInitialWavesampleMin() { return 0; }
    static constexpr uint8_t GetInitialWavesampleMax() { return 7; }

    // Filter envelope, parameters 40-49.
    uint8_t GetFilterEnvelopeA() const { return m_filterEnvelopeA; }
    void SetFilterEnvelopeA(uint8_t v) { m_filterEnvelopeA = v; }
    static constexpr uint8_t GetFilterEnvelopeAMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopeAMax() { return 31; }
    uint8_t GetFilterEnvelopeP() const { return m_filterEnvelopeP; }
    void SetFilterEnvelopeP(uint8_t v) { m_filterEnvelopeP = v; }
    static constexpr uint8_t GetFilterEnvelopePMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopePMax() { return 31; }
    uint8_t GetFilterEnvelopeD() const { return m_filterEnvelopeD; }
    void SetFilterEnvelopeD(uint8_t v) { m_filterEnvelopeD = v; }
    static constexpr uint8_t GetFilterEnvelopeDMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopeDMax() { return 31; }
    uint8_t GetFilterEnvelopeS() const { return m_filterEnvelopeS; }
    void SetFilterEnvelopeS(uint8_t v) { m_filterEnvelopeS = v; }
    static constexpr uint8_t GetFilterEnvelopeSMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopeSMax() { return 31; }
    uint8_t GetFilterEnvelopeR() const { return m_filterEnvelopeR; }
    void SetFilterEnvelopeR(uint8_t v) { m_filterEnvelopeR = v; }
    static constexpr uint8_t GetFilterEnvelopeRMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopeRMax() { return 31; }
    uint8_t GetFilterEnvelopeAv() const { return m_filterEnvelopeAv; }
    void SetFilterEnvelopeAv(uint8_t v) { m_filterEnvelopeAv = v; }
    static constexpr uint8_t GetFilterEnvelopeAvMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopeAvMax() { return 124; }
    uint8_t GetFilterEnvelopePv() const { return m_filterEnvelopePv; }
    void SetFilterEnvelopePv(uint8_t v) { m_filterEnvelopePv = v; }
    static constexpr uint8_t GetFilterEnvelopePvMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopePvMax() { return 124; }
    uint8_t GetFilterEnvelopeDk() const { return m_filterEnvelopeDk; }
    void SetFilterEnvelopeDk(uint8_t v) { m_filterEnvelopeDk = v; }
    static constexpr uint8_t GetFilterEnvelopeDkMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopeDkMax() { return 124; }
    uint8_t GetFilterEnvelopeSv() const { return m_filterEnvelopeSv; }
    void SetFilterEnvelopeSv(uint8_t v) { m_filterEnvelopeSv = v; }
    static constexpr uint8_t GetFilterEnvelopeSvMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopeSvMax() { return 124; }
    uint8_t GetFilterEnvelopeRv() const { return m_filterEnvelopeRv; }
    void SetFilterEnvelopeRv(uint8_t v) { m_filterEnvelopeRv = v; }
    static constexpr uint8_t GetFilterEnvelopeRvMin() { return 0; }
    static constexpr uint8_t GetFilterEnvelopeRvMax() { return 124; }

    // Amplitude envelope, parameters 50-59.
    uint8_t GetAmplitudeEnvelopeA() const { return m_amplitudeEnvelopeA; }
    void SetAmplitudeEnvelopeA(uint8_t v) { m_amplitudeEnvelopeA = v; }
    static constexpr uint8_t GetAmplitudeEnvelopeAMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopeAMax() { return 31; }
    uint8_t GetAmplitudeEnvelopeP() const { return m_amplitudeEnvelopeP; }
    void SetAmplitudeEnvelopeP(uint8_t v) { m_amplitudeEnvelopeP = v; }
    static constexpr uint8_t GetAmplitudeEnvelopePMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopePMax() { return 31; }
    uint8_t GetAmplitudeEnvelopeD() const { return m_amplitudeEnvelopeD; }
    void SetAmplitudeEnvelopeD(uint8_t v) { m_amplitudeEnvelopeD = v; }
    static constexpr uint8_t GetAmplitudeEnvelopeDMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopeDMax() { return 31; }
    uint8_t GetAmplitudeEnvelopeS() const { return m_amplitudeEnvelopeS; }
    void SetAmplitudeEnvelopeS(uint8_t v) { m_amplitudeEnvelopeS = v; }
    static constexpr uint8_t GetAmplitudeEnvelopeSMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopeSMax() { return 31; }
    uint8_t GetAmplitudeEnvelopeR() const { return m_amplitudeEnvelopeR; }
    void SetAmplitudeEnvelopeR(uint8_t v) { m_amplitudeEnvelopeR = v; }
    static constexpr uint8_t GetAmplitudeEnvelopeRMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopeRMax() { return 31; }
    uint8_t GetAmplitudeEnvelopeAv() const { return m_amplitudeEnvelopeAv; }
    void SetAmplitudeEnvelopeAv(uint8_t v) { m_amplitudeEnvelopeAv = v; }
    static constexpr uint8_t GetAmplitudeEnvelopeAvMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopeAvMax() { return 124; }
    uint8_t GetAmplitudeEnvelopePv() const { return m_amplitudeEnvelopePv; }
    void SetAmplitudeEnvelopePv(uint8_t v) { m_amplitudeEnvelopePv = v; }
    static constexpr uint8_t GetAmplitudeEnvelopePvMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopePvMax() { return 124; }
    uint8_t GetAmplitudeEnvelopeDk() const { return m_amplitudeEnvelopeDk; }
    void SetAmplitudeEnvelopeDk(uint8_t v) { m_amplitudeEnvelopeDk = v; }
    static constexpr uint8_t GetAmplitudeEnvelopeDkMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopeDkMax() { return 124; }
    uint8_t GetAmplitudeEnvelopeSv() const { return m_amplitudeEnvelopeSv; }
    void SetAmplitudeEnvelopeSv(uint8_t v) { m_amplitudeEnvelopeSv = v; }
    static constexpr uint8_t GetAmplitudeEnvelopeSvMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopeSvMax() { return 124; }
    uint8_t GetAmplitudeEnvelopeRv() const { return m_amplitudeEnvelopeRv; }
    void SetAmplitudeEnvelopeRv(uint8_t v) { m_amplitudeEnvelopeRv = v; }
    static constexpr uint8_t GetAmplitudeEnvelopeRvMin() { return 0; }
    static constexpr uint8_t GetAmplitudeEnvelopeRvMax() { return 124; }

private:
    uint32_t m_mono = 0;                  // value 0
    uint32_t m_mixSwitch = 0;             // 11
    uint8_t m_lfoFrequency = 0;           // 1
    uint8_t m_lfoDepth = 0;               // 2
    uint8_t m_detune = 0;                 // 3
    uint8_t m_mix = 0;                    // 4
    uint8_t m_mixVelocitySensitivity = 0; // 5
    uint8_t m_cutoffFrequency = 0;        // 6
    uint8_t m_resonance = 0;              // 7
    uint8_t m_keyboardTracking = 0;       // 8
    uint8_t m_initialWavesample = 0;      // 10
    uint8_t m_filterEnvelopeA = 0;        // 12
    uint8_t m_filterEnvelopeP = 0;        // 13
    uint8_t m_filterEnvelopeD = 0;        // 14
    uint8_t m_filterEnvelopeS = 0;        // 15
    uint8_t m_filterEnvelopeR = 0;        // 16
    uint8_t m_filterEnvelopeAv = 0;       // 17
    uint8_t m_filterEnvelopePv = 0;       // 18
    uint8_t m_filterEnvelopeDk = 0;       // 19
    uint8_t m_filterEnvelopeSv = 0;       // 20
    uint8_t m_filterEnvelopeRv = 0;       // 21
    uint8_t m_amplitudeEnvelopeA = 0;     // 22
    uint8_t m_amplitudeEnvelopeP = 0;     // 23
    uint8_t m_amplitudeEnvelopeD = 0;     // 24
    uint8_t m_amplitudeEnvelopeS = 0;     // 25
    uint8_t m_amplitudeEnvelopeR = 0;     // 26
    uint8_t m_amplitudeEnvelopeAv = 0;    // 27
    uint8_t m_amplitudeEnvelopePv = 0;    // 28
    uint8_t m_amplitudeEnvelopeDk = 0;    // 29
    uint8_t m_amplitudeEnvelopeSv = 0;    // 30
    uint8_t m_amplitudeEnvelopeRv = 0;    // 31
};

class MirProgramDump : public SysExReturn {
public:
    static constexpr size_t kValueCount = MirProgramData::kValueCount;
    static constexpr int kWavesamples = MirProgramData::kWavesamples;
    static constexpr int kPrograms = MirProgramData::kPrograms;
    // Value index of the first wavesample block and of the first program block.
    static constexpr size_t kFirstWavesampleValue = MirProgramData::kFirstWavesampleValue;
    static constexpr size_t kFirstProgramValue = MirProgramData::kFirstProgramValue;

    MirProgramDump() = default;

    // Decodes the 625 values of a program dump reply. Values the message does
    // not reach count as 0; values 193-480 are not decoded. Always returns 1.
    int FromSysEx(const uint8_t* bytes, uint32_t length) override;

    // Every field from program data already decoded (a sound's, for instance),
    // exactly as a dump reply carrying those values would set them.
    void FromProgramData(const MirProgramData& data);

    uint8_t GetHeader() const { return m_header; }
    void SetHeader(uint8_t v) { m_header = v; }

    // Wavesample 1..8 and program 1..4; any other number gives the first.
    MirWaveSampleCtrlBlock& GetWaveSample(int n);
    const MirWaveSampleCtrlBlock& GetWaveSample(int n) const;
    MirProgramParamBlock& GetProgram(int n);
    const MirProgramParamBlock& GetProgram(int n) const;

private:
    uint8_t m_header = 0;
    MirWaveSampleCtrlBlock m_wavesamples[kWavesamples];
    MirProgramParamBlock m_programs[kPrograms];
};
