/*
 * Keeps the newest raw message of each kind in its own slot and turns the lot into a SysExFile on
 * request. Nothing is checked when a reply is stored; a malformed one is refused only by
 * SysExFile::Add during the export.
 */
#include "sounds/ReplyLog.h"

namespace kestrel {
namespace {
ReplyLog::Message Copy(const uint8_t* bytes, size_t length) {
    return bytes == nullptr ? ReplyLog::Message() : ReplyLog::Message(bytes, bytes + length);
}
} // namespace

void ReplyLog::SetConfiguration(const uint8_t* bytes, size_t length) {
    m_configuration = Copy(bytes, length);
}

void ReplyLog::SetProgramDump(KeyboardHalf half, const uint8_t* bytes, size_t length) {
    m_programs[half == KeyboardHalf::Upper ? 1 : 0] = Copy(bytes, length);
}

void ReplyLog::SetWaveDump(KeyboardHalf half, int wavesample, const uint8_t* bytes,
                           size_t length) {
    // A number outside the valid range is filed under wavesample 1 and replaces a dump already
    // kept there.
    if (wavesample < 1 || wavesample > MirProgramData::kWavesamples)
        wavesample = 1;
    m_waves[{half == KeyboardHalf::Upper ? 1 : 0, wavesample}] = Copy(bytes, length);
}

void ReplyLog::Clear() {
    *this = ReplyLog();
}

bool ReplyLog::IsEmpty() const {
    return m_configuration.empty() && m_programs[0].empty() && m_programs[1].empty() &&
           m_waves.empty();
}

SysExFile ReplyLog::ToSysExFile(size_t* leftOut) const {
    SysExFile file;
    size_t refused = 0;
    // An empty slot is passed over uncounted; only a non-empty message that Add refuses raises the
    // count.
    auto add = [&](const Message& m) {
        if (!m.empty() && !file.Add(m))
            ++refused;
    };
    add(m_configuration);
    add(m_programs[0]);
    add(m_programs[1]);
    for (const auto& [key, message] : m_waves)
        add(message);
    if (leftOut != nullptr)
        *leftOut = refused;
    return file;
}

} // namespace kestrel
