/*
 * Implements two in-process devices that hand input to a sink, if one is set, from Write() or
 * Poll(). ScriptedDevice keeps timed deliveries sorted by moment; LoopbackDevice queues each byte
 * with the time it has crossed the emulated wire. Poll() delivers what is due and returns the
 * milliseconds until the next entry, or -1 when none waits.
 */
#include "ScriptedDevice.h"

#include <algorithm>

namespace kestrel::test {

size_t ScriptedDevice::Write(const uint8_t* bytes, size_t count) {
    ++m_writeCalls;
    size_t take = count;
    // Refusing at 10 with 8 bytes taken, a write of 5 takes 2 and the next takes 0. The comparison
    // comes first because the unsigned difference would wrap.
    if (m_refusing)
        take = m_written.size() >= m_refuseAt ? 0 : std::min(count, m_refuseAt - m_written.size());
    m_written.insert(m_written.end(), bytes, bytes + take);
    if (m_echo && m_sink && take > 0)
        m_sink(bytes, take);
    return take;
}

int ScriptedDevice::Poll() {
    const auto now = Clock::now();
    while (!m_script.empty() && m_script.front().first <= now) {
        // Taken off the script before delivery, so a sink that calls DeliverAfter() cannot disturb
        // the entry in use.
        std::vector<uint8_t> bytes = std::move(m_script.front().second);
        m_script.pop_front();
        Deliver(bytes);
    }
    if (m_script.empty())
        return -1;
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_script.front().first - now).count();
    // The cast drops the fraction, so one is added: with 2.7 ms left the result is 3, and the next
    // poll does not come early.
    return static_cast<int>(std::max<long long>(0, wait + 1));
}

void ScriptedDevice::Deliver(const std::vector<uint8_t>& bytes) {
    if (m_sink && !bytes.empty())
        m_sink(bytes.data(), bytes.size());
}

void ScriptedDevice::DeliverAfter(int ms, std::vector<uint8_t> bytes) {
    const auto at = Clock::now() + std::chrono::milliseconds(ms);
    // upper_bound places an entry behind those of the same moment, which keeps them in call order.
    auto it =
        std::upper_bound(m_script.begin(), m_script.end(), at,
                         [](const Clock::time_point& t, const auto& e) { return t < e.first; });
    m_script.insert(it, {at, std::move(bytes)});
}

void LoopbackDevice::DeliverDue(Clock::time_point now) {
    while (!m_inFlight.empty() && m_inFlight.front().first <= now) {
        // Bytes that arrived by now go back together.
        uint8_t run[256];
        size_t n = 0;
        while (!m_inFlight.empty() && m_inFlight.front().first <= now && n < sizeof run) {
            run[n++] = m_inFlight.front().second;
            m_inFlight.pop_front();
        }
        if (m_sink)
            m_sink(run, n);
    }
}

size_t LoopbackDevice::Write(const uint8_t* bytes, size_t count) {
    if (m_rate == 0) {
        m_taken += count;
        if (m_sink)
            m_sink(bytes, count);
        return count;
    }
    const auto now = Clock::now();
    DeliverDue(now);
    const auto perByte =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_rate));
    // An idle line starts now; a busy one goes on from where it is, so that
    // late polls do not add up.
    if (m_inFlight.empty() && m_lineFree < now)
        m_lineFree = now;
    size_t took = 0;
    // At 3125 bytes a second each byte is due 320 microseconds after the one before. Once m_fifo
    // bytes are in flight the rest is refused through the return value.
    while (took < count && m_inFlight.size() < m_fifo) {
        m_lineFree += perByte;
        m_inFlight.emplace_back(m_lineFree, bytes[took]);
        ++took;
    }
    m_taken += took;
    return took;
}

int LoopbackDevice::Poll() {
    if (m_rate == 0)
        return -1;
    const auto now = Clock::now();
    DeliverDue(now);
    if (m_inFlight.empty())
        return -1;
    const auto wait =
        std::chrono::duration_cast<std::chrono::microseconds>(m_inFlight.front().first - now)
            .count();
    // Rounds up to whole milliseconds: 320 microseconds give 1, 1001 give 2.
    return static_cast<int>((wait + 999) / 1000);
}

} // namespace kestrel::test
