#pragma once
// The sampler's configuration parameters (21-25, 73-77, 81-97) as decoded
// from its reply to the configuration request, and the sampling-rate table
// that maps Sample Time Adjust values to rates.

#include "mirage/SysExReturn.h"

#include <array>
#include <cstdint>

namespace kestrel {

struct SampleRateRow {
    uint8_t value;  // Sample Time Adjust
    uint32_t rate;  // samples per second
};

// One row per Sample Time Adjust value 20..99, rates falling. Each rate is
// 1,000,000 / value rounded, except row 47, which the sampler lists as 21276.
inline constexpr std::array<SampleRateRow, 80> kSampleRateTable = {{
    {20, 50000}, {21, 47619}, {22, 45455}, {23, 43478}, {24, 41667},
    {25, 40000}, {26, 38462}, {27, 37037}, {28, 35714}, {29, 34483},
    {30, 33333}, {31, 32258}, {32, 31250}, {33, 30303}, {34, 29412},
    {35, 28571}, {36, 27778}, {37, 27027}, {38, 26316}, {39, 25641},
    {40, 25000}, {41, 24390}, {42, 23810}, {43, 23256}, {44, 22727},
    {45, 22222}, {46, 21739}, {47, 21276}, {48, 20833}, {49, 20408},
    {50, 20000}, {51, 19608}, {52, 19231}, {53, 18868}, {54, 18519},
    {55, 18182}, {56, 17857}, {57, 17544}, {58, 17241}, {59, 16949},
    {60, 16667}, {61, 16393}, {62, 16129}, {63, 15873}, {64, 15625},
    {65, 15385}, {66, 15152}, {67, 14925}, {68, 14706}, {69, 14493},
    {70, 14286}, {71, 14085}, {72, 13889}, {73, 13699}, {74, 13514},
    {75, 13333}, {76, 13158}, {77, 12987}, {78, 12821}, {79, 12658},
    {80, 12500}, {81, 12346}, {82, 12195}, {83, 12048}, {84, 11905},
    {85, 11765}, {86, 11628}, {87, 11494}, {88, 11364}, {89, 11236},
    {90, 11111}, {91, 10989}, {92, 10870}, {93, 10753}, {94, 10638},
    {95, 10526}, {96, 10417}, {97, 10309}, {98, 10204}, {99, 10101},
}};

// The rate for a Sample Time Adjust value: 50000 below 20, 10101 above 99.
uint32_t SampleTimeToRate(uint8_t sampleTimeAdjust);

} // namespace kestrel

// The Sample Time Adjust value for a rate: an exact rate gives its own value,
// a rate between two rows the value of the faster one, above 50000 gives 20,
// below 10101 gives 99.
uint8_t RateToSampleTime(uint32_t rate);

class MirConfigParams : public SysExReturn {
public:
    // Number of nybble-encoded values in a configuration reply (value 0 unused).
    static constexpr size_t kValueCount = 28;

    MirConfigParams() = default;

    // Decodes values 1..27 of the reply into the fields. Values the message
    // does not reach count as 0 (so Channel becomes 1). Always returns 1.
    int FromSysEx(const uint8_t* bytes, uint32_t length) override;

    // The rate of the stored Sample Time Adjust value.
    uint32_t SampleTimeToRate() const { return kestrel::SampleTimeToRate(m_sampleTimeAdjust); }

    // Accessors. Setters store what they are given (8-bit fields keep the low
    // byte); they neither clamp nor send. The Min/Max pairs are the ranges the
    // user may edit within.
    uint8_t GetMasterTune() const { return m_masterTune; }
    void SetMasterTune(uint8_t v) { m_masterTune = v; }
    static constexpr uint8_t GetMasterTuneMin() { return 0; }
    static constexpr uint8_t GetMasterTuneMax() { return 99; }

    uint8_t GetPitchBenderRange() const { return m_pitchBenderRange; }
    void SetPitchBenderRange(uint8_t v) { m_pitchBenderRange = v; }
    static constexpr uint8_t GetPitchBenderRangeMin() { return 0; }
    static constexpr uint8_t GetPitchBenderRangeMax() { return 34; }

    uint8_t GetVelocitySensitivity() const { return m_velocitySensitivity; }
    void SetVelocitySensitivity(uint8_t v) { m_velocitySensitivity = v; }
    static constexpr uint8_t GetVelocitySensitivityMin() { return 0; }
    static constexpr uint8_t GetVelocitySensitivityMax() { return 63; }

    uint8_t GetUpperLowerBalance() const { return m_upperLowerBalance; }
    void SetUpperLowerBalance(uint8_t v) { m_upperLowerBalance = v; }
    static constexpr uint8_t GetUpperLowerBalanceMin() { return 0; }
    static constexpr uint8_t GetUpperLowerBalanceMax() { return 126; }

    uint32_t GetProgramLink() const { return m_programLink; }
    void SetProgramLink(uint32_t v) { m_programLink = v; }

    uint8_t GetSampleTimeAdjust() const { return m_sampleTimeAdjust; }
    void SetSampleTimeAdjust(uint8_t v) { m_sampleTimeAdjust = v; }
    static constexpr uint8_t GetSampleTimeAdjustMin() { return 20; }
    static constexpr uint8_t GetSampleTimeAdjustMax() { return 99; }

    uint8_t GetInputFilterFreq() const { return m_inputFilterFreq; }
    void SetInputFilterFreq(uint8_t v) { m_inputFilterFreq = v; }
    static constexpr uint8_t GetInputFilterFreqMin() { return 0; }
    static constexpr uint8_t GetInputFilterFreqMax() { return 198; }

    // 1 Mic, 0 Line.
    uint32_t GetMicLine() const { return m_micLine; }
    void SetMicLine(uint32_t v) { m_micLine = v; }

    uint8_t GetSamplingThreshold() const { return m_samplingThreshold; }
    void SetSamplingThreshold(uint8_t v) { m_samplingThreshold = v; }
    static constexpr uint8_t GetSamplingThresholdMin() { return 0; }
    static constexpr uint8_t GetSamplingThresholdMax() { return 126; }

    uint32_t GetMultisample() const { return m_multisample; }
    void SetMultisample(uint32_t v) { m_multisample = v; }

    uint32_t GetOmni() const { return m_omni; }
    void SetOmni(uint32_t v) { m_omni = v; }

    // 1..16: the sampler sends the channel less one.
    uint8_t GetChannel() const { return m_channel; }
    void SetChannel(uint8_t v) { m_channel = v; }
    static constexpr uint8_t GetChannelMin() { return 1; }
    static constexpr uint8_t GetChannelMax() { return 16; }

    uint32_t GetThru() const { return m_thru; }
    void SetThru(uint32_t v) { m_thru = v; }

    uint32_t GetModEnable() const { return m_modEnable; }
    void SetModEnable(uint32_t v) { m_modEnable = v; }

    uint8_t GetSourceStartHigh() const { return m_sourceStartHigh; }
    void SetSourceStartHigh(uint8_t v) { m_sourceStartHigh = v; }
    static constexpr uint8_t GetSourceStartHighMin() { return 0; }
    static constexpr uint8_t GetSourceStartHighMax() { return 255; }

    uint8_t GetSourceStartLow() const { return m_sourceStartLow; }
    void SetSourceStartLow(uint8_t v) { m_sourceStartLow = v; }
    static constexpr uint8_t GetSourceStartLowMin() { return 0; }
    static constexpr uint8_t GetSourceStartLowMax() { return 255; }

    uint8_t GetSourceEndHigh() const { return m_sourceEndHigh; }
    void SetSourceEndHigh(uint8_t v) { m_sourceEndHigh = v; }
    static constexpr uint8_t GetSourceEndHighMin() { return 0; }
    static constexpr uint8_t GetSourceEndHighMax() { return 255; }

    uint8_t GetSourceEndLow() const { return m_sourceEndLow; }
    void SetSourceEndLow(uint8_t v) { m_sourceEndLow = v; }
    static constexpr uint8_t GetSourceEndLowMin() { return 0; }
    static constexpr uint8_t GetSourceEndLowMax() { return 255; }

    uint8_t GetDestinationHigh() const { return m_destinationHigh; }
    void SetDestinationHigh(uint8_t v) { m_destinationHigh = v; }
    static constexpr uint8_t GetDestinationHighMin() { return 0; }
    static constexpr uint8_t GetDestinationHighMax() { return 255; }

    uint8_t GetDestinationLow() const { return m_destinationLow; }
    void SetDestinationLow(uint8_t v) { m_destinationLow = v; }
    static constexpr uint8_t GetDestinationLowMin() { return 0; }
    static constexpr uint8_t GetDestinationLowMax() { return 255; }

    // A two-way choice: non-zero shows as "Lo", zero as "Hi".
    uint8_t GetDestinationBankSelect() const { return m_destinationBankSelect; }
    void SetDestinationBankSelect(uint8_t v) { m_destinationBankSelect = v; }

    uint8_t GetScaleStart() const { return m_scaleStart; }
    void SetScaleStart(uint8_t v) { m_scaleStart = v; }
    static constexpr uint8_t GetScaleStartMin() { return 0; }
    static constexpr uint8_t GetScaleStartMax() { return 255; }

    uint8_t GetScaleEnd() const { return m_scaleEnd; }
    void SetScaleEnd(uint8_t v) { m_scaleEnd = v; }
    static constexpr uint8_t GetScaleEndMin() { return 0; }
    static constexpr uint8_t GetScaleEndMax() { return 255; }

    uint32_t GetExternalComp() const { return m_externalComp; }
    void SetExternalComp(uint32_t v) { m_externalComp = v; }

    // Kept as received, not reduced to 0/1.
    uint32_t GetBaudRate() const { return m_baudRate; }
    void SetBaudRate(uint32_t v) { m_baudRate = v; }

    uint8_t GetCartridgeFilterFreq() const { return m_cartridgeFilterFreq; }
    void SetCartridgeFilterFreq(uint8_t v) { m_cartridgeFilterFreq = v; }
    static constexpr uint8_t GetCartridgeFilterFreqMin() { return 0; }
    static constexpr uint8_t GetCartridgeFilterFreqMax() { return 25; }

    // Shown only.
    uint8_t GetSoftwareVersion() const { return m_softwareVersion; }
    void SetSoftwareVersion(uint8_t v) { m_softwareVersion = v; }

private:
    uint8_t m_masterTune = 0;            // value 1, parameter 21
    uint8_t m_pitchBenderRange = 0;      // 2, 22
    uint8_t m_velocitySensitivity = 0;   // 3, 23
    uint8_t m_upperLowerBalance = 0;     // 4, 24
    uint32_t m_programLink = 0;          // 5, 25
    uint8_t m_sampleTimeAdjust = 0;      // 6, 73
    uint8_t m_inputFilterFreq = 0;       // 7, 74
    uint32_t m_micLine = 0;              // 8, 75
    uint8_t m_samplingThreshold = 0;     // 9, 76
    uint32_t m_multisample = 0;          // 10, 77
    uint32_t m_omni = 0;                 // 11, 81
    uint8_t m_channel = 0;               // 12, 82
    uint32_t m_thru = 0;                 // 13, 83
    uint32_t m_modEnable = 0;            // 14, 84
    uint8_t m_sourceStartHigh = 0;       // 15, 85
    uint8_t m_sourceStartLow = 0;        // 16, 86
    uint8_t m_sourceEndHigh = 0;         // 17, 87
    uint8_t m_sourceEndLow = 0;          // 18, 88
    uint8_t m_destinationHigh = 0;       // 19, 89
    uint8_t m_destinationLow = 0;        // 20, 90
    uint8_t m_destinationBankSelect = 0; // 21, 94
    uint8_t m_scaleStart = 0;            // 22, 95
    uint8_t m_scaleEnd = 0;              // 23, 96
    uint32_t m_externalComp = 0;         // 24, 91
    uint32_t m_baudRate = 0;             // 25, 92
    uint8_t m_cartridgeFilterFreq = 0;   // 26, 93
    uint8_t m_softwareVersion = 0;       // 27, 97
};
