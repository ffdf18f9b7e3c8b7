#pragma once
// The key messages the program sends to press the sampler's front-panel keys.
// Each builder only returns the requests; the caller hands them to the
// sender in order and may destroy them once it returns.

#include "mirage/SysExRequest.h"

#include <cstdint>
#include <vector>

namespace kestrel {

// Parameter 65 (loop switch) one step down: keys 12, 6, 5, 13, 15.
SysExRequest LoopOffSequence();

// Parameter 65 one step up again, in the same form: keys 12, 6, 5, 13, 14.
SysExRequest LoopOnSequence();

// Selects parameter 21 on the front panel: keys 12, 2, 1.
SysExRequest ParameterReturnSequence();

// Selects the half (upper or lower bank key) and the wavesample 1..8 that the
// following wave-table request refers to; numbers outside 2..8 select 1.
SysExRequest WaveTableSelectSequence(bool upper, int wavesample);

// Selects a parameter by its two digits (tens first) and moves it from
// oldValue to newValue in up or down steps: the selection, then one request
// holding every step. Empty when the two values are equal.
std::vector<SysExRequest> SendParameterChange(uint8_t oldValue, uint8_t newValue, uint8_t tens,
                                              uint8_t units);

// Selects a parameter and presses up (on) or down (off) once.
std::vector<SysExRequest> SendSwitchChange(bool down, uint8_t tens, uint8_t units);

} // namespace kestrel
