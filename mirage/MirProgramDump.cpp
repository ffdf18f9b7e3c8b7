#include "mirage/MirProgramDump.h"

#include "mirage/Nybble.h"

static_assert(MirProgramDump::kFirstWavesampleValue +
                      MirProgramDump::kWavesamples * MirWaveSampleCtrlBlock::kValueCount == 193,
              "the undecoded blocks start at value 193");
static_assert(MirProgramDump::kFirstProgramValue +
                      MirProgramDump::kPrograms * MirProgramParamBlock::kValueCount ==
                  MirProgramDump::kValueCount,
              "the program blocks end the reply");

namespace {
uint32_t Flag(uint8_t value) { return value != 0 ? 1u : 0u; }

uint16_t Word(const uint8_t* values, size_t low) {
    return static_cast<uint16_t>(values[low] | (values[low + 1] << 8));
}
} // namespace

void MirWaveSampleCtrlBlock::Decode(const uint8_t* v) {
    m_sampleStart = Word(v, 0);
    m_sampleEnd = Word(v, 2);
    m_loopStartAddress = Word(v, 4);
    m_loopEndAddress = Word(v, 6);
    m_loopSwitch = Flag(v[8]);
    m_coarseTune = v[9];
    m_fineTune = v[10];
    m_relativeAmplitude = v[11];
    m_filterRelative = v[12];
    m_filterMaximum = v[13];
    m_topKey = v[14];
    m_wavesampleStart = v[15];
    m_wavesampleEnd = v[16];
    m_loopStart = v[17];
    m_loopEnd = v[18];
    m_loopEndFine = v[19];
    m_value20 = v[20];
}

std::string MirWaveSampleCtrlBlock::ToString() const {
    return "MirWaveSampleCtrlBlock:: DATA sample (" + std::to_string(m_sampleStart) + "," +
           std::to_string(m_sampleEnd) + ") loop (" + std::to_string(m_loopStartAddress) + "," +
           std::to_string(m_loopEndAddress) + ")\n";
}

void MirProgramParamBlock::Decode(const uint8_t* v) {
    m_mono = Flag(v[0]);
    m_mixSwitch = Flag(v[11]);
    m_lfoFrequency = v[1];
    m_lfoDepth = v[2];
    m_detune = v[3];
    m_mix = v[4];
    m_mixVelocitySensitivity = v[5];
    m_cutoffFrequency = v[6];
    m_resonance = v[7];
    m_keyboardTracking = v[8];
    m_initialWavesample = v[10];
    m_filterEnvelopeA = v[12];
    m_filterEnvelopeP = v[13];
    m_filterEnvelopeD = v[14];
    m_filterEnvelopeS = v[15];
    m_filterEnvelopeR = v[16];
    m_filterEnvelopeAv = v[17];
    m_filterEnvelopePv = v[18];
    m_filterEnvelopeDk = v[19];
    m_filterEnvelopeSv = v[20];
    m_filterEnvelopeRv = v[21];
    m_amplitudeEnvelopeA = v[22];
    m_amplitudeEnvelopeP = v[23];
    m_amplitudeEnvelopeD = v[24];
    m_amplitudeEnvelopeS = v[25];
    m_amplitudeEnvelopeR = v[26];
    m_amplitudeEnvelopeAv = v[27];
    m_amplitudeEnvelopePv = v[28];
    m_amplitudeEnvelopeDk = v[29];
    m_amplitudeEnvelopeSv = v[30];
    m_amplitudeEnvelopeRv = v[31];
}

int MirProgramDump::FromSysEx(const uint8_t* bytes, uint32_t length) {
    // Cleared first: whatever a short reply does not reach reads as 0.
    uint8_t v[kValueCount] = {};
    kestrel::DecodeNybbleBlock(bytes, length, 4, v, kValueCount);

    m_header = v[0];
    for (int n = 0; n < kWavesamples; ++n)
        m_wavesamples[n].Decode(v + kFirstWavesampleValue + MirWaveSampleCtrlBlock::kValueCount * n);
    // Values 193-480 (nine blocks of 32) are not decoded.
    for (int n = 0; n < kPrograms; ++n)
        m_programs[n].Decode(v + kFirstProgramValue + MirProgramParamBlock::kValueCount * n);
    return 1;
}

MirWaveSampleCtrlBlock& MirProgramDump::GetWaveSample(int n) {
    return m_wavesamples[n >= 2 && n <= kWavesamples ? n - 1 : 0];
}

const MirWaveSampleCtrlBlock& MirProgramDump::GetWaveSample(int n) const {
    return m_wavesamples[n >= 2 && n <= kWavesamples ? n - 1 : 0];
}

MirProgramParamBlock& MirProgramDump::GetProgram(int n) {
    return m_programs[n >= 2 && n <= kPrograms ? n - 1 : 0];
}

const MirProgramParamBlock& MirProgramDump::GetProgram(int n) const {
    return m_programs[n >= 2 && n <= kPrograms ? n - 1 : 0];
}
