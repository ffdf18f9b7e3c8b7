#pragma once
// What the sampler sends on its own, and how a received system-exclusive
// message is told apart from the reply to a request.
//
// A sampler running its advanced operating system answers the Value key
// (after Param and two digits) with a parameter value report and may tell a
// program change on its panel with a program change report. Either can
// arrive at any moment, also between a request and its reply, so a message
// is only taken as a reply when it is the sampler's (F0 0F 01) and of
// neither of these two kinds. Everything else (these reports, other makers'
// messages, universal messages, other Ensoniq models) goes to whoever
// listens.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrel {

// Type bytes (offset 3) of the messages the sampler sends unasked.
constexpr uint8_t kParameterValueReportType = 0x0D;
constexpr uint8_t kProgramChangeReportType = 0x07;

// F0 0F 01 0D h p lo hi F7: h 0x10 upper half active, 0x00 lower; p the
// parameter number in binary; the value lo + 16 x hi.
struct ParameterValueReport {
    bool upper = false;
    uint8_t parameter = 0;
    uint8_t value = 0;

    bool operator==(const ParameterValueReport& o) const {
        return upper == o.upper && parameter == o.parameter && value == o.value;
    }
};
constexpr size_t kParameterValueReportLength = 9;

// F0 0F 01 07 x F7: x = 0x10 for the upper half plus the program number as
// the sampler counts it.
struct ProgramChangeReport {
    bool upper = false;
    uint8_t program = 0;

    bool operator==(const ProgramChangeReport& o) const {
        return upper == o.upper && program == o.program;
    }
};
constexpr size_t kProgramChangeReportLength = 6;

enum class IncomingKind {
    Reply,                 // F0 0F 01, any other type: what a request is answered with
    ParameterValueReport,  // F0 0F 01 0D
    ProgramChangeReport,   // F0 0F 01 07
    Other,                 // not the sampler's: another maker, a universal message, another model
};

// Needs only the first four bytes (fewer: Other, since no reply is that
// short); any length is safe.
IncomingKind ClassifyIncoming(const uint8_t* bytes, size_t length);

// The report in a whole message, or nothing when the message is not one
// (wrong length, type, half byte, or a value byte that is not a nybble).
std::optional<ParameterValueReport> ParseParameterValueReport(const uint8_t* bytes, size_t length);
std::optional<ProgramChangeReport> ParseProgramChangeReport(const uint8_t* bytes, size_t length);

// The messages themselves, as a sampler sends them.
std::vector<uint8_t> ParameterValueReportMessage(const ParameterValueReport& report);
std::vector<uint8_t> ProgramChangeReportMessage(const ProgramChangeReport& report);

} // namespace kestrel
