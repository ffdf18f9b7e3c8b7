/*
 * Sorts tap records into messages held in a deque, where a message's number is m_first plus its
 * position. Add chooses by a record's first byte whether Begin starts a message or Append extends
 * one, and calls Trim after each record it stores. Each handle and direction remembers its open
 * message by number, not by pointer, so one that Trim or Clear dropped is simply no longer found.
 * Growth and cut-offs go through Touch, which voids the cached meaning and notes the number for
 * TakeChanged.
 */
#include "midi/MidiMonitorLog.h"

#include <algorithm>

namespace kestrel {
namespace {

bool IsKeyMessageStart(const std::vector<uint8_t>& b) {
    return b.size() >= 4 && b[0] == 0xF0 && b[1] == 0x0F && b[2] == 0x01 && b[3] == 0x01;
}

// A run of key presses stops growing here; a new row starts.
constexpr size_t kLongestKeyRun = 4096;

} // namespace

// The result stays cached until Touch clears the flag; the next call then overwrites the object
// that earlier references point to.
const MessageMeaning& MonitorMessage::Meaning() const {
    if (!m_meaningKnown) {
        m_meaning = DescribeMessage(bytes.data(), bytes.size(), state);
        m_meaningKnown = true;
    }
    return m_meaning;
}

// A count of 0 is raised to 1, so Trim always leaves the newest message in place.
MidiMonitorLog::MidiMonitorLog(size_t maxMessages, size_t maxBytes)
    : m_maxMessages(std::max<size_t>(maxMessages, 1)), m_maxBytes(maxBytes) {}

MidiMonitorLog::Stream& MidiMonitorLog::StreamOf(MidiHandle handle, MidiDirection direction) {
    // The reference holds only until another call adds a stream, since the vector may then move
    // its elements.
    for (Stream& s : m_streams)
        if (s.handle == handle && s.direction == direction)
            return s;
    return m_streams.emplace_back(Stream{handle, direction, 0, false});
}

const MonitorMessage* MidiMonitorLog::Find(uint64_t number) const {
    if (number < m_first || number >= EndNumber())
        return nullptr;
    // Kept numbers have no gaps, so with m_first at 100, number 103 is m_messages[3].
    return &m_messages[static_cast<size_t>(number - m_first)];
}

MonitorMessage* MidiMonitorLog::FindMutable(uint64_t number) {
    return const_cast<MonitorMessage*>(Find(number));
}

MonitorMessage& MidiMonitorLog::Begin(const MidiTrafficRecord& r, size_t from) {
    MonitorMessage& m = m_messages.emplace_back();
    m.number = m_first + m_messages.size() - 1;
    m.time = r.time;
    m.lastTime = r.time;
    m.direction = r.direction;
    m.handle = r.handle;
    m.device = r.device;
    m.bytes.assign(r.bytes.begin() + static_cast<std::ptrdiff_t>(from), r.bytes.end());
    m_bytes += m.bytes.size();
    return m;
}

void MidiMonitorLog::Touch(MonitorMessage& m) {
    m.m_meaningKnown = false;
    // With m_endAtTake at 5, growth of message 4 is noted, while message 5 is still new to the
    // caller and is not.
    if (m.number < m_endAtTake && (m_changed.empty() || m_changed.back() != m.number))
        m_changed.push_back(m.number);
}

void MidiMonitorLog::Append(MonitorMessage& m, const MidiTrafficRecord& r, size_t from) {
    m.bytes.insert(m.bytes.end(), r.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   r.bytes.end());
    m_bytes += r.bytes.size() - from;
    m.lastTime = r.time;
    if (m.state == MessageState::UnderWay && m.bytes.back() == 0xF7)
        m.state = MessageState::Complete;
    Touch(m);
}

bool MidiMonitorLog::JoinsKeyRun(const MidiTrafficRecord& r) const {
    if (m_messages.empty() || !IsKeyMessageStart(r.bytes))
        return false;
    // Only the newest message of the whole log can be extended, so a message from another device
    // or a lone realtime byte ends the run.
    const MonitorMessage& last = m_messages.back();
    // The length is tested before joining, so a run of 4,090 bytes still takes one more whole
    // message and may pass the limit.
    return last.handle == r.handle && last.direction == r.direction &&
           last.state == MessageState::Complete && IsKeyMessageStart(last.bytes) &&
           last.bytes.back() == 0xF7 && last.bytes.size() < kLongestKeyRun &&
           r.time >= last.lastTime && r.time - last.lastTime <= kKeyRunGapNs;
}

void MidiMonitorLog::Add(const std::vector<MidiTrafficRecord>& records) {
    for (const MidiTrafficRecord& r : records) {
        if (r.bytes.empty())
            continue;
        const uint8_t first = r.bytes.front();
        Stream& s = StreamOf(r.handle, r.direction);
        MonitorMessage* open = s.hasOpen ? FindMutable(s.open) : nullptr;
        if (first >= 0xF8) {
            // Realtime: a message of its own; whatever it fell into goes on.
            Begin(r, 0);
        } else if (first < 0x80) {
            // The rest of a message an earlier batch began: system exclusive
            // still under way, a short message in running status, or bytes
            // that had no status to begin with.
            const bool continues =
                open != nullptr && (open->state == MessageState::UnderWay ||
                                    (open->bytes.back() != 0xF7 && open->bytes.front() != 0xF0));
            // After 90 3C 40, a record 3E 40 makes that message five bytes long. A cut-off message
            // begins with F0 and takes no more, so such bytes start a new message that later ones
            // continue.
            if (continues) {
                Append(*open, r, 0);
            } else {
                s.open = Begin(r, 0).number;
                s.hasOpen = true;
            }
        } else if (first == 0xF7) {
            // The end of system exclusive an earlier batch began (the tap
            // gives it a record of its own), or an F7 that ends nothing.
            if (open != nullptr && open->state == MessageState::UnderWay)
                Append(*open, r, 0);
            else
                Begin(r, 0);
            s.hasOpen = false;
        } else {
            // A status byte ends a system-exclusive message under way.
            if (open != nullptr && open->state == MessageState::UnderWay) {
                open->state = MessageState::CutOff;
                // The state is an input of DescribeMessage, so the meaning must be worked out
                // again although no byte changed.
                Touch(*open);
            }
            MonitorMessage* m = nullptr;
            if (first == 0xF0 && JoinsKeyRun(r)) {
                m = &m_messages.back();
                ++m->parts;
                // Append completes only a message that is under way, so the finished run is
                // reopened first; a part without its F7 then stays open for later records.
                m->state = MessageState::UnderWay;
                Append(*m, r, 0);
            } else {
                m = &Begin(r, 0);
                if (first == 0xF0 && r.bytes.back() != 0xF7)
                    m->state = MessageState::UnderWay;
            }
            s.open = m->number;
            s.hasOpen = true;
        }
        Trim();
    }
}

void MidiMonitorLog::Trim() {
    while (m_messages.size() > m_maxMessages ||
           (m_bytes > m_maxBytes && m_messages.size() > 1)) {
        // The size is subtracted while the front message still exists. A single message larger
        // than the byte budget is kept.
        m_bytes -= m_messages.front().bytes.size();
        m_messages.pop_front();
        ++m_first;
    }
}

void MidiMonitorLog::Clear() {
    // Must come before the clear, while the size is still known; EndNumber() is then the same
    // before and after, and no number is reused.
    m_first += m_messages.size();
    m_messages.clear();
    m_bytes = 0;
    m_changed.clear();
    m_endAtTake = EndNumber();
}

std::vector<uint64_t> MidiMonitorLog::TakeChanged() {
    std::vector<uint64_t> changed;
    changed.swap(m_changed);
    // Touch skips only immediate repeats, so 7, 4, 7 can arrive here; sorting makes equal numbers
    // neighbours for std::unique.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [this](uint64_t n) { return n < m_first; }),
                  changed.end());
    m_endAtTake = EndNumber();
    return changed;
}

} // namespace kestrel
