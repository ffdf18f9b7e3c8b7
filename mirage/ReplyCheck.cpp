/*
 * Judges a received message by its length, type byte and byte values before anything is decoded,
 * and turns the verdict into a text for the user. Both checks start with the same frame test and
 * stop at the first problem they find, so the order of the tests decides which problem is
 * reported. The result carries the numbers that belong to its problem, and ReplyProblemText reads
 * them back from it. The bytes are only read, and nothing is kept between calls.
 */
#include "mirage/ReplyCheck.h"

#include "mirage/MirProgramDump.h"

namespace kestrel {
namespace {

constexpr size_t kHeaderLength = 4; // F0 0F 01 type

// The bytes between the header and the last `trailer` bytes that are not nybbles.
uint32_t NonNybbles(const uint8_t* bytes, size_t length, size_t trailer) {
    uint32_t n = 0;
    // Adding the trailer to i instead of taking it from length keeps the unsigned arithmetic from
    // wrapping: with length 0 and trailer 1 the test is 5 < 0 and the loop does not run.
    for (size_t i = kHeaderLength; i + trailer < length; ++i)
        n += bytes[i] > 0x0F;
    return n;
}

// Empty and cut replies look alike whatever was asked for.
bool CheckFrame(const uint8_t* bytes, size_t length, ReplyCheck& check) {
    check.length = static_cast<uint32_t>(length > UINT32_MAX ? UINT32_MAX : length);
    if (bytes == nullptr || length == 0) {
        check.problem = ReplyProblem::Empty;
        return false;
    }
    // A message that does not end in F7 is Cut whatever its length, so Short is left for messages
    // that did end properly.
    if (bytes[length - 1] != 0xF7) {
        check.problem = ReplyProblem::Cut;
        return false;
    }
    return true;
}

const char* Subject(ReplyWhat what) {
    switch (what) {
    case ReplyWhat::Configuration:
        return "The configuration";
    case ReplyWhat::LowerProgramDump:
        return "The lower program dump";
    case ReplyWhat::UpperProgramDump:
        return "The upper program dump";
    case ReplyWhat::WaveTable:
        return "The wave table";
    }
    return "The reply";
}

const char* kTryAgainSlower =
    " Nothing was changed. Try again; if it happens again, lower the rate in MIDI Settings.";

} // namespace

ReplyCheck CheckConfigurationReply(const uint8_t* bytes, size_t length) {
    ReplyCheck check;
    if (!CheckFrame(bytes, length, check))
        return check;
    // 4 header bytes, 28 × 2 nybbles and the F7 make 61. A 59-byte reply that ends in F7 is one
    // value short.
    if (length < kConfigurationReplyLength) {
        check.problem = ReplyProblem::Short;
        check.expected = kConfigurationReplyLength;
        return check;
    }
    // The trailer of 1 leaves out the F7. Surplus values are examined too: a 63-byte reply passes
    // only when its extra pair are nybbles as well.
    check.stray = NonNybbles(bytes, length, 1);
    if (check.stray > 0)
        check.problem = ReplyProblem::Damaged;
    return check;
}

ReplyCheck CheckProgramDumpReply(const uint8_t* bytes, size_t length, bool upper) {
    ReplyCheck check;
    if (!CheckFrame(bytes, length, check))
        return check;
    constexpr size_t kLength = MirProgramData::kMessageLength;
    if (length > kHeaderLength) {
        // The type byte tells the half; a shorter message has none to read.
        check.type = bytes[3];
        // The type is judged before the length, so a dump of the wrong half is reported as that
        // even when it is also short or damaged.
        const uint8_t asked = upper ? MirProgramData::kUpperType : MirProgramData::kLowerType;
        const uint8_t other = upper ? MirProgramData::kLowerType : MirProgramData::kUpperType;
        if (check.type == other) {
            check.problem = ReplyProblem::OtherHalf;
            return check;
        }
        if (check.type != asked) {
            check.problem = ReplyProblem::NotAProgramDump;
            return check;
        }
    }
    if (length < kLength) {
        check.problem = ReplyProblem::Short;
        check.expected = static_cast<uint32_t>(kLength);
        return check;
    }
    check.stray = NonNybbles(bytes, length, 1);
    // Surplus bytes can happen to be nybbles, so the count is raised to at least the surplus. With
    // 1,258 bytes and one of them above 0F, the surplus of 3 is reported; with five above 0F, the
    // 5 stays.
    if (length > kLength && check.stray < length - kLength)
        check.stray = static_cast<uint32_t>(length - kLength);
    if (check.stray > 0)
        check.problem = ReplyProblem::Damaged;
    return check;
}

std::string ReplyProblemText(ReplyWhat what, const ReplyCheck& check) {
    const std::string subject = Subject(what);
    const std::string length = GroupedNumber(check.length);
    switch (check.problem) {
    case ReplyProblem::None:
        return {};
    case ReplyProblem::Empty:
        return subject + " arrived empty." + kTryAgainSlower;
    case ReplyProblem::Cut:
        return subject + " was cut off after " + length +
               " bytes by another MIDI message (a note or a controller on the same cable)."
               " Nothing was changed. Make sure nothing else sends to Kestrel's MIDI input"
               " during a transfer, then try again.";
    case ReplyProblem::Short:
        // Ten bytes are the least a dump of one sample can have, (10 - 8) / 2 = 1. Below that the
        // text leaves out the page count.
        if (what == ReplyWhat::WaveTable && check.length < 10)
            return subject + " arrived short (" + length + " bytes, too few for one sample)." +
                   kTryAgainSlower;
        if (what == ReplyWhat::WaveTable)
            return subject + " arrived short (" + length + " bytes; its page count of " +
                   std::to_string(check.pageCount) + " needs at least " +
                   GroupedNumber(check.expected) + ")." + kTryAgainSlower;
        return subject + " arrived short (" + length + " of " + GroupedNumber(check.expected) +
               " bytes)." + kTryAgainSlower;
    case ReplyProblem::Damaged:
        return subject + " arrived damaged (" + length + " bytes, " + GroupedNumber(check.stray) +
               " of them not part of a dump)." + kTryAgainSlower;
    case ReplyProblem::PageCount:
        return subject + " arrived damaged (" + length + " bytes, more than its page count of " +
               std::to_string(check.pageCount) + " allows)." + kTryAgainSlower;
    case ReplyProblem::OtherHalf: {
        const bool upperAsked = what == ReplyWhat::UpperProgramDump;
        return std::string("The sampler sent the ") + (upperAsked ? "lower" : "upper") +
               " program dump when the " + (upperAsked ? "upper" : "lower") +
               " one was asked for. Nothing was changed. Try again.";
    }
    case ReplyProblem::NotAProgramDump:
        return std::string("The sampler answered the ") +
               (what == ReplyWhat::UpperProgramDump ? "upper" : "lower") +
               " program dump request with a message of another kind (type " + HexByte(check.type) +
               "). Nothing was changed. Try again.";
    }
    return {};
}

} // namespace kestrel
