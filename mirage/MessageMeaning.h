#pragma once
// What a MIDI message means, in a line for people: the MIDI monitor's
// "meaning" column. Knows the Mirage's requests, key messages, replies,
// dumps and reports, and names everything else MIDI carries well enough to
// tell it apart. Any bytes are safe, also a message that is still arriving
// or was cut off.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// Groups of messages a monitor can show or hide.
enum class MessageKind : uint8_t {
    Keys,     // front-panel key messages (F0 0F 01 01)
    Request,  // configuration, program dump and wave-table requests
    Dump,     // configuration replies, program dumps, wave-table dumps
    Report,   // parameter value and program change reports
    Channel,  // notes, controllers and the other channel messages
    Other,    // realtime and common messages, other system exclusive, stray bytes
};
constexpr int kMessageKindCount = 6;

// "Keys", "Requests", "Dumps", "Reports", "Channel messages", "Other".
const char* MessageKindName(MessageKind kind);

enum class MessageState : uint8_t {
    Complete,  // a whole message (a system-exclusive one up to its F7)
    UnderWay,  // system exclusive without its F7 yet
    CutOff,    // system exclusive that another status byte ended before its F7
};

struct MessageMeaning {
    MessageKind kind = MessageKind::Other;
    // One line, e.g. "Keys: Param 3 7 Value", "Parameter 37 = 72 (upper)",
    // "Program dump, lower, 1,255 bytes", "Wave-table dump, 24 pages, checksum ok".
    std::string text;
    // More than the line holds, for a detail pane: the parameter's name after
    // a report or a key message that selects one; empty when there is nothing.
    std::string detail;
};

// The meaning of the bytes of one message. Several key messages back to
// back count as one run of key presses ("Keys: Param 2 1 Value Up ×12").
MessageMeaning DescribeMessage(const uint8_t* bytes, size_t length,
                               MessageState state = MessageState::Complete);

// The name of a front-panel key code: "0".."9", "Param", "Value", "Up",
// "Down", "Upper Bank", "Lower Bank", ...; "key 1A" for a code without one.
std::string KeyName(uint8_t code);

} // namespace kestrel
