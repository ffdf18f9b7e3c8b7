#pragma once
// An error as a value: a code that a caller can act on and the text the user
// is told. The libraries below the user interface return these and never
// show anything themselves; the program shows the text with its one message
// function (Message.h), a command-line tool prints it.

#include <string>
#include <utility>

namespace kestrel {

enum class ErrorCode {
    None = 0,
    EmptyReply,       // a reply ended with no bytes, or could not be held
    UnfinishedReply,  // a new request had started before the reply was handled
    ShortWaveTable,   // a wave-table dump too short for one sample
    OutOfMemory,      // memory for the data ran out
    NoWaveData,       // the wave table gives no dump to send
    Interrupted,      // the user ended the wait for a reply
    DeviceLost,       // a MIDI device in use went away
    Timeout,          // a reply did not come in time
    UnknownParameter, // no such front-panel parameter, or one that cannot be edited
};

class Error {
public:
    // No error.
    Error() = default;
    Error(ErrorCode code, std::string text) : m_code(code), m_text(std::move(text)) {}

    ErrorCode Code() const { return m_code; }
    // What the user is told; empty when the user has been told otherwise
    // (a lost device, say) or when nothing went wrong.
    const std::string& Text() const { return m_text; }
    bool Failed() const { return m_code != ErrorCode::None; }
    // True when something went wrong, as std::error_code.
    explicit operator bool() const { return Failed(); }

private:
    ErrorCode m_code = ErrorCode::None;
    std::string m_text;
};

} // namespace kestrel
