#pragma once
// Whether a received reply can be decoded at all. A reply that came through
// a noisy link (stray bytes inside, bytes lost, another MIDI message cutting
// it off) would decode into shifted values that look plausible; these
// checks find that out first, so that a damaged reply changes nothing and
// the user is told what was wrong and what to try.
//
// The checks read only the bytes; the wave-table dump's own check lives with
// MirWaveTable.

#include "mirage/Numbers.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

enum class ReplyProblem {
    None,
    Empty,           // no bytes at all
    Cut,             // ended without its F7: another MIDI message came inside it
    Short,           // fewer bytes than the reply holds
    Damaged,         // bytes that cannot be part of it (stray bytes, not nybbles)
    OtherHalf,       // a program dump of the other half than the one asked for
    NotAProgramDump, // a program dump was asked for, another message came
    PageCount,       // a wave-table dump longer than its page count allows
};

struct ReplyCheck {
    ReplyProblem problem = ReplyProblem::None;
    uint32_t length = 0;    // bytes received, F0 and F7 included
    uint32_t expected = 0;  // bytes the reply should have had (Short; at least, for a wave table)
    uint32_t stray = 0;     // bytes that are not part of it (Damaged)
    uint8_t type = 0;       // the message's type byte (OtherHalf, NotAProgramDump)
    uint8_t pageCount = 0;  // the page count a wave-table dump carries (Short, PageCount)

    bool Ok() const { return problem == ReplyProblem::None; }
};

// Which reply, for the texts.
enum class ReplyWhat { Configuration, LowerProgramDump, UpperProgramDump, WaveTable };

// Bytes of a whole configuration reply: F0 0F 01 type, 28 values, F7.
constexpr uint32_t kConfigurationReplyLength = 61;

// A configuration reply: at least its 28 values, each as two nybbles (a
// longer reply is taken, its extra values are not read), ending in F7.
ReplyCheck CheckConfigurationReply(const uint8_t* bytes, size_t length);

// The lower (upper false) or upper program dump: exactly 1,255 bytes of
// type 05 (lower) or 15 (upper), nybbles only, ending in F7.
ReplyCheck CheckProgramDumpReply(const uint8_t* bytes, size_t length, bool upper);

// What went wrong and what to try, in a sentence or three; empty for a reply
// without a problem.
std::string ReplyProblemText(ReplyWhat what, const ReplyCheck& check);

} // namespace kestrel
