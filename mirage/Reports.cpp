/*
 * Sorts system-exclusive messages by their first four bytes and converts the two report kinds
 * between bytes and structs. Each parser asks for the exact length first and the classifier's
 * verdict second, so its fixed indexes stay inside the message. The builders write the same
 * layouts the parsers read, and nothing is kept between calls.
 */
#include "mirage/Reports.h"

#include "mirage/Nybble.h"

namespace kestrel {
namespace {
constexpr uint8_t kUpperFlag = 0x10;

bool IsMirageMessage(const uint8_t* bytes, size_t length) {
    // The null and length tests come first, so the three reads happen only when the bytes exist.
    return bytes != nullptr && length >= 4 && bytes[0] == 0xF0 && bytes[1] == 0x0F &&
           bytes[2] == 0x01;
}
} // namespace

IncomingKind ClassifyIncoming(const uint8_t* bytes, size_t length) {
    // A type byte is a data byte; F0 0F 01 F7 carries none.
    if (!IsMirageMessage(bytes, length) || bytes[3] > 0x7F)
        return IncomingKind::Other;
    switch (bytes[3]) {
    case kParameterValueReportType:
        return IncomingKind::ParameterValueReport;
    case kProgramChangeReportType:
        return IncomingKind::ProgramChangeReport;
    default:
        return IncomingKind::Reply;
    }
}

std::optional<ParameterValueReport> ParseParameterValueReport(const uint8_t* bytes,
                                                              size_t length) {
    if (length != kParameterValueReportLength ||
        ClassifyIncoming(bytes, length) != IncomingKind::ParameterValueReport || bytes[8] != 0xF7)
        return std::nullopt;
    const uint8_t half = bytes[4], parameter = bytes[5], lo = bytes[6], hi = bytes[7];
    // The half byte must be exactly 00 or 10; other bits are refused, not masked off.
    if ((half != 0 && half != kUpperFlag) || parameter > 0x7F || lo > 0x0F || hi > 0x0F)
        return std::nullopt;
    ParameterValueReport r;
    r.upper = half == kUpperFlag;
    r.parameter = parameter;
    // The low nybble comes first: lo 05 and hi 03 make 0x35, which is 53.
    r.value = NybbleValue(lo, hi);
    return r;
}

std::optional<ProgramChangeReport> ParseProgramChangeReport(const uint8_t* bytes, size_t length) {
    if (length != kProgramChangeReportLength ||
        ClassifyIncoming(bytes, length) != IncomingKind::ProgramChangeReport || bytes[5] != 0xF7)
        return std::nullopt;
    const uint8_t x = bytes[4];
    // Only the half bit and four program bits may be set: 0x13 is program 3 of the upper half,
    // 0x23 is refused.
    if (x > 0x1F)
        return std::nullopt;
    ProgramChangeReport r;
    r.upper = (x & kUpperFlag) != 0;
    r.program = static_cast<uint8_t>(x & 0x0F);
    return r;
}

std::vector<uint8_t> ParameterValueReportMessage(const ParameterValueReport& report) {
    // uint8_t{0} keeps the conditional's type at uint8_t; a plain 0 would make it int, which a
    // braced list refuses to narrow.
    return {0xF0,
            0x0F,
            0x01,
            kParameterValueReportType,
            report.upper ? kUpperFlag : uint8_t{0},
            static_cast<uint8_t>(report.parameter & 0x7F),
            LowNybble(report.value),
            HighNybble(report.value),
            0xF7};
}

// The program is masked to four bits so that it cannot reach the half bit: 16 is sent as 0.
std::vector<uint8_t> ProgramChangeReportMessage(const ProgramChangeReport& report) {
    return {0xF0, 0x0F, 0x01, kProgramChangeReportType,
            static_cast<uint8_t>((report.upper ? kUpperFlag : 0) | (report.program & 0x0F)),
            0xF7};
}

} // namespace kestrel
