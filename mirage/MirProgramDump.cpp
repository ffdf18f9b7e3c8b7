/*
 * Turns a program dump message into 625 raw values and those into named fields, and builds an
 * upload message from the raw values. Bytes pass through MirProgramData first; FromProgramData
 * then hands each block's slice to the Decode of its block type. Nothing flows back from the
 * fields, so a change meant for ToUpload has to be made in MirProgramData itself. Its Decode
 * accepts a short message, while FromMessage takes only a complete one.
 */
#include "mirage/MirProgramDump.h"

#include "mirage/Nybble.h"

// These checks tie the layout constants together, so a changed size or count fails the build
// instead of shifting the blocks after it: 1 + 8 * 24 = 193, 193 + 288 = 481, 481 + 4 * 36 = 625.
static_assert(MirProgramData::kFirstWavesampleValue +
                      MirProgramData::kWavesamples * MirProgramData::kWavesampleValueCount ==
                  MirProgramData::kFirstSegmentValue,
              "the segment lists follow the wavesample blocks");
static_assert(MirProgramData::kFirstSegmentValue + MirProgramData::kSegmentValueCount ==
                  MirProgramData::kFirstProgramValue,
              "the program blocks follow the segment lists");
static_assert(MirProgramData::kFirstProgramValue +
                      MirProgramData::kPrograms * MirProgramData::kProgramValueCount ==
                  MirProgramData::kValueCount,
              "the program blocks end the reply");
static_assert(MirProgramData::kMessageLength == 1255, "a program dump is 1,255 bytes");

size_t MirProgramData::Decode(const uint8_t* bytes, size_t length) {
    // An object used before must not keep old values past the end of a short message.
    m_values.fill(0);
    return kestrel::DecodeNybbleBlock(bytes, length, 4, m_values.data(), kValueCount);
}

bool MirProgramData::FromMessage(const uint8_t* bytes, size_t length, bool& upper) {
    // Null and length are tested first, because the byte tests after them read up to the last byte
    // of a full message.
    if (bytes == nullptr || length != kMessageLength || bytes[0] != 0xF0 || bytes[1] != 0x0F ||
        bytes[2] != 0x01 || (bytes[3] != kLowerType && bytes[3] != kUpperType) ||
        bytes[length - 1] != 0xF7)
        return false;
    // The bound leaves out the closing F7, which is above 0F and would fail the nybble test.
    for (size_t i = 4; i + 1 < length; ++i)
        if (bytes[i] > 0x0F)
            return false; // not a nybble: a byte lost, added or damaged
    // Reached only after every check, so a refused message leaves both the values and upper alone.
    kestrel::DecodeNybbleBlock(bytes, length, 4, m_values.data(), kValueCount);
    upper = bytes[3] == kUpperType;
    return true;
}

std::vector<uint8_t> MirProgramData::ToUpload(bool upper) const {
    std::vector<uint8_t> m = {0xF0, 0x0F, 0x01, upper ? kUpperType : kLowerType};
    m.reserve(kMessageLength);
    // The low nybble goes first: value 3C hex is sent as 0C 03.
    for (uint8_t v : m_values) {
        m.push_back(kestrel::LowNybble(v));
        m.push_back(kestrel::HighNybble(v));
    }
    m.push_back(0xF7);
    return m;
}

// The pointer looks into m_values, so it must not outlive this object. Block 3 begins at value 1 +
// 2 * 24 = 49.
const uint8_t* MirProgramData::Wavesample(int n) const {
    const size_t block = n >= 2 && n <= kWavesamples ? static_cast<size_t>(n - 1) : 0;
    return m_values.data() + kFirstWavesampleValue + block * kWavesampleValueCount;
}

uint8_t* MirProgramData::Wavesample(int n) {
    // Casting const away is allowed here because this overload is only chosen for a non-const
    // object; it keeps the range rule in one place.
    return const_cast<uint8_t*>(static_cast<const MirProgramData*>(this)->Wavesample(n));
}

// Works like Wavesample, with program 3 beginning at value 481 + 2 * 36 = 553.
const uint8_t* MirProgramData::Program(int n) const {
    const size_t block = n >= 2 && n <= kPrograms ? static_cast<size_t>(n - 1) : 0;
    return m_values.data() + kFirstProgramValue + block * kProgramValueCount;
}

uint8_t* MirProgramData::Program(int n) {
    return const_cast<uint8_t*>(static_cast<const MirProgramData*>(this)->Program(n));
}

namespace {
// Reduces a switch to exactly 0 or 1, whatever non-zero value was sent.
uint32_t Flag(uint8_t value) { return value != 0 ? 1u : 0u; }

// The low byte comes first: 34 then 12 hex gives 1234 hex.
uint16_t Word(const uint8_t* values, size_t low) {
    return static_cast<uint16_t>(values[low] | (values[low + 1] << 8));
}
} // namespace

// The indices count from the start of the block, so the caller passes a pointer to the block, not
// to the whole dump. For wavesample 2, v[14] is dump value 25 + 14 = 39.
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

// Reads up to index 31 of the block. The mix switch at 11 stands apart from the mix level at 4,
// and index 9 is skipped, so the numbering is not continuous.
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
    // The raw values live only for this call. A caller that wants to send them back, segment lists
    // included, has to keep a MirProgramData of its own.
    MirProgramData data;
    data.Decode(bytes, length); // whatever a short reply does not reach reads as 0
    FromProgramData(data);
    return 1;
}

void MirProgramDump::FromProgramData(const MirProgramData& data) {
    m_header = data.GetValue(0);
    // Blocks are numbered from 1 and the array from 0, hence n + 1.
    for (int n = 0; n < kWavesamples; ++n)
        m_wavesamples[n].Decode(data.Wavesample(n + 1));
    // Values 193-480 (the segment lists) are not decoded.
    for (int n = 0; n < kPrograms; ++n)
        m_programs[n].Decode(data.Program(n + 1));
}

// Number n maps to index n - 1, and 0, 9 or a negative number to index 0, so the array is not
// overrun. Changes made through the reference last until the next decode overwrites them.
MirWaveSampleCtrlBlock& MirProgramDump::GetWaveSample(int n) {
    return m_wavesamples[n >= 2 && n <= kWavesamples ? n - 1 : 0];
}

const MirWaveSampleCtrlBlock& MirProgramDump::GetWaveSample(int n) const {
    return m_wavesamples[n >= 2 && n <= kWavesamples ? n - 1 : 0];
}

// The same mapping with four programs: 4 gives index 3, and 5 gives index 0.
MirProgramParamBlock& MirProgramDump::GetProgram(int n) {
    return m_programs[n >= 2 && n <= kPrograms ? n - 1 : 0];
}

const MirProgramParamBlock& MirProgramDump::GetProgram(int n) const {
    return m_programs[n >= 2 && n <= kPrograms ? n - 1 : 0];
}
