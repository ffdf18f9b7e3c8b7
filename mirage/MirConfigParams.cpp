/*
 * Converts between Sample Time Adjust values and rates by searching kSampleRateTable, and fills
 * the configuration fields from a reply. Which value lands in which field is decided by the
 * parameter table, not here.
 */
#include "mirage/MirConfigParams.h"

#include "mirage/Nybble.h"
#include "mirage/ParameterTable.h"

namespace kestrel {

uint32_t SampleTimeToRate(uint8_t sampleTimeAdjust) {
    if (sampleTimeAdjust < kSampleRateTable.front().value)
        return kSampleRateTable.front().rate;
    for (const SampleRateRow& row : kSampleRateTable) {
        if (row.value == sampleTimeAdjust)
            return row.rate;
    }
    // Values 20 to 99 each have a row, so only a value above 99 gets here.
    return kSampleRateTable.back().rate;
}

} // namespace kestrel

uint8_t RateToSampleTime(uint32_t rate) {
    const auto& table = kestrel::kSampleRateTable;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].rate == rate)
            return table[i].value;
        // Rates fall down the table, so at the first slower row the one before it is the faster
        // neighbour: 45000 stops at 43478 and gives 22, the value for 45455.
        if (table[i].rate < rate)
            return i == 0 ? table[0].value : table[i - 1].value;
    }
    return table.back().value;
}

int MirConfigParams::FromSysEx(const uint8_t* bytes, uint32_t length) {
    // Cleared first: whatever a short reply does not reach reads as 0.
    uint8_t v[kValueCount] = {};
    kestrel::DecodeNybbleBlock(bytes, length, 4, v, kValueCount);
    // Each configuration parameter's value, coded as the table says, into
    // its field.
    for (const kestrel::ParameterInfo& p : kestrel::MirageParameters()) {
        if (p.scope == kestrel::ParamScope::Configuration && p.valueIndex > 0 &&
            static_cast<size_t>(p.valueIndex) < kValueCount)
            kestrel::WriteField(p, *this, kestrel::DecodeValue(p, v[p.valueIndex]));
    }
    return 1;
}
