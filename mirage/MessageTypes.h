#pragma once
// The type byte (the fourth, after F0 0F 01) of the Mirage's
// system-exclusive messages that more than one part of the program speaks:
// the requests it answers, key messages, and the replies. The program dumps'
// types are MirProgramData's (05 lower, 15 upper), the reports' are in
// Reports.h. Free of Qt.

#include <cstdint>

namespace kestrel {

constexpr uint8_t kConfigurationRequest = 0x00;
constexpr uint8_t kKeyMessage = 0x01;
constexpr uint8_t kConfigurationReplyType = 0x02;
constexpr uint8_t kLowerProgramDumpRequest = 0x03;
constexpr uint8_t kWaveTableRequest = 0x04;
// The type the virtual Mirage sends a wave table with and takes one under;
// the sampler's own is not settled (see WaveDumpShape.h).
constexpr uint8_t kWaveTableDumpType = 0x06;
constexpr uint8_t kUpperProgramDumpRequest = 0x13;

} // namespace kestrel
