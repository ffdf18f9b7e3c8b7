#include "emulator/MidiByteParser.h"

#include "mirage/MidiBytes.h"

namespace kestrel {

MidiByteParser::MidiByteParser(size_t maxSysExLength) : m_limit(maxSysExLength) {}

void MidiByteParser::Reset() {
    m_sysex.clear();
    m_inSysEx = false;
    m_overflow = false;
    m_status = 0;
    m_needed = 0;
    m_have = 0;
}

void MidiByteParser::EndSysEx(bool complete, Handler& handler) {
    const bool keep = complete && !m_overflow;
    m_inSysEx = false;
    m_overflow = false;
    if (keep) {
        m_sysex.push_back(0xF7);
        // The handler may feed this parser again (a reply looped back), so
        // hand it a copy that no later byte can move.
        std::vector<uint8_t> message;
        message.swap(m_sysex);
        handler.OnSysEx(message.data(), message.size());
        if (m_sysex.empty() && !m_inSysEx) {
            message.clear();
            m_sysex.swap(message); // keep the capacity for the next message
        }
    } else {
        m_sysex.clear();
    }
}

void MidiByteParser::Feed(uint8_t byte, Handler& handler) {
    if (byte >= 0xF8)
        return; // realtime: belongs to no message and interrupts none

    if (byte & 0x80) {
        if (m_inSysEx)
            EndSysEx(byte == 0xF7, handler);
        else if (byte == 0xF7)
            return; // a stray end of exclusive
        if (byte == 0xF7) {
            m_status = 0;
            return;
        }
        if (byte == 0xF0) {
            m_inSysEx = true;
            m_overflow = false;
            m_sysex.clear();
            m_sysex.push_back(0xF0);
            m_status = 0;
            return;
        }
        m_status = byte;
        m_needed = MidiDataLength(byte);
        m_have = 0;
        if (byte >= 0xF0 && m_needed == 0)
            m_status = 0; // F4, F5, F6: nothing follows, no running status
        return;
    }

    if (m_inSysEx) {
        if (m_overflow)
            return;
        // One byte is kept free for the closing F7.
        if (m_sysex.size() + 1 >= m_limit) {
            m_overflow = true;
            m_sysex.clear();
            m_sysex.shrink_to_fit();
            return;
        }
        m_sysex.push_back(byte);
        return;
    }

    if (m_status == 0)
        return; // data with no status to belong to
    m_data[m_have++] = byte;
    if (m_have < m_needed)
        return;
    m_have = 0;
    if (m_status >= 0xF0) {
        m_status = 0; // system common: skipped, and it cancels running status
        return;
    }
    handler.OnChannelMessage(m_status, m_data[0], m_needed > 1 ? m_data[1] : 0);
}

} // namespace kestrel
