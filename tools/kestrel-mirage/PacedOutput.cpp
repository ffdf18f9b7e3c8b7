#include "PacedOutput.h"

#include "mirage/MidiBytes.h"

#include <algorithm>

namespace kestrel {

PacedOutput::PacedOutput(Port port, double bytesPerSecond) : m_port(port) {
    m_pacer.SetRate(bytesPerSecond);
}

void PacedOutput::Append(const uint8_t* bytes, size_t count) {
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

size_t PacedOutput::Limit() const {
    return m_port == Port::Jack ? kJackFragment : kAlsaFragment;
}

int64_t PacedOutput::Wait(int64_t now) const {
    if (m_bytes.empty())
        return -1;
    return std::max<int64_t>(0, m_pacer.NextStart() - now);
}

std::vector<uint8_t> PacedOutput::Next(int64_t now) {
    std::vector<uint8_t> piece;
    if (m_bytes.empty() || now < m_pacer.NextStart())
        return piece;
    const uint8_t head = m_bytes.front();
    if (head >= 0xF8) {
        piece.push_back(head); // realtime: alone, even inside an exclusive message
    } else if (head == 0xF0 || (head < 0x80 && m_inSysEx)) {
        // System exclusive, from its start or going on: up to the limit,
        // the closing F7 included, never past another status byte.
        const size_t limit = Limit();
        size_t n = 0;
        bool closed = false;
        while (n < m_bytes.size() && n < limit) {
            const uint8_t b = m_bytes[n];
            if (n > 0 && (b & 0x80) && b != 0xF7)
                break;
            ++n;
            if (b == 0xF7) {
                closed = true;
                break;
            }
        }
        piece.assign(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(n));
        m_inSysEx = !closed;
        if (n < m_bytes.size() && (m_bytes[n] & 0x80) && m_bytes[n] != 0xF7 && m_bytes[n] < 0xF8)
            m_inSysEx = false; // another message starts: this one ends unfinished
    } else if (head & 0x80) {
        // A short message: it goes whole, so wait for its data bytes.
        const size_t need = 1 + static_cast<size_t>(MidiDataLength(head));
        size_t n = 1;
        while (n < m_bytes.size() && n < need && !(m_bytes[n] & 0x80))
            ++n;
        if (n < need && n == m_bytes.size())
            return piece; // not all there yet
        piece.assign(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(n));
        m_inSysEx = false;
    } else {
        // Data bytes with no message to belong to: pass them in one piece.
        size_t n = 0;
        while (n < m_bytes.size() && n < Limit() && !(m_bytes[n] & 0x80))
            ++n;
        piece.assign(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(piece.size()));
    m_pacer.CatchUp(now);
    m_pacer.Advance(piece.size());
    return piece;
}

} // namespace kestrel
