/*
 * Builds the key-press requests that select sampler parameters and step their values. Nothing is
 * sent or remembered here: the stepping functions work out direction and count from the values the
 * caller passes in. Steps act on the parameter selected before them, so the order of a returned
 * list matters.
 */
#include "mirage/KeySequences.h"

namespace kestrel {
namespace {
SysExRequest Selection(uint8_t tens, uint8_t units) {
    return SysExKeysRequest(MirageKey::Param, tens, units, MirageKey::Value);
}
} // namespace

SysExRequest LoopOffSequence() {
    return SysExKeysRequest(MirageKey::Param, 6, 5, MirageKey::Value, MirageKey::Down);
}

SysExRequest LoopOnSequence() {
    return SysExKeysRequest(MirageKey::Param, 6, 5, MirageKey::Value, MirageKey::Up);
}

SysExRequest ParameterReturnSequence() {
    return SysExKeysRequest(MirageKey::Param, 2, 1);
}

SysExRequest WaveTableSelectSequence(bool upper, int wavesample) {
    return SysExSelectWavesampleRequest(upper, wavesample);
}

SysExRequest WavesampleParameterSequence() {
    // Splits 26 into its digit keys, 2 and 6.
    return Selection(kWavesampleParameter / 10, kWavesampleParameter % 10);
}

namespace {
int ClampWavesample(int n) { return n < 1 ? 1 : n > 8 ? 8 : n; }
} // namespace

std::vector<SysExRequest> WavesampleSteps(int from, int to) {
    from = ClampWavesample(from);
    to = ClampWavesample(to);
    if (from == to)
        return {};
    // The count is the distance and the flag the direction: 7 to 3 is four steps down, 3 to 7 four
    // up.
    return {SysExStepsRequest(to < from, to < from ? from - to : to - from)};
}

std::vector<SysExRequest> WavesampleFromTheBottom(int to) {
    // Seven steps cover the longest way down, from 8 to 1. For wavesample 4, three steps up
    // follow.
    std::vector<SysExRequest> steps = {SysExStepsRequest(true, 7)};
    if (ClampWavesample(to) > 1)
        steps.push_back(SysExStepsRequest(false, ClampWavesample(to) - 1));
    return steps;
}

std::vector<SysExRequest> SendParameterChange(uint8_t oldValue, uint8_t newValue, uint8_t tens,
                                              uint8_t units) {
    if (oldValue == newValue)
        return {};
    const bool down = newValue < oldValue;
    const int count = down ? oldValue - newValue : newValue - oldValue;
    return {Selection(tens, units), SysExStepsRequest(down, count)};
}

std::vector<SysExRequest> SendSwitchChange(bool down, uint8_t tens, uint8_t units) {
    return {Selection(tens, units), SysExStepsRequest(down, 1)};
}

} // namespace kestrel
