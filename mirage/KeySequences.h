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

// How the wavesample that a wave-table request refers to is chosen: with
// the bank keys and a digit (the program's key table), or with parameter 26,
// the current wavesample of the half whose program is active (the public
// key table, where 14 and 15 hex are the sequencer's keys).
enum class WavesampleSelection { BankKeys, Parameter26 };

// The parameter that holds the current wavesample, 1-8.
constexpr uint8_t kWavesampleParameter = 26;

// Param 2 6 Value: selects parameter 26; a sampler with reports answers with
// its value and the active half.
SysExRequest WavesampleParameterSequence();

// Up or down steps from wavesample `from` to `to` (1-8; parameter 26 must be
// selected). Empty when they are equal.
std::vector<SysExRequest> WavesampleSteps(int from, int to);

// Parameter 26 to wavesample `to` (1-8) without knowing where it is: seven
// steps down (to wavesample 1 from wherever it is), then up. For a sampler
// that does not report the value.
std::vector<SysExRequest> WavesampleFromTheBottom(int to);

// Selects a parameter by its two digits (tens first) and moves it from
// oldValue to newValue in up or down steps: the selection, then one request
// holding every step. Empty when the two values are equal.
std::vector<SysExRequest> SendParameterChange(uint8_t oldValue, uint8_t newValue, uint8_t tens,
                                              uint8_t units);

// Selects a parameter and presses up (on) or down (off) once.
std::vector<SysExRequest> SendSwitchChange(bool down, uint8_t tens, uint8_t units);

} // namespace kestrel
