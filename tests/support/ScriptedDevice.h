#pragma once
// In-process MIDI devices for tests and benchmarks.
//
// ScriptedDevice refuses output from a chosen byte on, until told to take
// again, records everything it took, and delivers given bytes as input at
// once or at chosen moments. LoopbackDevice sends back everything it takes,
// at once or at an emulated wire rate.

#include "midi/InProcessDevice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::test {

class ScriptedDevice : public InProcessDevice {
public:
    explicit ScriptedDevice(std::string name = "Scripted Device") : m_name(std::move(name)) {}

    std::string Name() const override { return m_name; }
    void SetSink(Sink sink) override { m_sink = std::move(sink); }
    size_t Write(const uint8_t* bytes, size_t count) override;
    int Poll() override;

    // Output: takes bytes until byteIndex bytes have been taken in all, then
    // none until Accept.
    void RefuseAt(size_t byteIndex) {
        m_refuseAt = byteIndex;
        m_refusing = true;
    }
    void Accept() { m_refusing = false; }
    const std::vector<uint8_t>& Written() const { return m_written; }
    size_t WriteCalls() const { return m_writeCalls; }
    // Output is sent back as input (when a sink is set).
    void SetEcho(bool echo) { m_echo = echo; }

    // Input: now (dropped when the device is not open for input), or on the
    // first poll at least ms after this call.
    void Deliver(const std::vector<uint8_t>& bytes);
    void DeliverAfter(int ms, std::vector<uint8_t> bytes);
    bool HasSink() const { return static_cast<bool>(m_sink); }
    size_t PendingDeliveries() const { return m_script.size(); }

private:
    using Clock = std::chrono::steady_clock;
    std::string m_name;
    Sink m_sink;
    bool m_refusing = false;
    size_t m_refuseAt = 0;
    bool m_echo = false;
    std::vector<uint8_t> m_written;
    size_t m_writeCalls = 0;
    std::deque<std::pair<Clock::time_point, std::vector<uint8_t>>> m_script;
};

class LoopbackDevice : public InProcessDevice {
public:
    // bytesPerSecond 0: every byte comes back at once. Otherwise each byte
    // takes 1/bytesPerSecond on the wire and the device holds at most fifo
    // bytes in flight, as a serial interface does.
    explicit LoopbackDevice(std::string name = "Loopback", uint32_t bytesPerSecond = 0,
                            size_t fifo = 16)
        : m_name(std::move(name)), m_rate(bytesPerSecond), m_fifo(fifo) {}

    std::string Name() const override { return m_name; }
    void SetSink(Sink sink) override { m_sink = std::move(sink); }
    size_t Write(const uint8_t* bytes, size_t count) override;
    int Poll() override;

    uint64_t Taken() const { return m_taken; }

private:
    using Clock = std::chrono::steady_clock;
    void DeliverDue(Clock::time_point now);

    std::string m_name;
    uint32_t m_rate;
    size_t m_fifo;
    Sink m_sink;
    uint64_t m_taken = 0;
    Clock::time_point m_lineFree{};
    std::deque<std::pair<Clock::time_point, uint8_t>> m_inFlight;
};

} // namespace kestrel::test
