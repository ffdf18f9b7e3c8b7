#include "mirage/MirConfigParams.h"

#include "mirage/Nybble.h"

namespace kestrel {

uint32_t SampleTimeToRate(uint8_t sampleTimeAdjust) {
    if (sampleTimeAdjust < kSampleRateTable.front().value)
        return kSampleRateTable.front().rate;
    for (const SampleRateRow& row : kSampleRateTable) {
        if (row.value == sampleTimeAdjust)
            return row.rate;
    }
    return kSampleRateTable.back().rate;
}

} // namespace kestrel

uint8_t RateToSampleTime(uint32_t rate) {
    const auto& table = kestrel::kSampleRateTable;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].rate == rate)
            return table[i].value;
        if (table[i].rate < rate)
            return i == 0 ? table[0].value : table[i - 1].value;
    }
    return table.back().value;
}

namespace {
uint32_t Flag(uint8_t value) { return value != 0 ? 1u : 0u; }
} // namespace

int MirConfigParams::FromSysEx(const uint8_t* bytes, uint32_t length) {
    // Cleared first: whatever a short reply does not reach reads as 0.
    uint8_t v[kValueCount] = {};
    kestrel::DecodeNybbleBlock(bytes, length, 4, v, kValueCount);

    m_masterTune = v[1];
    m_pitchBenderRange = v[2];
    m_velocitySensitivity = v[3];
    m_upperLowerBalance = v[4];
    m_programLink = Flag(v[5]);
    m_sampleTimeAdjust = v[6];
    m_inputFilterFreq = v[7];
    m_micLine = Flag(v[8]);
    m_samplingThreshold = v[9];
    m_multisample = Flag(v[10]);
    m_omni = Flag(v[11]);
    m_channel = static_cast<uint8_t>(v[12] + 1);
    m_thru = Flag(v[13]);
    m_modEnable = Flag(v[14]);
    m_sourceStartHigh = v[15];
    m_sourceStartLow = v[16];
    m_sourceEndHigh = v[17];
    m_sourceEndLow = v[18];
    m_destinationHigh = v[19];
    m_destinationLow = v[20];
    m_destinationBankSelect = v[21];
    m_scaleStart = v[22];
    m_scaleEnd = v[23];
    m_externalComp = Flag(v[24]);
    m_baudRate = v[25];
    m_cartridgeFilterFreq = v[26];
    m_softwareVersion = v[27];
    return 1;
}
